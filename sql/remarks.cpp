/*
** Remarks in comments, written by the DDL and read by reverse. A table,
** column or foreign key that SQL calls by its full name keeps its short
** name in a remark, so reverse gives it back. A line is
** a remark only when it is exactly one, so a text that merely mentions
** "_QVL_ID" stays text.
*/
#include "sql/remarks.h"

#include <cctype>

#include "sql/sql.h"

static const char ID_REMARK[] = "_QVL_ID = ";
static const char NAME_REMARK[] = "_QVL_NAME = ";

std::vector<std::string> sql_table_remarks(const ModelTable &t) {
  std::vector<std::string> lines;
  if (!t.text.empty()) lines.push_back(sql_text(t.text));
  lines.push_back(ID_REMARK + t.id);
  if (!t.fullName.empty()) lines.push_back(NAME_REMARK + t.name);
  return lines;
}

std::vector<std::string> sql_column_remarks(const ModelColumn &c) {
  std::vector<std::string> lines;
  if (!c.text.empty()) lines.push_back(sql_text(c.text));
  if (c.transfer != c.seq) lines.push_back("_T" + std::to_string(c.transfer));
  if (!c.fullName.empty()) lines.push_back(NAME_REMARK + c.name);
  return lines;
}

std::string sql_name_remark(const std::string &name) { return NAME_REMARK + name;
}

static bool isIdentifier(const std::string &s, size_t limit) {
  if (s.empty() || s.size() > limit || !isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

static bool isNumber(const std::string &s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

SqlRemarks sql_read_remarks(const std::vector<std::string> &lines) {
  SqlRemarks r;
  for (const std::string &line : lines) {
    if (line.rfind(ID_REMARK, 0) == 0 && isIdentifier(line.substr(sizeof ID_REMARK - 1), 4)) {
      r.id = line.substr(sizeof ID_REMARK - 1);
    } else if (line.rfind(NAME_REMARK, 0) == 0 && isIdentifier(line.substr(sizeof NAME_REMARK - 1), 32)) {
      r.name = line.substr(sizeof NAME_REMARK - 1);
    } else if (line.rfind("_T", 0) == 0 && isNumber(line.substr(2))) {
      r.transfer = std::stoi(line.substr(2));
    } else if (!line.empty()) {
      r.text += (r.text.empty() ? "" : " ") + line;
    }
  }
  return r;
}

std::vector<std::string> sql_comment_lines(const std::string &comment) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = comment.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(comment.substr(start, end - start));
  if (start < comment.size()) lines.push_back(comment.substr(start));
  return lines;
}

std::string sql_comment_value(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &l : lines) text += (text.empty() ? "" : "\n") + l;
  return text.empty() ? "NULL" : sql_literal(text);
}
