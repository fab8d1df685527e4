/*
** Texts made safe for the markup and data formats the programs write.
**
** A schema's names and texts come from whoever wrote the design, or from
** a live database read back, so any of them may hold markup characters.
** The web pages, the diagrams' HTML-like labels and qvl's JSON output all
** quote them through these two functions, so each format is escaped one
** way everywhere.
*/
#ifndef QUARVEL_PLATFORM_ESCAPE_H
#define QUARVEL_PLATFORM_ESCAPE_H

#include <string>

/* Text for HTML element content and quoted attribute values alike. */
std::string html_escaped(const std::string &s);

/* Where a JSON literal goes: a document of its own, or inside a page,
** where the markup characters are written as \u escapes too. */
enum class JsonPlace { document, page };

/* A JSON string literal, quotes included. */
std::string json_quoted(const std::string &s, JsonPlace place);

#endif
