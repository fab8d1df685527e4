/*
** An open table: its fields, and its rows in primary-key order, held as the
** data blocks of its .DB file.
**
** Rows are kept as Paradox record images, the same bytes the .DB file
** holds. Every field kind is stored so that comparing the bytes compares
** the values (big-endian, sign bit flipped; all-zero bytes are blank and
** sort first), so the key order is one memcmp over the key fields, which
** are the first fields of the record.
**
** Opening a table reads only its header and the head and first key of each
** block (the directory); a block's rows are read from the file the first
** time something needs them, so a command costs the blocks it touches, not
** the table. A change marks its block dirty, and a save writes the dirty
** blocks (pxfile.h), not the table. A block read from the file is checked
** before its rows are used: its head as the directory has it, its rows in
** key order and below the next block's first key.
*/
#ifndef QUARVEL_ENGINE_PXTABLE_H
#define QUARVEL_ENGINE_PXTABLE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pxe {

/* Field kinds, by the letter of their type text. */
enum class Kind : char { Alpha = 'A', Number = 'N', Currency = '$', Short = 'S', Date = 'D' };

struct Field {
  std::string name;
  Kind kind;
  int len;    /* bytes in the record image */
  int offset; /* where they start */
};

/* Record images bigger than this do not fit the largest block we write. */
constexpr int MAX_RECORD_SIZE = 4000;
constexpr int MAX_FIELDS = 255;
constexpr int MAX_FIELD_NAME = 25;

/* A failure met while reading a block on demand; the engine's guard turns
** it into its code, and the operation that met it changed nothing. */
struct TableFault {
  int16_t code;
};

struct Block {
  uint16_t number = 0; /* in the file; 0 until the block is first written */
  size_t count = 0;
  std::string first;   /* key bytes of the first row, unless indexed holds them */
  /* Its first key among the table's index_keys, as the index gave it: a
  ** directory of thousands of blocks allocates no key of its own until a
  ** block's first row changes. */
  const char *indexed = nullptr;
  std::string rows;    /* count records back to back, once loaded */
  bool loaded = false;
  bool dirty = false;  /* rows changed since the file was written */
  uint16_t next = 0, prev = 0; /* its chain as the file has it */

  const char *key() const { return indexed ? indexed : first.data(); }
  void take_key(std::string &k) {
    first.swap(k);
    indexed = nullptr;
  }
};

/* Where the blocks not yet loaded are read from. */
struct TableSource {
  int fd = -1;
  std::string db;    /* the file's name, for a message */
  size_t headersize = 0;
  int kb = 0;        /* block size of the file */
};

struct Table {
  std::vector<Field> fields;
  int recsize = 0;
  int nkeys = 0; /* leading fields that form the primary key; 0: un-keyed */
  std::vector<Block> blocks; /* in key order (insertion order un-keyed) */
  std::string index_keys;    /* the blocks' first keys as the index gave them */
  TableSource source;
  /* Blocks of the file outside the chain, free for new ones, and how many
  ** the file holds; whole: the next save writes the file anew. */
  std::vector<uint16_t> free_blocks;
  size_t file_blocks = 0;
  bool whole = true;
  /* Off while the rows of a file another tool wrote are read for sorting. */
  bool check_order = true;

  Table(std::vector<Field> f, int keys);
  ~Table();
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;

  /* Bytes taken by the first n fields. */
  size_t prefix_bytes(int n) const {
    return n == 0 ? 0 : size_t(fields[n - 1].offset + fields[n - 1].len);
  }
  size_t size() const { return nrows; }
  /* Records a block of this table's block size holds. */
  size_t per_block() const;
  int block_kb() const;
  /* The image of row i (0-based, below size()). */
  const char *row_at(size_t i);
  /* Rows whose key sorts before image's. */
  size_t rank(const char *image);
  /* Add a row image; false when a keyed table already has its key. */
  bool add(const std::string &image);
  /* Put image in as row i, where it belongs (taking back a delete). */
  void insert_at(size_t i, const std::string &image);
  void erase(size_t i);
  /* Row i takes image, of another key, and moves to where that belongs
  ** (now); false, changing nothing, when the key is there already. */
  bool rekey(size_t i, const std::string &image, size_t &now);
  /* Replace row i by an image of the same key. */
  void replace(size_t i, const std::string &image);
  /* 0-based index of the first row at or after index from whose fields
  ** first..last (1-based) equal image's; -1 when there is none. */
  long search(const std::string &image, int first, int last, long from);
  /* Call f with each row's image, in order. */
  template <class F> void each_row(F f) {
    for (size_t b = 0; b < blocks.size(); b++) {
      const Block &blk = load(b);
      for (size_t k = 0; k < blk.count; k++)
        f(blk.rows.data() + k * size_t(recsize));
    }
  }
  /* Block b with its rows read. */
  Block &load(size_t b);
  /* Rows before block b. */
  size_t start_of(size_t b);
  /* After blocks were put in whole: the row count follows them. */
  void clear_counts();

private:
  size_t nrows = 0;
  std::vector<size_t> starts; /* rows before each block, valid below valid */
  size_t valid = 0;
  size_t last_block = 0; /* of the last lookup, where the next one looks first */
  void changed_from(size_t b) { valid = std::min(valid, b); }
  /* The block that holds row i, and where in it. */
  size_t locate(size_t i, size_t &at);
  /* The block a key belongs in: the last whose first key is not above it. */
  size_t block_for(const char *image) const;
  void put_row(size_t b, size_t at, const std::string &image);
  /* The block's first key in a string of its own, to be changed in place. */
  void own_key(Block &blk);
};

/* Lay out fields from their names and type texts; 0 or an error code. */
int16_t make_fields(int n, const char *const *names, const char *const *types,
                    std::vector<Field> &out);
/* The same from field kinds and lengths read from a file. */
void place_fields(std::vector<Field> &fields);

/* The field-type byte of a kind in a Paradox file header. */
uint8_t paradox_type(Kind k);

/* Record-image field codecs. Blank is all-zero bytes in every kind. */
void put_short(char *p, int16_t v);
int16_t get_short(const char *p);
void put_long(char *p, int32_t v);
int32_t get_long(const char *p);
void put_double(char *p, double v);
double get_double(const char *p);
bool is_blank(const char *p, int len);

} // namespace pxe

#endif
