/*
** Record-line tests: importing runtime schema files that qvll wrote into
** the repository tables, exporting and deleting schemas as trees, and the
** line format at its edges.
*/
#include <algorithm>

#include "dbm_fixture.h"

/* The import command's reading loop; the new schema's number. */
static std::string import_schema(const std::string &file, DBM_FILLPROC fill) {
  FILE *f = dos_open_read(file.c_str());
  EXPECT_NE(f, nullptr) << file;
  if (f == nullptr) return "";
  USAGE sch{}, tbl{}, col{}, rel{}, key{};
  std::string id;
  if (dbm_open("Schema", &sch) && dbm_open("Table", &tbl) && dbm_open("Column", &col) &&
      dbm_open("Relship", &rel) && dbm_open("MKey", &key) &&
      dbm_import_record(&sch, "SCHR", f, fill)) {
    id = get(&sch, "SchID");
    while (dbm_import_record(&tbl, "TBLR", f, nullptr)) {
      while (dbm_import_record(&col, "COLR", f, nullptr)) {
      }
      while (dbm_import_record(&rel, "RELR", f, nullptr))
        while (dbm_import_record(&key, "KEYR", f, nullptr)) {
        }
    }
  }
  dbm_close_all();
  std::fclose(f);
  return id;
}

static std::string export_schema(const std::string &id) {
  USAGE u{};
  EXPECT_EQ(dbm_open("Schema", &u), 1);
  dbm_set_value(&u, "SchID", id.c_str());
  FILE *f = dos_open_write("EXPORT.SCD");
  EXPECT_EQ(dbm_find(&u), 1);
  EXPECT_EQ(dbm_export_tree(&u, f), 1);
  std::fclose(f);
  dbm_close(&u);
  return read_file("EXPORT.SCD");
}

static void delete_schema(const std::string &id) {
  USAGE u{};
  ASSERT_EQ(dbm_open("Schema", &u), 1);
  dbm_set_value(&u, "SchID", id.c_str());
  ASSERT_EQ(dbm_find(&u), 1);
  EXPECT_EQ(dbm_delete_tree(&u), 1);
  dbm_close(&u);
}

/* Compile an example schema with qvll; the runtime schema file's name. */
static std::string compile(const char *example) {
  std::filesystem::copy_file(source_path(std::string("examples/") + example), example);
  const char *bin = std::getenv("QUARVEL_BIN");
  std::string cmd = std::string(bin ? bin : ".") + "/qvll " + example + " >/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  for (const auto &e : std::filesystem::directory_iterator("."))
    if (e.path().extension() == ".scd") return e.path().filename();
  ADD_FAILURE() << "qvll wrote no runtime schema file";
  return "";
}

static std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t at = 0, end;
  while ((end = text.find("\r\n", at)) != std::string::npos) {
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_EQ(at, text.size()) << "every line ends with CR LF";
  return lines;
}

/* What an export of a compiled file gives: the schema number in the SCHR
** line, and every group of rows in its table's key order. */
static std::string expected_export(const std::string &compiled, const std::string &id) {
  std::vector<std::string> lines = split_lines(compiled);
  using Group = std::pair<std::string, std::vector<std::string>>;
  std::vector<Group> tables, rels;
  for (std::size_t i = 1; i < lines.size(); i++) {
    std::string tag = lines[i].substr(0, 4);
    if (tag == "TBLR" || tag == "RELR") {
      std::string name = lines[i].substr(5, lines[i].find(';', 5) - 5);
      (tag == "TBLR" ? tables : rels).push_back({name, {lines[i]}});
    } else {
      (tag == "COLR" ? tables : rels).back().second.push_back(lines[i]);
    }
  }
  auto key_pair = [](const std::string &l) {
    int p = 0, c = 0;
    std::sscanf(l.c_str(), "KEYR;%d;%d;", &p, &c);
    return std::make_pair(p, c);
  };
  for (Group &g : rels)
    std::sort(g.second.begin() + 1, g.second.end(),
              [&](const std::string &a, const std::string &b) { return key_pair(a) < key_pair(b); });
  std::sort(tables.begin(), tables.end());
  std::sort(rels.begin(), rels.end());
  std::string out = lines[0].substr(0, lines[0].size() - 1) + id + ";\r\n";
  for (const auto *groups : {&tables, &rels})
    for (const Group &g : *groups)
      for (const std::string &l : g.second) out += l + "\r\n";
  return out;
}

