/*
** qvl diagram as a process: the examples drawn as SVG and read back (a
** node per table with its name, columns and types, the keys marked and
** first; an edge per relationship, parent to child, with its name), as
** PNG, and as DOT that Graphviz's own parser takes with the crow's-foot
** ends of each relationship type. A schema too large for ranked layout is
** drawn all the same, its tables apart and close enough to read, and a
** format the program cannot tell is refused.
*/
#include <graphviz/cgraph.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "tests/sql/catalog.h"

namespace {

std::string unescaped(std::string s) {
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&#45;", "-"}, {"&gt;", ">"}, {"&lt;", "<"}, {"&quot;", "\""}, {"&amp;", "&"}})
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
  return s;
}

/* An SVG's nodes and edges as Graphviz writes them: each group's title,
** tooltip and texts in order. */
struct SvgGroup {
  std::string title, tooltip;
  std::vector<std::string> texts;
};

std::map<std::string, std::vector<SvgGroup>> svgGroups(const std::string &svg) {
  std::map<std::string, std::vector<SvgGroup>> groups;
  std::regex start("<g id=\"[a-z0-9_]+\" class=\"(node|edge)\">");
  std::vector<std::pair<size_t, std::string>> starts;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), start); it != std::sregex_iterator(); ++it)
    starts.push_back({static_cast<size_t>(it->position()), (*it)[1]});
  std::regex title("<title>([^<]*)</title>"), tooltip("xlink:title=\"([^\"]*)\""), text(">([^<]*)</text>");
  for (size_t i = 0; i < starts.size(); i++) {
    size_t end = i + 1 < starts.size() ? starts[i + 1].first : svg.size();
    std::string chunk = svg.substr(starts[i].first, end - starts[i].first);
    SvgGroup g;
    std::smatch m;
    if (std::regex_search(chunk, m, title)) g.title = unescaped(m[1]);
    if (std::regex_search(chunk, m, tooltip)) g.tooltip = unescaped(m[1]);
    for (auto it = std::sregex_iterator(chunk.begin(), chunk.end(), text); it != std::sregex_iterator(); ++it)
      g.texts.push_back(unescaped((*it)[1]));
    groups[starts[i].second].push_back(g);
  }
  return groups;
}

/* What a table's node must read: its name, then "PK", name and type of
** each key column in key order, then name and type of the others. */
std::vector<std::string> expectedTexts(const ModelTable &t) {
  std::vector<std::string> texts{t.name};
  for (const ModelColumn *c : model_key_columns(t)) texts.insert(texts.end(), {"PK", c->name, c->type});
  for (const ModelColumn &c : t.columns)
    if (!c.key) texts.insert(texts.end(), {c.name, c.type});
  return texts;
}

std::string unquoted(const std::string &text) {
  return text.size() >= 2 ? text.substr(1, text.size() - 2) : text;
}

}  // namespace

