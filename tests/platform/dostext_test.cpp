/*
** Tests of the DOS text streams and case-insensitive file names, on real
** files in a temporary directory.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dostext.h"
#include "tests/tools/process.h"

using namespace std::literals;

namespace {

// The loop stops when fread returns 0, which means either end of input or an error, so a caller
// that must tell them apart asks ferror afterwards. Appending by count keeps NUL bytes in the
// text.
std::string read_all(FILE *f) {
  std::string s;
  char buf[1000];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

/* Long enough to cross every internal chunk boundary, with CRs all over. */
std::string big_dos_text() {
  std::string s;
  for (int i = 0; i < 30000; i++) s += "line " + std::to_string(i) + (i % 7 ? "\r\n" : "\r\r\n");
  return s;
}

// Dropping every CR gives the expected text only for input such as big_dos_text(), where an LF
// follows each run of CRs. A lone CR has to turn into a newline instead, so this does not fit the
// other cases.
std::string without_cr(std::string s) {
  std::erase(s, '\r');
  return s;
}

struct ReadCase {
  const char *name;
  std::string raw;
  std::string text;
};

// A literal is split after \x1a where the next character is a hex digit, which the escape would
// otherwise swallow. The s suffix keeps what follows a NUL. In LoneCrsEachEndALine, "b\r\r\n"
// gives one line end, since its CRs run up to an LF, while the "\r\r" before c gives two empty
// lines.
const std::vector<ReadCase> kReads = {
  {"CrLfBecomesNewline", "a\r\nb\r\n", "a\nb\n"},
  {"CrOnlyLineEnds", "x;\ry;\r", "x;\ny;\n"},
  {"LoneCrsEachEndALine", "a\rb\r\r\n\r\rc\r", "a\nb\n\n\nc\n"},
  {"CrsBeforeLfAreOneLineEnd", "a\r\r\nb\r\n", "a\nb\n"},
  {"CtrlZEndsInput", "a\r\n\x1a" "b\r\n\x1a" "c"s, "a\n"},
  {"NulKept", "a\0b\n"s, "a\0b\n"s},
  {"Empty", "", ""},
  {"CtrlZFirst", "\x1a" "a\r\n"s, ""},
  {"Large", big_dos_text() + "\x1atail", without_cr(big_dos_text())},
};

/* A case shows as its name, in the test's name and in its failures. */
void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class DosRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DosRead, FileAndWrappedStreamGiveSameText) {
  TempDir dir;
  std::string name = dir.file("in.txt");
  write_file(name, GetParam().raw);

  FILE *f = dos_open_read(name.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), GetParam().text);
  // A failed read would also have ended read_all, so this tells a true end of input from an error.
  EXPECT_FALSE(ferror(f));
  fclose(f);

  FILE *raw = fopen(name.c_str(), "rb");
  FILE *w = dos_wrap_read(raw);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(read_all(w), GetParam().text);
  // The wrapper is closed before the stream it reads from, and the raw stream is then closed
  // separately by the code that opened it.
  fclose(w);
  fclose(raw);
}

// The case name becomes part of the test name, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DosRead, ::testing::ValuesIn(kReads),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return info.param.name; });

/* Record files: a Ctrl-Z must be the last byte. mark_line 0: the file
** opens and reads as text; otherwise it is refused with that line. */
struct RecordsCase {
  const char *name;
  std::string raw;
  std::string text;
  long mark_line;
};

// With the mark added the file is 65536 bytes long. TextInTheNextChunk adds one more byte, which
// can only be noticed by reading on after the mark. This must stay above kRecords, whose
// initializer uses it.
const std::string kChunk(65535, 'x'); /* the mark lands on a chunk's last byte */

const std::vector<RecordsCase> kRecords = {
  {"NoMark", "a;\r\nb;\r\n", "a;\nb;\n", 0},
  {"MarkLast", "a;\r\nb;\r\n\x1a", "a;\nb;\n", 0},
  {"Empty", "", "", 0},
  {"LinesAfterMark", "a;\r\n\x1a" "b;\r\n", "", 2},
  {"LineEndAfterMark", "a;\r\n\x1a\r\n", "", 2},
  {"SecondMark", "a;\r\n\x1a\x1a", "", 2},
  {"MarkInsideALine", "a;\x1a" "b;\r\n", "", 1},
  {"AfterCrOnlyLines", "a;\rb;\r\x1aX", "", 3},
  {"MarkEndsAChunk", kChunk + "\x1a", kChunk, 0},
  {"TextInTheNextChunk", kChunk + "\x1a" "y", "", 1},
};

void PrintTo(const RecordsCase &c, std::ostream *os) { *os << c.name; }

class DosRecords : public ::testing::TestWithParam<RecordsCase> {};

