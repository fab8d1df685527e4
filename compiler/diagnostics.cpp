/*
** Collecting a compilation's diagnostics.
*/
#include "compiler/diagnostics.h"

#include "lang/lex.h"

namespace qvll {

// Kept in the order found, not by line: an index column's fault is noted only once its whole table
// is parsed.
std::vector<Diagnostic> diagnostics;

void note_error(int line, int column, const std::string &message) {
  diagnostics.push_back({true, line, column, message});
}

void note_warning(const char *at, const std::string &message) {
  Diagnostic d{false, 0, 0, message};
  lex_where(at, &d.line, &d.column);
  diagnostics.push_back(d);
}

void note_cut(const char *what, const char *text, size_t width) {
  // The copy takes width characters without stopping at a NUL, so text must be at least that long;
  // CUSTOMER at width 4 shows 'CUST'.
  note_warning(text, std::string(what) + " '" + text + "' is cut to " + std::to_string(width) +
                         " characters ('" + std::string(text, width) + "')");
}

}  // namespace qvll
