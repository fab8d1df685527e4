/*
** The file engine's transaction: whole-table backups as the journal.
**
** The first time a table takes part in a run it is linked as its backup
** table "<identifier>_BAK", which costs nothing whatever the table's size.
** Rolling back links each backup over its table; committing makes each
** table that took part its backup again; the end of a run deletes the
** backups. Changed tables stay loaded in the engine and reach their files
** only when a commit (or the end of the run) writes them: their changed
** blocks in place, through the links, the old bytes of those blocks kept
** in each table's rollback journal (pxjournal.h), which the engine holds
** from the save to the commit point; or a table written whole, through a
** rename, which leaves the backup the old files.
**
** The backups are also the journal that makes the repository as a whole
** crash-safe. Until a commit has written every table, the backups (and,
** for a table created in the run, a "<identifier>_BAK.NEW" note that it
** did not exist), with the journals taken back, are the committed state.
** Then the commit marker QUARVEL.CMT is written and flushed: from then on
** the tables are. Only after that are the journals dropped and the backups
** renewed, and the marker goes last. The next start (recovery) finds what
** a crash left: without a marker journals are taken back and backups
** linked back (roll back), with one both are dropped (roll forward).
**
** Each commit also writes the manifest (manifest.h) of the tables it
** leaves, as QUARVEL.SUM.NEW before the marker and renamed into place
** before the marker goes, so that tables and manifest agree after a crash
** at any moment. A start that finds the tables changed against it, or
** the note QUARVEL.DMG of a damaged backup an earlier start kept, holds
** them as they are: its commits renew neither, until the user accepts.
*/
#include "engine/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "engine/manifest.h"
#include "engine/pxengine.h"
#include "engine/pxfile.h"
#include "engine/pxjournal.h"

namespace pxe {

namespace {

constexpr char COMMIT_MARKER[] = "QUARVEL.CMT";
constexpr char DAMAGE_NOTE[] = "QUARVEL.DMG";

std::vector<EngineTable> tables; /* the repository's, in catalog order */
std::set<std::string> taking_part;
bool held = false; /* changed or damaged tables found at start, not accepted */
/* A directory this program may not write, or a run that only reads:
** nothing of it can change, so there is nothing to journal, and a commit
** with nothing to write is done. */
bool read_only = false;
bool reading = false; /* the run said it only reads: the engine refuses changes */

std::string backup_name(const EngineTable &t) { return t.ident + "_BAK"; }
std::string new_note_name(const EngineTable &t) { return t.ident + "_BAK.NEW"; }


/* An empty file that is on disk, name and all, when this returns true. */
bool write_note(const std::string &name) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0)
    return false;
  bool ok = fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  return ok && sync_directory();
}

bool exists_file(const std::string &name) { return access(name.c_str(), F_OK) == 0; }

bool remove_file(const std::string &name) {
  return unlink(name.c_str()) == 0 || errno == ENOENT;
}

/* The files of the repository's tables as they are named on disk. */
std::vector<std::string> table_file_names() {
  std::vector<std::string> files;
  for (const EngineTable &t : tables) {
    TableFiles f = table_files(t.name);
    files.push_back(f.db);
    files.push_back(f.px);
  }
  return files;
}

/* Before the commit point: the manifest of the tables as written. */
bool write_new_manifest(ENGINE_REPORT report) {
  if (held || manifest_write(table_file_names(), MANIFEST_NEW))
    return true;
  report(PXERR_WRITE);
  return false;
}

/* Past it: the new manifest takes the place of the old. */
bool place_manifest(ENGINE_REPORT report) {
  if (held)
    return true;
  if (std::rename(MANIFEST_NEW, MANIFEST) == 0) {
    manifest_settled();
    return true;
  }
  report(PXERR_WRITE);
  return false;
}

bool table_exists(const std::string &name, bool &exists, ENGINE_REPORT report) {
  int16_t flag = 0;
  PXCODE rc = px_table_exists(name.c_str(), &flag);
  exists = flag != 0;
  if (rc == PX_SUCCESS)
    return true;
  report(rc);
  return false;
}

bool delete_backup(const EngineTable &t, ENGINE_REPORT report) {
  if (!taking_part.count(t.name))
    return true;
  if (px_delete_table(backup_name(t).c_str()) != PX_SUCCESS) {
    report(ENGERR_JOURNAL_DROP);
    return false;
  }
  taking_part.erase(t.name);
  return true;
}

/* Write every changed table. Until the marker is on disk the backups
** remain the committed state, so a failure here leaves the repository as
** the last commit left it. */
bool write_tables(ENGINE_REPORT report) {
  PXCODE rc = px_flush();
  if (rc != PX_SUCCESS) {
    report(rc);
    return false;
  }
  return true;
}

/* Past the commit point the saves' journals have done their work. */
bool drop_journals(ENGINE_REPORT report) {
  if (pxj_drop_all())
    return true;
  report(PXERR_WRITE);
  return false;
}

