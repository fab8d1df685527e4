/*
** Reading and writing a table's files.
**
** Opening a table reads its header, checked (pxdb.h), and its directory:
** from the .PX in one read, or by walking the .DB's chain of blocks when
** the .PX does not describe it; the blocks themselves are read later, as
** they are needed (pxtable.h). A keyed .DB without a .PX comes from
** another tool and is read whole and sorted.
**
** A save writes the changed blocks where they are, new blocks into free
** ones or after the last, then the header and the .PX, all under the
** table's rollback journal (pxjournal.h), so a crash leaves the old or the
** new table, never a mixture. A table whose file must take another shape
** (a new one, emptied, keyed, sorted, or grown into bigger blocks) is
** built a few blocks at a time into temporaries that are flushed, read
** back and renamed over the old files.
*/
#include "engine/pxfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include <vector>

#include "engine/pxdb.h"
#include "engine/pxengine.h"
#include "engine/pxindex.h"
#include "engine/pxjournal.h"
#include "engine/manifest.h"
#include "engine/pxformat.h"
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

/* Each file of a table is the entry of the current directory of its name
** without regard to case, by the platform's one rule. */
TableFiles table_files(const std::string &name) {
  TableFiles f;
  f.db = dos_existing_file((name + ".DB").c_str());
  f.exists = !f.db.empty();
  if (!f.exists)
    f.db = name + ".DB";
  f.px = dos_existing_file((name + ".PX").c_str());
  if (f.px.empty()) {
    /* Keep the stem of the .DB and the case of its extension. */
    bool lower = f.db[f.db.size() - 1] == 'b';
    f.px = f.db.substr(0, f.db.size() - 2) + (lower ? "px" : "PX");
  }
  return f;
}

namespace {

std::string index_of(const std::string &db) { return table_files(db.substr(0, db.size() - 3)).px; }

/* Rows of a table whose file holds them out of key order (another tool
** wrote it): read whole and sorted, to be written anew. */
int16_t sort_rows(Table &t) {
  std::vector<std::string> rows;
  t.check_order = false;
  t.each_row([&](const char *image) { rows.emplace_back(image, size_t(t.recsize)); });
  std::vector<Field> fields = t.fields;
  Table sorted(fields, t.nkeys);
  for (const std::string &r : rows)
    if (!sorted.add(r))
      return PXERR_KEYVIOL; /* written by a tool that let a key repeat */
  t.blocks = std::move(sorted.blocks);
  t.clear_counts();
  t.free_blocks.clear();
  t.whole = true;
  return PX_SUCCESS;
}

/* The directory in t is whole: the blocks of the file it does not hold
** (in_chain false) are free. */
void take_free_blocks(const DbLayout &l, const std::vector<bool> &in_chain, Table &t) {
  for (size_t n = 1; n <= l.file_blocks; n++)
    if (!in_chain[n])
      t.free_blocks.push_back(uint16_t(n));
  t.file_blocks = l.file_blocks;
  t.clear_counts();
}

/* Walk the chain of data blocks of a checked header: every block inside
** the file, each once, none holding more than fits, all together as many
** records as the header says; the directory goes into t. */
int16_t read_directory(const DbLayout &l, Table &t) {
  const size_t block = size_t(l.kb) * 1024, keybytes = t.prefix_bytes(t.nkeys);
  const size_t per_block = (block - BLOCK_HEAD) / size_t(l.recsize);
  std::vector<bool> seen(l.file_blocks + 1);
  std::string head(BLOCK_HEAD + keybytes, '\0');
  size_t total = 0;
  for (size_t n = l.first_block; n != 0;) {
    if (n > l.file_blocks || seen[n])
      return PXERR_DAMAGED;
    seen[n] = true;
    if (pread(t.source.fd, head.data(), head.size(), off_t(l.headersize + (n - 1) * block)) !=
        ssize_t(head.size()))
      return PXERR_DAMAGED;
    int used = int16_t(get16(head, 4)); /* -recsize in an empty block */
    if (used < -l.recsize || used % l.recsize != 0 || size_t(used / l.recsize + 1) > per_block)
      return PXERR_DAMAGED;
    Block b;
    b.number = uint16_t(n);
    b.count = size_t(used / l.recsize + 1);
    b.first = head.substr(BLOCK_HEAD);
    b.prev = get16(head, 2); /* as the file has it, which a save puts right */
    b.next = get16(head, 0);
    total += b.count;
    n = b.next;
    /* Empty blocks another tool left in its chain hold nothing to keep. */
    if (b.count > 0)
      t.blocks.push_back(std::move(b));
    else
      t.whole = true;
  }
  if (total != l.nrecords)
    return PXERR_DAMAGED;
  take_free_blocks(l, seen, t);
  return PX_SUCCESS;
}

} // namespace

