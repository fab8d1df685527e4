/*
** The comparison of a table's fields with their declaration. Only the
** first difference is named: it is enough to tell the user which file is
** not the table it claims to be.
*/
#include "engine/layout.h"

#include <strings.h>

#include <cctype>
#include <cstring>

std::string layout_type(const std::string &declared) {
  if (declared.empty() || !std::strchr("ANSD$", std::toupper((unsigned char)declared[0])))
    return "";
  std::string t = declared;
  t[0] = char(std::toupper((unsigned char)t[0]));
  return t;
}

std::string layout_difference(const EngineTable &decl, const std::vector<EngineField> &have,
                              int16_t nkeys, std::vector<FIELDNUMBER> &widen) {
  widen.clear();
  if (have.size() != decl.fields.size())
    return "it has " + std::to_string(have.size()) + " fields where the meta-schema has " +
           std::to_string(decl.fields.size());
  for (size_t i = 0; i < have.size(); i++) {
    const EngineField &want = decl.fields[i];
    std::string field = "field " + std::to_string(i + 1);
    if (strcasecmp(have[i].name.c_str(), want.name.c_str()) != 0)
      return field + " is " + have[i].name + " where the meta-schema has " + want.name;
    std::string type = layout_type(want.type);
    if (type.empty() || have[i].type == type)
      continue;
    if (have[i].type == "S" && type == "N")
      widen.push_back(FIELDNUMBER(i + 1));
    else
      return field + " (" + want.name + ") is of type " + have[i].type +
             " where the meta-schema has " + type;
  }
  if (nkeys != decl.nkeys)
    return "its key has " + std::to_string(nkeys) + " fields where the meta-schema has " +
           std::to_string(decl.nkeys);
  return "";
}
