/*
** The runtime schema writer: walks the finished model through the store's
** sets and writes it as a runtime schema file, FName + ".scd", one record
** line per schema, table, column, relationship and migrated key.
**
** Tables with their columns come first, then the relationships grouped by
** their FROM table in table order, each with its keys, so that a reader can
** resolve every name against lines it has already seen. The file is DOS
** text: the platform's stream turns each line feed into CR LF.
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
#include <cctype>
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
FILE *scd_hndl;

namespace {

bool write_failed;

/* The record lines are gathered here and handed to the stream a piece at a
** time: a write call per line cost more than putting the line together. */
constexpr size_t kLineMax = 640; /* the longest line, an IDXR, is 608 characters and its line end */
char lines[65536];
size_t lines_used;

void flush_lines() {
  if (lines_used > 0 && fwrite(lines, 1, lines_used, scd_hndl) != lines_used) write_failed = true;
  lines_used = 0;
}

/* One record line, put together field by field at the end of the lines
** gathered: "TAG;", then each field followed by ";", then the line end.
** Texts are copied up to their NUL or their field's width. Formatting
** with printf cost a quarter of a large compilation. */
class Line {
 public:
  explicit Line(const char *tag) {
    if (lines_used > sizeof lines - kLineMax) flush_lines();
    p_ = lines + lines_used;
    text(tag, 4);
  }
  Line &text(const char *s, size_t width) {
    size_t n = strnlen(s, width);
    memcpy(p_, s, n);
    p_ += n;
    *p_++ = ';';
    return *this;
  }
  Line &text(const std::string &s, size_t width) { return text(s.c_str(), width); }
  Line &num(unsigned v) {
    char digits[10];
    int n = 0;
    do digits[n++] = static_cast<char>('0' + v % 10); while ((v /= 10) != 0);
    while (n > 0) *p_++ = digits[--n];
    *p_++ = ';';
    return *this;
  }
  void write() {
    *p_++ = '\n';
    lines_used = static_cast<size_t>(p_ - lines);
  }

 private:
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
    Line("TBLR").text(Ctbl.Name, 9).num(Ctbl.ColCnt).num(Ctbl.KeyCnt)
        .text(Ctbl.ScdID, sizeof Ctbl.ScdID).text(Ctbl.Text, 81).write();
    const TBLPHYS *tp = tbl_phys(Ctbl);
    if (tp && !tp->FullName.empty()) Line("TBLP").text(tp->FullName, 128).write();
    for (int16_t cs = dmgetnxt(ST_TABLE_COLUMNS, &Ctbl, &Ccol); cs;
         cs = dmgetnxt(cs, &Ccol, &Ccol)) {
      Line("COLR").num(Ccol.Cseq).num(Ccol.Kseq).num(Ccol.Dseq).text(Ccol.Name, sizeof Ccol.Name)
          .text(Ccol.Dtype, sizeof Ccol.Dtype).text(Ccol.Text, sizeof Ccol.Text).write();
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

void write_relationships() {
  find_to_tables();
  for (int16_t set = dmgetnxt(ST_SCHEMA_TABLES, &Cdbc, &Ctbl); set;
       set = dmgetnxt(set, &Ctbl, &Ctbl)) {
    for (int16_t rs = dmgetnxt(ST_FROM_RELS, &Ctbl, &Crel); rs;
         rs = dmgetnxt(rs, &Crel, &Crel)) {
      /* A TO table that was never found leaves the field empty. */
      const char *to = read_to_table() ? Otbl.Name : "";
      Line("RELR").text(Crel.Name, sizeof Crel.Name).text(Ctbl.Name, 9).text(to, 9)
          .num(Crel.Strn).text(Crel.Rtype, sizeof Crel.Rtype).text(Crel.Proc, sizeof Crel.Proc)
          .write();
      if (const RELPHYS *rp = rel_phys(Crel))
        Line("RELP").text(rp->FullName, 64).text(rp->OnDelete, 11).text(rp->OnUpdate, 11).write();
      for (int16_t ks = dmgetnxt(ST_REL_KEYS, &Crel, &Ckey); ks;
           ks = dmgetnxt(ks, &Ckey, &Ckey))
        Line("KEYR").num(Ckey.Pkseq).num(Ckey.Ckseq).write();
    }
  }
  std::vector<uint32_t>().swap(to_table);
}

}  // namespace

bool sch_write(FILE *f) {
  scd_hndl = f;
  write_failed = false;
  lines_used = 0;
  Line("SCHR").text(Cdbc.Name, sizeof Cdbc.Name).text(Cdbc.FName, sizeof Cdbc.FName).text("", 0)
      .write();
  write_tables();
  write_relationships();
  flush_lines();
  return !write_failed;
}

int16_t sch_dump() {
  snprintf(scd_fnm, sizeof scd_fnm, "%s.scd", Cdbc.FName);
  FILE *f = dos_open_write(scd_fnm);
  if (!f) {
    say("\nCannot create the runtime schema file '%s'\n", scd_fnm);
    return 0;
  }
  sch_write(f);
  if (fclose(scd_hndl) != 0) write_failed = true;
  scd_hndl = nullptr;
  if (write_failed) {
    say("\nCannot write the runtime schema file '%s'\n", scd_fnm);
    return 0;
  }
  return 1;
}

}  // namespace qvll
