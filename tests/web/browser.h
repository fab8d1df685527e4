/*
** Headless Chromium from Debian, driven by the tests over its DevTools
** protocol on a pipe (--remote-debugging-pipe: commands go in on file
** descriptor 3, answers and events come out on 4, each message ended by a
** NUL). A test opens a page, waits for it to load, runs a line of script
** in it to read its DOM, clicks with the mouse at a place, and takes
** screenshots at a given window size.
**
** The browser runs with a fresh profile in a temporary directory and
** without any of its own network traffic; every call has a deadline, so a
** browser that hangs fails the test instead of stopping the suite.
*/
#ifndef QUARVEL_TESTS_WEB_BROWSER_H
#define QUARVEL_TESTS_WEB_BROWSER_H

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/tools/process.h"
#include "tests/web/json.h"

class Browser {
 public:
  Browser() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    std::string profile = "--user-data-dir=" + profile_.path().string();
    pid_ = fork();
    if (pid_ == 0) {
      /* The browser reads commands on 3 and writes on 4. */
      dup2(in[0], 3);
      dup2(out[1], 4);
      for (int fd = 5; fd < 1024; fd++) close(fd);
      int devnull = ::open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::vector<std::string> args = {"chromium", "--headless", "--disable-gpu", "--disable-quic",
                                       "--no-first-run", "--disable-background-networking",
                                       "--disable-component-update", "--disable-sync",
                                       "--hide-scrollbars", "--remote-debugging-pipe", profile};
      if (geteuid() == 0) args.push_back("--no-sandbox");
      args.push_back("about:blank");
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("chromium", argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (pid_ < 0) return;
    Json target = call("Target.createTarget", "{\"url\":\"about:blank\"}", false);
    Json attached = call("Target.attachToTarget",
                         "{\"targetId\":" + json_quote(target["targetId"].s) + ",\"flatten\":true}", false);
    session_ = attached["sessionId"].s;
    ok_ = !session_.empty();
  }

  ~Browser() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
  }

  /* True when the browser started and took a page. */
  bool ok() const { return ok_; }

  /* A protocol command on the page (or on the browser); its result.
  ** quiet: an error is no failure of the test (a page that navigates away
  ** while a script runs in it). */
  Json call(const std::string &method, const std::string &params = "{}", bool onPage = true,
            bool quiet = false) {
    int id = ++lastId_;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + json_quote(method) +
                          ",\"params\":" + params +
                          (onPage ? ",\"sessionId\":" + json_quote(session_) : "") + "}";
    message += '\0';
    if (write(to_, message.data(), message.size()) != static_cast<ssize_t>(message.size())) return {};
    for (;;) {
      std::string reply;
      if (!next(reply)) {
        ADD_FAILURE() << "the browser did not answer " << method;
        return {};
      }
      Json j = json_parse(reply);
      if (j["id"].kind != Json::NUMBER || static_cast<int>(j["id"].n) != id) continue;
      if (j["error"].kind == Json::OBJECT && !quiet) ADD_FAILURE() << method << ": " << j["error"]["message"].s;
      return j["result"];
    }
  }

  /* The value of a script expression in the page (JSON-like values). */
  Json eval(const std::string &expression, bool quiet = false) {
    Json r = call("Runtime.evaluate", "{\"expression\":" + json_quote(expression) +
                                          ",\"returnByValue\":true,\"awaitPromise\":true}", true, quiet);
    if (r["exceptionDetails"].kind == Json::OBJECT && !quiet)
      ADD_FAILURE() << expression << ": " << r["exceptionDetails"]["exception"]["description"].s;
    return r["result"]["value"];
  }

  /* Waits (up to 20 seconds) until expression is true in the page. */
  bool until(const std::string &expression) {
    for (int i = 0; i < 400; i++) {
      if (eval("!!(" + expression + ")", true).b) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  /* Opens url and waits for it to load. */
  bool open(const std::string &url) {
    call("Page.navigate", "{\"url\":" + json_quote(url) + "}");
    std::string bare = url.substr(0, url.find('#'));
    return until("document.readyState === 'complete' && location.href.split('#')[0] === " +
                 json_quote(bare));
  }

  /* The window's size in CSS pixels; mobile for a phone's viewport. */
  void size(int width, int height, bool mobile) {
    call("Emulation.setDeviceMetricsOverride",
         "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
             ",\"deviceScaleFactor\":1,\"mobile\":" + (mobile ? "true" : "false") + "}");
  }

  /* A left click with the mouse at x, y of the viewport. */
  void click(double x, double y) {
    for (const char *type : {"mousePressed", "mouseReleased"})
      call("Input.dispatchMouseEvent", "{\"type\":\"" + std::string(type) + "\",\"x\":" +
                                           std::to_string(x) + ",\"y\":" + std::to_string(y) +
                                           ",\"button\":\"left\",\"clickCount\":1}");
  }

  /* The viewport as a PNG file at path; false when none came. */
  bool screenshot(const std::string &path) {
    Json r = call("Page.captureScreenshot", "{\"format\":\"png\"}");
    std::string png = base64(r["data"].s);
    if (png.size() < 8) return false;
    write_file(path, png);
    return true;
  }

 private:
  /* The next message, waited for up to 30 seconds. */
  bool next(std::string &message) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      size_t end = buffer_.find('\0');
      if (end != std::string::npos) {
        message = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[65536];
      ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  static std::string base64(const std::string &in) {
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : in) {
      int d = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52 : c == '+' ? 62 : c == '/' ? 63 : -1;
      if (d < 0) continue;
      value = (value << 6) | static_cast<unsigned>(d);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out += static_cast<char>((value >> bits) & 0xFF);
      }
    }
    return out;
  }

  TempDir profile_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int lastId_ = 0;
  std::string session_, buffer_;
  bool ok_ = false;
};

#endif