/* The commit point: the marker, durable, name and all. */
bool write_marker(ENGINE_REPORT report) {
  if (!write_note(COMMIT_MARKER)) {
    remove_file(COMMIT_MARKER);
    report(PXERR_WRITE);
    return false;
  }
  return true;
}

/* After the journal fits the tables again: the marker goes, last. */
bool remove_marker(ENGINE_REPORT report) {
  if (!remove_file(COMMIT_MARKER) || !sync_directory()) {
    report(PXERR_WRITE);
    return false;
  }
  return true;
}

/* The tables written, the new manifest beside them, the marker: 1 when
** the commit point is passed, -1 after a report, 0 in a directory read
** only, where there is nothing past the tables (which must be unchanged). */
int to_commit_point(ENGINE_REPORT report) {
  if (read_only)
    return write_tables(report) ? 0 : -1;
  return write_tables(report) && write_new_manifest(report) && write_marker(report) ? 1 : -1;
}

/* No marker: t goes back to what its journal holds. */
void roll_back(const EngineTable &t, EngineRecovery &r) {
  std::string bak = backup_name(t);
  int16_t has_bak = 0, has_table = 0;
  px_table_exists(bak.c_str(), &has_bak);
  px_table_exists(t.name.c_str(), &has_table);
  if (exists_file(new_note_name(t))) {
    if (has_table && px_delete_table(t.name.c_str()) != PX_SUCCESS) {
      r.failed.push_back(t.name);
      return;
    }
    if (has_bak)
      px_delete_table(bak.c_str());
    remove_file(new_note_name(t));
    r.removed++;
    return;
  }
  if (!has_bak)
    return;
  TABLEHANDLE th;
  if (px_open_table(bak.c_str(), &th, 0, 0) != PX_SUCCESS) {
    /* Moved aside so that no later backup writes over it; the table stays
    ** as it is, which is all that can be said for it now. */
    for (const char *ext : {".DB", ".PX", ".db", ".px"}) {
      std::string f = bak + ext;
      if (exists_file(f))
        std::rename(f.c_str(), (f + ".damaged").c_str());
    }
    r.damaged.push_back(bak + " (table " + t.name + " kept as it is)");
    return;
  }
  px_close_table(th);
  if (px_link_table(bak.c_str(), t.name.c_str()) != PX_SUCCESS) {
    r.failed.push_back(t.name);
    return;
  }
  px_delete_table(bak.c_str());
  r.restored++;
}

/* A write or a copy killed half-way leaves its temporary: "<file>.tmp"
** of a save, "<file>.lnk" of a copy. Neither is ever read, so each one
** that belongs to a table of the repository or its backup goes. */
void remove_leftovers() {
  std::vector<std::string> files;
  for (const EngineTable &t : tables)
    for (const std::string &stem : {t.name, backup_name(t)})
      for (const char *ext : {".DB", ".PX"})
        files.push_back(stem + ext);
  DIR *d = opendir(".");
  if (!d)
    return;
  std::vector<std::string> leftovers;
  while (struct dirent *e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry.size() < 4)
      continue;
    std::string suffix = entry.substr(entry.size() - 4), file = entry.substr(0, entry.size() - 4);
    if (strcasecmp(suffix.c_str(), ".tmp") != 0 && strcasecmp(suffix.c_str(), ".lnk") != 0)
      continue;
    for (const std::string &f : files)
      if (strcasecmp(f.c_str(), file.c_str()) == 0)
        leftovers.push_back(entry);
  }
  closedir(d);
  for (const std::string &l : leftovers)
    unlink(l.c_str());
}

} // namespace

const EngineTable *catalog_table(const char *name) {
  for (const EngineTable &t : tables)
    if (strcasecmp(t.name.c_str(), name) == 0)
      return &t;
  return nullptr;
}

void journal_attach(const std::vector<EngineTable> &catalog, bool only_reading) {
  tables = catalog;
  taking_part.clear();
  held = false;
  reading = only_reading;
  read_only = reading || access(".", W_OK) != 0;
  pxj_hold(!read_only);
  px_reading(reading);
}

PXCODE journal_accept() {
  if (reading)
    return PXERR_READONLY;
  manifest_settled();
  if (!manifest_write(table_file_names(), MANIFEST) || !remove_file(DAMAGE_NOTE) ||
      !sync_directory())
    return PXERR_WRITE;
  held = false;
  return PX_SUCCESS;
}

PXCODE journal_begin(const char *table) {
  const EngineTable *t = catalog_table(table);
  if (t == nullptr)
    return PXERR_NOTABLE;
  if (read_only)
    return PX_SUCCESS;
  PXCODE rc = px_link_table(t->name.c_str(), backup_name(*t).c_str());
  if (rc == PX_SUCCESS)
    taking_part.insert(t->name);
  return rc;
}

void journal_creating(const char *table) {
  const EngineTable *t = catalog_table(table);
  if (!reading && t != nullptr && !taking_part.count(t->name) && !exists_file(new_note_name(*t)))
    write_note(new_note_name(*t));
}

