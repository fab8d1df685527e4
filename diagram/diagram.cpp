/*
** The ER picture of a model through Graphviz: the model becomes a cgraph
** graph, gvc lays it out and renders it into memory.
**
** Each table is a node with an HTML-like label, a table of its own: the
** name as the header row, then a row per column (a "PK" mark, the name,
** the type), so the picture reads like the schema source; a full name
** and exact SQL types, where the schema has them, in italics below. The key columns
** come first in key order because that is how a reader looks a table up.
** Relationships are edges from parent to child, named by their label, with
** crow's-foot ends: a crow at the child end of one_to_many, bars at both
** ends of one_to_one, crows at both ends of many_to_many.
**
** How the graph is laid out depends on its size, in one table (LAYOUTS):
** in ranks (parents above their children) while that stays quick, by
** force placement beyond, where ranking grows out of hand. DOT output is
** the graph before any layout, for people who want to restyle it and run
** Graphviz themselves.
*/
#include "diagram/diagram.h"

#include "platform/escape.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>
#include <strings.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

/* Graphviz's error texts, gathered while one picture is made instead of
** going to standard error, so that they reach the caller's message. */
std::string graphviz_errors;

int gather_error(char *message) {
  graphviz_errors += message;
  return 0;
}

/* A text for a quoted DOT string, where a backslash starts an escape
** (\n, \N, \") and one at the end would swallow the closing quote: each
** backslash doubled, so the text reads as it is and the file parses. */
std::string dot_text(const std::string &s) {
  std::string out;
  for (char c : s) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

/* cgraph's calls take char * for texts they only read; every value, and
** every node and edge name, is a text of the model or one of ours,
** escaped the same way. */
void set(void *object, const char *name, const std::string &value) {
  std::string text = dot_text(value);
  agsafeset(object, const_cast<char *>(name), const_cast<char *>(text.c_str()),
            const_cast<char *>(""));
}

void set_html(Agraph_t *g, void *object, const char *name, const std::string &value) {
  char *html = agstrdup_html(g, const_cast<char *>(value.c_str()));
  agsafeset(object, const_cast<char *>(name), html, const_cast<char *>(""));
  agstrfree(g, html);
}

/* A description text without the double quotes it is stored with. */
std::string unquoted(const std::string &text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return text.substr(1, text.size() - 2);
  return text;
}

/* The node label: the table name, then its key columns in key order, then
** the others in column order. */
std::string table_label(const ModelTable &t) {
  /* A full name, where there is one, below the name it belongs to. */
  auto named = [](const std::string &name, const std::string &fullName) {
    return html_escaped(name) + (fullName.empty() ? "" : "<BR/><I>" + html_escaped(fullName) + "</I>");
  };
  std::string label =
      "<TABLE BORDER=\"1\" CELLBORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"3\">"
      "<TR><TD COLSPAN=\"3\" BGCOLOR=\"#d9e2ee\"><B>" +
      named(t.name, t.fullName) + "</B></TD></TR>";
  std::vector<const ModelColumn *> rows = model_key_columns(t);
  for (const ModelColumn &c : t.columns)
    if (c.key == 0) rows.push_back(&c);
  for (const ModelColumn *c : rows) {
    std::string exact = model_sql_types(*c);
    auto cell = [](bool twoLines) { return std::string(twoLines ? "<TD ALIGN=\"LEFT\" BALIGN=\"LEFT\">" : "<TD ALIGN=\"LEFT\">"); };
    label += "<TR><TD ALIGN=\"LEFT\">" + std::string(c->key ? "PK" : "") + "</TD>" + cell(!c->fullName.empty()) +
             named(c->name, c->fullName) + "</TD>" + cell(!exact.empty()) + html_escaped(c->type) +
             (exact.empty() ? "" : "<BR/><I>" + html_escaped(exact) + "</I>") + "</TD></TR>";
  }
  return label + "</TABLE>";
}

/* Crow's-foot ends by relationship type: the parent's end, the child's. */
void set_ends(Agedge_t *e, const std::string &type) {
  const char *tail = "none", *head = "crow";
  if (type == "oo") tail = head = "tee";
  else if (type == "mm") tail = "crow";
  set(e, "dir", "both");
  set(e, "arrowtail", tail);
  set(e, "arrowhead", head);
}

/* The layout by number of tables: the first row the model fits in.
** Force placement removes overlaps by prism at every size, since the
** faster removals buy their time with the picture (looked at with 301,
** 1000 and 5000 tables: prism0 leaves 759, 8,695 and 223,035 pairs of
** tables on top of each other, most names and columns hidden; scale
** keeps them apart by growing the canvas 13, 48 and 110 times in area,
** each table alone among long edges that lead out of sight, and its PNG
** is the larger to draw: ten times prism's time at 1000 tables). */
const struct Layout {
  size_t maxTables;
  const char *engine;
  const char *overlap; /* none: ranked, which places without overlaps */
} LAYOUTS[] = {
    {DIAGRAM_RANKED_MAX, "dot", nullptr},
    {SIZE_MAX, "sfdp", "prism"},
};

const Layout &layout_for(const Model &m) {
  for (const Layout &l : LAYOUTS)
    if (m.tables.size() <= l.maxTables) return l;
  return LAYOUTS[std::size(LAYOUTS) - 1];
}

Agraph_t *build_graph(const Model &m, const Layout &layout) {
  Agraph_t *g = agopen(const_cast<char *>(m.name.c_str()), Agdirected, nullptr);
  set(g, "label", m.name);
  set(g, "labelloc", "t");
  set(g, "fontname", "Helvetica");
  if (!layout.overlap) {
    set(g, "rankdir", "TB");
    set(g, "nodesep", "0.4");
    set(g, "ranksep", "0.6");
  } else {
    set(g, "overlap", layout.overlap);
    set(g, "splines", "false");
    /* Edges and their labels under the tables: force placement does not
    ** keep labels off the boxes, and a table's columns matter more. */
    set(g, "outputorder", "edgesfirst");
  }
  agattr(g, AGNODE, const_cast<char *>("shape"), const_cast<char *>("plain"));
  agattr(g, AGNODE, const_cast<char *>("fontname"), const_cast<char *>("Helvetica"));
  agattr(g, AGNODE, const_cast<char *>("fontsize"), const_cast<char *>("10"));
  agattr(g, AGEDGE, const_cast<char *>("fontname"), const_cast<char *>("Helvetica"));
  agattr(g, AGEDGE, const_cast<char *>("fontsize"), const_cast<char *>("9"));

  for (const ModelTable &t : m.tables) {
    Agnode_t *n = agnode(g, const_cast<char *>(dot_text(t.name).c_str()), 1);
    set_html(g, n, "label", table_label(t));
    if (!t.text.empty()) set(n, "tooltip", unquoted(t.text));
  }
  for (const ModelRelationship &r : m.relationships) {
    /* A relationship whose end is no table of the model has nothing to
    ** point at; the picture draws no table that is not there. */
    if (!model_table(m, r.from) || !model_table(m, r.to)) continue;
    Agnode_t *from = agnode(g, const_cast<char *>(dot_text(r.from).c_str()), 0);
    Agnode_t *to = agnode(g, const_cast<char *>(dot_text(r.to).c_str()), 0);
    Agedge_t *e = agedge(g, from, to, const_cast<char *>(dot_text(r.name).c_str()), 1);
    set(e, "label", r.name);
    set_ends(e, r.type);
  }
  return g;
}

/* The graph in DOT through cgraph's writer into memory. */
bool write_dot(Agraph_t *g, std::string &out) {
  char *text = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  if (f == nullptr) return false;
  bool ok = agwrite(g, f) == 0;
  ok = fclose(f) == 0 && ok;
  if (ok) out.assign(text, size);
  free(text);
  return ok;
}

/* One Graphviz context for the process, made on first use and kept: a
** context freed and made anew leaves the text-layout plugin holding a
** font name of the old one, read after it was freed when the next picture
** is drawn (as a site of several schemas draws them). */
GVC_t *context() {
  static GVC_t *gvc = gvContext();
  return gvc;
}

/* The formats a picture is written in, by file extension: Graphviz's
** renderer for each (none for DOT, which cgraph writes itself) and the
** resolution a raster is drawn at (Graphviz's 72 dots an inch make small
** print on today's screens). */
const struct {
  const char *extension;
  DiagramFormat format;
  const char *renderer;
  const char *dpi;
} FORMATS[] = {
    {"svg", DiagramFormat::SVG, "svg", nullptr},
    {"png", DiagramFormat::PNG, "png", "96"},
    {"dot", DiagramFormat::DOT, nullptr, nullptr},
};

const auto &format_row(DiagramFormat format) {
  for (const auto &f : FORMATS)
    if (f.format == format) return f;
  return FORMATS[0];
}

bool render(Agraph_t *g, const Layout &layout, DiagramFormat format, std::string &out) {
  const auto &how = format_row(format);
  if (how.dpi) set(g, "dpi", how.dpi);
  GVC_t *gvc = context();
  bool ok = gvLayout(gvc, g, layout.engine) == 0;
  if (ok) {
    char *data = nullptr;
    unsigned int length = 0;
    ok = gvRenderData(gvc, g, how.renderer, &data, &length) == 0;
    if (ok) out.assign(data, length);
    gvFreeRenderData(data);
    gvFreeLayout(gvc, g);
  }
  return ok;
}

}  // namespace

bool diagram_format_of(const std::string &path, DiagramFormat &format) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const char *ext = path.c_str() + dot + 1;
  for (const auto &f : FORMATS)
    if (strcasecmp(ext, f.extension) == 0) {
      format = f.format;
      return true;
    }
  return false;
}

bool diagram_render(const Model &m, DiagramFormat format, std::string &out, std::string &error) {
  graphviz_errors.clear();
  agusererrf previous = agseterrf(gather_error);
  agerrlevel_t level = agseterr(AGERR);
  const Layout &layout = layout_for(m);
  Agraph_t *g = build_graph(m, layout);
  bool ok = format == DiagramFormat::DOT ? write_dot(g, out) : render(g, layout, format, out);
  agclose(g);
  agseterr(level);
  agseterrf(previous);
  if (!ok) {
    error = "Graphviz could not draw the schema";
    if (!graphviz_errors.empty()) error += ": " + graphviz_errors;
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
  }
  return ok;
}
