/*
** The primary index (.PX) of a keyed table, written for other tools that
** read Paradox tables and read back by the engine as the directory of the
** table's data blocks (pxfile.h).
*/
#ifndef QUARVEL_ENGINE_PXINDEX_H
#define QUARVEL_ENGINE_PXINDEX_H

#include <string>
#include <vector>

#include "engine/pxtable.h"

namespace pxe {

/* An entry of the index: the first key of a block, the block and the
** records of the .DB under it. The key points into the table's own rows
** or directory, which outlive the build. */
struct IndexEntry {
  const char *key;
  int block;
  long count;
};

/* The entries of the data blocks of t's .DB: as build_db packs the rows
** into blocks of kb KB, or as the blocks of t stand, numbered. */
std::vector<IndexEntry> packed_entries(Table &t, int kb);
std::vector<IndexEntry> block_entries(const Table &t);

/* Build in out the .PX of the keyed table t from the entries of its data
** blocks, in key order. */
int16_t build_px(const Table &t, const std::string &name, std::vector<IndexEntry> entries,
                 std::string &out);

} // namespace pxe

#endif