/* The directory from the primary index px of a checked header instead:
** one read, where walking the chain reads every block. Its level-1
** entries name the data blocks in key order with their first keys and
** counts; each block is checked against them when it is read. false when
** the index does not describe the file (then the chain is walked). */
bool read_index(const std::string &px, const DbLayout &l, Table &t) {
  const size_t keybytes = t.prefix_bytes(t.nkeys), recsize = keybytes + 6;
  /* Read into a buffer left as it comes: all of it is overwritten. */
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  int fd = open(px.c_str(), O_RDONLY);
  struct stat st;
  bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    size = size_t(st.st_size);
    bytes.reset(new char[size]);
    ok = pread(fd, bytes.get(), size, 0) == ssize_t(size);
  }
  if (fd >= 0)
    close(fd);
  const char *b = bytes.get();
  if (!ok || size < H_END || uint8_t(b[H_FILETYPE]) != FILETYPE_PRIMARY_INDEX ||
      get16(b + H_RECORDSIZE) != recsize)
    return false;
  const size_t headersize = get16(b + H_HEADERSIZE), block = size_t(uint8_t(b[H_BLOCKKB])) * 1024;
  const size_t nblocks = get16(b + H_FILEBLOCKS), levels = uint8_t(b[H_LEVELS]);
  if (block == 0 || headersize + nblocks * block > size || levels == 0 ||
      (block - BLOCK_HEAD) / recsize == 0)
    return false;
  std::vector<bool> seen(nblocks + 1), used(l.file_blocks + 1);
  std::vector<Block> blocks;
  blocks.reserve(l.file_blocks); /* the chain holds no more than the file */
  std::string keys;
  keys.reserve(l.file_blocks * keybytes);
  size_t total = 0;
  /* Down from the root, each index block once, entries in order. */
  auto walk = [&](auto &self, size_t n, size_t level) -> bool {
    if (n == 0 || n > nblocks || seen[n])
      return false;
    seen[n] = true;
    size_t pos = headersize + (n - 1) * block;
    int used_bytes = int16_t(get16(b + pos + 4));
    if (used_bytes < 0 || used_bytes % int(recsize) != 0 ||
        size_t(used_bytes) / recsize + 1 > (block - BLOCK_HEAD) / recsize)
      return false;
    for (size_t e = 0; e <= size_t(used_bytes) / recsize; e++) {
      const char *r = b + pos + BLOCK_HEAD + e * recsize;
      /* Block numbers fill the short's 16 bits: past 32767 they read as
      ** negative shorts. */
      int child = uint16_t(get_short(r + keybytes)), count = get_short(r + keybytes + 2);
      if (child <= 0 || count <= 0)
        return false;
      if (level > 1) {
        if (!self(self, size_t(child), level - 1))
          return false;
        continue;
      }
      if (size_t(child) > l.file_blocks || used[size_t(child)])
        return false;
      used[size_t(child)] = true;
      Block &blk = blocks.emplace_back();
      blk.number = uint16_t(child);
      blk.count = size_t(count);
      keys.append(r, keybytes);
      total += blk.count;
    }
    return true;
  };
  if (!walk(walk, get16(b + H_INDEXROOT), levels) || total != l.nrecords || blocks.empty() ||
      blocks.front().number != l.first_block || blocks.back().number != l.last_block)
    return false;
  t.index_keys = std::move(keys);
  for (size_t i = 0; i < blocks.size(); i++) {
    blocks[i].prev = i > 0 ? blocks[i - 1].number : 0;
    blocks[i].next = i + 1 < blocks.size() ? blocks[i + 1].number : 0;
    blocks[i].indexed = t.index_keys.data() + i * keybytes;
  }
  t.blocks = std::move(blocks);
  take_free_blocks(l, used, t);
  return true;
}

