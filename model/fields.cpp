/*
** The physical fields as the record lines carry them: a column's NOT NULL
** field of three values (and an AUTOINCREMENT key's three more), and the texts longer than their field, whose
** rest follows on continuation lines. The readers of schema files and of
** the repository both fill the model through these, so the lines mean the
** same whichever way a schema comes.
*/
#include "model/model.h"

void model_read_null_field(ModelColumn &c, const std::string &field) {
  int code = field.size() == 1 && field[0] >= '0' && field[0] <= '5' ? field[0] - '0' : 0;
  c.autoincrement = code >= 3;
  c.notNull = code % 3 == 1;
  c.nullable = code % 3 == 2;
}

namespace {

/* The text a continuation of tag and number goes on; nullptr when none. */
std::string *continued(ModelTable &t, const std::string &tag, int number) {
  if (number < 1) return nullptr;
  size_t at = static_cast<size_t>(number - 1);
  if (tag == "COLP") {
    for (ModelColumn &c : t.columns)
      if (c.seq == number) return &c.defaultExpr;
    return nullptr;
  }
  if (tag == "IDXR") return at < t.indexes.size() ? &t.indexes[at].where : nullptr;
  if (tag == "CHKR") return at < t.checks.size() ? &t.checks[at].expr : nullptr;
  return nullptr;
}

}  // namespace

bool model_continue_text(ModelTable &t, const std::string &tag, int number, const std::string &piece) {
  std::string *text = continued(t, tag, number);
  if (text == nullptr) return false;
  *text += piece;
  return true;
}
