/*
** Memory files: a file emulated in a chain of 1024-byte blocks, so the
** record store can keep its records in memory for the length of a run.
**
** With hard non-zero every call is the plain file call on a descriptor. With
** hard zero the handle names an entry of m_hndl. Each block starts with a
** 4-byte link to the next block of the chain and holds 1020 bytes of data.
** A chain only ever grows at its end and only ever shrinks back to its first
** block, so block i's link names block i + 1: we keep the link as that
** chain number (0 = last block) and look blocks up in a per-file index.
** That index is what lets a seek land on its block at once instead of
** walking the chain from the first block.
**
** Handles are given out once per run: a closed file keeps its control
** record and first block so m_ropen can make it usable again.
**
** Blocks after the first are cut from slabs that double in size as the
** file grows, mapped with their pages present: a large store otherwise
** paid a malloc call and a page fault for every block or four. Slabs of
** the largest size are laid on huge-page boundaries and offered to the
** kernel for huge pages, so that a store of megabytes costs a few page
** mappings rather than one per 4 KiB, both to fill and to give back.
*/
#include "store/mfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/dostext.h"

static_assert(MF_BLOCK == MF_DATA + 4, "a block is its next link and its data");
static_assert(sizeof(uint32_t) == 4, "the next link is 4 bytes");

MFCB *m_hndl[MF_HANDLES];
int16_t mh_cnt;

/* The blocks of each file in chain order; m_blocks[h][0] is mf_first. */
static std::vector<char *> m_blocks[MF_HANDLES];

/* Where a file's blocks after the first come from. A slab of one block,
** taken when a larger one could not be had, comes from malloc. */
struct MSLAB {
  char *base;
  size_t blocks;
};
static std::vector<MSLAB> m_slabs[MF_HANDLES];
static size_t m_slabfree[MF_HANDLES]; /* blocks of the last slab not given out */
constexpr size_t kSlabFirst = 16, kSlabMost = 2048; /* blocks */
constexpr size_t kHugePage = 2u << 20;                /* bytes; kSlabMost blocks fill one */
static_assert(kSlabMost * MF_BLOCK == kHugePage, "the largest slab is one huge page");

static void m_freeslab(const MSLAB &s) {
  if (s.blocks == 1)
    free(s.base);
  else
    munmap(s.base, s.blocks * MF_BLOCK);
}

/* bytes of fresh memory with their pages present, or MAP_FAILED. A huge
** page's worth is placed on a huge-page boundary (mapped with room to
** spare, the spare cut off) and offered for a huge page before its pages
** are touched; a kernel that declines either offer gives small pages. */
static void *m_map(size_t bytes) {
  if (bytes != kHugePage)
    return mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  void *p = mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return p;
  char *raw = static_cast<char *>(p);
  char *base = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) & ~(kHugePage - 1));
  if (base > raw) munmap(raw, static_cast<size_t>(base - raw));
  munmap(base + kHugePage, static_cast<size_t>(raw + kHugePage - base));
  madvise(base, kHugePage, MADV_HUGEPAGE);
  if (madvise(base, kHugePage, MADV_POPULATE_WRITE) != 0)
    for (size_t at = 0; at < kHugePage; at += 4096) base[at] = 0;
  return base;
}

/* Give back every slab of file h. */
static void m_freeslabs(int16_t h) {
  for (const MSLAB &s : m_slabs[h]) m_freeslab(s);
  m_slabs[h].clear();
  m_slabfree[h] = 0;
}

/* A new slab for file h, twice the last one up to kSlabMost blocks, or a
** single block when memory is short; false when there is none at all. */
static bool m_newslab(int16_t h) {
  size_t want = m_slabs[h].empty() ? kSlabFirst : 2 * m_slabs[h].back().blocks;
  if (want > kSlabMost) want = kSlabMost;
  if (want < kSlabFirst) want = kSlabFirst;
  MSLAB s{nullptr, want};
  void *p = m_map(want * MF_BLOCK);
  if (p != MAP_FAILED) {
    s.base = static_cast<char *>(p);
  } else {
    s = {static_cast<char *>(malloc(MF_BLOCK)), 1};
    if (s.base == nullptr) return false;
  }
  try {
    m_slabs[h].push_back(s);
  } catch (const std::bad_alloc &) {
    m_freeslab(s);
    return false;
  }
  m_slabfree[h] = s.blocks;
  return true;
}