TEST(Diagram, ExamplesAsSvgShowEveryTableAndRelationship) {
  for (const char *example : {"examples/sales.sch", "examples/SALESDB.sch"}) {
    TempDir dir;
    Model m = compiled(dir, source_file(example));  /* by the real qvll: what the picture must show */
    /* Standard output by default, from the source compiled in the process. */
    RunResult r = run_in(dir.path(), bin_program("qvl"), {"diagram", "in.sch"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.rfind("<?xml", 0), 0u) << r.out.substr(0, 200);
    auto groups = svgGroups(r.out);

    ASSERT_EQ(groups["node"].size(), m.tables.size()) << example;
    for (const ModelTable &t : m.tables) {
      auto node = std::find_if(groups["node"].begin(), groups["node"].end(),
                               [&](const SvgGroup &g) { return g.title == t.name; });
      ASSERT_NE(node, groups["node"].end()) << t.name;
      EXPECT_EQ(node->texts, expectedTexts(t));
      EXPECT_EQ(node->tooltip, t.text.empty() ? "" : unquoted(t.text));
    }
    ASSERT_EQ(groups["edge"].size(), m.relationships.size()) << example;
    for (const ModelRelationship &rel : m.relationships) {
      auto edge = std::find_if(groups["edge"].begin(), groups["edge"].end(), [&](const SvgGroup &g) {
        return g.title == rel.from + "->" + rel.to && g.texts == std::vector<std::string>{rel.name};
      });
      EXPECT_NE(edge, groups["edge"].end()) << rel.name;
    }
  }
}

TEST(Diagram, PngAndDotFollowTheExtension) {
  TempDir dir;
  fs::copy_file(source_file("examples/sales.sch"), dir.file("sales.sch"));
  RunResult png = run_in(dir.path(), bin_program("qvl"), {"diagram", "sales.sch", "-o", "sales.PNG"});
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(png.out, "");
  std::string bytes = read_file(dir.file("sales.PNG"));
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");

  RunResult dot = run_in(dir.path(), bin_program("qvl"), {"diagram", "sales.sch", "-o", "sales.dot"});
  ASSERT_EQ(dot.status, 0) << dot.err;
  std::string text = read_file(dir.file("sales.dot"));
  Agraph_t *g = agmemread(text.c_str());
  ASSERT_NE(g, nullptr) << text;
  EXPECT_EQ(agnnodes(g), 6);
  EXPECT_EQ(agnedges(g), 6);
  Agnode_t *region = agnode(g, const_cast<char *>("REGION"), 0);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(agcountuniqedges(g, region, 0, 1), 2);
  agclose(g);
}

/* The ends of each relationship type, and a relationship whose parent is
** no table of the schema, which is left out rather than drawn to a table
** that does not exist. */
TEST(Diagram, CrowsFeetByRelationshipType) {
  TempDir dir;
  write_file(dir.file("kinds.scd"),
             "SCHR;KINDS;KINDS;;\n"
             "TBLR;A;1;1;A;;\nCOLR;1;1;0;ID;N;;\n"
             "TBLR;B;2;1;B;;\nCOLR;1;1;0;ID;N;;\nCOLR;2;0;0;A_ID;N;;\n"
             "RELR;ONEMANY;A;B;0;om;;\nKEYR;1;2;\n"
             "RELR;ONEONE;A;B;0;oo;;\nKEYR;1;2;\n"
             "RELR;MANYMANY;A;B;0;mm;;\nKEYR;1;2;\n"
             "RELR;LOST;GONE;B;0;om;;\nKEYR;1;2;\n");
  RunResult r = run_in(dir.path(), bin_program("qvl"), {"diagram", "kinds.scd", "-o", "kinds.dot"});
  ASSERT_EQ(r.status, 0) << r.err;
  Agraph_t *g = agmemread(read_file(dir.file("kinds.dot")).c_str());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(agnnodes(g), 2);
  std::map<std::string, std::string> ends;
  for (Agnode_t *n = agfstnode(g); n; n = agnxtnode(g, n))
    for (Agedge_t *e = agfstout(g, n); e; e = agnxtout(g, e))
      ends[agget(e, const_cast<char *>("label"))] = std::string(agnameof(agtail(e))) + ">" +
                                                    agnameof(aghead(e)) + " " +
                                                    agget(e, const_cast<char *>("arrowtail")) + "/" +
                                                    agget(e, const_cast<char *>("arrowhead"));
  agclose(g);
  EXPECT_EQ(ends, (std::map<std::string, std::string>{{"ONEMANY", "A>B none/crow"},
                                                       {"ONEONE", "A>B tee/tee"},
                                                       {"MANYMANY", "A>B crow/crow"}}));
}

/* A schema of n tables of two columns beyond ranked layout's size, each
** table after the first the child of one a third its number, drawn as
** SVG by qvl into dir; the picture's text. */
static std::string largeSchemaPicture(const TempDir &dir, int n) {
  std::string scd = "SCHR;BIG;BIG;;\n";
  for (int i = 0; i < n; i++)
    scd += "TBLR;T" + std::to_string(i) + ";2;1;T;;\nCOLR;1;1;0;ID;N;;\nCOLR;2;0;0;UP;N;;\n";
  for (int i = 1; i < n; i++)
    scd += "RELR;R" + std::to_string(i) + ";T" + std::to_string(i / 3) + ";T" + std::to_string(i) +
           ";0;om;;\nKEYR;1;2;\n";
  write_file(dir.file("big.scd"), scd);
  RunResult r = run_in(dir.path(), bin_program("qvl"), {"diagram", "big.scd", "-o", "big.svg"});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(dir.file("big.svg"));
}

/* Beyond ranked layout's size the tables are placed by force: still a
** node per table and an edge per relationship with its name. */
TEST(Diagram, LargeSchemaIsDrawnToo) {
  TempDir dir;
  const int n = 400;
  auto groups = svgGroups(largeSchemaPicture(dir, n));
  EXPECT_EQ(groups["node"].size(), static_cast<size_t>(n));
  ASSERT_EQ(groups["edge"].size(), static_cast<size_t>(n - 1));
  for (const SvgGroup &e : groups["edge"]) {
    ASSERT_EQ(e.texts.size(), 1u) << e.title;
    EXPECT_EQ(e.texts[0], "R" + e.title.substr(e.title.find(">T") + 2)) << e.title;
  }
}

/* A force-placed picture stays one to read: no table drawn over another
** (an overlap removal that only spreads the layout a little leaves
** thousands), and the tables not lost on a canvas grown to keep them
** apart (a removal by scaling alone leaves them a thirtieth of it). */
TEST(Diagram, LargeSchemaKeepsTablesApartAndClose) {
  TempDir dir;
  std::string svg = largeSchemaPicture(dir, 400);
  std::smatch size;
  ASSERT_TRUE(std::regex_search(svg, size, std::regex("<svg width=\"([0-9.]+)pt\" height=\"([0-9.]+)pt\"")));
  double canvas = std::stod(size[1]) * std::stod(size[2]);
  /* Each table's border: the last black polygon of its node. */
  struct Box {
    double left, right, top, bottom;
  };
  std::vector<Box> boxes;
  std::regex node("<g id=\"node[0-9]+\" class=\"node\">([\\s\\S]*?)</g>"), border("stroke=\"black\" points=\"([^\"]*)\""),
      point("(-?[0-9.]+),(-?[0-9.]+)");
  for (auto n = std::sregex_iterator(svg.begin(), svg.end(), node); n != std::sregex_iterator(); ++n) {
    std::string group = (*n)[1], points;
    for (auto b = std::sregex_iterator(group.begin(), group.end(), border); b != std::sregex_iterator(); ++b)
      points = (*b)[1];
    Box box{1e18, -1e18, 1e18, -1e18};
    for (auto p = std::sregex_iterator(points.begin(), points.end(), point); p != std::sregex_iterator(); ++p) {
      double x = std::stod((*p)[1]), y = std::stod((*p)[2]);
      box = {std::min(box.left, x), std::max(box.right, x), std::min(box.top, y), std::max(box.bottom, y)};
    }
    boxes.push_back(box);
  }
  ASSERT_EQ(boxes.size(), 400u);
  double covered = 0;
  int overlapping = 0;
  for (size_t i = 0; i < boxes.size(); i++) {
    const Box &a = boxes[i];
    covered += (a.right - a.left) * (a.bottom - a.top);
    for (size_t j = 0; j < i; j++) {
      const Box &b = boxes[j];
      /* Half a point of slack for borders that touch. */
      overlapping += std::min(a.right, b.right) - std::max(a.left, b.left) > 0.5 &&
                     std::min(a.bottom, b.bottom) - std::max(a.top, b.top) > 0.5;
    }
  }
  EXPECT_EQ(overlapping, 0);
  EXPECT_GT(covered / canvas, 0.1);
}

TEST(Diagram, Refusals) {
  TempDir dir;
  fs::copy_file(source_file("examples/sales.sch"), dir.file("sales.sch"));
  write_file(dir.file("broken.sch"), "this is no schema\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"diagram", "sales.sch", "-o", "sales.jpg"}, 2, "qvl: cannot tell the format of 'sales.jpg'"},
      {{"diagram", "sales.sch", "-o"}, 2, "qvl: -o needs a value"},
      {{"diagram"}, 2, "qvl: diagram needs a schema"},
      {{"diagram", "missing.scd"}, 1, "qvl: missing.scd: cannot be opened"},
      {{"diagram", "broken.sch"}, 2, "\nExpected a Quarvel Schema Definition file\n"},
  };
  for (const Case &c : cases) {
    RunResult r = run_in(dir.path(), bin_program("qvl"), c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.args.back();
  }
  EXPECT_FALSE(fs::exists(dir.file("sales.jpg")));
}

/* A stored schema, from a repository named with -C: the picture's file
** name is taken from there too, as every command's. */
TEST(Diagram, StoredSchemaByNumber) {
  TempDir dir;
  fs::create_directory(dir.file("repo"));
  fs::copy_file(source_file("examples/SALESDB.sch"), dir.file("repo/in.sch"));
  ASSERT_EQ(run_in(dir.file("repo"), bin_program("qvll"), {"in.sch"}).status, 0);
  ASSERT_EQ(run_in(dir.path(), bin_program("qvl"), {"-C", "repo", "generate"}).status, 0);
  RunResult imported = run_in(dir.path(), bin_program("qvl"), {"-C", "repo", "import", "SALESDB.scd"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  RunResult r = run_in(dir.path(), bin_program("qvl"), {"-C", "repo", "diagram", "1", "-o", "stored.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto groups = svgGroups(read_file(dir.file("repo/stored.svg")));
  EXPECT_EQ(groups["node"].size(), 2u);
  EXPECT_EQ(groups["edge"].size(), 1u);
  EXPECT_EQ(run_in(dir.path(), bin_program("qvl"), {"-C", "repo", "diagram", "2"}).status, 1);
}

/* Texts and names that end in a backslash, which would take the closing
** quote of a DOT string with it: the DOT file parses with every node and
** edge, and the picture shows the text as it is. */
TEST(Diagram, BackslashesInTextsStayTexts) {
  TempDir dir;
  write_file(dir.file("slash.scd"),
             "SCHR;SLASH;SLASH;;\n"
             "TBLR;A;1;1;A;\"C:\\DATA\\\";\nCOLR;1;1;0;ID;N;;\n"
             "TBLR;A\\;1;1;C;;\nCOLR;1;1;0;ID;N;;\n"
             "TBLR;B;2;1;B;;\nCOLR;1;1;0;ID;N;;\nCOLR;2;0;0;A_ID;N;;\n"
             "RELR;R\\;A;B;0;om;;\nKEYR;1;2;\n");
  RunResult dot = run_in(dir.path(), bin_program("qvl"), {"diagram", "slash.scd", "-o", "slash.dot"});
  ASSERT_EQ(dot.status, 0) << dot.err;
  std::string text = read_file(dir.file("slash.dot"));
  Agraph_t *g = agmemread(text.c_str());
  ASSERT_NE(g, nullptr) << text;
  EXPECT_EQ(agnnodes(g), 3);
  EXPECT_EQ(agnedges(g), 1);
  agclose(g);

  RunResult svg = run_in(dir.path(), bin_program("qvl"), {"diagram", "slash.scd"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_NE(svg.out.find("xlink:title=\"C:\\DATA\\\""), std::string::npos) << svg.out;
}

/* A schema with a physical layer: each full name below its name, the
** exact types below the type, and nothing more where a column has none. */
TEST(Diagram, FullNamesAndSqlTypesWhereTheSchemaHasThem) {
  TempDir dir;
  write_file(dir.file("shop.sch"),
             "QVL_SCHEMA\n_DATABASE_NAME = SHOP\n_SCHEMA_FILE = SHOP\n"
             "_TABLE = CUSTOMER [NAME \"customer_accounts\"] _QVL_ID = CUST _COLUMNS:\n"
             "  ID (N) _K _T1 [PG \"bigint\" SQLITE \"INTEGER\"], EMAIL (A80) _T2,\n"
             "  CREDIT (N) _T3 [NAME \"credit_limit\" SQL \"numeric(10,2)\"],\nENDSCHEMA\n");
  RunResult r = run_in(dir.path(), bin_program("qvl"), {"diagram", "shop.sch"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto groups = svgGroups(r.out);
  ASSERT_EQ(groups["node"].size(), 1u);
  EXPECT_EQ(groups["node"][0].texts,
            (std::vector<std::string>{"CUSTOMER", "customer_accounts", "PK", "ID", "N", "PG \"bigint\" SQLITE \"INTEGER\"",
                                      "EMAIL", "A80", "CREDIT", "credit_limit", "N", "SQL \"numeric(10,2)\""}));
}
