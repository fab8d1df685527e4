/*
** Checking, reading and writing the .DB image of a table.
**
** A table file comes from disk, where it may have been cut short by a full
** disk, overwritten by another program or made by hand, so no count or
** offset in it is trusted: the header must describe itself consistently
** (sizes in range, field lengths adding up to the record size, every part
** of the header inside it) and the data blocks must lie in the file.
**
** The chain itself is walked by the reader (pxfile.h), which reads no
** more of the blocks than it needs.
**
** Writing is the same layout: the header as pxlib writes it for a new
** table, and blocks, each its head and records; a whole file is built a
** few blocks at a time, the rows in key order filling blocks one after
** another, each chained to the next. Building the bytes directly costs a
** copy per row, where pxlib's record-at-a-time writer rereads and
** rewrites the header and the block head for every row.
*/
#include "engine/pxdb.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>

#include "engine/pxengine.h"
#include "engine/pxformat.h"

namespace pxe {

namespace {

/* Type bytes of the field kinds the engine does not offer but other
** Paradox tools write; their lengths still count towards the record. */
constexpr uint8_t TYPE_BCD = 0x17, TYPE_LAST = 0x18;
constexpr int BCD_LEN = 17; /* the length byte of a BCD field holds its decimals */

/* The kind of a field read from a file; false for kinds the engine does
** not offer or lengths that do not fit them. */
bool kind_of(int type, int len, Kind &kind) {
  static const struct { Kind kind; int len; } kinds[] = {
      {Kind::Alpha, 0}, {Kind::Number, 8}, {Kind::Currency, 8}, {Kind::Short, 2}, {Kind::Date, 4}};
  for (const auto &k : kinds)
    if (paradox_type(k.kind) == type) {
      kind = k.kind;
      return k.len ? len == k.len : len >= 1 && len <= 255;
    }
  return false;
}

/* The block size pxlib gives a new table of this record size; kept, so
** files keep the shape they always had. */

/* Sort order byte and its name, as a new table gets them. */
constexpr const char SORT_ORDER_NAME[8] = {'A', 'N', 'S', 'I', 'I', 'N', 'T', 'L'};
constexpr uint16_t CODE_PAGE = 1252;
constexpr size_t HEADER_UNIT = 0x800;

} // namespace

int16_t check_db(const std::string &b, size_t filesize, DbLayout &out) {
  if (b.size() < H_END)
    return PXERR_DAMAGED;
  const int recsize = get16(b, H_RECORDSIZE);
  const size_t headersize = get16(b, H_HEADERSIZE);
  const uint8_t type = uint8_t(b[H_FILETYPE]), kb = uint8_t(b[H_BLOCKKB]),
                version = uint8_t(b[H_VERSION]);
  const auto nrecords = int32_t(get32(b, H_NUMRECORDS));
  const int nfields = int16_t(get16(b, H_NUMFIELDS));
  /* The header takes whole 2 KB units, so data blocks start on one. */
  if (type > 8 || kb < 1 || kb > 32 || version < 3 || version > VERSION_7 || recsize == 0 ||
      headersize > filesize || headersize > b.size() || headersize % HEADER_UNIT != 0 || nfields < 1 ||
      nfields > MAX_FIELDS || nrecords < 0)
    return PXERR_DAMAGED;
  /* Index files share the header but are not tables. */
  if (type != FILETYPE_KEYED_DB && type != FILETYPE_DB)
    return PXERR_READ;

  /* The rest of the header, part by part, each inside it. */
  size_t at = version >= VERSION_4 ? D_END : H_END;
  if (at + size_t(nfields) * 2 > headersize)
    return PXERR_DAMAGED;
  std::vector<Field> fields;
  bool offered = true;
  int sum = 0;
  for (int i = 0; i < nfields; i++, at += 2) {
    uint8_t ftype = uint8_t(b[at]);
    int len = ftype == TYPE_BCD ? BCD_LEN : uint8_t(b[at + 1]);
    if (ftype == 0 || ftype > TYPE_LAST || len == 0)
      return PXERR_DAMAGED;
    Field f{"", Kind::Alpha, len, 0};
    offered = offered && kind_of(ftype, len, f.kind);
    fields.push_back(f);
    sum += len;
  }
  if (sum != recsize)
    return PXERR_DAMAGED;
  /* Table-name pointer and field-name pointers; then the table name, which
  ** must end inside its field. */
  at += 4 + size_t(nfields) * 4;
  size_t namelen = table_name_len(version);
  if (at + namelen > headersize || !std::memchr(b.data() + at, 0, namelen))
    return PXERR_DAMAGED;
  at += namelen;
  for (Field &f : fields) {
    const void *end = at < headersize ? std::memchr(b.data() + at, 0, headersize - at) : nullptr;
    if (!end)
      return PXERR_DAMAGED;
    f.name.assign(b.data() + at, static_cast<const char *>(end));
    at += f.name.size() + 1;
  }

  const int nkeys = type == FILETYPE_KEYED_DB ? int16_t(get16(b, H_KEYFIELDS)) : 0;
  if (nkeys < 0 || nkeys > nfields || (type == FILETYPE_KEYED_DB && nkeys == 0))
    return PXERR_DAMAGED;

  /* The data blocks must all lie inside the file; their chain is walked
  ** by the reader (pxfile.h), which reads no more of them than it needs. */
  const size_t block = size_t(kb) * 1024;
  const int per_block = int((block - BLOCK_HEAD) / size_t(recsize));
  const size_t nblocks = get16(b, H_FILEBLOCKS);
  if (per_block < 1 || headersize + nblocks * block > filesize)
    return PXERR_DAMAGED;

  /* Sound, but maybe not something the engine can hold. */
  uint32_t key = get32(b, H_ENCRYPTION);
  if (key == ENCRYPTION_IN_DATA_HEADER)
    key = version >= VERSION_4 ? get32(b, D_ENCRYPTION) : 0;
  if (key != 0 || !offered || recsize > MAX_RECORD_SIZE)
    return PXERR_READ;
  place_fields(fields);
  out.fields = std::move(fields);
  out.nkeys = nkeys;
  out.recsize = recsize;
  out.headersize = headersize;
  out.kb = kb;
  out.file_blocks = nblocks;
  out.first_block = get16(b, H_FIRSTBLOCK);
  out.last_block = get16(b, H_LASTBLOCK);
  out.nrecords = size_t(nrecords);
  return PX_SUCCESS;
}

int default_block_kb(int recsize) { return recsize < 80 ? 2 : recsize < 140 ? 3 : 16; }

int grown_block_kb(int recsize, size_t nrows) {
  int kb = default_block_kb(recsize);
  auto blocks_at = [&](int k) {
    size_t per = (size_t(k) * 1024 - BLOCK_HEAD) / size_t(recsize);
    return (nrows + per - 1) / per;
  };
  for (int k : BLOCK_SIZES)
    if (k > kb && blocks_at(kb) > MAX_BLOCKS)
      kb = k;
  return blocks_at(kb) > MAX_BLOCKS ? 0 : kb;
}

size_t rows_at_most(int recsize) {
  return MAX_BLOCKS * ((size_t(BLOCK_SIZES[std::size(BLOCK_SIZES) - 1]) * 1024 - BLOCK_HEAD) /
                       size_t(recsize));
}

std::string build_header(const Table &t, const std::string &name, const DbShape &shape) {
  const size_t nf = t.fields.size(), recsize = size_t(t.recsize);
  const size_t namelen = table_name_len(VERSION_7);
  size_t names = 0;
  for (const Field &f : t.fields)
    names += f.name.size() + 1;
  /* Field descriptions, the name pointers, the table name, the field names,
  ** the field numbers and the sort order's name. */
  const size_t headerlen = D_END + nf * 2 + 4 + nf * 4 + namelen + names + nf * 2 + 8;
  const size_t headersize = (headerlen / HEADER_UNIT + 1) * HEADER_UNIT;
  const size_t nrows = t.size();

  std::string header(headersize, '\0');
  char *h = header.data();
  const bool keyed = t.nkeys > 0;
  put16(h + H_RECORDSIZE, uint16_t(recsize));
  put16(h + H_HEADERSIZE, uint16_t(headersize));
  h[H_FILETYPE] = char(keyed ? FILETYPE_KEYED_DB : FILETYPE_DB);
  h[H_BLOCKKB] = char(shape.kb);
  put32(h + H_NUMRECORDS, uint32_t(nrows));
  put16(h + H_NEXTBLOCK, uint16_t(shape.file_blocks));
  put16(h + H_FILEBLOCKS, uint16_t(shape.file_blocks));
  put16(h + H_FIRSTBLOCK, shape.first);
  put16(h + H_LASTBLOCK, shape.last);
  put16(h + H_MAXBLOCKS, uint16_t(shape.file_blocks));
  if (keyed) {
    put16(h + H_CHANGES, 12);
    put16(h + H_KEYFIELDS, uint16_t(t.nkeys));
  }
  put16(h + H_NUMFIELDS, uint16_t(nf));
  put32(h + H_ENCRYPTION, ENCRYPTION_IN_DATA_HEADER);
  h[H_SORTORDER] = char(SORT_ORDER);
  h[H_CHANGECOUNT1] = 2;
  h[H_CHANGECOUNT2] = 1;
  /* The pointers are addresses in the writer's memory, which no reader
  ** uses; ours are offsets from the start of the file. */
  put32(h + H_FIELDINFOPTR, uint32_t(D_END));
  put32(h + H_TABLENAMEPTR, uint32_t(D_END + nf * 2));
  h[H_VERSION] = char(VERSION_7);
  h[H_UNKNOWN3E] = 0x1f;
  h[H_UNKNOWN3E + 1] = 0x0f;
  put16(h + H_REALHEADERSIZE, uint16_t(D_END + nf * 8 + 4 + namelen + names + 9));
  h[H_UNKNOWN56] = 0x20;
  put16(h + D_VERSION3, 0x0100 | VERSION_7);
  put16(h + D_VERSION4, 0x0100 | VERSION_7);
  put32(h + D_UPDATETIME, uint32_t(std::time(nullptr)));
  put16(h + D_HIFIELDID, uint16_t(nf + 1));
  put16(h + D_HIFIELDINFO, uint16_t(0x20 + nf * 6 + 4 + namelen + names));
  put16(h + D_CODEPAGE, CODE_PAGE);
  h[D_UNKNOWN6C] = 1;
  h[D_UNKNOWN6C + 1] = 1;
  put16(h + D_UNKNOWN6C + 2, uint16_t(0x18 + nf * 8 + 4 + namelen + names + 8));

  size_t at = D_END;
  for (const Field &f : t.fields) {
    h[at++] = char(paradox_type(f.kind));
    h[at++] = char(f.len);
  }
  put32(h + at, uint32_t(at + 4 + nf * 4)); /* the table name's offset */
  at += 4;
  size_t name_at = at + nf * 4 + namelen;
  for (const Field &f : t.fields) {
    put32(h + at, uint32_t(name_at));
    name_at += f.name.size() + 1;
    at += 4;
  }
  std::memcpy(h + at, name.data(), std::min(name.size(), namelen - 1));
  at += namelen;
  for (const Field &f : t.fields) {
    std::memcpy(h + at, f.name.data(), f.name.size());
    at += f.name.size() + 1;
  }
  for (size_t i = 0; i < nf; i++, at += 2)
    put16(h + at, uint16_t(i + 1));
  std::memcpy(h + at, SORT_ORDER_NAME, sizeof SORT_ORDER_NAME);

  return header;
}

int16_t build_db(Table &t, const std::string &name, int kb, const Emit &emit) {
  const size_t recsize = size_t(t.recsize);
  const size_t block = size_t(kb) * 1024, per_block = (block - BLOCK_HEAD) / recsize;
  const size_t nrows = t.size(), nblocks = (nrows + per_block - 1) / per_block;
  if (nblocks > MAX_BLOCKS || nrows > size_t(INT32_MAX))
    return PXERR_WRITE;
  DbShape shape{kb, nblocks, uint16_t(nblocks > 0 ? 1 : 0), uint16_t(nblocks)};
  std::string header = build_header(t, name, shape);
  const char *h = header.data();
  const size_t headersize = header.size();
  if (!emit(h, headersize))
    return PXERR_WRITE;

  /* Full blocks in key order, the last one holding the rest, built a few
  ** at a time in one buffer that stays in the cache. */
  const size_t chunk_blocks = std::max<size_t>(1, (256 * 1024) / block);
  std::string chunk(chunk_blocks * block, '\0');
  size_t done = 0, in_chunk = 0;
  char *rec = nullptr;
  bool ok = true;
  t.each_row([&](const char *image) {
    if (done % per_block == 0) {
      if (in_chunk == chunk_blocks) {
        ok = ok && emit(chunk.data(), chunk.size());
        std::memset(chunk.data(), 0, chunk.size());
        in_chunk = 0;
      }
      size_t n = done / per_block + 1;
      char *blk = chunk.data() + in_chunk++ * block;
      size_t count = std::min(per_block, nrows - done);
      put16(blk, uint16_t(n < nblocks ? n + 1 : 0));
      put16(blk + 2, uint16_t(n - 1));
      put16(blk + 4, uint16_t((count - 1) * recsize));
      rec = blk + BLOCK_HEAD;
    }
    std::memcpy(rec, image, recsize);
    rec += recsize;
    done++;
  });
  ok = ok && (in_chunk == 0 || emit(chunk.data(), in_chunk * block));
  return ok ? PX_SUCCESS : PXERR_WRITE;
}

} // namespace pxe

namespace pxe {

std::string build_block(const Table &t, const Block &blk, uint16_t next, uint16_t prev) {
  std::string out(size_t(t.source.kb) * 1024, '\0');
  put16(out, 0, next);
  put16(out, 2, prev);
  put16(out, 4, uint16_t(int16_t((long(blk.count) - 1) * t.recsize)));
  std::memcpy(&out[BLOCK_HEAD], blk.rows.data(), blk.rows.size());
  return out;
}

} // namespace pxe
