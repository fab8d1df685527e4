/*
** DOS text files and file names on Linux.
**
** The system's text files are DOS text: lines end with CR LF, and a Ctrl-Z
** byte ends a file. Rather than teach every reader and writer about that,
** this module hands out ordinary FILE* streams that translate on the fly,
** so the code above keeps using fgets, fprintf, ftell and fseek.
**
** File names are matched without regard to letter case, as the old system
** did, for reading only: opening an existing file whose name differs only
** in case finds it. Writing creates exactly the name given, so that a file
** of another name is never replaced.
*/
#ifndef QUARVEL_PLATFORM_DOSTEXT_H
#define QUARVEL_PLATFORM_DOSTEXT_H

#include <cstdio>
#include <string>

/* The name of an existing file that matches name without regard to the case
** of its last component; name itself when there is none (or it exists).
** Of several matches the first in byte order wins. */
std::string dos_find_file(const char *name);
/* The same, but "" when no file is there by that name (a link that leads
** nowhere is none). */
std::string dos_existing_file(const char *name);

/* The part of name that names a file in the current directory: what
** follows its last '/', '\\' or drive ':'; "" when that is "..".
** A name is plain when it is its own plain name. */
std::string dos_plain_name(const std::string &name);

/* Open a file for reading as DOS text: CR LF and a lone CR each end a
** line, and a Ctrl-Z byte ends the input. The stream can be positioned
** with ftell/fseek. NULL (errno set) when the file does not open. */
FILE *dos_open_read(const char *name);

/* Open a file of record lines (a runtime schema file, a backup file) for
** reading as DOS text, as dos_open_read does, but a Ctrl-Z must be the
** file's last byte: text after it would be lost silently, so such a file
** does not open (errno EILSEQ) and *mark_line gets the number of the line
** the mark stands in (0 otherwise). The file is read whole at once, also
** from a pipe. */
FILE *dos_open_records(const char *name, long *mark_line);

/* What a file refused by dos_open_records holds, for the messages. */
constexpr char DOS_TEXT_AFTER_EOF[] = "text after the end-of-file mark";

/* Read an already open stream (standard input) as DOS text. The stream is
** read as it comes: from a pipe or terminal each line is handed over once
** it is complete (getc and fgets see it; fread still waits for its count).
** ftell works, seeking does not. The returned stream does not close raw. */
FILE *dos_wrap_read(FILE *raw);

/* Create or truncate the file of exactly that name for writing as DOS
** text: each newline is written as CR LF. Write errors show in
** fflush/fclose as usual. */
FILE *dos_open_write(const char *name);

/* Write onto an open stream as DOS text; closing the returned stream
** closes raw. */
FILE *dos_wrap_write(FILE *raw);

#endif
