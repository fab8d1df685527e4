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
** Graphviz's text layout (its pango plugin) remembers a pointer into the
** last graph it measured, and that memory goes with the graph: a second
** picture in the same process reads freed memory. qvl diagram draws one
** picture a run; the pages draw many, so each picture is drawn in a child
** process of its own, which hands the SVG back through a pipe.
*/
#include "web/picture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

bool write_all(int fd, const std::string &bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

/* The SVG of m drawn in a child process: its first byte says whether it
** was drawn ('+': the SVG follows) or not ('-': the error follows). */
bool draw_apart(const Model &m, std::string &drawn, std::string &error) {
  int p[2];
  if (pipe(p) != 0) {
    error = std::string("cannot draw the diagram: ") + strerror(errno);
    return false;
  }
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(p[0]);
    std::string out, why;
    bool ok = diagram_render(m, DiagramFormat::SVG, out, why);
    _exit(write_all(p[1], (ok ? "+" : "-") + (ok ? out : why)) ? 0 : 1);
  }
  close(p[1]);
  std::string got;
  char chunk[65536];
  ssize_t n;
  while (child > 0 && ((n = read(p[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)))
    if (n > 0) got.append(chunk, static_cast<size_t>(n));
  close(p[0]);
  int status = 0;
  bool ended = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
  if (!ended || got.empty()) {
    error = "Graphviz could not draw the schema";
    return false;
  }
  if (got[0] == '-') {
    error = got.substr(1);
    return false;
  }
  drawn = got.substr(1);
  return true;
}

}  // namespace

bool web_picture(const Model &m, std::string &svg, std::string &error) {
  std::string drawn;
  if (!draw_apart(m, drawn, error)) return false;
  size_t root = drawn.find("<svg");
  if (root == std::string::npos) {
    error = "Graphviz drew no SVG";
    return false;
  }
  svg = linked(drawn.substr(root), m);
  return true;
}
