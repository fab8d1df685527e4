/*
** The diagram on a schema page: the SVG that qvl diagram draws, made to
** sit inside the page (no XML prologue) with each table's box a link to
** the table's section.
*/
#ifndef QUARVEL_WEB_PICTURE_H
#define QUARVEL_WEB_PICTURE_H

#include <string>

#include "model/model.h"

/* The picture of m for a page, into svg; false (error says why) when it
** could not be drawn. */
bool web_picture(const Model &m, std::string &svg, std::string &error);

#endif
