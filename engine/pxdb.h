/*
** The .DB image of a table: checking a header read from disk before
** anything trusts its counts and offsets, and building a header, a block
** or a whole image from a table in memory.
*/
#ifndef QUARVEL_ENGINE_PXDB_H
#define QUARVEL_ENGINE_PXDB_H

#include <functional>
#include <string>
#include <vector>

#include "engine/pxtable.h"

namespace pxe {

/* The block sizes, in KB, that a table's file takes as it grows, and the
** most blocks a file can number. */
constexpr int BLOCK_SIZES[] = {2, 3, 4, 8, 16, 32};
constexpr size_t MAX_BLOCKS = 0xFFFF;

/* What a checked header holds: its fields laid out, its key, and where
** its blocks are. */
struct DbLayout {
  std::vector<Field> fields;
  int nkeys = 0;
  int recsize = 0;
  size_t headersize = 0;
  int kb = 0;
  size_t file_blocks = 0, first_block = 0, last_block = 0, nrecords = 0;
};

/* Check the header bytes (at least the header size, when the file has
** them) of a .DB of filesize bytes: PX_SUCCESS and the layout; PXERR_DAMAGED
** when the header is inconsistent or does not fit the file; PXERR_READ for
** a sound file that holds what the engine does not offer (another kind of
** Paradox file, encryption, other field kinds, records longer than the
** engine writes). */
int16_t check_db(const std::string &header, size_t filesize, DbLayout &out);

/* Takes the next bytes of an image being built; false stops the build. */
using Emit = std::function<bool(const char *, size_t)>;

/* The block size a new table of this record size gets; the one a table of
** nrows rows needs so that its blocks can be numbered (0: none can); and
** the most rows any block size holds. */
int default_block_kb(int recsize);
int grown_block_kb(int recsize, size_t nrows);
size_t rows_at_most(int recsize);

/* The header of t's .DB under the table name name, for blocks of kb KB,
** file_blocks of them in the file, the chain from first to last. */
struct DbShape {
  int kb;
  size_t file_blocks;
  uint16_t first, last;
};
std::string build_header(const Table &t, const std::string &name, const DbShape &shape);

/* One data block of t's file as it is written: head and rows. */
std::string build_block(const Table &t, const Block &blk, uint16_t next, uint16_t prev);

/* Build the whole .DB image of t with blocks of kb KB, rows in key order,
** every block full but the last, handing it to emit a few blocks at a
** time: a big table's image is never held whole. PXERR_WRITE when the rows
** do not fit the format (before anything is emitted) or emit fails. */
int16_t build_db(Table &t, const std::string &name, int kb, const Emit &emit);

} // namespace pxe

#endif
