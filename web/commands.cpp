/*
** The doc and serve commands of qvl.
**
** doc reads its schemas as diagram and diff do (stored numbers, .sch and
** .scd files; --all for every stored schema) and writes the site's files
** into the directory, each file whole or not at all, the way every output
** of qvl is written; the schema pages it wrote there before for schemas
** not asked for this time are removed. serve reads nothing on the command line: it serves the
** repository in -C's directory as it stands at each request, without its
** lock.
*/
#include "web/commands.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "cli/schemas.h"
#include "platform/metaschema.h"
#include "web/repository.h"
#include "web/server.h"
#include "web/site.h"

namespace fs = std::filesystem;

namespace {

bool write_output(const std::string &path, const std::string &bytes) {
  QvlOutput out(path, false);
  if (!out.file()) return false;
  fwrite(bytes.data(), 1, bytes.size(), out.file());
  return out.finish();
}

/* The schema pages an earlier doc wrote into dir: files named as a page
** is and holding the pages' generator line. A file of the same shape that
** doc did not write is never among them. */
std::set<std::string> earlier_pages(const std::string &dir) {
  std::set<std::string> pages;
  std::error_code ec;
  /* A page's name with an empty key: what comes before and after the key. */
  const std::string shape = web_schema_link("", WebSite::STATIC);
  const std::string prefix = shape.substr(0, shape.rfind('.')), suffix = shape.substr(prefix.size());
  for (const fs::directory_entry &e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    bool named = name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
                 name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (!named || !e.is_regular_file(ec)) continue;
    FILE *f = fopen(e.path().c_str(), "rb");
    if (!f) continue;
    char head[512];
    size_t n = fread(head, 1, sizeof head, f);
    fclose(f);
    if (std::string(head, n).find(WEB_GENERATOR_LINE) != std::string::npos) pages.insert(name);
  }
  return pages;
}

/* The numbers of every stored schema, or the status to exit with. */
int all_numbers(std::vector<std::string> &names) {
  if (!qvl_enter_directory()) return QVL_USAGE;
  return qvl_with_repository([&]() { return web_stored_numbers(names) ? QVL_OK : QVL_FAILED; });
}

}  // namespace

int qvl_doc(const Args &args) {
  std::vector<std::string> names;
  std::string dir;
  bool all = false;
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "-o") {
      if (!qvl_option_value(args, i, dir)) return QVL_USAGE;
    } else if (args[i] == "--all") {
      all = true;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return qvl_usage("unknown option '" + args[i] + "'");
    } else {
      names.push_back(args[i]);
    }
  }
  if (dir.empty()) return qvl_usage("doc needs the directory to write: -o DIR");
  if (all && !names.empty()) return qvl_usage("doc takes schemas or --all, not both");
  if (!all && names.empty())
    return qvl_usage("doc needs schemas (numbers, .sch or .scd files) or --all");
  if (all)
    if (int status = all_numbers(names)) return status;

  std::vector<Model> models;
  if (!names.empty())
    if (int status = qvl_read_schemas(names, models)) return status;
  std::vector<WebSchema> schemas;
  for (size_t i = 0; i < models.size(); i++) {
    std::string key = models[i].number.empty() ? "file" + std::to_string(i + 1) : models[i].number;
    schemas.push_back({key, std::move(models[i])});
  }

  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    qvl_say("cannot make the directory '" + dir + "': " + ec.message());
    return QVL_FAILED;
  }
  const std::string at = dir + "/";
  /* The pages of schemas no longer asked for go once the new site is
  ** whole, so that no link from outside leads to a schema's old page. */
  std::set<std::string> stale = earlier_pages(dir);
  QvlProgress progress("doc", static_cast<long>(schemas.size()));
  long done = 0;
  for (const WebSchema &s : schemas) {
    std::string page = web_schema_link(s.key, WebSite::STATIC);
    if (!write_output(at + page, web_schema_page(s, WebSite::STATIC))) return QVL_FAILED;
    stale.erase(page);
    progress.at(++done);
  }
  std::string index = web_search_index_json(schemas, WebSite::STATIC);
  const struct {
    const char *file;
    std::string bytes;
  } FILES[] = {
      {WEB_INDEX_FILE, web_index_page(schemas, WebSite::STATIC)},
      {WEB_SEARCH_FILE, web_search_page(schemas, "", WebSite::STATIC)},
      {WEB_STYLESHEET_FILE, WEB_STYLESHEET},
      {WEB_SCRIPT_FILE, WEB_SCRIPT},
      {WEB_SEARCH_JSON_FILE, index},
      {WEB_SEARCH_DATA_FILE, "var qvlSearchIndex = " + index + ";\n"},
  };
  for (const auto &f : FILES)
    if (!write_output(at + f.file, f.bytes)) return QVL_FAILED;
  for (const std::string &page : stale) fs::remove(at + page, ec);
  return QVL_OK;
}

/* ADDR:PORT, the address possibly in brackets ([::1]:8040). */
static bool parse_listen(const std::string &text, std::string &host, int &port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string digits = text.substr(colon + 1);
  if (host.empty() || digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = atoi(digits.c_str());
  return port <= 65535;
}

int qvl_serve(const Args &args) {
  std::string host = WEB_DEFAULT_HOST;
  int port = WEB_DEFAULT_PORT;
  for (size_t i = 0; i < args.size(); i++) {
    std::string listen;
    if (args[i] != "--listen") return qvl_usage("unexpected argument '" + args[i] + "'");
    if (!qvl_option_value(args, i, listen)) return QVL_USAGE;
    if (!parse_listen(listen, host, port))
      return qvl_usage("--listen takes ADDR:PORT, such as 127.0.0.1:8040");
  }
  if (!qvl_enter_directory()) return QVL_USAGE;
  std::string here = fs::current_path().string();
  std::vector<std::string> looked;
  std::string meta = find_meta_schema(".", &looked);
  if (meta.empty()) {
    std::string places;
    for (const std::string &p : looked) places += (places.empty() ? "" : ", ") + p;
    qvl_say(std::string("no meta-schema ") + META_SCHEMA_FILE + " (looked in " + places + ")");
    return QVL_USAGE;
  }
  meta = fs::absolute(meta).string();
  std::string error;
  bool ok = web_serve(here, meta, host, port, [](const std::string &url) {
    printf("serving the repository at %s\n", url.c_str());
    fflush(stdout);
  }, error);
  if (!ok) qvl_say(error);
  return ok ? QVL_OK : QVL_FAILED;
}