static int schema_rows() {
  int n = 0;
  for (const char *t : {"Schema", "Table", "Column", "Relship", "MKey"}) n += row_count(t);
  return n;
}

TEST(RecordLines, CompiledSchemaImportsExportsAndDeletes) {
  for (const char *example : {"sales.sch", "SALESDB.sch"}) {
    SCOPED_TRACE(example);
    in_child([example] {
      std::string scd = compile(example);
      generate_repository();
      EXPECT_EQ(import_schema(scd, assign_schema_number), "1");
      EXPECT_EQ(import_schema(scd, assign_schema_number), "2");
      std::string compiled = read_file(scd);
      EXPECT_EQ(export_schema("2"), expected_export(compiled, "2"));
      int one_schema = schema_rows() / 2;
      EXPECT_EQ(one_schema, (int)split_lines(compiled).size());

      delete_schema("1");
      EXPECT_EQ(schema_rows(), one_schema);
      EXPECT_EQ(export_schema("2"), expected_export(compiled, "2"));
      delete_schema("2");
      EXPECT_EQ(schema_rows(), 0);
      EXPECT_EQ(row_count("DBCtl"), 1);
      EXPECT_EQ(g_errors, std::vector<int16_t>());
    });
  }
}

TEST(RecordLines, ImportFailuresAreReported) {
  in_child([] {
    std::string scd = compile("SALESDB.sch");
    generate_repository();
    /* Without the fill procedure the compiler's empty schema number leaves
    ** the key empty: refused, nothing stored. */
    EXPECT_EQ(import_schema(scd, nullptr), "");
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_LINE_KEY_EMPTY}));
    EXPECT_STREQ(dbm_line_fault().column, "SchID");
    EXPECT_EQ(row_count("Schema"), 0);
  });
}

/* A table whose transfer numbers are 1, 2 and 4, a table of long fields,
** and one with more fields than a line is read for. */
static void init_lines() {
  std::vector<std::string> meta = {
      "SCHR;X;X;;",         "TBLR;Gap;4;1;GAP;;",  "COLR;1;1;1;K;S;;",    "COLR;2;0;2;A;A10;;",
      "COLR;3;0;4;B;A10;;", "COLR;4;0;0;C;A10;;",  "TBLR;Wide;4;1;WIDE;;", "COLR;1;1;1;K;S;;",
      "COLR;2;0;2;W1;A255;;", "COLR;3;0;3;W2;A255;;", "COLR;4;0;4;W3;A255;;",
      "TBLR;Many;32;1;MANY;;"};
  for (int i = 1; i <= 32; i++)
    meta.push_back("COLR;" + std::to_string(i) + ";" + (i == 1 ? "1" : "0") + ";" +
                   std::to_string(i) + ";F" + std::to_string(i) + ";A5;;");
  meta.push_back("RELR;GapOrphan;Gap;Nowhere;0;om;;");
  meta.push_back("KEYR;1;1;");
  meta.push_back("RELR;OrphanWide;Nowhere;Wide;0;om;;");
  meta.push_back("KEYR;1;1;");
  init_with(meta);
  ASSERT_EQ(dbm_generate(), 1);
}

/* Import the lines into a table, then export every record again. */
static std::string round_trip(const char *table, const char *tag, const std::string &lines) {
  write_file("IN.TXT", lines);
  FILE *in = dos_open_read("IN.TXT");
  USAGE u{};
  EXPECT_EQ(dbm_open(table, &u), 1);
  while (dbm_import_record(&u, tag, in, nullptr)) {
  }
  std::fclose(in);
  FILE *out = dos_open_write("OUT.TXT");
  while (dbm_find(&u)) EXPECT_EQ(dbm_export_tree(&u, out), 1);
  std::fclose(out);
  dbm_close(&u);
  return read_file("OUT.TXT");
}

