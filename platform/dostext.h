/*
** DOS text files and file names on Linux.
**
** The system's text files are DOS text: lines end with CR LF, and a Ctrl-Z
** byte ends a file. Rather than teach every reader and writer about that,
** this module hands out ordinary FILE* streams that translate on the fly,
** so the code above keeps using fgets, fprintf, ftell and fseek.
**
** File names are matched without regard to letter case, as the old system
** did: opening an existing file whose name differs only in case finds it.
*/
#ifndef QUARVEL_PLATFORM_DOSTEXT_H
#define QUARVEL_PLATFORM_DOSTEXT_H

#include <cstdio>
#include <string>

/* The name of an existing file that matches name without regard to the case
** of its last component; name itself when there is none (or it exists).
** Of several matches the first in byte order wins. */
std::string dos_find_file(const char *name);

/* Open a file for reading as DOS text: CR LF and a lone CR each end a
** line, and a Ctrl-Z byte ends the input. The stream can be positioned
** with ftell/fseek. NULL (errno set) when the file does not open. */
FILE *dos_open_read(const char *name);

/* Read an already open stream (standard input) as DOS text. The stream is
** read as it comes: from a pipe or terminal each line is handed over once
** it is complete (getc and fgets see it; fread still waits for its count).
** ftell works, seeking does not. The returned stream does not close raw. */
FILE *dos_wrap_read(FILE *raw);

/* Create or truncate a file for writing as DOS text: each newline is
** written as CR LF. An existing file whose name differs only in case is
** the one replaced. Write errors show in fflush/fclose as usual. */
FILE *dos_open_write(const char *name);

#endif
