/*
** Search entries and matching; see search.h.
*/
#include "web/search.h"

#include "model/model.h"
#include "web/escape.h"

// Each schema comes first, then its tables, each followed by its columns, then its relationships.
// web_search keeps this order, so it decides which results survive the limit.
std::vector<WebEntry> web_entries(const std::vector<WebSchema> &schemas) {
  std::vector<WebEntry> out;
  for (size_t s = 0; s < schemas.size(); s++) {
    const Model &m = schemas[s].model;
    out.push_back({"schema", s, m.name, m.file, "", ""});
    for (const ModelTable &t : m.tables) {
      out.push_back({"table", s, t.name, web_plain_text(t.text), "", web_anchor("t", t.name)});
      // Column rows carry no id of their own, so a column leads to its table's section.
      for (const ModelColumn &c : t.columns)
        out.push_back({"column", s, c.name, web_plain_text(c.text), t.name, web_anchor("t", t.name)});
    }
    for (const ModelRelationship &r : m.relationships)
      out.push_back({"relationship", s, r.name, r.from + " → " + r.to, "", web_anchor("r", r.name)});
  }
  return out;
}

// Splits at runs of white space: " Key  DATE " gives "key" and "date", a blank query nothing.
static std::vector<std::string> words(const std::string &query) {
  std::vector<std::string> out;
  std::string lower = model_lowered(query);
  size_t at = 0;
  while (at < lower.size()) {
    size_t start = lower.find_first_not_of(" \t\r\n", at);
    if (start == std::string::npos) break;
    size_t end = lower.find_first_of(" \t\r\n", start);
    if (end == std::string::npos) end = lower.size();
    out.push_back(lower.substr(start, end - start));
    at = end;
  }
  return out;
}

std::vector<const WebEntry *> web_search(const std::vector<WebEntry> &entries,
                                         const std::string &query, size_t limit) {
  std::vector<const WebEntry *> found;
  std::vector<std::string> wanted = words(query);
  // Without this, all would stay true below and a blank query would match every entry.
  if (wanted.empty()) return found;
  for (const WebEntry &e : entries) {
    // No word holds a space, so none can match across the join of name and text.
    std::string haystack = model_lowered(e.name + " " + e.text);
    bool all = true;
    for (const std::string &w : wanted) all = all && haystack.find(w) != std::string::npos;
    if (!all) continue;
    found.push_back(&e);
    if (found.size() >= limit) break;
  }
  return found;
}