/* The table in file path, named db in messages, with its index in px;
** ours: its rows are in key order (a keyed table with its index), else
** they are read and sorted. */
int16_t read_table(const std::string &path, const std::string &db, const std::string &px,
                   bool ours, std::unique_ptr<Table> &out) {
  int fd = open(path.c_str(), O_RDONLY);
  struct stat st;
  int16_t rc = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? PX_SUCCESS : PXERR_READ;
  std::string header;
  DbLayout layout;
  if (rc == PX_SUCCESS) {
    /* The header's own size is in its first bytes; then all of it. */
    header.assign(std::min<size_t>(size_t(st.st_size), H_END), '\0');
    rc = pread(fd, header.data(), header.size(), 0) == ssize_t(header.size()) ? PX_SUCCESS : PXERR_READ;
    size_t hs = header.size() >= H_END ? get16(header, H_HEADERSIZE) : 0;
    if (rc == PX_SUCCESS && hs > header.size() && hs <= size_t(st.st_size)) {
      header.assign(hs, '\0');
      rc = pread(fd, header.data(), hs, 0) == ssize_t(hs) ? PX_SUCCESS : PXERR_READ;
    }
  }
  if (rc == PX_SUCCESS)
    rc = check_db(header, size_t(st.st_size), layout);
  std::unique_ptr<Table> t;
  if (rc == PX_SUCCESS) {
    t = std::make_unique<Table>(layout.fields, layout.nkeys);
    t->source = TableSource{fd, db, layout.headersize, layout.kb};
    fd = -1;
    t->whole = false;
    if (!(ours && t->nkeys > 0 && layout.nrecords > 0 && read_index(px, layout, *t))) {
      t->blocks.clear();
      t->free_blocks.clear();
      rc = read_directory(layout, *t);
    }
  }
  if (fd >= 0)
    close(fd);
  name_refused_file(rc, db);
  /* Our files hold their rows in key order, blocks checked as they are
  ** read; a keyed table without its index comes from another tool, and its
  ** rows are read and sorted now. */
  if (rc == PX_SUCCESS && t->nkeys > 0 && !ours) {
    try {
      rc = sort_rows(*t);
    } catch (const TableFault &f) {
      rc = f.code;
    }
  }
  if (rc == PX_SUCCESS)
    out = std::move(t);
  return rc;
}

