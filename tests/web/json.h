/*
** A small JSON reader for the web tests: the browser's DevTools messages
** and the server's API answers are read into values and looked at by
** field, so a test checks what a document says, not how it is spelt.
*/
#ifndef QUARVEL_TESTS_WEB_JSON_H
#define QUARVEL_TESTS_WEB_JSON_H

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "web/escape.h"

struct Json {
  enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
  bool b = false;
  double n = 0;
  std::string s;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  const Json &operator[](const std::string &name) const {
    static const Json none;
    auto at = fields.find(name);
    return at == fields.end() ? none : at->second;
  }
  const Json &operator[](size_t i) const {
    static const Json none;
    return i < items.size() ? items[i] : none;
  }
  size_t size() const { return kind == ARRAY ? items.size() : fields.size(); }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string &text) : t_(text) {}

  /* The document's value; ok false when it is no JSON. */
  Json read(bool &ok) {
    Json v = value();
    space();
    ok = ok_ && at_ == t_.size();
    return v;
  }

 private:
  void space() {
    while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\n' || t_[at_] == '\r' || t_[at_] == '\t')) at_++;
  }
  bool eat(char c) {
    space();
    if (at_ < t_.size() && t_[at_] == c) {
      at_++;
      return true;
    }
    return false;
  }
  void put_utf8(std::string &out, unsigned long c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  std::string string() {
    std::string out;
    at_++;  // the opening quote
    while (at_ < t_.size() && t_[at_] != '"') {
      char c = t_[at_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= t_.size()) break;
      char e = t_[at_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          unsigned long c1 = strtoul(t_.substr(at_, 4).c_str(), nullptr, 16);
          at_ += 4;
          if (c1 >= 0xD800 && c1 < 0xDC00 && t_.compare(at_, 2, "\\u") == 0) {
            unsigned long c2 = strtoul(t_.substr(at_ + 2, 4).c_str(), nullptr, 16);
            at_ += 6;
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          }
          put_utf8(out, c1);
          break;
        }
        default: out += e;
      }
    }
    if (at_ >= t_.size()) ok_ = false;
    at_++;
    return out;
  }
  Json value() {
    Json v;
    space();
    if (at_ >= t_.size()) {
      ok_ = false;
      return v;
    }
    char c = t_[at_];
    if (c == '"') {
      v.kind = Json::STRING;
      v.s = string();
    } else if (c == '{') {
      v.kind = Json::OBJECT;
      at_++;
      if (eat('}')) return v;
      do {
        space();
        if (at_ >= t_.size() || t_[at_] != '"') {
          ok_ = false;
          return v;
        }
        std::string name = string();
        if (!eat(':')) ok_ = false;
        v.fields[name] = value();
      } while (ok_ && eat(','));
      if (!eat('}')) ok_ = false;
    } else if (c == '[') {
      v.kind = Json::ARRAY;
      at_++;
      if (eat(']')) return v;
      do v.items.push_back(value());
      while (ok_ && eat(','));
      if (!eat(']')) ok_ = false;
    } else if (t_.compare(at_, 4, "true") == 0 || t_.compare(at_, 5, "false") == 0) {
      v.kind = Json::BOOL;
      v.b = c == 't';
      at_ += v.b ? 4 : 5;
    } else if (t_.compare(at_, 4, "null") == 0) {
      at_ += 4;
    } else {
      char *end = nullptr;
      v.kind = Json::NUMBER;
      v.n = strtod(t_.c_str() + at_, &end);
      if (end == t_.c_str() + at_) ok_ = false;
      at_ = static_cast<size_t>(end - t_.c_str());
    }
    return v;
  }

  const std::string &t_;
  size_t at_ = 0;
  bool ok_ = true;
};

inline Json json_parse(const std::string &text, bool *ok = nullptr) {
  bool good = false;
  Json v = JsonReader(text).read(good);
  if (ok) *ok = good;
  return v;
}

/* A JSON string literal of s, for messages to the browser and for
** strings in the scripts run in its pages. */
inline std::string json_quote(const std::string &s) { return json_quoted(s, JsonPlace::page); }

#endif
