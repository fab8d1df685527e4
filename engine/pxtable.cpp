/*
** Table layout, field codecs and row lookups of the table engine.
**
** The codecs write the Paradox on-disk form of each field kind: integers
** big-endian with the sign bit flipped, doubles big-endian with the sign
** bit set for non-negative values and every bit inverted for negative ones,
** alpha NUL-padded. Both keep byte order equal to value order, which is
** what lets a key comparison be a plain memcmp.
*/
#include "engine/pxtable.h"

#include <algorithm>
#include <cctype>

#include <unistd.h>

#include "engine/pxengine.h"
#include "engine/pxdb.h"
#include "engine/pxfile.h"
#include "engine/pxformat.h"

namespace pxe {

namespace {

/* Room for n elements before a change that must not fail half-way; grown
** by doubling, so that making room before each of many inserts stays
** linear. */
template <class V> void make_room(V &v, size_t n) {
  if (v.capacity() < n)
    v.reserve(std::max(n, 2 * v.capacity()));
}

} // namespace

Table::Table(std::vector<Field> f, int keys)
    : fields(std::move(f)), recsize(int(prefix_bytes(int(fields.size())))), nkeys(keys) {}

Table::~Table() {
  if (source.fd >= 0)
    close(source.fd);
}

int Table::block_kb() const { return source.kb ? source.kb : default_block_kb(recsize); }

size_t Table::per_block() const {
  return (size_t(block_kb()) * 1024 - BLOCK_HEAD) / size_t(recsize);
}

Block &Table::load(size_t b) {
  Block &blk = blocks[b];
  if (blk.loaded)
    return blk;
  const size_t block = size_t(source.kb) * 1024, bytes = blk.count * size_t(recsize);
  std::string raw(BLOCK_HEAD + bytes, '\0');
  off_t at = off_t(source.headersize + (blk.number - 1) * block);
  if (pread(source.fd, raw.data(), raw.size(), at) != ssize_t(raw.size())) {
    name_refused_file(PXERR_READ, source.db);
    throw TableFault{PXERR_READ};
  }
  /* The block must still be what the directory read of it, and its rows
  ** in order up to the next block's first key. */
  size_t kb = prefix_bytes(nkeys);
  const char *rows = raw.data() + BLOCK_HEAD;
  bool sound = int16_t(get16(raw.data() + 4)) == int(bytes) - recsize &&
               get16(raw.data()) == blk.next &&
               std::memcmp(rows, blk.key(), kb) == 0;
  for (size_t k = 1; k < blk.count && sound && kb > 0 && check_order; k++)
    sound = std::memcmp(rows + (k - 1) * size_t(recsize), rows + k * size_t(recsize), kb) < 0;
  if (sound && kb > 0 && check_order && b + 1 < blocks.size())
    sound = std::memcmp(rows + (blk.count - 1) * size_t(recsize), blocks[b + 1].key(), kb) < 0;
  if (!sound) {
    name_refused_file(PXERR_DAMAGED, source.db + ": block " + std::to_string(blk.number) +
                                         " is not as its table's chain has it");
    throw TableFault{PXERR_DAMAGED};
  }
  raw.erase(0, BLOCK_HEAD); /* in place: the rows keep the buffer they were read into */
  blk.rows.swap(raw);
  blk.loaded = true;
  return blk;
}

size_t Table::start_of(size_t b) {
  if (starts.size() < blocks.size() + 1)
    starts.resize(blocks.size() + 1);
  starts[0] = 0;
  for (; valid < b; valid++)
    starts[valid + 1] = starts[valid] + blocks[valid].count;
  return starts[b];
}

size_t Table::locate(size_t i, size_t &at) {
  /* Most lookups fall near the last one, so the counts before each block
  ** are summed only as far as the row asked for. */
  if (starts.size() < blocks.size() + 1)
    starts.resize(blocks.size() + 1);
  starts[0] = 0;
  while (valid < blocks.size() && starts[valid] <= i) {
    starts[valid + 1] = starts[valid] + blocks[valid].count;
    valid++;
  }
  /* A scan reads the rows of one block after another: the block of the
  ** last lookup and the one after it come before a binary search. */
  for (size_t b = last_block; b < last_block + 2 && b < valid; b++)
    if (starts[b] <= i && i < starts[b + 1]) {
      at = i - starts[b];
      return last_block = b;
    }
  size_t lo = 0, hi = valid; /* starts[lo] <= i < starts[hi] */
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (starts[mid] <= i)
      lo = mid;
    else
      hi = mid;
  }
  at = i - starts[lo];
  return last_block = lo;
}

