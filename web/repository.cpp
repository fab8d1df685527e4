/*
** Reading the repository for the pages; see repository.h.
**
** Each read of the server takes a copy of the repository's files into a
** fresh temporary directory: hard links where the file system allows
** them (costing nothing), copies of the bytes where it does not and for
** the files a save's journal covers, which recovery writes. The manager is
** started on the copy, recovers it, reads every stored schema into models,
** and ends; the copy is removed. A commit writes tables in place only
** while their journals exist, and renews the manifest by a rename when it
** is done, so a copy read while the directory's files (journals and the
** manifest's inode among them) stayed the same is one committed state.
*/
#include "web/repository.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "dbm/dbm.h"
#include "dbm/repository.h"
#include "dbm/schemafile.h"
#include "platform/dirlock.h"
#include "store/mfile.h"

namespace fs = std::filesystem;

bool web_stored_numbers(std::vector<std::string> &numbers) {
  static USAGE schemaUse;
  if (!dbm_open("Schema", &schemaUse)) return false;
  unsigned long before = dbm_failures();
  char buf[256];
  while (dbm_find(&schemaUse)) numbers.push_back(dbm_get(&schemaUse, "SchID", buf));
  dbm_close(&schemaUse);
  return dbm_failures() == before;
}

namespace {

/* The files that make up a repository: its tables with their indexes and
** backups, the notes and markers of a commit. Not the lock, which belongs
** to the program that holds it. */
bool repository_file(const char *name) {
  static const char *const ENDINGS[] = {".DB", ".PX", ".NEW", ".JNL"};
  size_t n = strlen(name);
  for (const char *e : ENDINGS) {
    size_t k = strlen(e);
    if (n > k && strcasecmp(name + n - k, e) == 0) return true;
  }
  return strncasecmp(name, "QUARVEL.", 8) == 0 && strcasecmp(name, DIRLOCK_FILE) != 0;
}

std::vector<WebRepository::FileState> file_states(const std::string &dir) {
  std::vector<WebRepository::FileState> out;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent *e = readdir(d)) {
    if (!repository_file(e->d_name)) continue;
    struct stat st;
    if (stat((dir + "/" + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back({e->d_name, st.st_ino, st.st_size,
                   st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec});
  }
  closedir(d);
  std::sort(out.begin(), out.end(),
            [](const WebRepository::FileState &a, const WebRepository::FileState &b) { return a.name < b.name; });
  return out;
}

bool copy_file(const std::string &from, const std::string &to, bool linked) {
  if (linked && link(from.c_str(), to.c_str()) == 0) return true;
  std::error_code ec;
  return fs::copy_file(from, to, ec);
}

bool is_journal(const std::string &name) {
  return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".jnl") == 0;
}

/* The files of state in dir copied into copy. Recovery writes into the
** files a journal covers (a table's .DB and .PX, and its backup when that
** is the same file), so those are copies of the bytes, linked in the copy
** as they are here; the rest are links. The journals come last: a region
** a save wrote comes after its journal was whole. */
bool copy_repository(const std::vector<WebRepository::FileState> &state, const std::string &dir,
                     const std::string &copy) {
  std::set<ino_t> journaled;
  for (const auto &j : state)
    if (is_journal(j.name))
      for (const auto &f : state)
        if (!is_journal(f.name) && f.name.size() > 3 &&
            strncasecmp(f.name.c_str(), j.name.c_str(), f.name.size() - 3) == 0 &&
            j.name.size() == f.name.size() + 4)
          journaled.insert(f.inode);
  std::map<ino_t, std::string> first;
  bool ok = true;
  for (int journals = 0; journals < 2; journals++)
    for (const auto &f : state) {
      if (is_journal(f.name) != (journals == 1)) continue;
      std::string to = copy + "/" + f.name;
      auto [it, fresh] = first.try_emplace(f.inode, to);
      if (!fresh && link(it->second.c_str(), to.c_str()) == 0) continue;
      ok = ok && copy_file(dir + "/" + f.name, to, journaled.count(f.inode) == 0);
    }
  return ok;
}

/* The manager's failures while the copy is read, as one message. */
std::string failures;

void gather_failure(int16_t code) {
  if (!failures.empty()) failures += "; ";
  failures += dbm_error_text(code);
}

/* The current directory while the manager works on the copy, and back. */
class InDirectory {
 public:
  explicit InDirectory(const std::string &dir) : saved_(open(".", O_RDONLY | O_DIRECTORY)) {
    entered_ = saved_ >= 0 && chdir(dir.c_str()) == 0;
  }
  ~InDirectory() {
    if (saved_ < 0) return;
    if (fchdir(saved_) != 0) { /* nothing better to do; the next read enters by full name */ }
    close(saved_);
  }
  bool entered() const { return entered_; }

 private:
  int saved_;
  bool entered_ = false;
};

/* Every stored schema, the manager started on the repository. */
bool read_schemas(std::vector<WebSchema> &schemas, std::string &error) {
  if (!repo_generated()) {
    error = "the repository is not generated (qvl generate makes it)";
    return false;
  }
  std::vector<std::string> numbers;
  bool ok = web_stored_numbers(numbers);
  for (size_t i = 0; ok && i < numbers.size(); i++) {
    WebSchema s{numbers[i], Model()};
    ok = model_read_repository(numbers[i], s.model, error) && failures.empty();
    schemas.push_back(std::move(s));
  }
  if (!ok && error.empty()) error = failures;
  dbm_close_all();
  return ok;
}

/* The manager ended, and the record store's memory files given back: the
** store gives out a handle once per run, and the server starts the
** manager afresh for every read. */
void stop_manager() {
  dbm_term();
  m_reset();
}

}  // namespace

WebRepository::WebRepository(const std::string &dir, const std::string &meta) : dir_(dir), meta_(meta) {}

bool WebRepository::readCopy(const std::string &copy, std::vector<WebSchema> &schemas,
                             std::string &error) {
  InDirectory here(copy);
  if (!here.entered()) {
    error = "cannot enter a copy of the repository";
    return false;
  }
  failures.clear();
  /* The pages only read: the copy is neither journalled nor flushed. */
  if (!dbm_init(meta_.c_str(), gather_failure, DBM_READS)) {
    error = "the meta-schema " + meta_ + " cannot be loaded: " + failures;
    /* A start that failed past loading the catalog leaves it open. */
    stop_manager();
    return false;
  }
  std::string report;
  bool ok = dbm_recover(report);
  if (!ok) error = "the repository could not be brought to its committed state: " + report;
  ok = ok && read_schemas(schemas, error);
  dbm_close_all();
  stop_manager();
  return ok;
}

/* On a server the repository's own transactions keep each read to one
** committed state, and no lock is taken there: each read opens the
** repository, reads and rolls back. */
bool WebRepository::readServer(std::string &error) {
  failures.clear();
  RepoOpening opening;
  RepoOpenStatus opened = repo_open(dir_, "qvl serve", gather_failure, opening);
  if (opened != REPO_OPENED) {
    error = "the repository " + repo_place(dir_) + " cannot be read: " +
            (opening.problem.empty() ? failures : opening.problem);
    m_reset();
    return false;
  }
  std::vector<WebSchema> schemas;
  bool ok = read_schemas(schemas, error);
  repo_rollback();
  repo_close();
  m_reset();
  if (!ok) return false;
  schemas_ = std::move(schemas);
  generation_++;
  return true;
}

bool WebRepository::read(std::string &error) {
  if (repo_on_server()) return readServer(error);
  std::vector<FileState> state = file_states(dir_);
  if (valid_ && state == state_) return true;
  /* A commit replaces several files one after the other; a copy that saw
  ** any of them change is taken again, a few times over a second at most. */
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string tmpl = (fs::temp_directory_path() / "qvl-serve-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      error = std::string("cannot make a temporary directory: ") + strerror(errno);
      return false;
    }
    bool copied = copy_repository(state, dir_, tmpl);
    std::vector<WebSchema> schemas;
    bool ok = copied && readCopy(tmpl, schemas, error);
    std::vector<FileState> after = file_states(dir_);
    bool steady = copied && after == state;
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    if (steady) {
      if (!ok) return false;
      schemas_ = std::move(schemas);
      state_ = std::move(state);
      valid_ = true;
      generation_++;
      return true;
    }
    state = std::move(after);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  error = "the repository kept changing while it was read";
  return false;
}