TEST(RecordLines, LineFormatAtItsEdges) {
  in_child([] {
    init_lines();
    /* Positions count in the line: B, at 4, reads the fourth field; the
    ** third has no column and writes nothing. */
    EXPECT_EQ(round_trip("Gap", "GAP", "GAP;1;a;;b;\nGAP;2;x;;;\n"), "GAP;1;a;b;\r\nGAP;2;x;;\r\n");
    std::string wide = "WIDE;1;" + std::string(255, 'a') + ";" + std::string(200, 'b') + ";" +
                       std::string(255, 'c') + ";";
    EXPECT_EQ(round_trip("Wide", "WIDE", wide + "\n"), wide + "\r\n");
    /* More fields than the reader splits for its own meta-schema. */
    std::string many = "MANY;";
    for (int i = 1; i <= 32; i++) many += "v" + std::to_string(i) + ";";
    EXPECT_EQ(round_trip("Many", "MANY", many + "\n"), many + "\r\n");
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}

/* The usage's values go in after the line's fields, newest first, so the
** oldest value of a column is the one that stays; a refused line stores
** nothing, and the values are gone afterwards either way. */
TEST(RecordLines, ImportWritesValuesAfterTheLine) {
  in_child([] {
    init_lines();
    write_file("IN.TXT", "GAP;1;a;;b;\nGAP;2;" + std::string(11, 'z') + ";;b;\nGAP;3;a;;b;\n");
    FILE *in = dos_open_read("IN.TXT");
    USAGE u{};
    ASSERT_EQ(dbm_open("Gap", &u), 1);
    for (auto [col, val] : {std::pair{"C", "old"}, {"C", "new"}, {"A", "value"}})
      ASSERT_EQ(dbm_set_value(&u, col, val), 1);
    EXPECT_EQ(dbm_import_record(&u, "GAP", in, nullptr), 1);
    EXPECT_EQ(g_errors, std::vector<int16_t>());
    ASSERT_EQ(dbm_close(&u), 1);

    ASSERT_EQ(dbm_open("Gap", &u), 1);
    ASSERT_EQ(dbm_set_value(&u, "C", "value"), 1);
    EXPECT_EQ(dbm_import_record(&u, "GAP", in, nullptr), 0);
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_LINE_TOO_LONG}));
    EXPECT_EQ(dbm_import_record(&u, "GAP", in, nullptr), 1);
    std::fclose(in);
    EXPECT_EQ(find_all(&u, {"K", "A", "B", "C"}),
              std::vector<std::string>({"1,value,b,old", "3,a,b,"}));
  });
}

/* A field that cannot be read ends the line's content: it and every field
** after it are empty and are not read. */
TEST(RecordLines, ExportAfterAFailedRead) {
  in_child([] {
    init_with({"SCHR;X;X;;", "TBLR;Odd;3;1;ODD;;", "COLR;1;1;1;K;S;;", "COLR;2;0;3;V;A5;;",
               "COLR;3;0;2;Z;Z5;;", "TBLR;Other;1;1;OTH;;", "COLR;1;1;1;K;S;;"});
    const char *names[] = {"K", "V", "Z"}, *types[] = {"S", "A5", "A5"};
    const FIELDNUMBER key[] = {1};
    ASSERT_EQ(test_engine().create_table("Odd", 3, names, types), PX_SUCCESS);
    ASSERT_EQ(test_engine().add_key("Odd", 1, key), PX_SUCCESS);
    USAGE u{};
    ASSERT_EQ(dbm_open("Odd", &u), 1);
    insert(&u, {{"K", "1"}, {"V", "v"}});
    FILE *f = dos_open_write("OUT.TXT");
    EXPECT_EQ(dbm_export_record(&u, f), 0);
    std::fclose(f);
    EXPECT_EQ(read_file("OUT.TXT"), "ODD;1;;;\r\n");
    EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_UNKNOWN_TYPE}));
  });
}

