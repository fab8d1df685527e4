/*
** qvl doc and qvl serve: the repository's schemas as web pages, written
** as a static site or served live. Both only read the repository.
*/
#ifndef QUARVEL_WEB_COMMANDS_H
#define QUARVEL_WEB_COMMANDS_H

#include "cli/qvl.h"

/* qvl doc SCHEMA... -o DIR, or qvl doc --all -o DIR. */
int qvl_doc(const Args &args);

/* qvl serve [--listen ADDR:PORT] */
int qvl_serve(const Args &args);

/* Where qvl serve listens unless told. */
constexpr char WEB_DEFAULT_HOST[] = "127.0.0.1";
constexpr int WEB_DEFAULT_PORT = 8040;

#endif