static const char m_nomem[] = "\nInsufficient Memory for Emulator\n";

static uint32_t m_next(const char *block) {
  uint32_t next;
  memcpy(&next, block, 4);
  return next;
}

static void m_setnext(char *block, uint32_t next) { memcpy(block, &next, 4); }

/* A new block with no successor, entered at the end of the file's index;
** NULL when memory runs out. */
static char *m_newblock(int16_t h) {
  bool first = m_blocks[h].empty();
  char *block;
  if (first) {
    block = static_cast<char *>(malloc(MF_BLOCK));
    if (block == nullptr) return nullptr;
  } else {
    if (m_slabfree[h] == 0 && !m_newslab(h)) return nullptr;
    const MSLAB &s = m_slabs[h].back();
    block = s.base + (s.blocks - m_slabfree[h]) * MF_BLOCK;
  }
  try {
    m_blocks[h].push_back(block);
  } catch (const std::bad_alloc &) {
    if (first) free(block);
    return nullptr;
  }
  if (!first) m_slabfree[h]--;
  m_setnext(block, 0);
  return block;
}

/* The control record of a handle that was given out; NULL otherwise. */
static MFCB *m_file(int16_t h) {
  /* One comparison covers a negative h too: mh_cnt is never negative. */
  if (static_cast<uint16_t>(h) >= static_cast<uint16_t>(mh_cnt)) return nullptr;
  return m_hndl[h];
}

static MFCB *m_openfile(int16_t h) {
  MFCB *mf = m_file(h);
  return mf != nullptr && mf->mf_open ? mf : nullptr;
}

static MFCB *m_closedfile(int16_t h) {
  MFCB *mf = m_file(h);
  return mf != nullptr && !mf->mf_open ? mf : nullptr;
}

/* Move the position of file h to the start of the next block, adding a
** block when the chain ends at the current one. */
static int16_t m_mover(int16_t h) {
  MFCB *mf = m_hndl[h];
  uint32_t next = m_next(mf->mf_cur);
  if (next != 0) {
    mf->mf_cur = m_blocks[h][next];
  } else {
    char *block = m_newblock(h);
    if (block == nullptr) {
      fputs(m_nomem, stdout);
      return -1;
    }
    m_setnext(mf->mf_cur, static_cast<uint32_t>(m_blocks[h].size() - 1));
    mf->mf_cur = block;
  }
  mf->mf_boff = 4;
  return 0;
}

int16_t m_open(const char *name, int mode, int pro, int hard) {
  if (hard) return static_cast<int16_t>(open(dos_find_file(name).c_str(), mode, pro));
  if (mh_cnt >= MF_HANDLES) return -1;
  int16_t h = mh_cnt;
  MFCB *mf = new (std::nothrow) MFCB();
  if (mf == nullptr) {
    fputs(m_nomem, stdout);
    return -1;
  }
  char *block = m_newblock(h);
  if (block == nullptr) {
    delete mf;
    return -1;
  }
  snprintf(mf->mf_name, sizeof mf->mf_name, "%s", name);
  mf->mf_open = 1;
  mf->mf_pos = 0;
  mf->mf_size = 0;
  mf->mf_first = mf->mf_cur = block;
  mf->mf_boff = 4;
  m_hndl[h] = mf;
  mh_cnt++;
  return h;
}

/* Release every block after the first. mf_cur goes back to the first block
** so that it never points at a released one. */
static void m_release(int16_t h) {
  MFCB *mf = m_hndl[h];
  m_freeslabs(h);
  m_blocks[h].resize(1);
  m_setnext(mf->mf_first, 0);
  mf->mf_cur = mf->mf_first;
  mf->mf_size = 0;
}

int16_t m_close(int16_t handle, int hard) {
  if (hard) {
    lseek(handle, 0, SEEK_END);
    return static_cast<int16_t>(close(handle));
  }
  MFCB *mf = m_openfile(handle);
  if (mf == nullptr) return -1;
  mf->mf_open = 0;
  m_release(handle);
  return 0;
}

