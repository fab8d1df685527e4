/*
** Output files: how the programs write a file the user named.
**
** A file is either its old self or the whole new output, never half of
** either: the output goes to a temporary file in the target's directory
** and is renamed over the target at the end, keeping the old file's
** permissions. That is right for regular files only. A FIFO, a device or
** a terminal is opened and written in place (renaming over /dev/null would
** put a regular file there), and a symlink is followed, so that the file
** it points to is replaced and the link stays a link. Standard output and
** the targets written in place get the output at the end too, so a command
** that fails writes nothing there.
**
** Writing creates exactly the name given: a file whose name differs only
** in letter case is another file (reading matches names without regard to
** case, platform/dostext.h).
*/
#ifndef QUARVEL_PLATFORM_OUTFILE_H
#define QUARVEL_PLATFORM_OUTFILE_H

#include <sys/stat.h>

#include <cstdio>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  /* Start the output to the file name, or to standard output; as DOS text
  ** (each newline written as CR LF) when dosText. false, errno set, when
  ** the target cannot be written (a directory, a missing directory, no
  ** permission); nothing has changed then. */
  bool open(const std::string &name, bool dosText);
  bool openStandardOutput(bool dosText);

  /* Where the output is written until commit. */
  FILE *file() const { return file_; }

  /* Put the output in place. false, errno set, when any of it could not be
  ** written; a file replaced keeps its old content then. The output is
  ** over either way. */
  bool commit();

  /* Throw the output away: the target keeps what it had. */
  void discard();

 private:
  enum Kind { REPLACE, IN_PLACE, STANDARD_OUTPUT };
  bool startBuffer(bool dosText);
  bool startTemporary(const std::string &target, const struct stat *existing, bool dosText);
  bool deliverBuffer();

  Kind kind_ = REPLACE;
  FILE *file_ = nullptr;     /* what the caller writes to */
  std::string target_, temp_; /* REPLACE: renamed from temp_ to target_ */
  int fd_ = -1;              /* REPLACE: temp_; IN_PLACE: the target */
  char *buffer_ = nullptr;   /* IN_PLACE, STANDARD_OUTPUT: the output so far */
  size_t length_ = 0;
};

#endif
