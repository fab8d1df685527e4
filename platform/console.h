/*
** Console services the programs took from the old operating system:
** clearing the screen, listing the schema source files of the current
** directory, and running the user's command interpreter.
*/
#ifndef QUARVEL_PLATFORM_CONSOLE_H
#define QUARVEL_PLATFORM_CONSOLE_H

#include <string>
#include <vector>

/* Clear the screen when standard output is a terminal; nothing otherwise,
** so piped output stays clean. */
void console_clear();

/* The files of the current directory whose names match *.sch without regard
** to case, sorted by name without regard to case. */
std::vector<std::string> schema_source_files();

/* Print schema_source_files(), one screenful at a time when standard output
** is a terminal. */
void console_list_schema_sources();

/* The command interpreter: COMSPEC, else SHELL, else empty (none runs). */
std::string command_interpreter();

/* Run the command interpreter and wait for it; false when none is set or it
** could not be started. */
bool run_command_interpreter();

#endif