int16_t load_table(const std::string &db, std::unique_ptr<Table> &out) {
  /* A journal no save of this run holds was left by one killed half-way:
  ** the table is what it was before that save. */
  if (!pxj_held(db) && !pxj_take_back(db)) {
    name_refused_file(PXERR_READ, db);
    return PXERR_READ;
  }
  std::string px = index_of(db);
  return read_table(db, db, px, access(px.c_str(), F_OK) == 0, out);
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

namespace {

/* The table written as a whole new set of files through temporaries
** renamed over the old ones, its blocks as full as they go; then read
** again from them. */
int16_t save_whole(std::unique_ptr<Table> &t, const std::string &name, const TableFiles &f) {
  int kb = grown_block_kb(t->recsize, t->size());
  if (kb == 0)
    return table_full(name, t->recsize);
  /* A journal of an earlier save goes back first: the file it covers may
  ** be the repository's backup too, which must be the old table again. */
  if (pxj_held(f.db) && !pxj_take_back(f.db))
    return PXERR_WRITE;
  std::string px;
  int16_t rc = t->nkeys > 0 ? build_px(*t, name, packed_entries(*t, kb), px) : PX_SUCCESS;
  if (rc != PX_SUCCESS)
    return rc;
  rc = write_temp(f.db, [&](const Emit &emit) { return build_db(*t, name, kb, emit); });
  if (rc != PX_SUCCESS)
    return rc;
  if (t->nkeys > 0 && write_temp(f.px, [&](const Emit &emit) {
        return emit(px.data(), px.size()) ? PX_SUCCESS : PXERR_WRITE;
      }) != PX_SUCCESS) {
    unlink(temp_name(f.db).c_str());
    return PXERR_WRITE;
  }
  /* The new files read before they take the old ones' place, so that
  ** nothing can fail in between. */
  std::unique_ptr<Table> again;
  rc = read_table(temp_name(f.db), f.db, temp_name(f.px), true, again);
  if (rc != PX_SUCCESS) {
    unlink(temp_name(f.db).c_str());
    unlink(temp_name(f.px).c_str());
    return rc;
  }
  manifest_unknown(f.db);
  manifest_unknown(f.px);
  /* The .DB goes first: it alone decides what the engine reads back. */
  if (std::rename(temp_name(f.db).c_str(), f.db.c_str()) != 0) {
    unlink(temp_name(f.db).c_str());
    if (t->nkeys > 0)
      unlink(temp_name(f.px).c_str());
    return PXERR_WRITE;
  }
  if (t->nkeys > 0 ? std::rename(temp_name(f.px).c_str(), f.px.c_str()) != 0
                   : unlink(f.px.c_str()) != 0 && errno != ENOENT)
    rc = PXERR_WRITE;
  sync_directory();
  if (rc == PX_SUCCESS)
    t = std::move(again);
  return rc;
}

/* The index px as regions over the .PX in place: only the kilobytes that
** differ from the file's, so a change at the end of a large table writes
** (and journals) the end of its index, not all of it; a cut when it
** shrinks. The whole index when the file cannot be read. */
void index_regions(const std::string &file, std::string px, std::vector<Region> &regions,
                   std::vector<std::pair<std::string, size_t>> &cuts) {
  constexpr size_t KB = MANIFEST_CHUNK;
  std::string old;
  int fd = open(file.c_str(), O_RDONLY);
  struct stat st;
  bool read = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (read) {
    old.resize(size_t(st.st_size));
    read = pread(fd, old.data(), old.size(), 0) == ssize_t(old.size());
  }
  if (fd >= 0)
    close(fd);
  if (!read) {
    cuts.emplace_back(file, px.size());
    regions.push_back(Region{file, 0, std::move(px)});
    return;
  }
  auto same = [&](size_t at) {
    size_t n = std::min(KB, px.size() - at);
    return at + n <= old.size() && std::memcmp(px.data() + at, old.data() + at, n) == 0;
  };
  for (size_t at = 0; at < px.size();) {
    if (same(at)) {
      at += KB;
      continue;
    }
    size_t end = at;
    while (end < px.size() && !same(end))
      end += KB;
    end = std::min(end, px.size());
    regions.push_back(Region{file, at, px.substr(at, end - at)});
    at = end;
  }
  if (px.size() < old.size())
    cuts.emplace_back(file, px.size());
}

/* The blocks of t, numbered, written with the header and the index. */
int16_t write_blocks(Table &t, const std::string &name, const TableFiles &f, size_t file_blocks,
                     std::vector<uint16_t> &free, bool &outgrown) {
  const size_t block = size_t(t.source.kb) * 1024;
  outgrown = file_blocks > MAX_BLOCKS;
  if (outgrown)
    return PXERR_WRITE; /* the caller writes it anew in bigger blocks */
  std::vector<Region> regions;
  int fd = t.source.fd;
  for (size_t b = 0; b < t.blocks.size(); b++) {
    Block &blk = t.blocks[b];
    uint16_t prev = b > 0 ? t.blocks[b - 1].number : 0;
    uint16_t next = b + 1 < t.blocks.size() ? t.blocks[b + 1].number : 0;
    size_t at = t.source.headersize + (blk.number - 1) * block;
    if (blk.dirty) {
      regions.push_back(Region{f.db, at, build_block(t, blk, next, prev)});
    } else if (prev != blk.prev || next != blk.next) {
      /* Only the chain moved: the block's first kilobyte, head patched. */
      std::string head(1024, '\0');
      if (pread(fd, head.data(), head.size(), off_t(at)) != ssize_t(head.size()))
        return PXERR_WRITE;
      put16(head, 0, next);
      put16(head, 2, prev);
      regions.push_back(Region{f.db, at, head});
    }
  }
  DbShape shape{t.source.kb, file_blocks, t.blocks.empty() ? uint16_t(0) : t.blocks.front().number,
                t.blocks.empty() ? uint16_t(0) : t.blocks.back().number};
  regions.push_back(Region{f.db, 0, build_header(t, name, shape)});
  std::vector<std::pair<std::string, size_t>> cuts;
  if (t.nkeys > 0) {
    std::string px;
    int16_t rc = build_px(t, name, block_entries(t), px);
    if (rc != PX_SUCCESS)
      return rc;
    index_regions(f.px, std::move(px), regions, cuts);
  }
  int16_t rc = pxj_write(f.db, regions, cuts);
  if (rc != PX_SUCCESS)
    return rc;
  for (size_t b = 0; b < t.blocks.size(); b++) {
    Block &blk = t.blocks[b];
    blk.prev = b > 0 ? t.blocks[b - 1].number : 0;
    blk.next = b + 1 < t.blocks.size() ? t.blocks[b + 1].number : 0;
    blk.dirty = false;
  }
  t.free_blocks.swap(free);
  t.file_blocks = file_blocks;
  return PX_SUCCESS;
}

/* The changed blocks of t written where they are in its file, new ones in
** free blocks or after the last, the header and the index after them,
** all under the table's journal. */
int16_t save_in_place(Table &t, const std::string &name, const TableFiles &f, bool &outgrown) {
  std::vector<size_t> fresh;
  for (size_t b = 0; b < t.blocks.size(); b++)
    if (t.blocks[b].number == 0)
      fresh.push_back(b);
  std::sort(t.free_blocks.begin(), t.free_blocks.end(), std::greater<>());
  std::vector<uint16_t> free = t.free_blocks;
  size_t file_blocks = t.file_blocks;
  for (size_t b : fresh) {
    if (!free.empty()) {
      t.blocks[b].number = free.back();
      free.pop_back();
    } else {
      t.blocks[b].number = uint16_t(++file_blocks);
    }
  }
  auto undo_numbers = [&] {
    for (size_t b : fresh)
      t.blocks[b].number = 0;
  };
  try {
    int16_t rc = write_blocks(t, name, f, file_blocks, free, outgrown);
    if (rc != PX_SUCCESS)
      undo_numbers();
    return rc;
  } catch (...) {
    undo_numbers(); /* running out of memory half-way leaves the table unsaved */
    throw;
  }
}

} // namespace

int16_t table_full(const std::string &name, int recsize) {
  name_refused_file(PXERR_TABLEFULL,
                    "Table " + name + " is full: a table holds at most " +
                        std::to_string(MAX_BLOCKS) + " blocks of " +
                        std::to_string(BLOCK_SIZES[std::size(BLOCK_SIZES) - 1]) + " KB, " +
                        std::to_string(rows_at_most(recsize)) + " records of its size");
  return PXERR_TABLEFULL;
}

int16_t save_table(std::unique_ptr<Table> &t, const std::string &name, const TableFiles &f) {
  /* A table whose file holds a header of another size, or whose blocks
  ** run out of numbers at its block size, is written anew. */
  bool in_place = !t->whole && t->source.fd >= 0 && access(f.db.c_str(), F_OK) == 0 &&
                  build_header(*t, name, DbShape{t->source.kb, 0, 0, 0}).size() ==
                      t->source.headersize &&
                  (t->nkeys == 0 || access(f.px.c_str(), F_OK) == 0);
  if (in_place) {
    try {
      bool outgrown = false;
      int16_t rc = save_in_place(*t, name, f, outgrown);
      if (!outgrown)
        return rc;
    } catch (const TableFault &fault) {
      return fault.code;
    }
  }
  try {
    return save_whole(t, name, f);
  } catch (const TableFault &fault) {
    return fault.code;
  }
}

int16_t create_files(const std::vector<Field> &fields, const std::string &name,
                     const TableFiles &f) {
  auto t = std::make_unique<Table>(fields, 0);
  return save_whole(t, name, f);
}

int16_t remove_table(const TableFiles &f) {
  if (pxj_held(f.db) && !pxj_take_back(f.db))
    return PXERR_WRITE;
  manifest_unknown(f.db);
  manifest_unknown(f.px);
  if (unlink(f.db.c_str()) != 0)
    return errno == ENOENT ? PXERR_NOTABLE : PXERR_WRITE;
  int16_t rc = unlink(f.px.c_str()) != 0 && errno != ENOENT ? PXERR_WRITE : PX_SUCCESS;
  sync_directory();
  return rc;
}

} // namespace pxe