TEST_P(DosRecords, TextAfterTheMarkRefusesTheFile) {
  TempDir dir;
  std::string name = dir.file("in.scd");
  write_file(name, GetParam().raw);
  // No case expects -1, so the call has to set the line on success too, where it must be 0.
  long line = -1;
  errno = 0;
  FILE *f = dos_open_records(name.c_str(), &line);
  EXPECT_EQ(line, GetParam().mark_line);
  if (GetParam().mark_line != 0) {
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(errno, EILSEQ);
    return;
  }
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), GetParam().text);
  fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Table, DosRecords, ::testing::ValuesIn(kRecords),
                         [](const ::testing::TestParamInfo<RecordsCase> &info) { return info.param.name; });

/* From a FIFO the whole file is read first, so a mark in it is seen
** before any line is handed over. */
TEST(DosText, RecordsFromAFifoAreCheckedWhole) {
  TempDir dir;
  std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  alarm(30);
  const struct {
    const char *bytes;
    long mark_line;
  } cases[] = {{"SCHR;A;A;;\r\n", 0}, {"SCHR;A;A;;\r\n\x1aTBLR;\r\n", 2}};
  for (const auto &c : cases) {
    // Opening a FIFO blocks until its other end is opened as well, so the writer needs a thread of
    // its own; on one thread neither open would return.
    std::thread writer([&] { write_file(fifo, c.bytes); });
    long line = -1;
    FILE *f = dos_open_records(fifo.c_str(), &line);
    // The join comes before the assertions, because a failing ASSERT returns at once and
    // destroying a thread not yet joined ends the program.
    writer.join();
    EXPECT_EQ(line, c.mark_line);
    if (c.mark_line == 0) {
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(read_all(f), "SCHR;A;A;;\n");
      fclose(f);
    } else {
      EXPECT_EQ(f, nullptr);
    }
  }
  alarm(0);
}

/* A pipe hands over each line once it is complete, while its writer is
** still there; the alarm only ends the run should the read hang. */
TEST(DosText, PipeLinesArriveWhileWriterStaysOpen) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // The stream takes over p[0], so fclose(raw) closes it; p[1] stays a bare descriptor and is
  // closed by hand.
  FILE *raw = fdopen(p[0], "rb");
  FILE *w = dos_wrap_read(raw);
  ASSERT_NE(w, nullptr);
  alarm(30);
  char buf[64];
  // The b is the start of an unfinished line: it must be held back now and come out joined to the
  // c of the next write.
  ASSERT_EQ(write(p[1], "a\r\nb", 4), 4);
  ASSERT_TRUE(fgets(buf, sizeof buf, w));
  EXPECT_STREQ(buf, "a\n");
  ASSERT_EQ(write(p[1], "c\rd\r\n", 5), 5);
  ASSERT_TRUE(fgets(buf, sizeof buf, w));
  EXPECT_STREQ(buf, "bc\n"); /* a lone CR ends a line too */
  ASSERT_TRUE(fgets(buf, sizeof buf, w));
  EXPECT_STREQ(buf, "d\n");
  // The write end is still open here, so the null result can only come from the Ctrl-Z and not
  // from the pipe's end. The e after it is never delivered.
  ASSERT_EQ(write(p[1], "\x1a" "e\n", 3), 3);
  EXPECT_EQ(fgets(buf, sizeof buf, w), nullptr); /* Ctrl-Z ended it */
  alarm(0);
  close(p[1]);
  fclose(w);
  fclose(raw);
}

TEST(DosText, ReadStreamSeeksBackToALine) {
  TempDir dir;
  std::string name = dir.file("lines.txt");
  write_file(name, "l1\r\nline2\r\nl3\r\n");
  FILE *f = dos_open_read(name.c_str());
  ASSERT_NE(f, nullptr);
  char buf[64];
  ASSERT_TRUE(fgets(buf, sizeof buf, f));
  // "l1\r\n" takes four bytes in the file but three as text, and fseek below must accept the same
  // count.
  long pos = ftell(f);
  EXPECT_EQ(pos, 3); /* positions count the text as read, without CRs */
  ASSERT_TRUE(fgets(buf, sizeof buf, f));
  EXPECT_STREQ(buf, "line2\n");
  ASSERT_EQ(fseek(f, pos, SEEK_SET), 0);
  ASSERT_TRUE(fgets(buf, sizeof buf, f));
  EXPECT_STREQ(buf, "line2\n");
  ASSERT_TRUE(fgets(buf, sizeof buf, f));
  EXPECT_STREQ(buf, "l3\n");
  EXPECT_EQ(fgets(buf, sizeof buf, f), nullptr);
  fclose(f);
}

TEST(DosText, WriteStreamEndsLinesWithCrLf) {
  TempDir dir;
  std::string name = dir.file("out.txt");
  FILE *f = dos_open_write(name.c_str());
  ASSERT_NE(f, nullptr);
  fprintf(f, "SCHR;%s;\n\nlast", "SALES");
  fputs(std::string(10000, 'x').append("\n").c_str(), f);
  // Buffered text may reach the file only at fclose, so its result is checked before the file is
  // read back.
  ASSERT_EQ(fclose(f), 0);
  EXPECT_EQ(read_file(name), "SCHR;SALES;\r\n\r\nlast" + std::string(10000, 'x') + "\r\n");
}

