/*
** Names compared without regard to letter case. SQL folds unquoted names,
** the language's words are matched so, and the web search ignores case:
** all of them lower a name the same way, ASCII letters only, so that a
** byte of another script never changes with the locale.
*/
#include "model/model.h"

std::string model_lowered(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