void Table::clear_counts() {
  nrows = 0;
  for (const Block &b : blocks)
    nrows += b.count;
  valid = 0;
}

const char *Table::row_at(size_t i) {
  size_t at;
  size_t b = locate(i, at);
  return load(b).rows.data() + at * size_t(recsize);
}

size_t Table::block_for(const char *image) const {
  size_t kb = prefix_bytes(nkeys);
  auto at_or_below = [&](size_t b) { return std::memcmp(blocks[b].key(), image, kb) <= 0; };
  /* A table that grows at its end, as each import's rows do, and a walk
  ** that goes on from the block of its last lookup, as a tree walk's
  ** searches do, find their block without a search. */
  if (!blocks.empty() && at_or_below(blocks.size() - 1))
    return blocks.size() - 1;
  for (size_t b = last_block; b < last_block + 2 && b + 1 < blocks.size(); b++)
    if (at_or_below(b) && !at_or_below(b + 1))
      return b;
  size_t lo = 0, hi = blocks.size(); /* first block whose first key is above */
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (at_or_below(mid))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo == 0 ? 0 : lo - 1;
}

size_t Table::rank(const char *image) {
  if (blocks.empty())
    return 0;
  size_t kb = prefix_bytes(nkeys);
  size_t b = block_for(image);
  const Block &blk = load(b);
  size_t lo = 0, hi = blk.count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (std::memcmp(blk.rows.data() + mid * size_t(recsize), image, kb) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  last_block = b; /* the row it gives is read next */
  return start_of(b) + lo;
}

/* Row image goes in as row at of block b, which is loaded; a block that
** overflows is split: at the end of the table the new row starts a block
** of its own, so a table that grows at its end keeps its blocks full.
** Everything that allocates comes first, so that running out of memory
** leaves the table as it was. */
void Table::put_row(size_t b, size_t at, const std::string &image) {
  const size_t rs = size_t(recsize), kb = prefix_bytes(nkeys);
  const Block &blk = blocks[b];
  std::string rows;
  rows.reserve(blk.rows.size() + rs);
  rows.append(blk.rows, 0, at * rs).append(image).append(blk.rows, at * rs, std::string::npos);
  std::string first = at == 0 ? image.substr(0, kb) : std::string(blk.key(), kb);
  size_t count = blk.count + 1, keep = count;
  Block next;
  bool split = count > per_block();
  if (split) {
    keep = b + 1 == blocks.size() && at + 1 == count ? count - 1 : count / 2;
    next.count = count - keep;
    next.rows = rows.substr(keep * rs);
    next.first = next.rows.substr(0, kb);
    next.loaded = next.dirty = true;
    rows.resize(keep * rs);
    make_room(blocks, blocks.size() + 1);
  }
  make_room(starts, blocks.size() + 2);
  Block &into = blocks[b];
  into.rows.swap(rows);
  into.take_key(first);
  into.count = keep;
  into.dirty = true;
  nrows++;
  changed_from(b);
  if (split)
    blocks.insert(blocks.begin() + long(b + 1), std::move(next));
}

bool Table::add(const std::string &image) {
  if (blocks.empty()) {
    Block blk;
    blk.rows = image;
    blk.first = image.substr(0, prefix_bytes(nkeys));
    blk.count = 1;
    blk.loaded = blk.dirty = true;
    starts.reserve(2);
    blocks.push_back(std::move(blk));
    nrows = 1;
    valid = 0;
    return true;
  }
  if (nkeys == 0) {
    size_t b = blocks.size() - 1;
    put_row(b, load(b).count, image);
    return true;
  }
  size_t kb = prefix_bytes(nkeys);
  size_t b = block_for(image.data());
  Block &blk = load(b);
  size_t lo = 0, hi = blk.count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (std::memcmp(blk.rows.data() + mid * size_t(recsize), image.data(), kb) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < blk.count && std::memcmp(blk.rows.data() + lo * size_t(recsize), image.data(), kb) == 0)
    return false;
  put_row(b, lo, image);
  return true;
}

void Table::insert_at(size_t i, const std::string &image) {
  if (i == nrows) {
    add(image);
    return;
  }
  size_t at;
  size_t b = locate(i, at);
  load(b);
  put_row(b, at, image);
}

void Table::own_key(Block &blk) {
  if (blk.indexed) {
    std::string first(blk.indexed, prefix_bytes(nkeys));
    blk.take_key(first);
  }
}

void Table::erase(size_t i) {
  size_t at;
  size_t b = locate(i, at);
  Block &blk = load(b);
  const size_t rs = size_t(recsize);
  if (at == 0)
    own_key(blk); /* its next row's key is put in place below */
  make_room(free_blocks, free_blocks.size() + 1);
  blk.rows.erase(at * rs, rs);
  blk.count--;
  blk.dirty = true;
  nrows--;
  changed_from(b);
  if (blk.count == 0) {
    /* Its place in the file goes to the free blocks; its neighbours are
    ** chained to each other when the file is next written. */
    if (blk.number != 0)
      free_blocks.push_back(blk.number);
    blocks.erase(blocks.begin() + long(b));
  } else if (at == 0) {
    blk.first.assign(blk.rows.data(), prefix_bytes(nkeys)); /* its own length: no allocation */
  }
}

bool Table::rekey(size_t i, const std::string &image, size_t &now) {
  size_t kb = prefix_bytes(nkeys), to = rank(image.data());
  if (to < nrows && std::memcmp(row_at(to), image.data(), kb) == 0)
    return false;
  /* In before out, and the erase allocating nothing after the insert, so
  ** that running out of memory never loses the old row. */
  make_room(free_blocks, free_blocks.size() + 1);
  own_key(load(locate(i, now)));
  add(image);
  erase(to <= i ? i + 1 : i);
  now = to <= i ? to : to - 1;
  return true;
}

void Table::replace(size_t i, const std::string &image) {
  size_t at;
  size_t b = locate(i, at);
  Block &blk = load(b);
  std::string first = at == 0 ? image.substr(0, prefix_bytes(nkeys)) : std::string();
  std::memcpy(blk.rows.data() + at * size_t(recsize), image.data(), size_t(recsize));
  blk.dirty = true;
  if (at == 0)
    blk.take_key(first);
}

long Table::search(const std::string &image, int first, int last, long from) {
  size_t lo = first == 1 ? 0 : size_t(fields[first - 1].offset);
  size_t hi = prefix_bytes(last);
  /* Fields that start the key are found by binary search: a probe holding
  ** them and blank (lowest) bytes after them sorts before every row that
  ** shares them, and those rows are contiguous, so the scan stops after
  ** them. */
  int p = first == 1 ? std::min(last, nkeys) : 0;
  size_t pb = p > 0 ? prefix_bytes(p) : 0;
  long i = from;
  /* Searching on from a row that shares those fields, the run of them has
  ** begun already, so only a search from elsewhere needs the probe. */
  if (p > 0 && (from == 0 || size_t(from) > nrows ||
                std::memcmp(row_at(size_t(from - 1)), image.data(), pb) != 0)) {
    std::string probe(size_t(recsize), '\0');
    std::memcpy(probe.data(), image.data(), pb);
    i = std::max(long(rank(probe.data())), from);
  }
  for (; size_t(i) < nrows; i++) {
    const char *r = row_at(size_t(i));
    if (std::memcmp(r, image.data(), pb) != 0)
      return -1;
    if (std::memcmp(r + lo, image.data() + lo, hi - lo) == 0)
      return i;
  }
  return -1;
}

/* Parse one type text; the byte length of the field, 0 when not understood. */
static int parse_type(const char *t, Kind &kind) {
  switch (std::toupper((unsigned char)t[0])) {
  case 'N':
    kind = Kind::Number;
    return t[1] ? 0 : 8;
  case '$':
    kind = Kind::Currency;
    return t[1] ? 0 : 8;
  case 'S':
    kind = Kind::Short;
    return t[1] ? 0 : 2;
  case 'D':
    kind = Kind::Date;
    return t[1] ? 0 : 4;
  case 'A': {
    kind = Kind::Alpha;
    int n = 0;
    for (const char *c = t + 1; *c; c++) {
      if (!std::isdigit((unsigned char)*c) || n > 255)
        return 0;
      n = n * 10 + (*c - '0');
    }
    return n >= 1 && n <= 255 ? n : 0;
  }
  default:
    return 0;
  }
}

static bool same_name(const std::string &a, const std::string &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i]))
      return false;
  return true;
}

