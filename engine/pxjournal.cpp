/*
** The rollback journal of a table's files. Each record is
**   "QJ" kind(1) name-length(2) name offset-or-size(8) length(4) bytes sum(8)
** little-endian: kind 1 is a file's size before the save, kind 2 the old
** bytes of a region; sum is an FNV-1a checksum of the record before it, so
** that a record torn by a crash is known and the records after it (which
** no region write can have followed) are ignored.
**
** The manifest's checksums follow each region written (manifest.h), so
** a commit never rereads a file to checksum it.
*/
#include "engine/pxjournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "engine/manifest.h"
#include "engine/pxengine.h"
#include "engine/pxfile.h"
#include "engine/pxformat.h"

namespace pxe {

namespace {

bool holding = false;
std::set<std::string> held; /* by .DB name */

enum : uint8_t { SIZE_RECORD = 1, BYTES_RECORD = 2 };

uint64_t fnv(const std::string &s) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s)
    h = (h ^ c) * 1099511628211ULL;
  return h;
}

/* Fields appended little-endian, and read back. */
void append(std::string &r, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; i++)
    r += char(v >> (8 * i));
}

uint64_t field(const std::string &j, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes; i-- > 0;)
    v = (v << 8) | uint8_t(j[at + size_t(i)]);
  return v;
}

std::string record(uint8_t kind, const std::string &name, uint64_t where, const std::string &bytes) {
  std::string r = "QJ";
  r += char(kind);
  append(r, name.size(), 2);
  r += name;
  append(r, where, 8);
  append(r, bytes.size(), 4);
  r += bytes;
  append(r, fnv(r), 8);
  return r;
}

struct Record {
  uint8_t kind;
  std::string name;
  uint64_t where;
  std::string bytes;
};

/* The whole records of a journal's bytes from offset from on. */
std::vector<Record> parse(const std::string &j, size_t from) {
  std::vector<Record> out;
  size_t at = from;
  while (at + 3 + 2 <= j.size() && j.compare(at, 2, "QJ") == 0) {
    size_t start = at;
    Record r;
    r.kind = uint8_t(j[at + 2]);
    size_t nlen = size_t(field(j, at + 3, 2));
    at += 5;
    if (at + nlen + 12 > j.size())
      break;
    r.name = j.substr(at, nlen);
    at += nlen;
    r.where = field(j, at, 8);
    size_t len = size_t(field(j, at + 8, 4));
    at += 12;
    if (at + len + 8 > j.size())
      break;
    r.bytes = j.substr(at, len);
    at += len;
    uint64_t sum = field(j, at, 8);
    at += 8;
    if (fnv(j.substr(start, at - 8 - start)) != sum)
      break;
    out.push_back(std::move(r));
  }
  return out;
}

bool read_file(const std::string &name, std::string &out) {
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0)
    return errno == ENOENT && (out.clear(), true);
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok) {
    out.assign(size_t(st.st_size), '\0');
    ok = pread(fd, out.data(), out.size(), 0) == ssize_t(out.size());
  }
  close(fd);
  return ok;
}

/* The old bytes of a region: as far as the file reaches. */
bool read_region(int fd, size_t offset, size_t len, std::string &out) {
  out.assign(len, '\0');
  ssize_t n = pread(fd, out.data(), len, off_t(offset));
  if (n < 0)
    return false;
  out.resize(size_t(n));
  return true;
}

bool write_all_at(int fd, const std::string &bytes, size_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
    if (n <= 0)
      return false;
    done += size_t(n);
  }
  return true;
}

/* Put records back, newest first; the files are flushed. */
bool apply(const std::vector<Record> &records) {
  std::map<std::string, int> fds;
  bool ok = true;
  for (auto r = records.rbegin(); r != records.rend(); ++r) {
    int &fd = fds[r->name];
    if (fd == 0)
      fd = open(r->name.c_str(), O_WRONLY | O_CREAT, 0666) + 1;
    if (fd <= 0) {
      ok = false;
      continue;
    }
    if (r->kind == SIZE_RECORD)
      ok = ftruncate(fd - 1, off_t(r->where)) == 0 && ok;
    else
      ok = write_all_at(fd - 1, r->bytes, size_t(r->where)) && ok;
    manifest_unknown(r->name);
  }
  for (auto &[name, fd] : fds)
    if (fd > 0) {
      ok = fsync(fd - 1) == 0 && ok;
      close(fd - 1);
    }
  return ok;
}

} // namespace

std::string journal_file(const std::string &db) { return db + ".jnl"; }

void pxj_hold(bool on) { holding = on; }

bool pxj_held(const std::string &db) { return held.count(db) != 0; }

bool pxj_take_back(const std::string &db) {
  std::string name = journal_file(db), bytes;
  if (access(name.c_str(), F_OK) != 0) {
    held.erase(db);
    return true;
  }
  if (!read_file(name, bytes) || !apply(parse(bytes, 0)))
    return false;
  held.erase(db);
  return unlink(name.c_str()) == 0 && sync_directory();
}

