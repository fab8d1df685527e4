/*
** The runtime schema writer: walks the finished model through the store's
** sets and writes it as a runtime schema file, FName + ".scd", one record
** line per schema, table, column, relationship and migrated key.
**
** Tables with their columns come first, then the relationships grouped by
** their FROM table in table order, each with its keys, so that a reader can
** resolve every name against lines it has already seen. The file is DOS
** text: its lines are put together with their CR LF and go to the file as
** they are, written over the old file in place and cut at the end, since
** a designer recompiles into the same file again and again and emptying
** it first cost the file system more than the writing (platform/dostext.h
** says what a failed write leaves). Lines for a caller's stream end in a
** line feed alone.
**
** The physical layer of a schema of the extended level follows the lines
** it belongs to: TBLP after its TBLR, COLP and COLT after their COLR, the
** table's IDXR and CHKR lines after its last column, RELP after its RELR.
** A default, predicate or check longer than its field keeps its first part
** there and the rest on TXTC lines after the table's CHKR lines, each
** naming the line it continues. Each is written only for what is present,
** so a schema without clauses gives the same bytes at either level.
*/
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "compiler/physical.h"
#include "compiler/qvll.h"
#include "platform/dostext.h"

namespace qvll {

char scd_fnm[30];

namespace {

/* Where the lines go: the caller's stream, each line ended by a line feed
** as it is, or the runtime schema file, written directly as DOS text. */
FILE *scd_stream;
DosRewrite scd_file;
const char *line_end = "\n";
size_t line_end_size = 1;
bool write_failed;

/* The record lines are gathered here and handed over a piece at a time: a
** write call per line cost more than putting the line together. */
constexpr size_t kLineMax = 640; /* the longest line, an IDXR, is 608 characters and its line end */
char lines[65536];
size_t lines_used;

void flush_lines() {
  if (scd_stream) {
    if (lines_used > 0 && fwrite(lines, 1, lines_used, scd_stream) != lines_used) write_failed = true;
  } else {
    dos_rewrite_write(&scd_file, lines, lines_used);
  }
  lines_used = 0;
}

/* One record line, put together field by field at the end of the lines
** gathered: "TAG;", then each field followed by ";", then the line end.
** Texts are copied up to their NUL or their field's width. Formatting
** with printf cost a quarter of a large compilation, and calling strnlen
** and memcpy for every field of a few characters a tenth of the writing. */
class Line {
 public:
  explicit Line(const char *tag) {
    if (lines_used > sizeof lines - kLineMax) flush_lines();
    p_ = lines + lines_used;
    memcpy(p_, tag, 4);
    p_[4] = ';';
    p_ += 5;
  }
  Line &text(const char *s, size_t width) {
    size_t n = strnlen(s, width);
    memcpy(p_, s, n);
    p_ += n;
    *p_++ = ';';
    return *this;
  }
  Line &text(const std::string &s, size_t width) { return text(s.c_str(), width); }
  /* A record's text field: the whole array may be read, so it goes over
  ** eight bytes at a time, each word whole (the line has room for the bytes
  ** after its NUL, which the next field overwrites). */
  template <size_t N>
  Line &field(const char (&f)[N]) {
    static_assert(std::endian::native == std::endian::little, "the first NUL is the lowest byte");
    size_t at = 0;
    for (; at + 8 <= N; at += 8) {
      uint64_t w;
      memcpy(&w, f + at, 8);
      memcpy(p_ + at, &w, 8);
      uint64_t nul = (w - 0x0101010101010101u) & ~w & 0x8080808080808080u;
      if (nul != 0) return end_field(at + static_cast<size_t>(std::countr_zero(nul)) / 8);
    }
    for (; at < N && f[at] != '\0'; at++) p_[at] = f[at];
    return end_field(at);
  }
  Line &num(unsigned v) {
    /* Most numbers in a schema are column positions of one or two digits. */
    if (v < 10) {
      *p_++ = static_cast<char>('0' + v);
    } else if (v < 100) {
      p_[0] = static_cast<char>('0' + v / 10);
      p_[1] = static_cast<char>('0' + v % 10);
      p_ += 2;
    } else {
      char digits[10];
      int n = 0;
      do digits[n++] = static_cast<char>('0' + v % 10); while ((v /= 10) != 0);
      while (n > 0) *p_++ = digits[--n];
    }
    *p_++ = ';';
    return *this;
  }
  void write() {
    memcpy(p_, line_end, 2);
    lines_used = static_cast<size_t>(p_ + line_end_size - lines);
  }

