/*
** Manifest lines are "FILE SIZE MTIME CHECKSUM": the size in bytes, the
** time of last change in nanoseconds and a 64-bit checksum of the bytes
** (the sum of an FNV-1a per 1 KB chunk), in hexadecimal. A file whose size and time are unchanged is taken
** as unchanged without reading it, as make does; anything that writes the
** file moves its time, so an edit, a copy over it or flipped bits are
** read and compared.
*/
#include "engine/manifest.h"
#include "engine/pxfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>

namespace pxe {

namespace {

struct Entry {
  long long size = -1, mtime = 0;
  uint64_t sum = 0;
};

bool stat_file(const std::string &name, Entry &e) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  e.size = st.st_size;
  e.mtime = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  return true;
}

/* Changes to files since the manifest in place was written: what each
** region written added to its checksum, or nothing known (a file replaced
** whole, or put back by a journal). */
std::map<std::string, std::optional<uint64_t>> changes;

/* The checksum of a file is the sum of one FNV-1a per 1 KB chunk, over the
** chunk's number and its bytes; so a region rewritten changes it by what
** its chunks sum to, and nothing else needs reading. */
uint64_t chunks_sum(const char *p, size_t n, size_t offset) {
  uint64_t total = 0;
  for (size_t at = 0; at < n; at += MANIFEST_CHUNK) {
    uint64_t h = 1469598103934665603ULL, number = (offset + at) / MANIFEST_CHUNK;
    for (int i = 0; i < 8; i++)
      h = (h ^ ((number >> (8 * i)) & 0xFF)) * 1099511628211ULL;
    size_t len = std::min(MANIFEST_CHUNK, n - at);
    for (size_t i = 0; i < len; i++)
      h = (h ^ (unsigned char)p[at + i]) * 1099511628211ULL;
    total += h;
  }
  return total;
}

bool checksum(const std::string &name, uint64_t &sum) {
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0)
    return false;
  std::string buf(64 * MANIFEST_CHUNK, '\0');
  uint64_t total = 0;
  size_t at = 0;
  ssize_t n;
  while ((n = pread(fd, buf.data(), buf.size(), off_t(at))) > 0) {
    total += chunks_sum(buf.data(), size_t(n), at);
    at += size_t(n);
  }
  close(fd);
  sum = total;
  return n == 0;
}

/* The manifest in place; false when there is none. */
bool read_manifest(std::map<std::string, Entry> &out) {
  std::ifstream in(MANIFEST);
  if (!in)
    return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, sum;
    Entry e;
    if (words >> name >> e.size >> e.mtime >> sum)
      out[name] = Entry{e.size, e.mtime, std::strtoull(sum.c_str(), nullptr, 16)};
  }
  return true;
}

} // namespace

bool manifest_write(const std::vector<std::string> &files, const char *target) {
  std::map<std::string, Entry> old;
  read_manifest(old);
  std::string text;
  for (const std::string &f : files) {
    Entry e;
    if (!stat_file(f, e))
      continue;
    auto was = old.find(f);
    auto change = changes.find(f);
    if (was != old.end() && was->second.size == e.size && was->second.mtime == e.mtime)
      e.sum = was->second.sum;
    else if (was != old.end() && change != changes.end() && change->second)
      e.sum = was->second.sum + *change->second;
    else if (!checksum(f, e.sum))
      return false;
    char line[512];
    std::snprintf(line, sizeof line, "%s %lld %lld %016" PRIx64 "\n", f.c_str(), e.size, e.mtime,
                  e.sum);
    text += line;
  }
  std::string tmp = std::string(target) + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0)
    return false;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(tmp.c_str(), target) == 0;
  if (!ok)
    unlink(tmp.c_str());
  return ok && sync_directory();
}

void manifest_change(const std::string &file, size_t offset, const std::string &old,
                     const std::string &now) {
  auto [it, fresh] = changes.try_emplace(file, uint64_t(0));
  if (it->second)
    *it->second += chunks_sum(now.data(), now.size(), offset) - chunks_sum(old.data(), old.size(), offset);
}

void manifest_unknown(const std::string &file) { changes[file] = std::nullopt; }

void manifest_settled() { changes.clear(); }

std::vector<std::string> manifest_changed(const std::vector<std::string> &files) {
  std::map<std::string, Entry> listed;
  std::vector<std::string> changed;
  if (!read_manifest(listed))
    return changed;
  for (const std::string &f : files) {
    Entry now;
    bool there = stat_file(f, now);
    auto was = listed.find(f);
    if (was == listed.end()) {
      if (there)
        changed.push_back(f);
      continue;
    }
    const Entry &e = was->second;
    uint64_t sum;
    if (!there || now.size != e.size ||
        (now.mtime != e.mtime && (!checksum(f, sum) || sum != e.sum)))
      changed.push_back(f);
  }
  return changed;
}

} // namespace pxe
