/*
** Meta-schema lookup. The repository directory's copy is found without
** regard to case, as every file the programs open by name; the installed
** copy is looked up by exact name, since we install it ourselves. The
** built-in copy (generated from app/REP_MDDL.SCD by the build) is offered
** as a file too, an anonymous memory file reached through /proc, so that
** the database manager reads it the one way it reads every meta-schema.
*/
#include "platform/metaschema.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>

#include "platform/dostext.h"

extern const unsigned char meta_schema_builtin[];
extern const std::size_t meta_schema_builtin_size;

static bool is_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/* The directory above the one holding the running program, with its
** slash ("/usr/" for /usr/bin/qvl); "" when unknown. */
static std::string install_prefix() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  std::string path(buf);
  path.erase(path.rfind('/'));
  size_t up = path.rfind('/');
  return up == std::string::npos ? "" : path.substr(0, up + 1);
}

/* Made once per process and kept open for its life (close-on-exec, so no
** program started from here inherits it); "" when it cannot be made. */
static std::string builtin_meta_schema() {
  static const std::string path = [] {
    int fd = memfd_create(META_SCHEMA_FILE, MFD_CLOEXEC);
    if (fd < 0) return std::string();
    for (std::size_t done = 0; done < meta_schema_builtin_size;) {
      ssize_t n = write(fd, meta_schema_builtin + done, meta_schema_builtin_size - done);
      if (n <= 0) {
        close(fd);
        return std::string();
      }
      done += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

std::string find_meta_schema(const std::string &dir, std::vector<std::string> *looked) {
  std::vector<std::string> places;
  std::string local = (dir.empty() || dir == ".") ? std::string(META_SCHEMA_FILE)
                                                  : dir + "/" + META_SCHEMA_FILE;
  places.push_back(dos_find_file(local.c_str()));
  std::string prefix = install_prefix();
  if (!prefix.empty()) places.push_back(prefix + "share/quarvel/" + META_SCHEMA_FILE);
  std::string builtin = builtin_meta_schema();
  if (!builtin.empty()) places.push_back(builtin);
  if (looked) *looked = places;
  for (const std::string &p : places)
    if (is_file(p)) return p;
  return "";
}
