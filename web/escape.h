/*
** Names and texts of a schema made safe for where the pages put them.
**
** A schema's names and texts come from whoever wrote the design, or from
** a live database read back, so any of them may hold markup characters.
** Every one goes through these before it reaches a page, an attribute, a
** JSON document or an anchor, so that it is always shown as text; the
** escaping itself is the programs' one (platform/escape.h).
*/
#ifndef QUARVEL_WEB_ESCAPE_H
#define QUARVEL_WEB_ESCAPE_H

#include <string>

#include "platform/escape.h"

/* An element id made of letters, digits, '_' and '-' only, for a kind
** prefix ("t" for a table, "r" for a relationship) and a name: the same
** name always gives the same id, two names never the same one, and the id
** needs no escaping in a URL fragment or an attribute. */
std::string web_anchor(const char *prefix, const std::string &name);

/* A description text as a reader sees it: without the double quotes the
** language stores it with. */
std::string web_plain_text(const std::string &text);

#endif