int16_t make_fields(int n, const char *const *names, const char *const *types,
                    std::vector<Field> &out) {
  if (n < 1 || n > MAX_FIELDS)
    return PXERR_BADFIELDCOUNT;
  if (!names || !types)
    return PXERR_BADARG;
  out.clear();
  for (int i = 0; i < n; i++) {
    if (!names[i] || !types[i])
      return PXERR_BADARG;
    Field f{names[i], Kind::Alpha, 0, 0};
    if (f.name.empty() || f.name.size() > size_t(MAX_FIELD_NAME))
      return PXERR_BADFIELDNAME;
    for (const Field &g : out)
      if (same_name(g.name, f.name))
        return PXERR_BADFIELDNAME;
    f.len = parse_type(types[i], f.kind);
    if (f.len == 0)
      return PXERR_BADFIELDTYPE;
    out.push_back(f);
  }
  place_fields(out);
  if (out.back().offset + out.back().len > MAX_RECORD_SIZE)
    return PXERR_RECORDTOOBIG;
  return PX_SUCCESS;
}

void place_fields(std::vector<Field> &fields) {
  int off = 0;
  for (Field &f : fields) {
    f.offset = off;
    off += f.len;
  }
}

uint8_t paradox_type(Kind k) {
  switch (k) {
  case Kind::Alpha: return 0x01;
  case Kind::Date: return 0x02;
  case Kind::Short: return 0x03;
  case Kind::Currency: return 0x05;
  case Kind::Number: return 0x06;
  }
  return 0;
}