TEST(DosText, RewriteWritesOverWhatTheFileHeldAndCutsItAtTheEnd) {
  // The text carries its line ends already and must arrive byte for byte, unlike text given to
  // dos_open_write, which has its newlines expanded.
  const std::string line = "COLR;1;0;1;C1;A20;\"Column 1\";"s + DOS_LINE_END;
  std::string text;
  while (text.size() < 200000) text += line;
  struct Case {
    const char *what;
    const char *old; /* nullptr: no file before */
    size_t old_size;
  };
  // None of the fill letters occurs in the new text, so any old byte left over shows up. The
  // longer file is twice the new size, and its whole second half has to be cut off.
  const Case cases[] = {
      {"no file", nullptr, 0},
      {"a longer file", "y", text.size() * 2},
      {"a shorter file", "z", 100},
      {"a file as long", "w", text.size()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string name = dir.file("OUT.scd");
    if (c.old) write_file(name, std::string(c.old_size, c.old[0]));
    DosRewrite f;
    ASSERT_TRUE(dos_rewrite_open(&f, name.c_str()));
    /* In pieces of odd sizes, as a writer hands them over. */
    for (size_t at = 0; at < text.size(); at += 65000)
      dos_rewrite_write(&f, text.data() + at, std::min<size_t>(65000, text.size() - at));
    ASSERT_TRUE(dos_rewrite_close(&f));
    // A plain comparison keeps a failure from printing some 200,000 bytes twice.
    EXPECT_TRUE(read_file(name) == text);
  }
}

TEST(DosText, RewriteFailuresShowAtOpenOrClose) {
  TempDir dir;
  DosRewrite f;
  errno = 0;
  EXPECT_FALSE(dos_rewrite_open(&f, dir.path().c_str()));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(dos_rewrite_open(&f, dir.file("missing/OUT.scd").c_str()));
  /* A device is written, never cut. */
  ASSERT_TRUE(dos_rewrite_open(&f, "/dev/null"));
  dos_rewrite_write(&f, "SCHR;\r\n", 7);
  EXPECT_TRUE(dos_rewrite_close(&f));
  // This device opens normally but fails each write for lack of space, so the error has to be
  // remembered until the close reports it.
  ASSERT_TRUE(dos_rewrite_open(&f, "/dev/full"));
  dos_rewrite_write(&f, "SCHR;\r\n", 7);
  EXPECT_FALSE(dos_rewrite_close(&f));
}

TEST(DosText, NamesMatchWithoutRegardToCase) {
  TempDir dir;
  write_file(dir.file("Sales.SCH"), "old\r\n");
  EXPECT_EQ(dos_find_file(dir.file("sales.sch").c_str()), dir.file("Sales.SCH"));
  // With no match in any case, the name comes back as it was given.
  EXPECT_EQ(dos_find_file(dir.file("none.sch").c_str()), dir.file("none.sch"));

  FILE *f = dos_open_read(dir.file("SALES.sch").c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "old\n");
  fclose(f);

  /* Writing creates exactly the name given, beside a file whose name
  ** differs only in case. */
  for (const char *name : {"sales.SCH", "New.Sch"}) {
    FILE *w = dos_open_write(dir.file(name).c_str());
    ASSERT_NE(w, nullptr);
    fputs("new\n", w);
    ASSERT_EQ(fclose(w), 0);
  }
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted by byte value, capitals first. Finding
  // all three needs a file system that tells case apart.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"New.Sch", "Sales.SCH", "sales.SCH"}));
  EXPECT_EQ(read_file(dir.file("Sales.SCH")), "old\r\n");
  EXPECT_EQ(read_file(dir.file("sales.SCH")), "new\r\n");

  errno = 0;
  EXPECT_EQ(dos_open_read(dir.file("missing.sch").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(dos_open_read(dir.path().c_str()), nullptr);
  EXPECT_EQ(errno, EISDIR);
}

TEST(DosText, PlainNames) {
  // What counts is the part after the last slash, backslash or colon. A last part of ".." gives an
  // empty name, as does a trailing slash, while a single dot is kept.
  const struct {
    const char *name, *plain;
  } cases[] = {{"SALES", "SALES"}, {"../../escaped", "escaped"}, {"sub\\F", "F"},
               {"C:F", "F"},       {"..", ""},                  {"a/..", ""},
               {".", "."},         {"", ""},                    {"dir/", ""}};
  for (const auto &c : cases) EXPECT_EQ(dos_plain_name(c.name), c.plain) << c.name;
}

TEST(DosText, WriteErrorShowsAtFlushAndClose) {
  FILE *f = dos_open_write("/dev/full");
  ASSERT_NE(f, nullptr);
  fputs("TBLR;X;\n", f);
  // The short text may sit in the buffer after fputs, so the flush is what forces the failing
  // write. New text is then added so that fclose has a write of its own to fail.
  EXPECT_NE(fflush(f), 0);
  fputs("COLR;1;\n", f);
  EXPECT_NE(fclose(f), 0);
}

}  // namespace
