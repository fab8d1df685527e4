/*
** qvl serve run by the tests as a process, on a port it chooses itself on
** 127.0.0.1, and asked through cpp-httplib's client.
*/
#ifndef QUARVEL_TESTS_WEB_SERVE_RUN_H
#define QUARVEL_TESTS_WEB_SERVE_RUN_H

#include <httplib.h>

#include "tests/web/web_fixture.h"

/* qvl -C dir [--server CONNINFO] serve --listen 127.0.0.1:0, stopped with SIGTERM at the end;
** url is where it said it listens. */
class Server {
 public:
  explicit Server(const std::string &dir, const std::string &onServer = "") {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::string qvl = bin_program("qvl");
      if (onServer.empty())
        execl(qvl.c_str(), qvl.c_str(), "-C", dir.c_str(), "serve", "--listen", "127.0.0.1:0",
              static_cast<char *>(nullptr));
      else
        execl(qvl.c_str(), qvl.c_str(), "-C", dir.c_str(), "--server", onServer.c_str(), "serve",
              "--listen", "127.0.0.1:0", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const char SAID[] = "serving the repository at ";
    if (line.rfind(SAID, 0) == 0) url = line.substr(sizeof SAID - 1);
    size_t colon = url.rfind(':');
    if (colon != std::string::npos) port = atoi(url.c_str() + colon + 1);
  }
  ~Server() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int st = 0;
    waitpid(pid_, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "qvl serve did not end cleanly: " << st;
  }

  std::string url;
  int port = 0;

 private:
  pid_t pid_ = -1;
};

/* GET path from the server on port; the answer, or none. */
inline httplib::Result http_get(int port, const std::string &path) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(20, 0);
  return client.Get(path.c_str());
}

#endif
