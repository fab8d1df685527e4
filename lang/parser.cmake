# The parser: bison generates the grammar's tables into the build tree at
# build time (never committed); the driver is ours. The rule actions belong
# to the compiler, which hands them to the driver, so the parser links
# nothing of it. The grammar's %token lines are written from tokens.def.
find_package(BISON 3.0 REQUIRED)

file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/tokens.def token_entries REGEX "^TOKEN\\(")
set(TOKEN_LINES "")
foreach(entry ${token_entries})
  string(REGEX REPLACE "^TOKEN\\(([A-Z_]+), *([0-9]+),.*" "%token \\1 \\2" line "${entry}")
  string(APPEND TOKEN_LINES "${line}\n")
endforeach()
configure_file(grammar.y.in ${CMAKE_CURRENT_BINARY_DIR}/grammar.y @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS tokens.def)

bison_target(grammar ${CMAKE_CURRENT_BINARY_DIR}/grammar.y
             ${CMAKE_CURRENT_BINARY_DIR}/grammar.tab.cpp
             COMPILE_FLAGS "-Wall -Werror")
add_library(parser STATIC ${BISON_grammar_OUTPUTS} parse.cpp)
target_include_directories(parser PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(parser PUBLIC lexer)
