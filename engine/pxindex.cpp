/*
** Writing a primary index in the Paradox .PX layout.
**
** A .PX is a Paradox file of its own (file type 1) whose records are the
** key fields followed by three shorts: a block number, a record count and
** a reserved 0. Level-1 entries name each data block of the .DB with the
** key of its first record and the number of records it holds; each level
** above names the blocks of the level below, with the records they cover,
** until one block, the root, holds them all. The root is block 1 and the
** levels follow it downwards, chained in that order.
**
** The entries come from the blocks of the .DB as a save leaves them
** (pxdb.h), so the index describes exactly the file that goes with it.
** pxlib's own index writer is not used: pxlib refuses to read its output.
*/
#include "engine/pxindex.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/pxdb.h"
#include "engine/pxengine.h"
#include "engine/pxformat.h"

namespace pxe {

namespace {

constexpr size_t TABLE_NAME_LEN = 79;
constexpr size_t HEADER_SIZE = 2048;

} // namespace

std::vector<IndexEntry> packed_entries(Table &t, int kb) {
  std::vector<IndexEntry> out;
  size_t per = (size_t(kb) * 1024 - BLOCK_HEAD) / size_t(t.recsize), n = t.size();
  out.reserve(n / per + 1);
  for (size_t first = 0; first < n; first += per)
    out.push_back(IndexEntry{t.row_at(first), int(first / per + 1), long(std::min(per, n - first))});
  return out;
}

std::vector<IndexEntry> block_entries(const Table &t) {
  std::vector<IndexEntry> out;
  out.reserve(t.blocks.size());
  for (const Block &b : t.blocks)
    out.push_back(IndexEntry{b.key(), int(b.number), long(b.count)});
  return out;
}

int16_t build_px(const Table &t, const std::string &name, std::vector<IndexEntry> entries,
                 std::string &out) {
  size_t keybytes = t.prefix_bytes(t.nkeys);
  size_t recsize = keybytes + 6;
  std::vector<std::vector<IndexEntry>> levels{std::move(entries)};
  /* Blocks big enough for a fan-out of at least three. */
  int kb = 2;
  while ((size_t(kb) * 1024 - BLOCK_HEAD) / recsize < 3)
    kb *= 2;
  size_t block = size_t(kb) * 1024;
  size_t per_block = (block - BLOCK_HEAD) / recsize;

  /* Build levels upwards until one block holds a level; number the blocks
  ** afterwards, root first. */
  while (levels.back().size() > per_block) {
    const std::vector<IndexEntry> &below = levels.back();
    std::vector<IndexEntry> above;
    for (size_t i = 0; i < below.size(); i += per_block) {
      IndexEntry e{below[i].key, 0, 0};
      for (size_t j = i; j < below.size() && j < i + per_block; j++)
        e.count += below[j].count;
      above.push_back(e);
    }
    levels.push_back(std::move(above));
  }
  std::vector<size_t> first_block(levels.size()); /* block number of each level's first */
  size_t nblocks = 0, nentries = 0;
  for (size_t l = levels.size(); l-- > 0;) {
    first_block[l] = nblocks + 1;
    nblocks += std::max<size_t>(1, (levels[l].size() + per_block - 1) / per_block);
    nentries += levels[l].size();
  }
  for (size_t l = 1; l < levels.size(); l++)
    for (size_t i = 0; i < levels[l].size(); i++)
      levels[l][i].block = int(first_block[l - 1] + i);
  if (nblocks > 0xFFFF)
    return PXERR_WRITE;

  out.assign(HEADER_SIZE + nblocks * block, '\0');
  put16(out, H_RECORDSIZE, uint16_t(recsize));
  put16(out, H_HEADERSIZE, uint16_t(HEADER_SIZE));
  out[H_FILETYPE] = char(FILETYPE_PRIMARY_INDEX);
  out[H_BLOCKKB] = char(kb);
  put32(out, H_NUMRECORDS, uint32_t(nentries));
  put16(out, H_NEXTBLOCK, uint16_t(nblocks));
  put16(out, H_FILEBLOCKS, uint16_t(nblocks));
  put16(out, H_FIRSTBLOCK, 1);
  put16(out, H_LASTBLOCK, uint16_t(nblocks));
  put16(out, H_CHANGES, 17);
  put16(out, H_INDEXROOT, 1);
  out[H_LEVELS] = char(levels.size());
  put16(out, H_NUMFIELDS, uint16_t(t.nkeys));
  out[H_SORTORDER] = char(SORT_ORDER);
  out[H_VERSION] = char(VERSION_7);
  put16(out, H_MAXBLOCKS, uint16_t(nblocks));
  put16(out, H_REALHEADERSIZE, uint16_t(H_END + size_t(t.nkeys) * 2 + 4 + TABLE_NAME_LEN));
  /* Field descriptions of the key, a table-name pointer, the table name. */
  size_t at = H_END;
  for (int i = 0; i < t.nkeys; i++, at += 2) {
    const Field &f = t.fields[size_t(i)];
    out[at] = char(paradox_type(f.kind));
    out[at + 1] = char(f.len);
  }
  at += 4;
  std::memcpy(&out[at], name.data(), std::min(name.size(), TABLE_NAME_LEN - 1));

  size_t b = 1;
  for (size_t l = levels.size(); l-- > 0;) {
    const std::vector<IndexEntry> &entries = levels[l];
    size_t i = 0;
    do {
      size_t pos = HEADER_SIZE + (b - 1) * block;
      size_t n = std::min(per_block, entries.size() - i);
      put16(out, pos, uint16_t(b < nblocks ? b + 1 : 0));
      put16(out, pos + 2, uint16_t(b - 1));
      put16(out, pos + 4, uint16_t(int16_t((long(n) - 1) * long(recsize))));
      for (size_t j = 0; j < n; j++, i++) {
        char *r = &out[pos + BLOCK_HEAD + j * recsize];
        std::memcpy(r, entries[i].key, keybytes);
        put_short(r + keybytes, int16_t(entries[i].block));
        put_short(r + keybytes + 2, int16_t(std::min<long>(entries[i].count, INT16_MAX)));
        put_short(r + keybytes + 4, 0);
      }
      b++;
    } while (i < entries.size());
  }
  return PX_SUCCESS;
}

} // namespace pxe
