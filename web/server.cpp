/*
** The server, on cpp-httplib.
**
** httplib answers each connection on a thread of its pool; the database
** manager, Graphviz and the current directory are one per process, so
** everything past reading the request runs under one lock. Pages are kept
** until the repository changes, so a reload costs a look at the files'
** state. Requests are bounded (a short read timeout, a small body, few
** requests per connection), so a stream of bad or slow requests cannot
** hold the server. A signal ends it cleanly: a thread of its own waits
** for SIGINT and SIGTERM and stops the server.
*/
#include "web/server.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <map>
#include <mutex>

#include "web/repository.h"
#include "web/site.h"

namespace {

/* The longest search query taken; a longer one is a malformed request. */
constexpr size_t MAX_QUERY = 1000;

const char HTML[] = "text/html; charset=utf-8";
const char JSON[] = "application/json; charset=utf-8";

class Pages {
 public:
  Pages(const std::string &dir, const std::string &meta) : repository_(dir, meta) {}

  /* The schemas as last committed, or false with a 500 answer in res. */
  bool fresh(httplib::Response &res) {
    std::string error;
    if (!repository_.read(error)) {
      res.status = 500;
      res.set_content(web_error_page("The repository cannot be read", error, WebSite::SERVED), HTML);
      return false;
    }
    if (repository_.generation() != generation_) {
      pages_.clear();
      generation_ = repository_.generation();
    }
    return true;
  }

  const std::vector<WebSchema> &schemas() const { return repository_.schemas(); }

  const WebSchema *find(const std::string &key) const {
    for (const WebSchema &s : schemas())
      if (s.key == key) return &s;
    return nullptr;
  }

  /* A schema page, drawn once per state of the repository. */
  const std::string &page(const WebSchema &s) {
    auto at = pages_.find(s.key);
    if (at == pages_.end()) at = pages_.emplace(s.key, web_schema_page(s, WebSite::SERVED)).first;
    return at->second;
  }

  std::mutex lock;

 private:
  WebRepository repository_;
  unsigned long generation_ = 0;
  std::map<std::string, std::string> pages_;
};

void answer_error(httplib::Response &res, int status, const std::string &title, const std::string &message) {
  res.status = status;
  res.set_content(web_error_page(title, message, WebSite::SERVED), HTML);
}

bool schema_number(const std::string &text) {
  return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

/* The schema a /schemas/N or /api/schemas/N request names, or an answer
** (400 for what is no schema number, 404 for a schema not stored). */
const WebSchema *named_schema(Pages &pages, const httplib::Request &req, httplib::Response &res) {
  std::string key = req.matches[1];
  if (!schema_number(key)) {
    answer_error(res, 400, "Bad request", "A schema is named by its number.");
    return nullptr;
  }
  const WebSchema *s = pages.find(key);
  if (s == nullptr) answer_error(res, 404, "No such schema", "There is no schema " + key + " in the repository.");
  return s;
}

/* The q of a search; false with a 400 answer when it is malformed. */
bool search_query(const httplib::Request &req, httplib::Response &res, std::string &query) {
  query = req.get_param_value("q");
  if (query.size() > MAX_QUERY || query.find('\0') != std::string::npos) {
    answer_error(res, 400, "Bad request", "The search is too long or holds a NUL character.");
    return false;
  }
  return true;
}

void routes(httplib::Server &svr, Pages &pages) {
  using Req = const httplib::Request &;
  using Res = httplib::Response &;
  svr.Get("/", [&](Req, Res res) {
    std::lock_guard<std::mutex> hold(pages.lock);
    if (pages.fresh(res)) res.set_content(web_index_page(pages.schemas(), WebSite::SERVED), HTML);
  });
  svr.Get(R"(/schemas/([^/]*))", [&](Req req, Res res) {
    std::lock_guard<std::mutex> hold(pages.lock);
    if (!pages.fresh(res)) return;
    if (const WebSchema *s = named_schema(pages, req, res)) res.set_content(pages.page(*s), HTML);
  });
  svr.Get("/search", [&](Req req, Res res) {
    std::string query;
    if (!search_query(req, res, query)) return;
    std::lock_guard<std::mutex> hold(pages.lock);
    if (pages.fresh(res)) res.set_content(web_search_page(pages.schemas(), query, WebSite::SERVED), HTML);
  });
  svr.Get("/api/schemas", [&](Req, Res res) {
    std::lock_guard<std::mutex> hold(pages.lock);
    if (pages.fresh(res)) res.set_content(web_schemas_json(pages.schemas()), JSON);
  });
  svr.Get(R"(/api/schemas/([^/]*))", [&](Req req, Res res) {
    std::lock_guard<std::mutex> hold(pages.lock);
    if (!pages.fresh(res)) return;
    if (const WebSchema *s = named_schema(pages, req, res)) res.set_content(web_schema_json(*s), JSON);
  });
  svr.Get("/api/search", [&](Req req, Res res) {
    std::string query;
    if (!search_query(req, res, query)) return;
    std::lock_guard<std::mutex> hold(pages.lock);
    if (pages.fresh(res)) res.set_content(web_search_results_json(pages.schemas(), query, WebSite::SERVED), JSON);
  });
  svr.Get("/quarvel.css", [](Req, Res res) { res.set_content(WEB_STYLESHEET, "text/css; charset=utf-8"); });

  /* Nothing here takes a change. */
  auto refuse = [](Req, Res res) {
    answer_error(res, 405, "Method not allowed", "The repository's pages are read-only.");
    res.set_header("Allow", "GET, HEAD");
  };
  svr.Post(".*", refuse);
  svr.Put(".*", refuse);
  svr.Patch(".*", refuse);
  svr.Delete(".*", refuse);
  svr.Options(".*", refuse);

  /* Statuses httplib gives on its own (an unknown path, a request it
  ** cannot parse) get a page of ours. */
  svr.set_error_handler([](Req, Res res) {
    if (!res.body.empty()) return;
    if (res.status == 404)
      answer_error(res, 404, "Not found", "There is no page at this address.");
    else
      answer_error(res, res.status, "Bad request", "The request could not be understood.");
  });
  svr.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                           {"Content-Security-Policy", "default-src 'none'; style-src 'self'; img-src 'self'"}});
}

}  // namespace

bool web_serve(const std::string &dir, const std::string &meta, const std::string &host, int port,
               const std::function<void(const std::string &url)> &listening, std::string &error) {
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

  Pages pages(dir, meta);
  httplib::Server svr;
  routes(svr, pages);
  svr.set_read_timeout(5, 0);
  svr.set_write_timeout(5, 0);
  svr.set_keep_alive_max_count(20);
  svr.set_keep_alive_timeout(2);
  svr.set_payload_max_length(64 * 1024);

  int bound = port == 0 ? svr.bind_to_any_port(host) : (svr.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    error = "cannot listen on " + host + ":" + std::to_string(port);
    return false;
  }
  bool v6 = host.find(':') != std::string::npos;
  listening("http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(bound) + "/");

  std::atomic<bool> signalled{false};
  std::thread stopper([&]() {
    int signal = 0;
    sigwait(&stopping, &signal);
    signalled = true;
    svr.stop();
  });
  bool ok = svr.listen_after_bind();
  /* Ended without a signal: the stopper still waits for one. */
  if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  if (!ok) error = "the server stopped on an error";
  return ok;
}