bool pxj_drop_all() {
  bool ok = true;
  for (const std::string &db : held)
    ok = (unlink(journal_file(db).c_str()) == 0 || errno == ENOENT) && ok;
  held.clear();
  return sync_directory() && ok;
}

bool pxj_take_back_all() {
  bool ok = true;
  for (const std::string &db : std::set<std::string>(held))
    ok = pxj_take_back(db) && ok;
  return ok;
}

namespace {

/* The files a save writes, open for as long as it runs. */
struct OpenFiles {
  std::map<std::string, int> fds;
  ~OpenFiles() {
    for (auto &[name, fd] : fds)
      if (fd >= 0)
        close(fd);
  }
};

} // namespace

int16_t pxj_write(const std::string &db, const std::vector<Region> &regions,
                  const std::vector<std::pair<std::string, size_t>> &cuts) {
  /* Everything that allocates comes first: the old bytes, each file's size
  ** before them, the entries the manifest and the held journals take. */
  OpenFiles files;
  std::string journal;
  std::vector<std::string> old(regions.size());
  auto fd_of = [&](const std::string &file) {
    auto [it, fresh] = files.fds.try_emplace(file, -1);
    if (fresh) {
      it->second = open(file.c_str(), O_RDWR | O_CREAT, 0666);
      struct stat st;
      if (it->second < 0 || fstat(it->second, &st) != 0)
        return -1;
      journal += record(SIZE_RECORD, file, uint64_t(st.st_size), "");
      manifest_change(file, 0, "", "");
    }
    return it->second;
  };
  for (size_t i = 0; i < regions.size(); i++) {
    int fd = fd_of(regions[i].file);
    if (fd < 0 || !read_region(fd, regions[i].offset, regions[i].bytes.size(), old[i]))
      return PXERR_WRITE;
    journal += record(BYTES_RECORD, regions[i].file, regions[i].offset, old[i]);
  }
  /* What a cut takes off is kept too. */
  std::vector<std::string> cut_off(cuts.size());
  std::vector<bool> cut_known(cuts.size());
  for (size_t i = 0; i < cuts.size(); i++) {
    int fd = fd_of(cuts[i].first);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
      return PXERR_WRITE;
    size_t size = cuts[i].second, end = size_t(st.st_size);
    /* A cut at a kilobyte takes off whole chunks of the checksum: what
    ** they summed to is known. One that grows the file is not. */
    cut_known[i] = end >= size && size % MANIFEST_CHUNK == 0;
    if (end > size) {
      if (!read_region(fd, size, end - size, cut_off[i]))
        return PXERR_WRITE;
      journal += record(BYTES_RECORD, cuts[i].first, size, cut_off[i]);
    }
  }
  std::string jname = journal_file(db), bytes;
  bool was_held = held.count(db) != 0;
  if (holding)
    held.insert(db);

  /* The journal on disk, then the regions, then the files flushed. */
  int jfd = open(jname.c_str(), O_WRONLY | O_CREAT, 0666);
  struct stat js;
  size_t before = jfd >= 0 && fstat(jfd, &js) == 0 ? size_t(js.st_size) : 0;
  bool ok = jfd >= 0 && write_all_at(jfd, journal, before) && fsync(jfd) == 0;
  if (jfd >= 0)
    close(jfd);
  ok = ok && (before > 0 || sync_directory());
  bool written = ok;
  for (size_t i = 0; i < regions.size() && written; i++)
    written = write_all_at(files.fds[regions[i].file], regions[i].bytes, regions[i].offset);
  for (const auto &[file, size] : cuts)
    written = written && ftruncate(files.fds[file], off_t(size)) == 0;
  for (auto &[file, fd] : files.fds)
    written = written && fsync(fd) == 0;
  if (written) {
    for (size_t i = 0; i < regions.size(); i++)
      manifest_change(regions[i].file, regions[i].offset, old[i], regions[i].bytes);
    for (size_t i = 0; i < cuts.size(); i++) {
      if (cut_known[i])
        manifest_change(cuts[i].first, cuts[i].second, cut_off[i], "");
      else
        manifest_unknown(cuts[i].first);
    }
    if (!holding) {
      unlink(jname.c_str());
      sync_directory();
    }
    return PX_SUCCESS;
  }
  /* What this save wrote goes back; a journal held from earlier saves
  ** keeps their records. One that cannot be read back now stays for the
  ** next open of the table, which takes it back. */
  if (!was_held)
    held.erase(db);
  try {
    bool back = !ok || (read_file(jname, bytes) && apply(parse(bytes, before)));
    if (back && before == 0)
      unlink(jname.c_str());
    else if (back && truncate(jname.c_str(), off_t(before)) != 0)
      held.erase(db);
  } catch (...) {
    held.erase(db);
  }
  return PXERR_WRITE;
}

} // namespace pxe
