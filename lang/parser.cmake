# The parser: bison generates the grammar's tables into the build tree at
# build time (never committed); the driver is ours. The rule actions belong
# to the compiler, which hands them to the driver, so the parser links
# nothing of it. Two grammars are made of grammar.y.in: the standard level,
# with the %token lines written from tokens.def, and the extended level,
# with the rules of extended.y added and the clause words of words.def
# among its tokens.
find_package(BISON 3.0 REQUIRED)

# "%token NAME CODE" for each entry of a .def file. The standard level's
# lines are the ones its tables were always generated from: they never
# declared RITE_BRAK (the file was read as a CMake list, which joined the
# two bracket entries into one), so ']' is an undefined token there, a
# syntax error as any token that no rule takes. Declaring it would renumber
# the standard tables, so only the extended level, where ']' closes the
# clauses, declares it.
function(quarvel_token_lines def macro skip out)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${def} text)
  string(REGEX MATCHALL "\n${macro}\\([A-Z_]+, *[0-9]+" entries "${text}")
  set(lines "")
  foreach(entry ${entries})
    string(REGEX REPLACE "^\n${macro}\\(([A-Z_]+), *([0-9]+)" "\\1" name "${entry}")
    string(REGEX REPLACE "^\n${macro}\\(([A-Z_]+), *([0-9]+)" "\\2" code "${entry}")
    if(NOT name STREQUAL skip)
      string(APPEND lines "%token ${name} ${code}\n")
    endif()
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

quarvel_token_lines(tokens.def TOKEN RITE_BRAK STANDARD_TOKENS)
quarvel_token_lines(tokens.def TOKEN "" EXTENDED_TOKENS)
quarvel_token_lines(words.def WORD "" WORD_TOKENS)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/extended.y EXTENDED_TEXT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS tokens.def words.def extended.y)

function(quarvel_grammar name prefix tables tokens rules)
  set(PREFIX ${prefix})
  set(TABLES ${tables})
  set(TOKEN_LINES "${tokens}")
  set(EXTENDED_RULES "${rules}")
  configure_file(grammar.y.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.y @ONLY)
  bison_target(${name} ${CMAKE_CURRENT_BINARY_DIR}/${name}.y
               ${CMAKE_CURRENT_BINARY_DIR}/${name}.tab.cpp
               COMPILE_FLAGS "-Wall -Werror")
  set(${name}_OUTPUTS ${BISON_${name}_OUTPUTS} PARENT_SCOPE)
endfunction()

quarvel_grammar(grammar qvb standard_tables "${STANDARD_TOKENS}" "")
quarvel_grammar(extended qvx extended_tables "${EXTENDED_TOKENS}${WORD_TOKENS}" "${EXTENDED_TEXT}")

add_library(parser STATIC ${grammar_OUTPUTS} ${extended_OUTPUTS} parse.cpp clauses.cpp)
target_include_directories(parser PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(parser PUBLIC lexer)