int16_t m_purge(int16_t handle, int hard) {
  if (hard) return 0;
  if (m_closedfile(handle) == nullptr) return -1;
  m_release(handle);
  return 0;
}

int16_t m_ropen(int16_t handle, int hard) {
  if (hard) return handle;
  MFCB *mf = m_closedfile(handle);
  if (mf == nullptr) return -1;
  mf->mf_pos = 0;
  mf->mf_size = 0;
  mf->mf_boff = 4;
  mf->mf_cur = mf->mf_first;
  mf->mf_open = 1;
  return handle;
}

int16_t m_reset() {
  for (int16_t h = 0; h < mh_cnt; h++)
    if (m_hndl[h]->mf_open) return -1;
  for (int16_t h = 0; h < mh_cnt; h++) {
    m_freeslabs(h);
    if (!m_blocks[h].empty()) free(m_blocks[h][0]);
    m_blocks[h].clear();
    delete m_hndl[h];
    m_hndl[h] = nullptr;
  }
  mh_cnt = 0;
  return 0;
}

int32_t m_tell(int16_t handle, int hard) {
  if (hard) return static_cast<int32_t>(lseek(handle, 0, SEEK_CUR));
  MFCB *mf = m_openfile(handle);
  return mf == nullptr ? -1 : mf->mf_pos;
}

int32_t m_size(int16_t handle, int hard) {
  if (hard) {
    struct stat st;
    return fstat(handle, &st) == 0 && st.st_size <= INT32_MAX ? static_cast<int32_t>(st.st_size) : -1;
  }
  MFCB *mf = m_openfile(handle);
  return mf == nullptr ? -1 : mf->mf_size;
}

/* Stand open file h at byte target, 0 <= target <= mf_size. */
static void m_standat(int16_t h, MFCB *mf, int32_t target) {
  size_t block = static_cast<uint32_t>(target) / MF_DATA;
  if (block < m_blocks[h].size()) {
    mf->mf_cur = m_blocks[h][block];
    mf->mf_boff = static_cast<int16_t>(static_cast<uint32_t>(target) % MF_DATA + 4);
  } else {
    /* Only the end of a file whose last write ran out of memory as it
    ** filled a block: stand where that write stopped, so the next write
    ** asks for the block again. */
    mf->mf_cur = m_blocks[h].back();
    mf->mf_boff = MF_BLOCK;
  }
  mf->mf_pos = target;
}

int32_t m_lseek(int16_t handle, int32_t offset, int whence, int hard) {
  if (hard) return static_cast<int32_t>(lseek(handle, offset, whence));
  MFCB *mf = m_openfile(handle);
  if (mf == nullptr) return -1;
  int64_t target = offset;
  if (whence == 1)
    target += mf->mf_pos;
  else if (whence != 0)
    target += mf->mf_size;
  if (target < 0 || target > mf->mf_size) return -1;
  m_standat(handle, mf, static_cast<int32_t>(target));
  return mf->mf_pos;
}

/* m_read and m_write from the position of open file h on. */
static int16_t m_readon(int16_t h, MFCB *mf, void *buf, uint16_t count) {
  if (count > mf->mf_size - mf->mf_pos) return 0;
  char *out = static_cast<char *>(buf);
  int remain = count;
  while (remain > 0) {
    int piece = remain < MF_BLOCK - mf->mf_boff ? remain : MF_BLOCK - mf->mf_boff;
    memcpy(out, mf->mf_cur + mf->mf_boff, piece);
    out += piece;
    remain -= piece;
    mf->mf_pos += piece;
    mf->mf_boff = static_cast<int16_t>(mf->mf_boff + piece);
    /* The block after a full one always exists up to mf_size, so this
    ** never needs to allocate. */
    if (mf->mf_boff == MF_BLOCK) m_mover(h);
  }
  return static_cast<int16_t>(count);
}

