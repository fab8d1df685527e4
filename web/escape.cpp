/*
** Anchors and plain texts for the pages; see escape.h.
*/
#include "web/escape.h"

#include <cstdio>

std::string web_anchor(const char *prefix, const std::string &name) {
  /* '-' is the escape character, so it is escaped itself. */
  std::string out = std::string(prefix) + "-";
  for (unsigned char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char esc[4];
      snprintf(esc, sizeof esc, "-%02X", c);
      out += esc;
    }
  }
  return out;
}

std::string web_plain_text(const std::string &text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return text.substr(1, text.size() - 2);
  return text;
}

