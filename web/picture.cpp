/*
** The diagram with its tables as links.
**
** Graphviz writes each table as a group <g id="nodeN" class="node"> whose
** <title> holds the table's name (escaped as XML). The name is read back
** from the title and the group's content wrapped in an <a> to the table's
** anchor. Names and texts inside the SVG are escaped by Graphviz, so the
** only '<' in the text are tags, and the groups can be matched by
** counting tags. A title that names no table of the model gets no link.
**
** The picture is drawn in this process, by the diagram module's one
** Graphviz context (which keeps its text layout sound from picture to
** picture). The server draws under its one lock. A child forked to draw
** it could hang for good: forked from a server whose other threads may
** hold a lock of the allocator, it waited for that lock forever.
*/
#include "web/picture.h"

#include <cstdlib>

#include "diagram/diagram.h"
#include "web/escape.h"

namespace {

/* The text of XML character data: entities, named and numeric, decoded. */
std::string xml_text(const std::string &s) {
  static const struct {
    const char *entity;
    char c;
  } NAMED[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    if (semi == std::string::npos) {
      out += s[i];
      continue;
    }
    std::string entity = s.substr(i + 1, semi - i);
    bool known = false;
    for (const auto &n : NAMED)
      if (entity == n.entity) {
        out += n.c;
        known = true;
      }
    if (!known && entity.size() > 2 && entity[0] == '#') {
      bool hex = entity[1] == 'x' || entity[1] == 'X';
      long code = strtol(entity.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
      /* Graphviz writes numeric entities for single bytes only. */
      if (code > 0 && code < 256) {
        out += static_cast<char>(code);
        known = true;
      }
    }
    if (!known) {
      out += s[i];
      continue;
    }
    i = semi;
  }
  return out;
}

/* The end of the element group that opens at start: the position of its
** closing "</g>". npos when the tags do not balance. */
size_t group_end(const std::string &svg, size_t start) {
  int depth = 0;
  for (size_t at = start; at < svg.size();) {
    size_t open = svg.find("<g", at), close = svg.find("</g>", at);
    if (close == std::string::npos) return std::string::npos;
    bool opens = open != std::string::npos && open < close &&
                 (svg[open + 2] == ' ' || svg[open + 2] == '>');
    if (opens) {
      depth++;
      at = open + 2;
    } else if (open != std::string::npos && open < close) {
      at = open + 2;
    } else {
      if (--depth == 0) return close;
      at = close + 4;
    }
  }
  return std::string::npos;
}

std::string linked(const std::string &svg, const Model &m) {
  static const char NODE[] = "class=\"node\"";
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t mark = svg.find(NODE, at);
    if (mark == std::string::npos) break;
    size_t start = svg.rfind("<g", mark);
    size_t title = svg.find("<title>", mark), title_end = svg.find("</title>", mark);
    size_t end = start == std::string::npos ? start : group_end(svg, start);
    if (end == std::string::npos || title == std::string::npos || title_end == std::string::npos ||
        title_end > end) {
      break;
    }
    std::string name = xml_text(svg.substr(title + 7, title_end - title - 7));
    size_t body = title_end + 8;
    out.append(svg, at, body - at);
    if (model_table(m, name)) {
      out += "<a href=\"#" + web_anchor("t", name) + "\">";
      out.append(svg, body, end - body);
      out += "</a>";
    } else {
      out.append(svg, body, end - body);
    }
    at = end;
  }
  out.append(svg, at, std::string::npos);
  return out;
}

}  // namespace

bool web_picture(const Model &m, std::string &svg, std::string &error) {
  std::string drawn;
  if (!diagram_render(m, DiagramFormat::SVG, drawn, error)) return false;
  size_t root = drawn.find("<svg");
  if (root == std::string::npos) {
    error = "Graphviz drew no SVG";
    return false;
  }
  svg = linked(drawn.substr(root), m);
  return true;
}
