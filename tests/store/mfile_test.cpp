/*
** Tests of the memory files: block boundaries, reads and seeks at and past
** the end, open states and handle exhaustion, checked against a plain
** string model for long mixed runs; and the hard path on a real file.
*/
#include "store/mfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "isolate.h"

#ifndef __has_feature
#define __has_feature(x) 0
#endif

namespace {

/* AddressSanitizer reserves terabytes of address space up front, so a cap
** on it cannot leave the heap just short of memory there. */
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
constexpr bool kAddressSpaceCapWorks = false;
#else
constexpr bool kAddressSpaceCapWorks = true;
#endif

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + seed) % 251);
  return s;
}

/* A fixed pseudo-random sequence of numbers below n, so that a failing
** run repeats exactly. */
struct Draw {
  uint32_t state;
  uint32_t operator()(uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  }
};

uint32_t next_link(const char *block) {
  uint32_t next;
  memcpy(&next, block, 4);
  return next;
}

TEST(MemoryFile, ExactlyOneBlockMovesOnToAnEmptySecondBlock) {
  isolated([] {
    int16_t h = m_open("ONE.PXA", 0, 0, 0);
    ASSERT_EQ(h, 0);
    std::string data = pattern(MF_DATA, 1);
    ASSERT_EQ(m_write(h, data.data(), MF_DATA, 0), MF_DATA);
    MFCB *mf = m_hndl[h];
    EXPECT_EQ(mf->mf_pos, 1020);
    EXPECT_EQ(mf->mf_size, 1020);
    EXPECT_NE(next_link(mf->mf_first), 0u);
    EXPECT_NE(mf->mf_cur, mf->mf_first);
    EXPECT_EQ(next_link(mf->mf_cur), 0u);
    EXPECT_EQ(mf->mf_boff, 4);
    EXPECT_EQ(memcmp(mf->mf_first + 4, data.data(), MF_DATA), 0);
    /* Position mf_size is readable as an empty tail and writable. */
    EXPECT_EQ(m_lseek(h, 0, 2, 0), 1020);
    EXPECT_EQ(m_write(h, "x", 1, 0), 1);
    EXPECT_EQ(mf->mf_size, 1021);
  });
}

TEST(MemoryFile, WriteAcrossThreeBlocksReadsBackFromTheMiddle) {
  isolated([] {
    int16_t h = m_open("THREE", 0, 0, 0);
    std::string data = pattern(2500, 3);
    ASSERT_EQ(m_write(h, data.data(), 2500, 0), 2500);
    EXPECT_EQ(m_tell(h, 0), 2500);
    ASSERT_EQ(m_lseek(h, 1020, 0, 0), 1020);
    std::string back(1480, '\0');
    ASSERT_EQ(m_read(h, back.data(), 1480, 0), 1480);
    EXPECT_EQ(back, data.substr(1020));
    EXPECT_EQ(m_tell(h, 0), 2500);
    /* Three blocks in the chain, the third the last. */
    MFCB *mf = m_hndl[h];
    EXPECT_NE(next_link(mf->mf_first), 0u);
    EXPECT_EQ(next_link(mf->mf_cur), 0u);
    EXPECT_EQ(mf->mf_boff, 2500 - 2040 + 4);
  });
}

