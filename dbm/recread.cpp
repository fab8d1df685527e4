/*
** The record-line reader (see recread.h). Files come in as DOS text
** (platform/dostext.h), so every line end arrives here as a newline.
*/
#include "dbm/recread.h"

#include <cstring>

const std::string &RecordLine::field(std::size_t k) const {
  // The result is a reference, so the empty text must outlive the call.
  static const std::string none;
  return k < fields.size() ? fields[k] : none;
}

bool dbm_split_line(const char *tag, const std::string &text, RecordLine &line) {
  // A line object is reused, so fields grown by a longer line are dropped here and the rest
  // cleared.
  line.fields.resize(DBM_LINE_FIELDS + 1);
  for (std::string &f : line.fields) f.clear();
  line.count = 0;
  // dbm_read_line passes line.text itself, which is already in place.
  if (&line.text != &text) line.text = text;
  std::size_t taglen = std::strlen(tag);
  if (line.text.compare(0, taglen, tag) != 0) return false;
  std::size_t pos = line.body = taglen + 1;
  int k = 0;
  // With "<=", text after the last ";" still forms a field: "KEYR;1;2;" has size 9, gives fields
  // "1", "2" and an empty one at position 9, and count becomes 2.
  while (pos <= line.text.size()) {
    std::size_t end = line.text.find(';', pos);
    if (end == std::string::npos) end = line.text.size();
    if (++k == static_cast<int>(line.fields.size())) line.fields.emplace_back();
    line.fields[k] = line.text.substr(pos, end - pos);
    pos = end + 1;
  }
  line.count = k > 0 && line.text.back() == ';' ? k - 1 : k;
  return true;
}

/* One line of file into text, without its newline; false at the end. */
static bool next_text(FILE *file, std::string &text) {
  text.clear();
  int ch;
  while ((ch = std::getc(file)) != EOF && ch != '\n') text.push_back(static_cast<char>(ch));
  // A last line without a newline still counts, and so does an empty line.
  return ch != EOF || !text.empty();
}

bool dbm_read_line(const char *tag, FILE *file, RecordLine &line) {
  line.start = std::ftell(file);
  if (!next_text(file, line.text)) {
    // Clears the previous line's fields at the end of the file.
    dbm_split_line("", std::string(), line);
    return false;
  }
  if (dbm_split_line(tag, line.text, line)) return true;
  std::fseek(file, line.start, SEEK_SET);
  return false;
}

bool dbm_rest_is_empty(FILE *file, RecordLine &line, long *skipped) {
  // The empty tag matches every line, so false here means the end of the file.
  while (dbm_read_line("", file, line)) {
    if (line.text.empty()) {
      if (skipped) ++*skipped;
      continue;
    }
    std::fseek(file, line.start, SEEK_SET);
    return false;
  }
  return true;
}
