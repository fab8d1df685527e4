/*
** The live server of the repository's pages: the same pages as the
** static site at paths, the search on the server, and JSON for scripts.
**
**   /                       the index of the schemas
**   /schemas/N              schema N's page
**   /search?q=WORDS         the search results page
**   /api/schemas            the schemas as JSON
**   /api/schemas/N          schema N whole as JSON
**   /api/search?q=WORDS     the search results as JSON
**   /quarvel.css            the stylesheet
**
** Every answer is made in memory from the repository as last committed;
** no path of a request names a file. The server only reads.
*/
#ifndef QUARVEL_WEB_SERVER_H
#define QUARVEL_WEB_SERVER_H

#include <functional>
#include <string>

/* Serves the repository in the directory dir (a full path, its tables
** described by the meta-schema file meta) on host and port (0: any free
** port) until SIGINT or SIGTERM. listening is called once with the
** address when the server listens. False, with error saying why, when it
** could not listen. */
bool web_serve(const std::string &dir, const std::string &meta, const std::string &host, int port,
               const std::function<void(const std::string &url)> &listening, std::string &error);

#endif
