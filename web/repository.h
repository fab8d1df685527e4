/*
** The schemas of a repository for the pages, read through the database
** manager: the stored numbers, and the committed state of a repository
** directory read without taking its lock, for the live server.
**
** The server must not hold the lock (other programs work on the
** repository meanwhile) yet must never show a state half committed. The
** repository's files are only ever replaced whole (written under another
** name and renamed), never changed in place, so a copy of them taken
** while no file changed is a moment of the directory as a whole; a copy
** taken while something changed is thrown away and taken again. On the
** copy, the manager's own recovery brings the tables to the last
** committed state, exactly as the next program to open the repository
** would: a commit in flight rolls back before its commit point and
** forward after it. The repository itself is only read.
**
** A repository on a database server is read through the repository core
** at each request, in a transaction of its own that is rolled back.
*/
#ifndef QUARVEL_WEB_REPOSITORY_H
#define QUARVEL_WEB_REPOSITORY_H

#include <string>
#include <sys/types.h>
#include <vector>

#include "web/site.h"

/* The numbers of the stored schemas in the repository's order; the
** manager must be started. False when the schema table could not be read
** (the manager has reported why). */
bool web_stored_numbers(std::vector<std::string> &numbers);

class WebRepository {
 public:
  /* The repository in the directory dir (a full path), its tables
  ** described by the meta-schema file meta; or the server's, when the
  ** core was told to use one. */
  WebRepository(const std::string &dir, const std::string &meta);

  /* The committed schemas, read again only when a file of the repository
  ** changed since the last read. False when they could not be read, with
  ** error saying why. generation() changes whenever they were read anew. */
  bool read(std::string &error);
  const std::vector<WebSchema> &schemas() const { return schemas_; }
  unsigned long generation() const { return generation_; }

  /* What identifies one state of the repository's files. */
  struct FileState {
    std::string name;
    ino_t inode;
    off_t size;
    long long modified; /* nanoseconds */
    bool operator==(const FileState &) const = default;
  };

 private:
  bool readCopy(const std::string &copy, std::vector<WebSchema> &schemas, std::string &error);
  bool readServer(std::string &error);

  std::string dir_, meta_;
  std::vector<FileState> state_;
  bool valid_ = false;
  std::vector<WebSchema> schemas_;
  unsigned long generation_ = 0;
};

#endif