TEST(MemoryFile, ReadsAreAllOrNothingAndSeeksStayInsideTheFile) {
  isolated([] {
    int16_t h = m_open("TEN", 0, 0, 0);
    std::string data = pattern(10, 5);
    ASSERT_EQ(m_write(h, data.data(), 10, 0), 10);
    char buf[16] = {0};
    struct Seek {
      int32_t offset;
      int whence;
      int32_t result; /* -1: refused, position unchanged */
    };
    const Seek seeks[] = {{0, 0, 0}, {10, 0, 10}, {11, 0, -1}, {-1, 0, -1}, {-3, 2, 7},
                          {1, 2, -1}, {2, 1, 9}, {2, 1, -1}, {-9, 1, 0}, {-1, 1, -1}};
    int32_t pos = 10;
    for (const Seek &s : seeks) {
      EXPECT_EQ(m_lseek(h, s.offset, s.whence, 0), s.result) << s.offset << "," << s.whence;
      if (s.result >= 0) pos = s.result;
      EXPECT_EQ(m_tell(h, 0), pos);
    }
    ASSERT_EQ(m_lseek(h, 0, 0, 0), 0);
    EXPECT_EQ(m_read(h, buf, 11, 0), 0);
    EXPECT_EQ(m_tell(h, 0), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(m_read(h, buf, 10, 0), 10);
    EXPECT_EQ(std::string(buf, 10), data);
    EXPECT_EQ(m_read(h, buf, 1, 0), 0);
    EXPECT_EQ(m_read(h, buf, 0, 0), 0);
    EXPECT_EQ(m_write(h, buf, 0, 0), 0);
    EXPECT_EQ(m_hndl[h]->mf_size, 10);
  });
}

TEST(MemoryFile, OverwritingInsideKeepsTheSize) {
  isolated([] {
    int16_t h = m_open("HUNDRED", 0, 0, 0);
    std::string data = pattern(100, 9);
    ASSERT_EQ(m_write(h, data.data(), 100, 0), 100);
    ASSERT_EQ(m_lseek(h, 0, 0, 0), 0);
    ASSERT_EQ(m_write(h, "abcd", 4, 0), 4);
    EXPECT_EQ(m_hndl[h]->mf_size, 100);
    std::string back(100, '\0');
    ASSERT_EQ(m_lseek(h, 0, 0, 0), 0);
    ASSERT_EQ(m_read(h, back.data(), 100, 0), 100);
    EXPECT_EQ(back, "abcd" + data.substr(4));
  });
}

/* A long run of seeks, reads and writes of awkward lengths over a file that
** grows past 64 KiB, compared with a string holding the same bytes. */
TEST(MemoryFile, MixedRunMatchesAPlainModel) {
  isolated([] {
    int16_t h = m_open("MODEL", 0, 0, 0);
    std::string model;
    int32_t pos = 0;
    Draw next{12345};
    for (int step = 0; step < 3000; step++) {
      uint32_t op = next(4);
      if (op == 0) {
        int32_t to = static_cast<int32_t>(next(static_cast<uint32_t>(model.size()) + 2));
        int32_t r = m_lseek(h, to, 0, 0);
        if (to <= static_cast<int32_t>(model.size())) {
          ASSERT_EQ(r, to);
          pos = to;
        } else {
          ASSERT_EQ(r, -1);
        }
      } else if (op == 1) {
        uint16_t n = static_cast<uint16_t>(next(3000));
        std::string buf(n, '?');
        int16_t r = m_read(h, buf.data(), n, 0);
        if (pos + n <= static_cast<int32_t>(model.size())) {
          ASSERT_EQ(r, n);
          ASSERT_EQ(buf, model.substr(pos, n)) << "step " << step;
          pos += n;
        } else {
          ASSERT_EQ(r, 0);
        }
      } else {
        uint16_t n = static_cast<uint16_t>(next(2100));
        std::string data = pattern(n, static_cast<unsigned>(step));
        ASSERT_EQ(m_write(h, data.data(), n, 0), n);
        if (pos + n > static_cast<int32_t>(model.size())) model.resize(pos + n);
        model.replace(pos, n, data);
        pos += n;
      }
      ASSERT_EQ(m_tell(h, 0), pos);
      ASSERT_EQ(m_hndl[h]->mf_size, static_cast<int32_t>(model.size()));
    }
    EXPECT_GT(model.size(), 65536u);
    std::string all(model.size(), '\0');
    ASSERT_EQ(m_lseek(h, 0, 0, 0), 0);
    for (size_t at = 0; at < all.size(); at += 30000) {
      uint16_t n = static_cast<uint16_t>(std::min<size_t>(30000, all.size() - at));
      ASSERT_EQ(m_read(h, all.data() + at, n, 0), n);
    }
    EXPECT_EQ(all, model);
  });
}

/* The transfers at an offset (m_pread, m_pwrite, m_view) against the same
** model: each lands where a seek to the offset and the plain transfer
** would, in place exactly when one block holds the bytes short of its end,
** and a view moves nothing when it gives NULL. Lengths are kept near a
** block so that many transfers end in, at and past a block's last byte. */
TEST(MemoryFile, TransfersAtAnOffsetMatchAPlainModel) {
  isolated([] {
    int16_t h = m_open("AT", 0, 0, 0);
    std::string model;
    int32_t pos = 0;
    Draw next{777};
    for (int step = 0; step < 6000; step++) {
      SCOPED_TRACE("step " + std::to_string(step));
      int32_t size = static_cast<int32_t>(model.size());
      int32_t at = static_cast<int32_t>(next(static_cast<uint32_t>(size) + 40)) - 20;
      uint16_t n = static_cast<uint16_t>(next(4) == 0 ? next(2100) : next(140));
      bool seekable = at >= 0 && at <= size;
      bool one_block = seekable && at % MF_DATA + 4 + n < MF_BLOCK;
      std::string data = pattern(n, static_cast<unsigned>(step));
      switch (next(4)) {
        case 0: {
          std::string buf(n, '?');
          int16_t r = m_pread(h, at, buf.data(), n, 0);
          if (!seekable) {
            ASSERT_EQ(r, -1);
          } else if (at + n > size) {
            ASSERT_EQ(r, 0);
            pos = at;
          } else {
            ASSERT_EQ(r, n);
            ASSERT_EQ(buf, model.substr(at, n));
            pos = at + n;
          }
          break;
        }
        case 1: {
          int16_t r = m_pwrite(h, at, data.data(), n, 0);
          if (!seekable) {
            ASSERT_EQ(r, -1);
            break;
          }
          ASSERT_EQ(r, n);
          if (at + n > size) model.resize(at + n);
          model.replace(at, n, data);
          pos = at + n;
          break;
        }
        default: {
          bool writing = next(2) == 0;
          char *in = m_view(h, at, n, writing, 0);
          if (!one_block || (!writing && at + n > size)) {
            ASSERT_EQ(in, nullptr);
            break;
          }
          ASSERT_NE(in, nullptr);
          /* Past the old end a view for writing holds nothing defined. */
          size_t held = std::min<size_t>(n, static_cast<size_t>(size - at));
          ASSERT_EQ(std::string(in, held), model.substr(at, held));
          if (writing) {
            memcpy(in, data.data(), n);
            if (at + n > size) model.resize(at + n);
            model.replace(at, n, data);
          }
          pos = at + n;
        }
      }
      ASSERT_EQ(m_tell(h, 0), pos);
      ASSERT_EQ(m_hndl[h]->mf_size, static_cast<int32_t>(model.size()));
      /* The next plain transfer goes on from the position left. */
      char c = 0;
      if (pos < static_cast<int32_t>(model.size())) {
        ASSERT_EQ(m_read(h, &c, 1, 0), 1);
        ASSERT_EQ(c, model[pos]);
        ASSERT_EQ(m_lseek(h, pos, 0, 0), pos);
      }
    }
    EXPECT_GT(model.size(), 20000u);
    std::string all(model.size(), '\0');
    ASSERT_EQ(m_pread(h, 0, all.data(), static_cast<uint16_t>(all.size()), 0), static_cast<int16_t>(all.size()));
    EXPECT_EQ(all, model);
  });
}

/* Run body with the heap used up: the address space is capped a little
** above what the process holds and every 1 KiB the cap leaves is taken. */
template <class F>
void without_memory(F body) {
  std::vector<void *> hogs;
  hogs.reserve(1 << 20);
  long pages = 0;
  FILE *statm = fopen("/proc/self/statm", "r");
  ASSERT_NE(statm, nullptr);
  ASSERT_EQ(fscanf(statm, "%ld", &pages), 1);
  fclose(statm);
  rlimit old{};
  getrlimit(RLIMIT_AS, &old);
  rlimit cap = old;
  cap.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (4 << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
  while (hogs.size() < hogs.capacity()) {
    void *p = malloc(1024);
    if (p == nullptr) break;
    hogs.push_back(p);
  }
  bool exhausted = hogs.size() < hogs.capacity();
  body();
  for (void *p : hogs) free(p);
  setrlimit(RLIMIT_AS, &old);
  ASSERT_TRUE(exhausted);
}

/* A write that cannot get its next block keeps what it wrote; the file
** stays usable, its end included, and grows once memory is back. */
TEST(MemoryFile, WriteOutOfMemoryKeepsTheBytesAndTheFileUsable) {
  if (!kAddressSpaceCapWorks) GTEST_SKIP() << "no address space cap under AddressSanitizer";
  isolated([] {
    int16_t h = m_open("NOMEM", 0, 0, 0);
    std::string data = pattern(3000, 8);
    ASSERT_EQ(m_write(h, data.data(), 1000, 0), 1000);
    int16_t r = 0;
    testing::internal::CaptureStdout();
    without_memory([&] { r = m_write(h, data.data() + 1000, 2000, 0); });
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, -1);
    EXPECT_EQ(said, "\nInsufficient Memory for Emulator\n");
    EXPECT_EQ(m_hndl[h]->mf_size, 1020);
    EXPECT_EQ(m_tell(h, 0), 1020);
    char c = 0;
    EXPECT_EQ(m_read(h, &c, 1, 0), 0);
    /* The end of the file is where the block ran out. */
    EXPECT_EQ(m_lseek(h, 0, 0, 0), 0);
    EXPECT_EQ(m_lseek(h, 0, 2, 0), 1020);
    EXPECT_EQ(m_read(h, &c, 1, 0), 0);
    EXPECT_EQ(m_write(h, data.data() + 1020, 1980, 0), 1980);
    std::string back(3000, '\0');
    ASSERT_EQ(m_lseek(h, 0, 0, 0), 0);
    ASSERT_EQ(m_read(h, back.data(), 3000, 0), 3000);
    EXPECT_EQ(back, data);
  });
}

TEST(MemoryFile, OpenStatesAndBadHandles) {
  isolated([] {
    char buf[4];
    /* Nothing given out yet: every handle is bad. */
    for (int16_t bad : {int16_t(-1), int16_t(0), int16_t(19), int16_t(20)}) {
      EXPECT_EQ(m_close(bad, 0), -1);
      EXPECT_EQ(m_purge(bad, 0), -1);
      EXPECT_EQ(m_ropen(bad, 0), -1);
      EXPECT_EQ(m_tell(bad, 0), -1);
      EXPECT_EQ(m_lseek(bad, 0, 0, 0), -1);
      EXPECT_EQ(m_read(bad, buf, 1, 0), -1);
      EXPECT_EQ(m_write(bad, buf, 1, 0), -1);
    }
    int16_t h = m_open("A-NAME-LONGER-THAN-13", 0, 0, 0);
    ASSERT_EQ(h, 0);
    EXPECT_STREQ(m_hndl[h]->mf_name, "A-NAME-LONGER");
    std::string data = pattern(3000, 2);
    ASSERT_EQ(m_write(h, data.data(), 3000, 0), 3000);
    /* Open: purge and ropen refuse. */
    EXPECT_EQ(m_purge(h, 0), -1);
    EXPECT_EQ(m_ropen(h, 0), -1);
    EXPECT_EQ(m_close(h, 0), 0);
    MFCB *mf = m_hndl[h];
    EXPECT_EQ(mf->mf_open, 0);
    EXPECT_EQ(mf->mf_size, 0);
    EXPECT_EQ(mf->mf_pos, 3000);
    EXPECT_EQ(next_link(mf->mf_first), 0u);
    EXPECT_EQ(mf->mf_cur, mf->mf_first); /* never left on a released block */
    /* Closed: only purge and ropen work. */
    EXPECT_EQ(m_close(h, 0), -1);
    EXPECT_EQ(m_tell(h, 0), -1);
    EXPECT_EQ(m_lseek(h, 0, 0, 0), -1);
    EXPECT_EQ(m_read(h, buf, 1, 0), -1);
    EXPECT_EQ(m_write(h, buf, 1, 0), -1);
    EXPECT_EQ(m_purge(h, 0), 0);
    EXPECT_EQ(m_ropen(h, 0), h);
    EXPECT_EQ(mf->mf_open, 1);
    EXPECT_EQ(m_tell(h, 0), 0);
    EXPECT_EQ(m_lseek(h, 0, 2, 0), 0);
    /* The reopened file is empty and grows again like a new one. */
    ASSERT_EQ(m_write(h, data.data(), 3000, 0), 3000);
    std::string back(3000, '\0');
    ASSERT_EQ(m_lseek(h, 0, 0, 0), 0);
    ASSERT_EQ(m_read(h, back.data(), 3000, 0), 3000);
    EXPECT_EQ(back, data);
  });
}

TEST(MemoryFile, TwentyHandlesPerRunEvenAfterCloses) {
  isolated([] {
    for (int16_t i = 0; i < MF_HANDLES; i++) {
      ASSERT_EQ(m_open("F", 0, 0, 0), i);
      if (i % 2 == 0) {
        ASSERT_EQ(m_close(i, 0), 0);
      }
    }
    EXPECT_EQ(mh_cnt, 20);
    EXPECT_EQ(m_open("F", 0, 0, 0), -1);
    EXPECT_EQ(mh_cnt, 20);
    /* The failed open gave nothing out: handle 20 is still bad. */
    EXPECT_EQ(m_tell(20, 0), -1);
    EXPECT_EQ(m_tell(19, 0), 0);
  });
}

TEST(MemoryFile, ResetGivesHandlesOutAgainOnlyWhenAllAreClosed) {
  isolated([] {
    for (int16_t i = 0; i < MF_HANDLES; i++) ASSERT_EQ(m_open("F", 0, 0, 0), i);
    for (int16_t i = 0; i < MF_HANDLES - 1; i++) ASSERT_EQ(m_close(i, 0), 0);
    EXPECT_EQ(m_reset(), -1);
    EXPECT_EQ(m_tell(MF_HANDLES - 1, 0), 0);
    ASSERT_EQ(m_close(MF_HANDLES - 1, 0), 0);
    EXPECT_EQ(m_reset(), 0);
    EXPECT_EQ(mh_cnt, 0);
    EXPECT_EQ(m_ropen(0, 0), -1);
    ASSERT_EQ(m_open("G", 0, 0, 0), 0);
    char buf[4] = {};
    EXPECT_EQ(m_write(0, "abcd", 4, 0), 4);
    EXPECT_EQ(m_lseek(0, 0, 0, 0), 0);
    EXPECT_EQ(m_read(0, buf, 4, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
  });
}

TEST(MemoryFile, HardFlagUsesTheRealFile) {
  TempDir dir;
  std::string name = dir.file("REAL.PXA");
  int16_t h = m_open(name.c_str(), O_RDWR | O_CREAT, 0600, 1);
  ASSERT_GE(h, 0);
  std::string data = pattern(2500, 4);
  EXPECT_EQ(m_write(h, data.data(), 2500, 1), 2500);
  EXPECT_EQ(m_tell(h, 1), 2500);
  EXPECT_EQ(m_lseek(h, 1020, 0, 1), 1020);
  std::string back(1480, '\0');
  EXPECT_EQ(m_read(h, back.data(), 1480, 1), 1480);
  EXPECT_EQ(back, data.substr(1020));
  EXPECT_EQ(m_purge(h, 1), 0);
  EXPECT_EQ(m_ropen(h, 1), h);
  EXPECT_EQ(m_close(h, 1), 0);
  EXPECT_EQ(std::filesystem::file_size(name), 2500u);
  /* The memory handle table is untouched by hard files. */
  EXPECT_EQ(mh_cnt, 0);
}

}  // namespace