bool journal_holds(const char *table) { return taking_part.count(table) != 0; }

bool journal_commit(ENGINE_REPORT report) {
  int reached = to_commit_point(report);
  if (reached <= 0)
    return reached == 0;
  bool ok = drop_journals(report);
  for (auto t = tables.begin(); t != tables.end() && ok; ++t) {
    bool exists;
    if (!table_exists(t->name, exists, report)) {
      ok = false;
    } else if (exists) {
      if (taking_part.count(t->name) && journal_begin(t->name.c_str()) != PX_SUCCESS) {
        report(ENGERR_JOURNAL_TAKE);
        ok = false;
      }
    } else if (taking_part.count(t->name)) {
      /* Deleted and committed: a backup would bring it back after a crash
      ** (or a rollback); the journal says it does not exist instead. */
      ok = write_note(new_note_name(*t)) && delete_backup(*t, report);
    }
  }
  for (auto t = tables.begin(); t != tables.end() && ok; ++t) {
    int16_t exists = 0;
    if (px_table_exists(t->name.c_str(), &exists) == PX_SUCCESS && exists)
      remove_file(new_note_name(*t));
  }
  /* A backup that could not be renewed keeps the marker: a crash then
  ** keeps the committed tables rather than mixing in an older one. */
  return ok && place_manifest(report) && remove_marker(report);
}

bool journal_rollback(ENGINE_REPORT report) {
  /* Tables a failed commit wrote part of go back first: their backups may
  ** be the same files. */
  if (!pxj_take_back_all()) {
    report(ENGERR_JOURNAL_RESTORE);
    return false;
  }
  for (const EngineTable &t : tables) {
    if (exists_file(new_note_name(t))) {
      /* Created since the last commit, which knew no such table: it goes,
      ** as recovery would take it away. */
      int16_t has_table = 0;
      px_table_exists(t.name.c_str(), &has_table);
      if ((has_table && px_delete_table(t.name.c_str()) != PX_SUCCESS) || !delete_backup(t, report)) {
        report(ENGERR_JOURNAL_RESTORE);
        return false;
      }
      remove_file(new_note_name(t));
      continue;
    }
    if (!taking_part.count(t.name))
      continue;
    if (px_link_table(backup_name(t).c_str(), t.name.c_str()) != PX_SUCCESS) {
      report(ENGERR_JOURNAL_RESTORE);
      return false;
    }
  }
  return true;
}

/* The end of a run is a commit of what the tables hold: written first,
** then past the marker the backups go. */
bool journal_finish(ENGINE_REPORT report) {
  int reached = to_commit_point(report);
  if (reached <= 0)
    return reached == 0;
  bool ok = drop_journals(report);
  for (auto t = tables.begin(); t != tables.end() && ok; ++t) {
    ok = delete_backup(*t, report);
    if (ok)
      remove_file(new_note_name(*t));
  }
  /* A backup left over keeps the marker, so a crash keeps the tables. */
  if (ok && place_manifest(report))
    remove_marker(report);
  return true;
}

void journal_recover(EngineRecovery &r) {
  /* What an earlier run left is put right also by a run that only reads,
  ** so that it reads the committed state. */
  px_reading(0);
  r = EngineRecovery{};
  r.forward = exists_file(COMMIT_MARKER);
  /* The manifest of the commit that passed its point goes in; one of a
  ** commit that did not is dropped with it. */
  if (r.forward && exists_file(MANIFEST_NEW))
    std::rename(MANIFEST_NEW, MANIFEST);
  remove_file(MANIFEST_NEW);
  for (const EngineTable &t : tables) {
    /* A save's journal belongs to the commit that was running: kept
    ** past its commit point, taken back before it. */
    std::string db = table_files(t.name).db;
    if (r.forward ? !remove_file(journal_file(db)) : !pxj_take_back(db))
      r.failed.push_back(t.name);
  }
  for (const EngineTable &t : tables) {
    if (r.forward) {
      std::string bak = backup_name(t);
      int16_t has_bak = 0;
      px_table_exists(bak.c_str(), &has_bak);
      if (has_bak && px_delete_table(bak.c_str()) != PX_SUCCESS)
        r.failed.push_back(bak);
      remove_file(new_note_name(t));
    } else {
      roll_back(t, r);
    }
  }
  if (r.failed.empty())
    remove_file(COMMIT_MARKER);
  remove_leftovers();
  if (!r.damaged.empty()) {
    /* Kept until the user decides, so that every later start says so. */
    std::string text;
    for (const std::string &d : r.damaged)
      text += (text.empty() ? "" : ", ") + d;
    std::FILE *f = std::fopen(DAMAGE_NOTE, "w");
    if (f) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
  } else if (std::FILE *f = std::fopen(DAMAGE_NOTE, "r")) {
    char text[1024];
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    r.damage.assign(text, n);
  }
  r.changed = manifest_changed(table_file_names());
  held = !r.damaged.empty() || !r.damage.empty() || !r.changed.empty();
  sync_directory();
  px_reading(reading);
}

} // namespace pxe