static int16_t m_writeon(int16_t h, MFCB *mf, const void *buf, uint16_t count) {
  const char *in = static_cast<const char *>(buf);
  int remain = count;
  while (remain > 0) {
    int piece = remain < MF_BLOCK - mf->mf_boff ? remain : MF_BLOCK - mf->mf_boff;
    memcpy(mf->mf_cur + mf->mf_boff, in, piece);
    in += piece;
    remain -= piece;
    mf->mf_pos += piece;
    if (mf->mf_pos > mf->mf_size) mf->mf_size = mf->mf_pos;
    mf->mf_boff = static_cast<int16_t>(mf->mf_boff + piece);
    /* Moving on at once keeps the block for position mf_size in place. */
    if (mf->mf_boff == MF_BLOCK && m_mover(h) < 0) return -1;
  }
  return static_cast<int16_t>(count);
}

int16_t m_read(int16_t handle, void *buf, uint16_t count, int hard) {
  if (hard) return static_cast<int16_t>(read(handle, buf, count));
  MFCB *mf = m_openfile(handle);
  return mf == nullptr ? -1 : m_readon(handle, mf, buf, count);
}

int16_t m_write(int16_t handle, const void *buf, uint16_t count, int hard) {
  if (hard) return static_cast<int16_t>(write(handle, buf, count));
  MFCB *mf = m_openfile(handle);
  return mf == nullptr ? -1 : m_writeon(handle, mf, buf, count);
}

/* The open memory file h when offset lies inside it or at its end, the
** positions a seek can reach; NULL otherwise (a negative offset compares
** as past any size). */
static inline MFCB *m_at(int16_t h, int32_t offset) {
  MFCB *mf = m_openfile(h);
  return mf != nullptr && static_cast<uint32_t>(offset) <= static_cast<uint32_t>(mf->mf_size) ? mf : nullptr;
}

/* The count bytes at offset of file h in place, when one block holds them
** short of its end, the position moved past them and the size grown to
** cover them; NULL, nothing moved, otherwise. */
static inline char *m_inplace(int16_t h, MFCB *mf, int32_t offset, uint16_t count) {
  size_t b = static_cast<uint32_t>(offset) / MF_DATA;
  int boff = static_cast<int>(static_cast<uint32_t>(offset) % MF_DATA) + 4;
  if (b >= m_blocks[h].size() || boff + count >= MF_BLOCK) return nullptr;
  char *block = m_blocks[h][b];
  mf->mf_cur = block;
  mf->mf_boff = static_cast<int16_t>(boff + count);
  mf->mf_pos = offset + count;
  if (mf->mf_pos > mf->mf_size) mf->mf_size = mf->mf_pos;
  return block + boff;
}

char *m_view(int16_t handle, int32_t offset, uint16_t count, bool writing, int hard) {
  MFCB *mf = hard ? nullptr : m_at(handle, offset);
  if (mf == nullptr || (!writing && count > mf->mf_size - offset)) return nullptr;
  return m_inplace(handle, mf, offset, count);
}

/* Each is the seek and the transfer, checked once: a transfer that one
** block holds is copied in place, any other goes block by block from
** where the seek left the file. */
int16_t m_pread(int16_t handle, int32_t offset, void *buf, uint16_t count, int hard) {
  if (hard) return lseek(handle, offset, SEEK_SET) == offset ? static_cast<int16_t>(read(handle, buf, count)) : -1;
  MFCB *mf = m_at(handle, offset);
  if (mf == nullptr) return -1;
  if (count <= mf->mf_size - offset)
    if (const char *in = m_inplace(handle, mf, offset, count)) {
      memcpy(buf, in, count);
      return static_cast<int16_t>(count);
    }
  m_standat(handle, mf, offset);
  return m_readon(handle, mf, buf, count);
}

int16_t m_pwrite(int16_t handle, int32_t offset, const void *buf, uint16_t count, int hard) {
  if (hard) return lseek(handle, offset, SEEK_SET) == offset ? static_cast<int16_t>(write(handle, buf, count)) : -1;
  MFCB *mf = m_at(handle, offset);
  if (mf == nullptr) return -1;
  if (char *out = m_inplace(handle, mf, offset, count)) {
    memcpy(out, buf, count);
    return static_cast<int16_t>(count);
  }
  m_standat(handle, mf, offset);
  return m_writeon(handle, mf, buf, count);
}
