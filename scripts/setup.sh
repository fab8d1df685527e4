# Shared by test.sh and run.sh: install the Debian packages the build needs
# (apt-get update once, only when something is missing), then configure and
# build in build/; and a UTF-8 locale for the programs run.sh starts.
quarvel_packages=(cmake g++ make pkg-config flex bison pxlib-dev libncurses-dev googletest libgtest-dev tmux
  libsqlite3-dev sqlite3 libpq-dev postgresql libgraphviz-dev graphviz clang libclang-rt-14-dev)
# qvl serve's HTTP server, and the browser the web pages are tested in.
quarvel_packages+=(libcpp-httplib-dev chromium)
# The Debian package (cpack reads its Depends off the programs with file and
# dpkg-shlibdeps) and the manual pages (man -l).
quarvel_packages+=(file dpkg-dev man-db)

quarvel_install_deps() {
  local missing=()
  for p in "${quarvel_packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Installing ${missing[*]} needs root: run this as root, or install sudo." >&2
      return 1
    fi
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

quarvel_build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)"
}

# qvlrep draws its frames and lines in UTF-8; in a locale of another
# character set (the C locale of a minimal system or a container) it falls
# back to plain characters. C.UTF-8 is on every Debian system.
quarvel_utf8_locale() {
  if [ "$(locale charmap 2>/dev/null)" != "UTF-8" ]; then
    export LC_ALL=C.UTF-8
  fi
}
