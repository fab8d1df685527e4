/*
** The repository's meta-schema as it was before the physical layer: the
** delivered REP_MDDL.SCD without the layer's tables (the six and the
** continuations' one) and the
** relationships to them. A repository generated with it is what a user
** of an earlier version has on disk.
*/
#ifndef QUARVEL_TESTS_SUPPORT_EARLIER_META_SCHEMA_H
#define QUARVEL_TESTS_SUPPORT_EARLIER_META_SCHEMA_H

#include <string>
#include <vector>

/* The tables the physical layer added, by name. */
inline const std::vector<std::string> &physicalTables() {
  static const std::vector<std::string> names = {"TblPhys", "ColPhys", "ColType", "TblIndex",
                                                 "TblCheck", "RelPhys", "TblText"};
  return names;
}

/* The text of a meta-schema (CR LF lines) without the physical tables:
** a TBLR group or a RELR group goes with its table (the child's, for a
** relationship). dropped names the tables to leave out, when not all of
** them. */
inline std::string earlierMetaSchema(const std::string &text,
                                     const std::vector<std::string> &dropped = physicalTables()) {
  auto field = [](const std::string &line, int k) {
    std::size_t at = 0;
    for (int i = 0; i < k; i++) at = line.find(';', at) + 1;
    return line.substr(at, line.find(';', at) - at);
  };
  auto physical = [&dropped](const std::string &name) {
    for (const std::string &t : dropped)
      if (name == t) return true;
    return false;
  };
  std::string kept;
  bool dropping = false;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    end = end == std::string::npos ? text.size() : end + 2;
    std::string line = text.substr(at, end - at);
    at = end;
    if (line.compare(0, 5, "TBLR;") == 0) dropping = physical(field(line, 1));
    if (line.compare(0, 5, "RELR;") == 0) dropping = physical(field(line, 3));
    if (!dropping) kept += line;
  }
  return kept;
}

#endif