TEST(RecordLines, TagsAndTreesWithoutDependents) {
  in_child([] {
    init_lines();
    write_file("IN.TXT", "GAP;1;a;;b;\nWIDE;7;w;;;\n");
    FILE *in = dos_open_read("IN.TXT");
    USAGE gap{}, wide{};
    ASSERT_EQ(dbm_open("Gap", &gap), 1);
    ASSERT_EQ(dbm_open("Wide", &wide), 1);
    EXPECT_EQ(dbm_import_record(&wide, "WIDE", in, nullptr), 0); /* the line stays */
    EXPECT_EQ(dbm_import_record(&gap, "GAP", in, nullptr), 1);
    EXPECT_EQ(dbm_import_record(&gap, "GAP", in, nullptr), 0);
    /* Its parent table is not in the catalog, so nothing migrates. */
    EXPECT_EQ(dbm_import_record(&wide, "WIDE", in, nullptr), 1);
    EXPECT_EQ(dbm_import_record(&wide, "WIDE", in, nullptr), 0);
    std::fclose(in);
    EXPECT_EQ(g_errors, std::vector<int16_t>());

    ASSERT_EQ(dbm_find(&gap), 1);
    EXPECT_EQ(dbm_delete_tree(&gap), 1);
    EXPECT_EQ(row_count("Gap"), 0);
    EXPECT_EQ(row_count("Wide"), 1);
    EXPECT_EQ(dbm_migrate(&wide), 1);
    EXPECT_EQ(find_all(&wide, {"K"}), std::vector<std::string>({"7"}));
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}

/* A tree whose first grandchild table is missing: the walk of the failing
** level still goes through all its matches without writing or deleting
** them, and the child usage it leaves open stands on the last match, which
** is what a later migration from that table takes. */
TEST(RecordLines, AFailedTreeWalksTheRestOfItsLevel) {
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "delete" : "export");
    in_child([remove] {
      init_with({"SCHR;X;X;;", "TBLR;P;1;1;P;;", "COLR;1;1;1;K;S;;", "TBLR;C;2;2;C;;",
                 "COLR;1;1;1;K;S;;", "COLR;2;2;2;N;S;;", "TBLR;G;2;2;G;;", "COLR;1;1;1;K;S;;",
                 "COLR;2;2;2;N;S;;", "TBLR;H;3;3;H;;", "COLR;1;1;1;K;S;;", "COLR;2;2;2;N;S;;",
                 "COLR;3;3;3;M;S;;", "RELR;PC;P;C;0;om;;", "KEYR;1;1;", "RELR;CG;C;G;0;om;;",
                 "KEYR;1;1;", "KEYR;2;2;", "RELR;CH;C;H;0;om;;", "KEYR;1;1;", "KEYR;2;2;"});
      ASSERT_EQ(dbm_generate(), 1);
      USAGE u{};
      ASSERT_EQ(dbm_open("P", &u), 1);
      insert(&u, {{"K", "1"}});
      ASSERT_EQ(dbm_close(&u), 1);
      ASSERT_EQ(dbm_open("C", &u), 1);
      for (const char *n : {"1", "2", "3"}) insert(&u, {{"K", "1"}, {"N", n}});
      ASSERT_EQ(dbm_close(&u), 1);
      ASSERT_EQ(dbm_open("H", &u), 1);
      for (const char *n : {"1", "3"}) insert(&u, {{"K", "1"}, {"N", n}, {"M", "9"}});
      ASSERT_EQ(dbm_close(&u), 1);
      ASSERT_EQ(test_engine().delete_table("G"), PX_SUCCESS);

      ASSERT_EQ(dbm_open("P", &u), 1);
      ASSERT_EQ(dbm_find(&u), 1);
      FILE *f = dos_open_write("TREE.TXT");
      EXPECT_EQ(remove ? dbm_delete_tree(&u) : dbm_export_tree(&u, f), 0);
      std::fclose(f);
      EXPECT_EQ(read_file("TREE.TXT"), remove ? "" : "P;1;\r\nC;1;1;\r\n");
      EXPECT_EQ(g_errors, std::vector<int16_t>({DBM_INCOMPLETE_ROLLBACK, PXERR_NOTABLE}));

      USAGE h{};
      ASSERT_EQ(dbm_open("H", &h), 1);
      ASSERT_EQ(dbm_migrate(&h), 1);
      EXPECT_EQ(find_all(&h, {"N"}), std::vector<std::string>({"3"}));
      EXPECT_EQ(dbm_close_all(), 1);
      EXPECT_EQ(row_count("C"), 3);
      EXPECT_EQ(row_count("P"), 1);
    });
  }
}

/* One parent table with more children than the engine keeps tables open
** (it is set up for at most 64), each child holding two rows of the first
** parent row and one of the second. */
constexpr int kChildren = 69;

