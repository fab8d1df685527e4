/*
** Faulty record lines: each is stored exactly as written or refused with
** its line number, tag and column, and a refused line leaves nothing of
** itself in the tables. Whole table contents are compared with those of a
** repository that imported only the lines before the fault.
*/
#include <map>

#include "dbm_fixture.h"

namespace {

const std::vector<std::string> kSales = {
    "SCHR;SALES;SALESDB;;",
    "TBLR;CUSTOMER;2;1;CUST;;",
    "COLR;1;1;0;CUSTNO;N;;",
    "COLR;2;0;0;CUSTNAME;A30;;",
    "TBLR;ORDERS;3;1;ORD;;",
    "COLR;1;1;0;ORDERNO;N;;",
    "COLR;2;0;0;CUSTNO;N;;",
    "COLR;3;0;0;ORDDATE;D;;",
    "RELR;CUSTORD;CUSTOMER;ORDERS;0;om;;",
    "KEYR;1;2;",
};

/* The application's reading loop: it stops at a refused line, and after
** it the rest of the file must be empty. The result is whether every line
** went in. */
bool import_file(const std::string &name) {
  FILE *f = dos_open_read(name.c_str());
  USAGE sch{}, tbl{}, col{}, rel{}, key{};
  bool refused = false;
  auto line = [&](USAGE *u, const char *tag) {
    if (refused) return false;
    if (dbm_import_record(u, tag, f, nullptr)) return true;
    refused = dbm_line_fault().code != 0;
    return false;
  };
  EXPECT_TRUE(dbm_open("Schema", &sch) && dbm_open("Table", &tbl) && dbm_open("Column", &col) &&
              dbm_open("Relship", &rel) && dbm_open("MKey", &key));
  bool complete = false;
  if (dbm_import_record(&sch, "SCHR", f, assign_schema_number)) {
    while (line(&tbl, "TBLR")) {
      while (line(&col, "COLR")) {
      }
      while (line(&rel, "RELR"))
        while (line(&key, "KEYR")) {
        }
    }
    complete = !refused && dbm_import_end(f);
  }
  dbm_close_all();
  std::fclose(f);
  return complete;
}

/* Every row of every table, every column. */
std::string contents() {
  const std::vector<std::pair<const char *, std::vector<const char *>>> tables = {
      {"DBCtl", {"DBName", "luSchID"}},
      {"Schema", {"SchID", "SchName", "FileName"}},
      {"Table", {"SchID", "TblName", "ColCnt", "KeyCnt", "TblQvlID", "Text"}},
      {"Column", {"SchID", "TblName", "ColID", "KeyID", "DataID", "ColName", "DataType", "Text"}},
      {"Relship", {"SchID", "RelName", "P_TblName", "C_TblName", "Strn", "RelType", "Proc"}},
      {"MKey", {"SchID", "RelName", "P_KeyID", "C_KeyID"}},
  };
  std::string all;
  for (const auto &[table, columns] : tables) {
    USAGE u{};
    EXPECT_EQ(dbm_open(table, &u), 1) << table;
    for (const std::string &row : find_all(&u, columns)) all += std::string(table) + ":" + row + "\n";
    dbm_close(&u);
  }
  return all;
}

/* The contents after importing lines (joined with end) into a repository
** of its own, in a child process. */
std::string contents_after(const std::vector<std::string> &lines, const std::string &end = "\r\n") {
  char tmpl[] = "/tmp/dbm_expect_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  in_child([&] {
    generate_repository();
    std::string text;
    for (const std::string &l : lines) text += l + end;
    write_file("IN.SCD", text);
    import_file("IN.SCD");
    write_file(dir + "/contents", contents());
  });
  std::string c = read_file(dir + "/contents");
  std::filesystem::remove_all(dir);
  return c;
}

}  // namespace