void put_short(char *p, int16_t v) {
  uint16_t u = uint16_t(v) ^ 0x8000u;
  p[0] = char(u >> 8);
  p[1] = char(u);
}

int16_t get_short(const char *p) {
  uint16_t u = uint16_t((uint8_t(p[0]) << 8) | uint8_t(p[1]));
  return int16_t(u ^ 0x8000u);
}

void put_long(char *p, int32_t v) {
  uint32_t u = uint32_t(v) ^ 0x80000000u;
  for (int i = 0; i < 4; i++)
    p[i] = char(u >> (24 - 8 * i));
}

int32_t get_long(const char *p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; i++)
    u = (u << 8) | uint8_t(p[i]);
  return int32_t(u ^ 0x80000000u);
}

void put_double(char *p, double v) {
  if (v == 0)
    v = 0; /* -0 equals 0, so it must have the same bytes */
  uint64_t u;
  std::memcpy(&u, &v, 8);
  u = (u >> 63) ? ~u : u | (uint64_t(1) << 63);
  for (int i = 0; i < 8; i++)
    p[i] = char(u >> (56 - 8 * i));
}

double get_double(const char *p) {
  uint64_t u = 0;
  for (int i = 0; i < 8; i++)
    u = (u << 8) | uint8_t(p[i]);
  u = (u >> 63) ? u & ~(uint64_t(1) << 63) : ~u;
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

bool is_blank(const char *p, int len) {
  for (int i = 0; i < len; i++)
    if (p[i])
      return false;
  return true;
}

} // namespace pxe
