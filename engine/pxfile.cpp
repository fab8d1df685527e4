/*
** Reading and writing a table's files.
**
** A .DB is read once, whole, when a table is opened, checked (pxdb.h) and
** only then read; it is written whole when the table is saved: the image
** is built a few blocks at a time into a temporary file that is flushed
** to disk, and the temporary is renamed over the old file. A crash
** therefore leaves either the old or the new file, never a mixture.
**
** The engine never reads a .PX back; the order of a keyed table is rebuilt
** from its .DB. The .PX is written for other tools that read the table.
*/
#include "engine/pxfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "engine/pxdb.h"
#include "engine/pxengine.h"
#include "engine/pxindex.h"
#include "platform/dostext.h"

namespace pxe {

bool valid_table_name(const char *name) {
  if (!name || !*name || name[0] == '.' || std::strlen(name) > 64)
    return false;
  for (const char *c = name; *c; c++)
    if (*c == '/' || *c == '\\' || (unsigned char)*c < ' ')
      return false;
  return true;
}

/* The entry of the current directory named name without regard to case,
** by the platform's one rule; empty when there is none. */
static std::string find_entry(const std::string &name) {
  std::string found = dos_find_file(name.c_str());
  return access(found.c_str(), F_OK) == 0 ? found : std::string();
}

TableFiles table_files(const std::string &name) {
  TableFiles f;
  f.db = find_entry(name + ".DB");
  f.exists = !f.db.empty();
  if (!f.exists)
    f.db = name + ".DB";
  f.px = find_entry(name + ".PX");
  if (f.px.empty()) {
    /* Keep the stem of the .DB and the case of its extension. */
    bool lower = f.db[f.db.size() - 1] == 'b';
    f.px = f.db.substr(0, f.db.size() - 2) + (lower ? "px" : "PX");
  }
  return f;
}

/* Only a regular file is a table file: a directory opens as a stream too,
** and its "size" would be nonsense. */
static bool read_whole(const std::string &path, std::string &out) {
  FILE *fp = std::fopen(path.c_str(), "rb");
  if (!fp)
    return false;
  struct stat st;
  bool ok = fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode);
  long n = ok ? long(st.st_size) : -1;
  if (ok) {
    out.assign(size_t(n), '\0');
    ok = std::fread(out.data(), 1, size_t(n), fp) == size_t(n);
  }
  std::fclose(fp);
  return ok;
}

int16_t load_table(const std::string &db, std::unique_ptr<Table> &out) {
  std::string bytes;
  DbLayout layout;
  int16_t rc = read_whole(db, bytes) ? check_db(bytes, layout) : PXERR_READ;
  name_refused_file(rc, db);
  return rc == PX_SUCCESS ? read_db(std::move(bytes), layout, out) : rc;
}

static bool write_all(int fd, const char *bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n <= 0)
      return false;
    done += size_t(n);
  }
  return true;
}

static std::string temp_name(const std::string &file) { return file + ".tmp"; }

/* Write the temporary of file with what build hands its Emit, and flush
** it to disk; the build's code, or PXERR_WRITE. */
static int16_t write_temp(const std::string &file,
                          const std::function<int16_t(const Emit &)> &build) {
  std::string tmp = temp_name(file);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0)
    return PXERR_WRITE;
  int16_t rc = build([fd](const char *p, size_t n) { return write_all(fd, p, n); });
  if (rc == PX_SUCCESS && fsync(fd) != 0)
    rc = PXERR_WRITE;
  if (close(fd) != 0 && rc == PX_SUCCESS)
    rc = PXERR_WRITE;
  if (rc != PX_SUCCESS)
    unlink(tmp.c_str());
  return rc;
}

/* Make renames and removals in the current directory durable. */
bool sync_directory() {
  int fd = open(".", O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

int16_t save_table(const Table &t, const std::string &name, const TableFiles &f) {
  std::string px;
  int16_t rc = t.nkeys > 0 ? build_px(t, name, px) : PX_SUCCESS;
  if (rc != PX_SUCCESS)
    return rc;
  rc = write_temp(f.db, [&](const Emit &emit) { return build_db(t, name, emit); });
  if (rc != PX_SUCCESS)
    return rc;
  if (t.nkeys > 0 && write_temp(f.px, [&](const Emit &emit) {
        return emit(px.data(), px.size()) ? PX_SUCCESS : PXERR_WRITE;
      }) != PX_SUCCESS) {
    unlink(temp_name(f.db).c_str());
    return PXERR_WRITE;
  }
  /* The .DB goes first: it alone decides what the engine reads back. */
  if (std::rename(temp_name(f.db).c_str(), f.db.c_str()) != 0) {
    unlink(temp_name(f.db).c_str());
    if (t.nkeys > 0)
      unlink(temp_name(f.px).c_str());
    return PXERR_WRITE;
  }
  if (t.nkeys > 0 ? std::rename(temp_name(f.px).c_str(), f.px.c_str()) != 0
                  : unlink(f.px.c_str()) != 0 && errno != ENOENT)
    rc = PXERR_WRITE;
  sync_directory();
  return rc;
}

int16_t remove_table(const TableFiles &f) {
  if (unlink(f.db.c_str()) != 0)
    return errno == ENOENT ? PXERR_NOTABLE : PXERR_WRITE;
  int16_t rc = unlink(f.px.c_str()) != 0 && errno != ENOENT ? PXERR_WRITE : PX_SUCCESS;
  sync_directory();
  return rc;
}

} // namespace pxe
