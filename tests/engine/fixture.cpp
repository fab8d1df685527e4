/*
** The engine tests' temporary directory and row helpers.
*/
#include "fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Gives each engine test a directory of its own under /tmp with the engine started in it, and lets
// tests write and check rows as plain text. SetUp notes the current directory before it moves
// away, because TearDown has to go back there before it removes the temporary one. put_text and
// get_text are the two directions of one text form; insert_row and current_row apply them field by
// field, taking one kind letter per field. Fields count from 1, so the text at index 0 goes to
// field 1.
void EngineTest::SetUp() {
  home = std::filesystem::current_path();
  char tmpl[] = "/tmp/engine-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir = tmpl;
  ASSERT_EQ(chdir(dir.c_str()), 0);
  ASSERT_EQ(px_start(), PX_SUCCESS);
}

void EngineTest::TearDown() {
  px_stop();
  EXPECT_EQ(chdir(home.c_str()), 0);
  std::filesystem::remove_all(dir);
}

void make_table(const char *name, const std::vector<Col> &cols, int keys) {
  std::vector<const char *> names, types;
  for (const Col &c : cols) {
    names.push_back(c.name);
    types.push_back(c.type);
  }
  // The arrays hold pointers borrowed from cols, whose texts must live until the call returns.
  ASSERT_EQ(px_create_table(name, int16_t(cols.size()), names.data(), types.data()), PX_SUCCESS);
  if (keys > 0) {
    std::vector<FIELDNUMBER> fields;
    for (int i = 1; i <= keys; i++)
      fields.push_back(FIELDNUMBER(i));
    ASSERT_EQ(px_add_key(name, int16_t(keys), fields.data(), 0), PX_SUCCESS);
  }
}

// EXPECT and not ASSERT: a fatal assertion returns from its function, which a constructor does not
// allow.
Open::Open(const char *name) {
  EXPECT_EQ(px_open_table(name, &t, 0, 0), PX_SUCCESS);
  EXPECT_EQ(px_open_record(t, &r), PX_SUCCESS);
}

Open::~Open() { close(); }

void Open::close() {
  if (t) {
    EXPECT_EQ(px_close_table(t), PX_SUCCESS);
  }
  // Zeroing the handle lets a test close early and keeps the destructor from closing a second
  // time.
  t = 0;
}

void put_text(RECORDHANDLE r, FIELDNUMBER f, char kind, const std::string &text) {
  // An empty alpha goes through px_put_alpha like other text; for the other kinds std::stoi or
  // std::stod would throw on "".
  if (text.empty() && kind != 'A') {
    ASSERT_EQ(px_put_blank(r, f), PX_SUCCESS);
    return;
  }
  switch (kind) {
  case 'A':
    ASSERT_EQ(px_put_alpha(r, f, text.c_str()), PX_SUCCESS);
    break;
  case 'S':
    ASSERT_EQ(px_put_short(r, f, int16_t(std::stoi(text))), PX_SUCCESS);
    break;
  case 'N':
    ASSERT_EQ(px_put_number(r, f, std::stod(text)), PX_SUCCESS);
    break;
  case 'D': {
    int m, d, y;
    ASSERT_EQ(std::sscanf(text.c_str(), "%d/%d/%d", &m, &d, &y), 3);
    PXDATE date;
    ASSERT_EQ(px_encode_date(int16_t(m), int16_t(d), int16_t(y), &date), PX_SUCCESS);
    ASSERT_EQ(px_put_date(r, f, date), PX_SUCCESS);
    break;
  }
  default:
    FAIL() << "unknown kind " << kind;
  }
}

std::string get_text(RECORDHANDLE r, FIELDNUMBER f, char kind) {
  int16_t blank = 0;
  EXPECT_EQ(px_field_blank(r, f, &blank), PX_SUCCESS);
  char buf[256];
  switch (kind) {
  case 'A':
    EXPECT_EQ(px_get_alpha(r, f, sizeof buf, buf), PX_SUCCESS);
    // The blank flag and the value read must agree in both directions.
    EXPECT_EQ(blank != 0, buf[0] == '\0');
    return buf;
  case 'S': {
    int16_t v = 0;
    EXPECT_EQ(px_get_short(r, f, &v), PX_SUCCESS);
    EXPECT_EQ(blank != 0, v == PX_BLANK_SHORT);
    return blank ? "" : std::to_string(v);
  }
  case 'N': {
    double v = 0;
    EXPECT_EQ(px_get_number(r, f, &v), PX_SUCCESS);
    EXPECT_EQ(blank != 0, v == PX_BLANK_NUMBER);
    // Fifteen significant digits give 0.1 back as "0.1", without binary rounding noise.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return blank ? "" : buf;
  }
  case 'D': {
    PXDATE v = 0;
    EXPECT_EQ(px_get_date(r, f, &v), PX_SUCCESS);
    EXPECT_EQ(blank != 0, v == PX_BLANK_DATE);
    if (blank)
      return "";
    int16_t m, d, y;
    EXPECT_EQ(px_decode_date(v, &m, &d, &y), PX_SUCCESS);
    return std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y);
  }
  }
  ADD_FAILURE() << "unknown kind " << kind;
  return "";
}

// kinds needs a letter for each text in row. A failed put returns only from put_text, so the
// insert is still tried.
PXCODE insert_row(const Open &o, const std::string &kinds, const std::vector<std::string> &row) {
  for (size_t i = 0; i < row.size(); i++)
    put_text(o.r, FIELDNUMBER(i + 1), kinds[i], row[i]);
  return px_insert(o.t, o.r);
}

std::string current_row(const Open &o, const std::string &kinds) {
  EXPECT_EQ(px_read_record(o.t, o.r), PX_SUCCESS);
  std::string s;
  for (size_t i = 0; i < kinds.size(); i++)
    s += (i ? "|" : "") + get_text(o.r, FIELDNUMBER(i + 1), kinds[i]);
  return s;
}

std::vector<std::string> all_rows(const Open &o, const std::string &kinds) {
  std::vector<std::string> rows;
  if (px_first(o.t) != PX_SUCCESS)
    return rows;
  do
    rows.push_back(current_row(o, kinds));
  while (px_next(o.t) == PX_SUCCESS);
  return rows;
}