static std::string child_name(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "C%02d", i);
  return name;
}

static void init_wide_tree() {
  std::vector<std::string> meta = {"SCHR;W;W;;", "TBLR;Par;1;1;PAR;;", "COLR;1;1;1;K;S;;"};
  for (int i = 1; i <= kChildren; i++) {
    meta.push_back("TBLR;" + child_name(i) + ";3;2;" + child_name(i) + ";;");
    meta.push_back("COLR;1;1;1;K;S;;");
    meta.push_back("COLR;2;2;2;N;S;;");
    meta.push_back("COLR;3;0;3;V;A10;;");
  }
  for (int i = 1; i <= kChildren; i++) {
    meta.push_back("RELR;R" + child_name(i) + ";Par;" + child_name(i) + ";0;om;;");
    meta.push_back("KEYR;1;1;");
  }
  init_with(meta);
  ASSERT_EQ(dbm_generate(), 1);
  USAGE u{};
  ASSERT_EQ(dbm_open("Par", &u), 1);
  insert(&u, {{"K", "1"}});
  insert(&u, {{"K", "2"}});
  ASSERT_EQ(dbm_close(&u), 1);
  for (int i = 1; i <= kChildren; i++) {
    ASSERT_EQ(dbm_open(child_name(i).c_str(), &u), 1);
    insert(&u, {{"K", "1"}, {"N", "1"}, {"V", "a"}});
    insert(&u, {{"K", "1"}, {"N", "2"}, {"V", "b"}});
    insert(&u, {{"K", "2"}, {"N", "1"}, {"V", "c"}});
    ASSERT_EQ(dbm_close(&u), 1);
  }
}

/* Run a tree operation on parent row k; the export file's text. */
static std::string on_parent(const char *k, bool remove) {
  USAGE u{};
  EXPECT_EQ(dbm_open("Par", &u), 1);
  dbm_set_value(&u, "K", k);
  EXPECT_EQ(dbm_find(&u), 1);
  FILE *f = dos_open_write("TREE.TXT");
  EXPECT_EQ(remove ? dbm_delete_tree(&u) : dbm_export_tree(&u, f), 1);
  std::fclose(f);
  EXPECT_EQ(dbm_close(&u), 1);
  return read_file("TREE.TXT");
}

/* Rows of a table as the engine finds them on disk: the manager must have
** closed it, or the engine refuses a second open. */
static int rows_on_disk(const std::string &table) {
  TABLEHANDLE th;
  if (test_engine().open_table(table.c_str(), &th) != PX_SUCCESS) return -1;
  RECORDNUMBER n = -1;
  test_engine().record_count(th, &n);
  test_engine().close_table(th);
  return n;
}

TEST(RecordLines, TreesOverMoreTablesThanTheEngineKeepsOpen) {
  in_child([] {
    init_wide_tree();
    ASSERT_EQ(dbm_commit(), 1);
    std::string expected = "PAR;1;\r\n";
    for (int i = 1; i <= kChildren; i++)
      expected += child_name(i) + ";1;1;a;\r\n" + child_name(i) + ";1;2;b;\r\n";
    EXPECT_EQ(on_parent("1", false), expected);
    EXPECT_EQ(on_parent("1", true), "");
    EXPECT_EQ(g_errors, std::vector<int16_t>());

    /* The tables are closed and saved once the tree operation is over. */
    EXPECT_EQ(rows_on_disk("Par"), 1);
    for (int i = 1; i <= kChildren; i++) EXPECT_EQ(rows_on_disk(child_name(i)), 1) << i;
    std::string second = "PAR;2;\r\n";
    for (int i = 1; i <= kChildren; i++) second += child_name(i) + ";2;1;c;\r\n";
    EXPECT_EQ(on_parent("2", false), second);

    /* The backups taken before still put the deleted rows back. */
    ASSERT_EQ(dbm_rollback(), 1);
    EXPECT_EQ(on_parent("1", false), expected);
    for (int i = 1; i <= kChildren; i++) EXPECT_EQ(rows_on_disk(child_name(i)), 3) << i;
    EXPECT_EQ(dbm_term(), 1);
    EXPECT_EQ(g_errors, std::vector<int16_t>());
  });
}
