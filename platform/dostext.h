/*
** DOS text files and file names on Linux.
**
** The system's text files are DOS text: lines end with CR LF, and a Ctrl-Z
** byte ends a file. Rather than teach every reader and writer about that,
** this module hands out ordinary FILE* streams that translate on the fly,
** so the code above keeps using fgets, fprintf, ftell and fseek. A writer
** that puts its lines together itself, CR LF included, can hand them to
** a file directly instead (dos_rewrite_open).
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

/* The line end of DOS text, for a writer that puts its lines together
** itself and hands them to dos_rewrite_write as they are. */
constexpr char DOS_LINE_END[] = "\r\n";

/* A file of exactly that name written over from its start with text
** whose lines already end in DOS_LINE_END, in large pieces that go to the
** file as they are: no stream, no translation, no copy between. The old
** content is not cut off when the file is opened but when it is closed,
** at the length written, so a file rewritten with much the same text
** keeps its blocks: emptying it first makes the file system free them,
** allocate them again and, on ext4, flush the file at close, which costs
** more than the writing. A failed write is cut off there too, so what is
** left is the part written, as an emptied file would hold; only a process
** killed before the close leaves the new start before the old rest. */
struct DosRewrite {
  int fd = -1;
  bool regular = false; /* cut at close; a FIFO or a device is not */
  bool failed = false;  /* a write failed; later ones are not tried */
  off_t written = 0;
};

/* Open name for dos_rewrite_write, creating it when it is not there.
** false (errno set) when it cannot be opened for writing. */
bool dos_rewrite_open(DosRewrite *f, const char *name);
void dos_rewrite_write(DosRewrite *f, const char *text, size_t n);
/* Cut the file at what was written and close it; false when a write, the
** cut or the close failed. */
bool dos_rewrite_close(DosRewrite *f);

#endif
