/*
** Reading and writing a table's files.
**
** A .DB is read once, whole, when a table is opened, and written whole when
** it is saved: pxlib builds the file in a memory buffer (through a stream
** it is many times faster than through a file), the buffer goes to a
** temporary file that is flushed to disk, and the temporary is renamed over
** the old file. A crash therefore leaves either the old or the new file,
** never a mixture. pxlib's record-level update calls are not used: they
** neither keep key order nor stay consistent after deletes.
**
** The engine never reads a .PX back; the order of a keyed table is rebuilt
** from its .DB. The .PX is written for other tools that read the table.
*/
#include "engine/pxfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "engine/pxengine.h"
#include "engine/pxindex.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
extern "C" {
#include <paradox.h>
}
#pragma GCC diagnostic pop

namespace pxe {

bool valid_table_name(const char *name) {
  if (!name || !*name || name[0] == '.' || std::strlen(name) > 64)
    return false;
  for (const char *c = name; *c; c++)
    if (*c == '/' || *c == '\\' || (unsigned char)*c < ' ')
      return false;
  return true;
}

/* The entry of the current directory named name without regard to case;
** an exact match wins over others. Empty when there is none. */
static std::string find_entry(const std::string &name) {
  if (access(name.c_str(), F_OK) == 0)
    return name;
  std::string found;
  if (DIR *d = opendir(".")) {
    while (struct dirent *e = readdir(d))
      if (strcasecmp(e->d_name, name.c_str()) == 0 && (found.empty() || found > e->d_name))
        found = e->d_name;
    closedir(d);
  }
  return found;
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

/* pxlib reports some failures only to its error handler, so each call on a
** document is checked through this flag as well as its result. */
static void on_pxlib_error(pxdoc_t *, int level, const char *, void *data) {
  if (level != PX_Warning)
    *static_cast<bool *>(data) = true;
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

/* The kind of a field read from a file; false for kinds the engine does
** not offer or lengths that do not fit them. */
static bool kind_of(int pxtype, int len, Kind &kind) {
  static const struct { Kind kind; int len; } kinds[] = {
      {Kind::Alpha, 0}, {Kind::Number, 8}, {Kind::Currency, 8}, {Kind::Short, 2}, {Kind::Date, 4}};
  for (const auto &k : kinds)
    if (paradox_type(k.kind) == pxtype) {
      kind = k.kind;
      return k.len ? len == k.len : len >= 1 && len <= 255;
    }
  return false;
}

int16_t load_table(const std::string &db, std::unique_ptr<Table> &out) {
  std::string bytes;
  if (!read_whole(db, bytes) || bytes.empty())
    return PXERR_READ;
  FILE *fp = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!fp)
    return PXERR_NOMEMORY;
  bool failed = false;
  pxdoc_t *doc = PX_new3(on_pxlib_error, nullptr, nullptr, nullptr, &failed);
  int16_t rc = PX_SUCCESS;
  if (!doc || PX_open_fp(doc, fp) < 0 || failed) {
    rc = PXERR_READ;
  } else {
    pxhead_t *h = doc->px_head;
    std::vector<Field> fields;
    for (int i = 0; i < h->px_numfields && rc == PX_SUCCESS; i++) {
      const pxfield_t &pf = h->px_fields[i];
      Field f{pf.px_fname ? pf.px_fname : "", Kind::Alpha, pf.px_flen, 0};
      if (!kind_of(pf.px_ftype, pf.px_flen, f.kind))
        rc = PXERR_READ;
      fields.push_back(f);
    }
    int keys = h->px_filetype == pxfFileTypIndexDB ? h->px_primarykeyfields : 0;
    if (rc == PX_SUCCESS && (fields.empty() || keys < 0 || keys > int(fields.size())))
      rc = PXERR_READ;
    if (rc == PX_SUCCESS) {
      place_fields(fields);
      auto t = std::make_unique<Table>(std::move(fields), keys);
      if (t->recsize != h->px_recordsize)
        rc = PXERR_READ;
      std::string image(size_t(t->recsize), '\0');
      for (int i = 0; rc == PX_SUCCESS && i < h->px_numrecords; i++) {
        if (!PX_get_record(doc, i, image.data()) || failed)
          rc = PXERR_READ;
        else if (!t->add(image))
          rc = PXERR_KEYVIOL; /* written by a tool that let a key repeat */
      }
      if (rc == PX_SUCCESS)
        out = std::move(t);
    }
  }
  if (doc) {
    PX_close(doc);
    PX_delete(doc);
  }
  std::fclose(fp);
  return rc;
}

/* Build the .DB image of t in out. */
static int16_t build_db(const Table &t, const std::string &name, std::string &out) {
  /* pxlib picks the block size. Whatever it picks, a block of B bytes holds
  ** at least (B - 6) / recsize records, which for every record size we allow
  ** spends less than two record sizes of file per row; add room for the
  ** largest header (255 named fields) and two of the largest blocks. */
  size_t cap = 65536 + t.rows.size() * 2 * size_t(t.recsize);
  out.assign(cap, '\0');
  FILE *fp = fmemopen(out.data(), cap, "w+b");
  if (!fp)
    return PXERR_NOMEMORY;
  bool failed = false;
  pxdoc_t *doc = PX_new3(on_pxlib_error, nullptr, nullptr, nullptr, &failed);
  int16_t rc = doc ? PX_SUCCESS : PXERR_NOMEMORY;
  if (doc) {
    /* PX_delete frees the field array, so it comes from pxlib's allocator. */
    auto *pf = static_cast<pxfield_t *>(
        doc->malloc(doc, t.fields.size() * sizeof(pxfield_t), "engine fields"));
    for (size_t i = 0; pf && i < t.fields.size(); i++) {
      const Field &f = t.fields[i];
      pf[i].px_fname = PX_strdup(doc, f.name.c_str());
      pf[i].px_flen = f.len;
      pf[i].px_fdc = 0;
      pf[i].px_ftype = char(paradox_type(f.kind));
    }
    int type = t.nkeys > 0 ? pxfFileTypIndexDB : pxfFileTypNonIndexDB;
    if (!pf || PX_create_fp(doc, pf, int(t.fields.size()), fp, type) < 0 || failed)
      rc = PXERR_WRITE;
    if (rc == PX_SUCCESS && t.nkeys > 0 && PX_set_value(doc, "numprimkeys", float(t.nkeys)) < 0)
      rc = PXERR_WRITE;
    if (rc == PX_SUCCESS)
      PX_set_tablename(doc, name.c_str());
    for (auto it = t.rows.begin(); rc == PX_SUCCESS && it != t.rows.end(); ++it)
      if (PX_put_record(doc, it->data.data()) < 0 || failed)
        rc = PXERR_WRITE;
    PX_close(doc);
    if (failed)
      rc = PXERR_WRITE;
  }
  long size = -1;
  if (rc == PX_SUCCESS && std::fseek(fp, 0, SEEK_END) == 0)
    size = std::ftell(fp);
  std::fclose(fp);
  if (doc)
    PX_delete(doc);
  if (rc == PX_SUCCESS && (size <= 0 || size_t(size) >= cap))
    rc = PXERR_WRITE;
  if (rc == PX_SUCCESS)
    out.resize(size_t(size));
  return rc;
}

static bool write_all(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0)
      return false;
    done += size_t(n);
  }
  return true;
}

static std::string temp_name(const std::string &file) { return file + ".tmp"; }

/* Write bytes to the temporary of file and flush it to disk. */
static bool write_temp(const std::string &file, const std::string &bytes) {
  std::string tmp = temp_name(file);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0)
    return false;
  bool ok = write_all(fd, bytes) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok)
    unlink(tmp.c_str());
  return ok;
}

/* Make renames and removals in the current directory durable. */
static void sync_directory() {
  int fd = open(".", O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

int16_t save_table(const Table &t, const std::string &name, const TableFiles &f) {
  std::string db, px;
  int16_t rc = build_db(t, name, db);
  if (rc == PX_SUCCESS && t.nkeys > 0)
    rc = build_px(t, name, db, px);
  if (rc != PX_SUCCESS)
    return rc;
  if (!write_temp(f.db, db))
    return PXERR_WRITE;
  if (t.nkeys > 0 && !write_temp(f.px, px)) {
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
