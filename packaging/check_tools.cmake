# Read by cpack once per generator, before it builds the package. The
# Debian package's Depends is read off the programs by dpkg-shlibdeps, and
# the ELF files are found with file; without them CPack would only warn
# and write a package that installs and then cannot start, so packaging
# stops here instead, naming what to install.
if(CPACK_GENERATOR STREQUAL "DEB")
  # tool, then the Debian package that holds it
  set(quarvel_packaging_tools dpkg-shlibdeps dpkg-dev file file)
  while(quarvel_packaging_tools)
    list(POP_FRONT quarvel_packaging_tools tool package)
    find_program(quarvel_found_${tool} ${tool})
    if(NOT quarvel_found_${tool})
      message(FATAL_ERROR "${tool} not found: the package's dependencies cannot be "
                          "computed without it (install ${package}; scripts/setup.sh does)")
    endif()
  endwhile()
endif()
