/*
** Escaping for HTML and JSON; see escape.h.
*/
#include "platform/escape.h"

#include <cstdio>

std::string html_escaped(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string json_quoted(const std::string &s, JsonPlace place) {
  std::string out = "\"";
  for (unsigned char c : s) {
    bool markup = c == '<' || c == '>' || c == '&' || c == 0x7f;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || (place == JsonPlace::page && markup)) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