 private:
  Line &end_field(size_t n) {
    p_ += n;
    *p_++ = ';';
    return *this;
  }
  char *p_;
};

/* A long text in the pieces its lines hold: at most a field's 255
** characters each, cut where neither side of the cut is a blank (a
** table's field may not keep trailing blanks), else at 255. */
constexpr size_t kPiece = 255;
std::vector<std::string> pieces(const std::string &s) {
  std::vector<std::string> out;
  for (size_t at = 0; at < s.size();) {
    size_t n = std::min(kPiece, s.size() - at);
    if (at + n < s.size()) {
      size_t cut = n;
      while (cut > 1 && (s[at + cut - 1] == ' ' || s[at + cut] == ' ')) cut--;
      if (cut > 1) n = cut;
    }
    out.push_back(s.substr(at, n));
    at += n;
  }
  return out;
}

/* The continuations of a table's long texts, gathered as its lines are
** written: the line continued, its number, the pieces after the first. */
struct Continued {
  const char *tag;
  unsigned number;
  std::vector<std::string> rest;
};
std::vector<Continued> continued;

/* The first piece of text, for its own field; the rest waits in continued. */
std::string first_piece(const char *tag, unsigned number, const std::string &text) {
  std::vector<std::string> p = pieces(text);
  if (p.size() <= 1) return text;
  continued.push_back({tag, number, std::vector<std::string>(p.begin() + 1, p.end())});
  return p[0];
}

void write_continued() {
  for (const Continued &c : continued)
    for (const std::string &piece : c.rest) Line("TXTC").text(c.tag, 4).num(c.number).text(piece, kPiece).write();
  continued.clear();
}

/* COLP's second field: 1 NOT NULL, 2 NULL (a key column without NOT NULL),
** 0 neither; 3 more for an AUTOINCREMENT key. */
int null_code(const COLPHYS &c) { return (c.Null ? 2 : c.NotNull ? 1 : 0) + (c.Autoincrement ? 3 : 0); }

void write_column_phys(const COLPHYS &c) {
  if (!c.FullName.empty() || null_code(c) != 0 || !c.Default.empty())
    Line("COLP").text(c.FullName, 128).num(null_code(c)).text(first_piece("COLP", Ccol.Cseq, c.Default), kPiece)
        .write();
  for (const auto &[dialect, type] : c.Types) Line("COLT").text(dialect, 6).text(type, 128).write();
}

void write_table_keys(const TBLPHYS &t) {
  unsigned seq = 0;
  for (const IDXPHYS &i : t.Indexes) {
    ++seq;
    Line("IDXR").num(seq).text(i.Kind, 2).text(i.Name, 64).text(i.Columns, 255)
        .text(i.Method, 16).text(first_piece("IDXR", seq, i.Where), kPiece).write();
  }
  seq = 0;
  for (const CHKPHYS &c : t.Checks) {
    ++seq;
    Line("CHKR").num(seq).text(c.Name, 64).text(first_piece("CHKR", seq, c.Expr), kPiece).write();
  }
}

void write_tables() {
  for (int16_t set = dmgetnxt(ST_SCHEMA_TABLES, &Cdbc, &Ctbl); set;
       set = dmgetnxt(set, &Ctbl, &Ctbl)) {
    for (char *p = Ctbl.ScdID; *p; p++) *p = toupper(static_cast<unsigned char>(*p));
    Line("TBLR").field(Ctbl.Name).num(Ctbl.ColCnt).num(Ctbl.KeyCnt).field(Ctbl.ScdID).field(Ctbl.Text)
        .write();
    const TBLPHYS *tp = tbl_phys(Ctbl);
    if (tp && !tp->FullName.empty()) Line("TBLP").text(tp->FullName, 128).write();
    for (int16_t cs = dmgetnxt(ST_TABLE_COLUMNS, &Ctbl, &Ccol); cs;
         cs = dmgetnxt(cs, &Ccol, &Ccol)) {
      Line("COLR").num(Ccol.Cseq).num(Ccol.Kseq).num(Ccol.Dseq).field(Ccol.Name).field(Ccol.Dtype)
          .field(Ccol.Text).write();
      if (const COLPHYS *cp = col_phys(Ccol)) write_column_phys(*cp);
    }
    if (tp) write_table_keys(*tp);
    write_continued();
  }
}

/* The TO table of each relationship: the table's record number plus 1 by
** the relationship's record number, 0 for none. Made by one walk over each
** table's TO relationships, since finding a relationship's owner walks the
** rest of its chain, and a table that is the TO table of thousands would
** make that walk thousands of times. Empty when there was no memory for
** it: each owner is then found by its walk. */
std::vector<uint32_t> to_table;

void find_to_tables() {
  TABLE t;
  RELATION r;
  try {
    for (int16_t set = dmgetnxt(ST_SCHEMA_TABLES, &Cdbc, &t); set; set = dmgetnxt(set, &t, &t))
      for (int16_t rs = dmgetnxt(ST_TO_RELS, &t, &r); rs; rs = dmgetnxt(rs, &r, &r)) {
        uint32_t rel = dm_recno(r.links[0]);
        if (rel >= to_table.size()) to_table.resize(rel + 1u, 0);
        to_table[rel] = dm_recno(t.links[0]) + 1u;
      }
    to_table.push_back(0); /* not empty, even without relationships */
  } catch (const std::bad_alloc &) {
    std::vector<uint32_t>().swap(to_table);
  }
}

/* Read the TO table of Crel into Otbl as dmgetown would; false when it has
** none. */
bool read_to_table() {
  if (to_table.empty()) return dmgetown(ST_TO_RELS, &Crel, &Otbl) != 0;
  uint32_t rel = dm_recno(Crel.links[0]);
  if (rel >= to_table.size() || to_table[rel] == 0) return false;
  return dmread(rtyptab[RT_TABLE].file, to_table[rel] - 1, &Otbl) ==
         static_cast<int16_t>(sizeof Otbl);
}

constexpr char kNoTable[sizeof Otbl.Name] = "";

void write_relationships() {
  find_to_tables();
  for (int16_t set = dmgetnxt(ST_SCHEMA_TABLES, &Cdbc, &Ctbl); set;
       set = dmgetnxt(set, &Ctbl, &Ctbl)) {
    for (int16_t rs = dmgetnxt(ST_FROM_RELS, &Ctbl, &Crel); rs;
         rs = dmgetnxt(rs, &Crel, &Crel)) {
      /* A TO table that was never found leaves the field empty. */
      const char(&to)[sizeof Otbl.Name] = read_to_table() ? Otbl.Name : kNoTable;
      Line("RELR").field(Crel.Name).field(Ctbl.Name).field(to).num(Crel.Strn).field(Crel.Rtype)
          .field(Crel.Proc).write();
      if (const RELPHYS *rp = rel_phys(Crel))
        Line("RELP").text(rp->FullName, 64).text(rp->OnDelete, 11).text(rp->OnUpdate, 11).write();
      for (int16_t ks = dmgetnxt(ST_REL_KEYS, &Crel, &Ckey); ks;
           ks = dmgetnxt(ks, &Ckey, &Ckey))
        Line("KEYR").num(Ckey.Pkseq).num(Ckey.Ckseq).write();
    }
  }
  std::vector<uint32_t>().swap(to_table);
}

/* All the lines, onto whatever flush_lines writes to. */
void write_schema() {
  write_failed = false;
  lines_used = 0;
  Line("SCHR").field(Cdbc.Name).field(Cdbc.FName).field("").write();
  write_tables();
  write_relationships();
  flush_lines();
}

}  // namespace

bool sch_write(FILE *f) {
  scd_stream = f;
  line_end = "\n";
  line_end_size = 1;
  write_schema();
  /* The stream is the caller's and outlives this call. */
  scd_stream = nullptr;
  return !write_failed;
}

int16_t sch_dump() {
  snprintf(scd_fnm, sizeof scd_fnm, "%s.scd", Cdbc.FName);
  if (!dos_rewrite_open(&scd_file, scd_fnm)) {
    say("\nCannot create the runtime schema file '%s'\n", scd_fnm);
    return 0;
  }
  line_end = DOS_LINE_END;
  line_end_size = strlen(DOS_LINE_END);
  write_schema();
  if (!dos_rewrite_close(&scd_file)) write_failed = true;
  if (write_failed) {
    say("\nCannot write the runtime schema file '%s'\n", scd_fnm);
    return 0;
  }
  return 1;
}

}  // namespace qvll
