# The parser: bison generates the grammar's tables into the build tree at
# build time (never committed); the driver and the rule actions are ours.
# The actions call the compiler's model builders, hence qvllmodel.
find_package(BISON 3.0 REQUIRED)

bison_target(grammar ${CMAKE_CURRENT_SOURCE_DIR}/grammar.y
             ${CMAKE_CURRENT_BINARY_DIR}/grammar.tab.cpp
             COMPILE_FLAGS "-Wall -Werror")
add_library(parser STATIC ${BISON_grammar_OUTPUTS} parse.cpp)
target_include_directories(parser PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(parser PUBLIC lexer qvllmodel)