TEST(FaultyLines, RefusedWholeWithTheirPlace) {
  struct Case {
    const char *what;
    std::size_t at;      /* index of kSales the line replaces; kSales.size(): appended */
    std::string line;
    int16_t code;
    const char *column;  /* as reported */
    const char *text;    /* dbm_error_text of the code */
  } cases[] = {
      {"identifier of 10 characters", 4, "TBLR;ORDERS;3;1;ORDERSTBLX;;", DBM_LINE_TOO_LONG,
       "TblQvlID", "LINE 5 TBLR TblQvlID: FIELD LONGER THAN ITS COLUMN"},
      {"Text of 200 characters", 4, "TBLR;ORDERS;3;1;ORD;\"" + std::string(198, 't') + "\";",
       DBM_LINE_TOO_LONG, "Text", nullptr},
      {"a 1 MB line", 4, "TBLR;ORDERS;3;1;ORD;\"" + std::string(1 << 20, 't') + "\";",
       DBM_LINE_TOO_LONG, "Text", nullptr},
      {"SchName of 100 characters", 0, "SCHR;" + std::string(100, 'S') + ";SALESDB;;",
       DBM_LINE_TOO_LONG, "SchName", "LINE 1 SCHR SchName: FIELD LONGER THAN ITS COLUMN"},
      {"a tag alone", 4, "TBLR", DBM_LINE_KEY_EMPTY, "TblName", nullptr},
      {"a missing key field", 9, "KEYR;1", DBM_LINE_KEY_EMPTY, "C_KeyID",
       "LINE 10 KEYR C_KeyID: KEY COLUMN WITHOUT VALUE"},
      {"an empty number in the key", 5, "COLR;;1;0;ORDERNO;N;;", DBM_LINE_KEY_EMPTY, "ColID", nullptr},
      {"letters in a short", 4, "TBLR;ORDERS;abc;1;ORD;;", DBM_LINE_NOT_NUMBER, "ColCnt",
       "LINE 5 TBLR ColCnt: FIELD IS NOT A NUMBER"},
      {"digits then letters", 5, "COLR;1x;1;0;ORDERNO;N;;", DBM_LINE_NOT_NUMBER, "ColID", nullptr},
      {"a short past 16 bits", 4, "TBLR;ORDERS;99999999;1;ORD;;", DBM_LINE_RANGE, "ColCnt",
       "LINE 5 TBLR ColCnt: NUMBER OUT OF RANGE"},
      {"a duplicate key", 4, "TBLR;CUSTOMER;2;1;CUST;;", DBM_LINE_DUPLICATE, "",
       "LINE 5 TBLR: DUPLICATE KEY"},
      {"a garbage line in the middle", 4, "GARBAGE", DBM_LINE_UNEXPECTED, "",
       "LINE 5 GARB: RECORD LINE OUT OF PLACE"},
      {"a NUL inside a field", 4, std::string("TBLR;ORD\0ERS;3;1;ORD;;", 22), DBM_LINE_NUL, "TblName",
       "LINE 5 TBLR TblName: NUL CHARACTER IN RECORD LINE"},
      {"a \";\" inside a text", 4, "TBLR;ORDERS;3;1;ORD;\"a;b\";", DBM_LINE_EXTRA, "",
       "LINE 5 TBLR: MORE FIELDS THAN COLUMNS"},
      {"an empty key", 4, "TBLR;;3;1;ORD;;", DBM_LINE_KEY_EMPTY, "TblName",
       "LINE 5 TBLR TblName: KEY COLUMN WITHOUT VALUE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> before(kSales.begin(), kSales.begin() + c.at);
    std::string expected = contents_after(before);
    std::vector<std::string> lines = kSales;
    lines[c.at] = c.line;
    in_child([&] {
      generate_repository();
      write_file("IN.SCD", dos_lines(lines));
      EXPECT_FALSE(import_file("IN.SCD"));
      EXPECT_EQ(g_errors, std::vector<int16_t>({c.code}));
      const DBM_LINE_FAULT &f = dbm_line_fault();
      EXPECT_EQ(f.code, c.code);
      EXPECT_EQ(f.line, int32_t(c.at + 1));
      EXPECT_EQ(std::string(f.tag), c.line.substr(0, 4));
      EXPECT_STREQ(f.column, c.column);
      if (c.text != nullptr) {
        EXPECT_STREQ(dbm_error_text(c.code), c.text);
      }
      EXPECT_EQ(contents(), expected);
    });
  }
}

/* A line with fewer fields than its table transfers is stored with the
** missing fields empty (a number outside the key reads 0), and the schema
** number of a short SCHR line still comes from the fill procedure. */
TEST(FaultyLines, MissingFieldsReadAsEmpty) {
  struct Case {
    const char *what;
    std::size_t at;
    std::string line, stored;  /* a row of contents() */
  } cases[] = {
      {"a short SCHR line", 0, "SCHR;SALES;SALESDB", "Schema:1,SALES,SALESDB\n"},
      {"a SCHR line without its file name", 0, "SCHR;X", "Schema:1,X,\n"},
      {"a TBLR line of its name alone", 4, "TBLR;ORDERS", "Table:1,ORDERS,0,0,,\n"},
      {"a COLR line without its text", 5, "COLR;1;1;0;ORDERNO;N;", "Column:1,ORDERS,1,1,0,ORDERNO,N,\n"},
      {"a COLR line without type and text", 5, "COLR;1;1;0;ORDERNO",
       "Column:1,ORDERS,1,1,0,ORDERNO,,\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = kSales;
    lines[c.at] = c.line;
    std::string after = contents_after(lines);
    EXPECT_NE(after.find(c.stored), std::string::npos) << after;
    EXPECT_NE(after.find("MKey:1,CUSTORD,1,2\n"), std::string::npos) << after;
  }
}

/* The good file stores every line exactly, whichever line ends it has. */
TEST(FaultyLines, GoodFileWithAnyLineEnds) {
  std::string crlf = contents_after(kSales);
  EXPECT_NE(crlf.find("Table:1,ORDERS,3,1,ORD,\n"), std::string::npos) << crlf;
  EXPECT_NE(crlf.find("MKey:1,CUSTORD,1,2\n"), std::string::npos) << crlf;
  EXPECT_EQ(contents_after(kSales, "\n"), crlf);
  EXPECT_EQ(contents_after(kSales, "\r"), crlf);
}

/* The field kinds at their edges: a text is stored whole and reads back
** as it was written, or the line is refused. */
TEST(FaultyLines, FieldsByKind) {
  in_child([] {
    init_with({"SCHR;X;X;;", "TBLR;Kinds;5;1;KIND;;", "COLR;1;1;1;Id;S;;", "COLR;2;0;2;Amount;N;;",
               "COLR;3;0;3;Day;D;;", "COLR;4;0;4;Name;A5;;", "COLR;5;0;5;Small;S;;",
               "TBLR;Other;1;1;OTH;;", "COLR;1;1;1;K;S;;"});
    ASSERT_EQ(dbm_generate(), 1);
    struct Case {
      const char *column, *text, *reads;  /* reads nullptr: refused */
      int16_t code;
    } cases[] = {
        {"Small", "32767", "32767", 0},        {"Small", "-32767", "-32767", 0},
        {"Small", "+7", "7", 0},               {"Small", "", "0", 0},
        {"Small", "32768", nullptr, DBM_LINE_RANGE},
        {"Small", "-32768", nullptr, DBM_LINE_RANGE},
        {"Small", "7 ", nullptr, DBM_LINE_NOT_NUMBER},
        {"Small", "-", nullptr, DBM_LINE_NOT_NUMBER},
        {"Amount", "1e5", "100000", 0},        {"Amount", "-.5", "-0.5", 0},
        {"Amount", "1e999", nullptr, DBM_LINE_RANGE},
        {"Amount", "12.5kg", nullptr, DBM_LINE_NOT_NUMBER},
        {"Amount", "0x1A", nullptr, DBM_LINE_NOT_NUMBER},
        {"Amount", "nan", nullptr, DBM_LINE_NOT_NUMBER},
        {"Day", "3/7/91", "3/7/1991", 0},      {"Day", "2/29/2000", "2/29/2000", 0},
        {"Day", "", "", 0},
        {"Day", "2/29/1900", nullptr, DBM_LINE_DATE},
        {"Day", "13/1/2000", nullptr, DBM_LINE_DATE},
        {"Day", "3/7", nullptr, DBM_LINE_DATE},
        {"Day", "3/7/1991x", nullptr, DBM_LINE_DATE},
        {"Name", "abcde", "abcde", 0},
        {"Name", "abcdef", nullptr, DBM_LINE_TOO_LONG},
    };
    int id = 0;
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.column) + " " + c.text);
      std::map<std::string, std::string> fields = {
          {"Amount", "1"}, {"Day", "1/1/2000"}, {"Name", "n"}, {"Small", "1"}};
      fields[c.column] = c.text;
      std::string line = "KIND;" + std::to_string(++id) + ";" + fields["Amount"] + ";" +
                         fields["Day"] + ";" + fields["Name"] + ";" + fields["Small"] + ";";
      write_file("IN.TXT", line + "\n");
      FILE *in = dos_open_read("IN.TXT");
      USAGE u{};
      ASSERT_EQ(dbm_open("Kinds", &u), 1);
      EXPECT_EQ(dbm_import_record(&u, "KIND", in, nullptr), c.reads ? 1 : 0);
      std::fclose(in);
      EXPECT_EQ(g_errors, c.reads ? std::vector<int16_t>() : std::vector<int16_t>({c.code}));
      g_errors.clear();
      dbm_set_value(&u, "Id", std::to_string(id).c_str());
      EXPECT_EQ(dbm_find(&u), c.reads ? 1 : 0);
      if (c.reads) {
        EXPECT_EQ(get(&u, c.column), c.reads);
      }
      dbm_close(&u);
    }
  });
}
