/*
** The table engine's calls: set-up, tables, record buffers, the cursor,
** searches and typed field access.
**
** Open tables hold the blocks they have read (pxtable.h) and reach their
** files when they are saved (pxfile.h): at close, before a copy, and at
** stop. Each open table has one cursor, a record number from 1, or 0 when
** it stands before the first record; every record buffer of the table
** shares it. Handles come from a counter that skips 0 and handles in use,
** so a handle that was closed stays invalid until the counter wraps.
**
** With px_retain on, a closed table stays loaded ("resident") with its
** unsaved changes, so a caller that opens and closes the same tables
** command after command pays for loading and saving them once, not each
** time. A copy is a copy of the bytes, since saves write files in place;
** a link (px_link_table) shares them on purpose. Changes made after
** px_mark are logged, so that px_undo can take back a command that failed
** part-way.
*/
#include "engine/pxengine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/date.h"
#include "engine/manifest.h"
#include "engine/pxdb.h"
#include "engine/pxfile.h"
#include "engine/pxjournal.h"
#include "engine/pxtable.h"

using namespace pxe;

namespace {

/* One change since px_mark, enough to take it back: where the row stood
** and what it was before (deletes and updates), where it stands after
** (inserts and updates). */
struct Change {
  enum Kind { Insert, Delete, Update } kind;
  size_t at, now;
  std::string before;
};

struct OpenTable {
  std::string name; /* as given to px_open_table */
  TableFiles files;
  std::unique_ptr<Table> table;
  RECORDNUMBER cursor = 0;
  bool dirty = false;
  std::vector<Change> log; /* since px_mark */
};

struct RecordBuffer {
  TABLEHANDLE table;
  /* The open table of that handle, found once: a buffer goes when its
  ** table closes, so the table outlives it, and every field read or write
  ** would otherwise look the handle up again. */
  OpenTable *open;
  std::string image;
};

struct Engine {
  bool started = false;
  int16_t bufsize = PX_DEFAULT_BUFSIZE;
  int16_t max_tables = PX_DEFAULT_TABLES;
  int16_t max_records = PX_DEFAULT_RECORDS;
  std::map<TABLEHANDLE, OpenTable> tables;
  std::map<RECORDHANDLE, RecordBuffer> records;
  /* The buffer looked up last, since a reader reads field after field of
  ** one buffer; handle 0 (which no buffer has) while there is none, and
  ** again whenever a buffer is dropped. */
  RECORDHANDLE last_record = 0;
  RecordBuffer *last_buffer = nullptr;
  uint16_t last_handle = 0;
  bool retain = false;
  bool reading = false; /* changes refused, nothing written */
  std::map<std::string, OpenTable> resident; /* closed but loaded, by .DB name */
  bool marking = false;                      /* changes are logged */
  bool undo_lost = false; /* a logged table left memory, or was replaced whole */
};

Engine engine;

/* Every call runs its body through this guard: no exception may leave a
** call, since the callers only look at codes. Running out of memory is
** the expected one; anything else is a fault of the engine's own. */
template <class Body> PXCODE guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return PXERR_NOMEMORY;
  } catch (const std::length_error &) {
    return PXERR_NOMEMORY;
  } catch (const TableFault &f) {
    return f.code;
  } catch (...) {
    return PXERR_INTERNAL;
  }
}

template <class Map> uint16_t new_handle(const Map &in_use) {
  do
    engine.last_handle++;
  while (engine.last_handle == 0 || in_use.count(engine.last_handle));
  return engine.last_handle;
}

/* The open table of the files f, found once by the caller (a name costs a
** lookup in the directory), or nullptr. */
OpenTable *find_open(const TableFiles &f) {
  for (auto &[h, t] : engine.tables)
    if (t.files.db == f.db)
      return &t;
  return nullptr;
}

/* The resident table of the files f, or nullptr. */
OpenTable *find_resident(const TableFiles &f) {
  auto it = engine.resident.find(f.db);
  return it == engine.resident.end() ? nullptr : &it->second;
}

/* A loaded table leaves memory, or its rows are replaced whole: what its
** log would take back is gone with it. */
void forget(OpenTable &t) {
  if (engine.marking && !t.log.empty())
    engine.undo_lost = true;
  t.log.clear();
}

/* Before the files of a table are deleted, replaced or rebuilt from disk:
** its resident copy, unsaved changes included, no longer counts. */
void drop_resident(const TableFiles &f) {
  auto it = engine.resident.find(f.db);
  if (it == engine.resident.end())
    return;
  forget(it->second);
  engine.resident.erase(it);
}

void note(OpenTable &t, Change::Kind kind, size_t at, size_t now, const std::string &before) {
  if (engine.marking)
    t.log.push_back(Change{kind, at, now, before});
}

/* Take back t's logged changes, newest first: each undone leaves the rows
** as they were when it was made, so the places it logged hold again. */
void undo_changes(OpenTable &t) {
  Table &rows = *t.table;
  for (auto c = t.log.rbegin(); c != t.log.rend(); ++c) {
    if (c->kind == Change::Update && c->at == c->now) {
      rows.replace(c->at, c->before);
      continue;
    }
    if (c->kind != Change::Delete)
      rows.erase(c->now);
    if (c->kind != Change::Insert)
      rows.insert_at(c->at, c->before);
  }
  if (!t.log.empty()) {
    t.dirty = true;
    t.cursor = 0;
  }
  t.log.clear();
}

/* Look up a table handle, checking the engine is running. */
PXCODE get_table(TABLEHANDLE h, OpenTable *&t) {
  if (!engine.started)
    return PXERR_NOTSTARTED;
  auto it = engine.tables.find(h);
  if (it == engine.tables.end())
    return PXERR_BADTABLEHANDLE;
  t = &it->second;
  return PX_SUCCESS;
}

PXCODE get_record(RECORDHANDLE h, RecordBuffer *&r) {
  if (!engine.started)
    return PXERR_NOTSTARTED;
  if (h != 0 && h == engine.last_record) {
    r = engine.last_buffer;
    return PX_SUCCESS;
  }
  auto it = engine.records.find(h);
  if (it == engine.records.end())
    return PXERR_BADRECORDHANDLE;
  r = &it->second;
  engine.last_record = h;
  engine.last_buffer = r;
  return PX_SUCCESS;
}

/* A record buffer and its table, which must be table when it is given. */
PXCODE get_pair(TABLEHANDLE th, RECORDHANDLE rh, OpenTable *&t, RecordBuffer *&r) {
  PXCODE rc = get_table(th, t);
  if (rc == PX_SUCCESS)
    rc = get_record(rh, r);
  if (rc == PX_SUCCESS && r->table != th)
    rc = PXERR_WRONGTABLE;
  return rc;
}

/* The field fld of a record buffer, which must be of one of the kinds. */
PXCODE get_field(RECORDHANDLE rh, FIELDNUMBER fld, const Field *&f, char *&p, Kind k1,
                 Kind k2) {
  RecordBuffer *r;
  PXCODE rc = get_record(rh, r);
  if (rc != PX_SUCCESS)
    return rc;
  const Table &t = *r->open->table;
  if (fld < 1 || fld > FIELDNUMBER(t.fields.size()))
    return PXERR_BADFIELD;
  f = &t.fields[size_t(fld - 1)];
  if (f->kind != k1 && f->kind != k2)
    return PXERR_FIELDTYPE;
  p = r->image.data() + f->offset;
  return PX_SUCCESS;
}

/* Table-level calls name a table rather than a handle. */
PXCODE check_name(const char *name) {
  if (!engine.started)
    return PXERR_NOTSTARTED;
  return valid_table_name(name) ? PX_SUCCESS : PXERR_BADNAME;
}

/* What a call that changes rows or files says after its checks came to
** rc: refused while the engine only reads. */
PXCODE changing(PXCODE rc) { return rc == PX_SUCCESS && engine.reading ? PXERR_READONLY : rc; }

PXCODE check_change(const char *name) { return changing(check_name(name)); }

PXCODE save(OpenTable &t) {
  if (!t.dirty)
    return PX_SUCCESS;
  PXCODE rc = save_table(t.table, t.name, t.files);
  if (rc == PX_SUCCESS)
    t.dirty = false;
  return rc;
}

/* Close a table: save it, then drop it and its record buffers. A table
** that cannot be saved stays open, so nothing is lost without a word.
** Retained, it moves to the resident tables unsaved instead. */
PXCODE close_open(TABLEHANDLE h, bool retain) {
  OpenTable &t = engine.tables.at(h);
  if (!retain) {
    PXCODE rc = save(t);
    if (rc != PX_SUCCESS)
      return rc;
    forget(t);
  } else {
    t.cursor = 0;
    std::string db = t.files.db;
    engine.resident.insert_or_assign(db, std::move(t));
  }
  std::erase_if(engine.records, [h](const auto &r) { return r.second.table == h; });
  engine.last_record = 0;
  engine.tables.erase(h);
  return PX_SUCCESS;
}

/* Write one file of a table as a copy of another: a hard link where the
** file system allows it, else the bytes, flushed to disk. Through a
** temporary of its own, never the one a save writes into, so a link left
** by a crash is only ever renamed or removed, never written through. */
bool copy_file(const std::string &from, const std::string &to, bool linked) {
  std::string tmp = to + ".lnk";
  unlink(tmp.c_str());
  if (!linked || link(from.c_str(), tmp.c_str()) != 0) {
    int in = open(from.c_str(), O_RDONLY);
    if (in < 0)
      return false;
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    bool ok = out >= 0;
    struct stat st;
    ok = ok && fstat(in, &st) == 0;
    for (off_t left = ok ? st.st_size : 0; ok && left > 0;) {
      ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
      ok = n > 0;
      left -= n;
    }
    ok = ok && fsync(out) == 0;
    if (out >= 0)
      ok = close(out) == 0 && ok;
    close(in);
    if (!ok) {
      unlink(tmp.c_str());
      return false;
    }
  }
  bool ok = std::rename(tmp.c_str(), to.c_str()) == 0;
  /* Renaming a link over another link of the same file does nothing, and
  ** leaves the temporary behind. */
  unlink(tmp.c_str());
  return ok;
}

/* Make the target's files those of the source (whose .DB is up to date),
** the .PX first: a table is there by its .DB, so a copy killed in between
** leaves no table that seems to have lost its index (a new backup), or
** one whose next copy puts it right (a table restored). */
PXCODE copy_files(const TableFiles &from, const TableFiles &to, bool linked) {
  bool keyed = access(from.px.c_str(), F_OK) == 0;
  if (pxj_held(to.db) && !pxj_take_back(to.db))
    return PXERR_WRITE;
  manifest_unknown(to.db);
  manifest_unknown(to.px);
  PXCODE rc = keyed ? copy_file(from.px, to.px, linked)
                    : unlink(to.px.c_str()) == 0 || errno == ENOENT;
  rc = rc && copy_file(from.db, to.db, linked) ? PX_SUCCESS : PXERR_WRITE;
  int fd = open(".", O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    if (fsync(fd) != 0 && rc == PX_SUCCESS)
      rc = PXERR_WRITE;
    close(fd);
  }
  return rc;
}

/* Save every changed table, open or resident; the first failure's code.
** A table that fails stays changed and is tried again next time. */
PXCODE save_all() {
  PXCODE rc = PX_SUCCESS;
  for (auto &[h, t] : engine.tables) {
    PXCODE one = save(t);
    if (rc == PX_SUCCESS)
      rc = one;
  }
  for (auto &[db, t] : engine.resident) {
    PXCODE one = save(t);
    if (rc == PX_SUCCESS)
      rc = one;
  }
  return rc;
}

PXCODE search(TABLEHANDLE th, RECORDHANDLE rh, int first, int last, int16_t mode) {
  OpenTable *t;
  RecordBuffer *r;
  PXCODE rc = get_pair(th, rh, t, r);
  if (rc != PX_SUCCESS)
    return rc;
  if (mode != PX_SEARCH_FIRST && mode != PX_SEARCH_NEXT)
    return PXERR_BADARG;
  if (first < 1 || last < first || last > int(t->table->fields.size()))
    return PXERR_BADFIELD;
  long i = t->table->search(r->image, first, last, mode == PX_SEARCH_FIRST ? 0 : t->cursor);
  if (i < 0)
    return PXERR_NOTFOUND;
  t->cursor = RECORDNUMBER(i + 1);
  return PX_SUCCESS;
}

} // namespace

PXCODE px_setup(int16_t bufsize, int16_t tables, int16_t records, int16_t limit4,
                int16_t limit5, int16_t limit6) {
  return guarded([&]() -> PXCODE {
    if (engine.started)
      return PXERR_STARTED;
    if (!ENGINE_BUFSIZE.admits(bufsize) || !ENGINE_TABLES.admits(tables) ||
        !ENGINE_RECORDS.admits(records) || limit4 || limit5 || limit6)
      return PXERR_BADLIMIT;
    engine.bufsize = bufsize ? bufsize : PX_DEFAULT_BUFSIZE;
    engine.max_tables = tables ? tables : PX_DEFAULT_TABLES;
    engine.max_records = records ? records : PX_DEFAULT_RECORDS;
    return PX_SUCCESS;
  });
}

PXCODE px_start() {
  return guarded([&]() -> PXCODE {
    if (engine.started)
      return PXERR_STARTED;
    engine.started = true;
    pxj_hold(false);
    return PX_SUCCESS;
  });
}

PXCODE px_stop() {
  return guarded([&]() -> PXCODE {
    if (!engine.started)
      return PXERR_NOTSTARTED;
    PXCODE rc = save_all();
    for (auto it = engine.tables.begin(); it != engine.tables.end();) {
      TABLEHANDLE h = (it++)->first;
      if (!engine.tables.at(h).dirty)
        close_open(h, false);
    }
    std::erase_if(engine.resident, [](const auto &r) { return !r.second.dirty; });
    /* A table that could not be saved keeps the engine running. */
    if (rc != PX_SUCCESS)
      return rc;
    /* The handle counter survives, so old handles stay invalid. */
    uint16_t last = engine.last_handle;
    engine = Engine();
    engine.last_handle = last;
    return PX_SUCCESS;
  });
}

PXCODE px_retain(int16_t on) {
  return guarded([&]() -> PXCODE {
    if (!engine.started)
      return PXERR_NOTSTARTED;
    engine.retain = on != 0;
    return PX_SUCCESS;
  });
}

PXCODE px_flush() {
  return guarded([&]() -> PXCODE {
    if (!engine.started)
      return PXERR_NOTSTARTED;
    return save_all();
  });
}

PXCODE px_reading(int16_t on) {
  return guarded([&]() -> PXCODE {
    if (!engine.started)
      return PXERR_NOTSTARTED;
    engine.reading = on != 0;
    return PX_SUCCESS;
  });
}

PXCODE px_mark() {
  return guarded([&]() -> PXCODE {
    if (!engine.started)
      return PXERR_NOTSTARTED;
    px_unmark();
    engine.marking = true;
    return PX_SUCCESS;
  });
}

PXCODE px_undo() {
  return guarded([&]() -> PXCODE {
    if (!engine.started)
      return PXERR_NOTSTARTED;
    if (!engine.marking)
      return PXERR_BADARG;
    bool lost = engine.undo_lost;
    for (auto &[h, t] : engine.tables)
      undo_changes(t);
    for (auto &[db, t] : engine.resident)
      undo_changes(t);
    engine.marking = false;
    engine.undo_lost = false;
    return lost ? PXERR_INTERNAL : PX_SUCCESS;
  });
}

PXCODE px_unmark() {
  return guarded([&]() -> PXCODE {
    for (auto &[h, t] : engine.tables)
      t.log.clear();
    for (auto &[db, t] : engine.resident)
      t.log.clear();
    engine.marking = false;
    engine.undo_lost = false;
    return PX_SUCCESS;
  });
}

PXCODE px_table_exists(const char *name, int16_t *exists) {
  return guarded([&]() -> PXCODE {
    PXCODE rc = check_name(name);
    if (rc == PX_SUCCESS && !exists)
      rc = PXERR_BADARG;
    if (rc == PX_SUCCESS)
      *exists = table_files(name).exists;
    return rc;
  });
}

PXCODE px_create_table(const char *name, int16_t nfields, const char *const *names,
                       const char *const *types) {
  return guarded([&]() -> PXCODE {
    PXCODE rc = check_change(name);
    if (rc != PX_SUCCESS)
      return rc;
    std::vector<Field> fields;
    rc = make_fields(nfields, names, types, fields);
    if (rc != PX_SUCCESS)
      return rc;
    TableFiles f = table_files(name);
    if (f.exists)
      return PXERR_TABLEEXISTS;
    return create_files(fields, name, f);
  });
}

PXCODE px_add_key(const char *name, int16_t nfields, const FIELDNUMBER *fields, int16_t mode) {
  return guarded([&]() -> PXCODE {
    PXCODE rc = check_change(name);
    if (rc != PX_SUCCESS)
      return rc;
    TableFiles f = table_files(name);
    if (!f.exists)
      return PXERR_NOTABLE;
    if (find_open(f))
      return PXERR_TABLEOPEN;
    if (OpenTable *r = find_resident(f)) {
      rc = save(*r);
      if (rc != PX_SUCCESS)
        return rc;
      drop_resident(f);
    }
    std::unique_ptr<Table> old;
    rc = load_table(f.db, old);
    if (rc != PX_SUCCESS)
      return rc;
    if (mode != 0 || !fields || nfields < 1 || nfields > int16_t(old->fields.size()))
      return PXERR_BADKEY;
    for (int i = 0; i < nfields; i++)
      if (fields[i] != i + 1)
        return PXERR_BADKEY;
    auto keyed = std::make_unique<Table>(old->fields, nfields);
    bool repeated = false;
    old->each_row([&](const char *image) {
      repeated = repeated || !keyed->add(std::string(image, size_t(old->recsize)));
    });
    return repeated ? PXERR_KEYVIOL : save_table(keyed, name, f);
  });
}

PXCODE px_delete_table(const char *name) {
  return guarded([&]() -> PXCODE {
    PXCODE rc = check_change(name);
    if (rc != PX_SUCCESS)
      return rc;
    TableFiles f = table_files(name);
    if (find_open(f))
      return PXERR_TABLEOPEN;
    drop_resident(f);
    return remove_table(f);
  });
}

PXCODE px_empty_table(const char *name) {
  return guarded([&]() -> PXCODE {
    PXCODE rc = check_change(name);
    if (rc != PX_SUCCESS)
      return rc;
    /* An open or resident table is emptied in place; its buffers stay valid. */
    TableFiles f = table_files(name);
    OpenTable *t = find_open(f);
    if (!t)
      t = find_resident(f);
    if (t) {
      auto empty = std::make_unique<Table>(t->table->fields, t->table->nkeys);
      rc = save_table(empty, t->name, t->files);
      if (rc == PX_SUCCESS) {
        forget(*t);
        t->table = std::move(empty);
        t->cursor = 0;
        t->dirty = false;
      }
      return rc;
    }
    if (!f.exists)
      return PXERR_NOTABLE;
    std::unique_ptr<Table> loaded;
    rc = load_table(f.db, loaded);
    if (rc == PX_SUCCESS) {
      auto empty = std::make_unique<Table>(loaded->fields, loaded->nkeys);
      rc = save_table(empty, name, f);
    }
    return rc;
  });
}

namespace {

PXCODE copy_table(const char *source, const char *target, bool linked) {
  return guarded([&]() -> PXCODE {
    PXCODE rc = check_name(source);
    if (rc == PX_SUCCESS)
      rc = check_change(target);
    if (rc != PX_SUCCESS)
      return rc;
    TableFiles from = table_files(source), to = table_files(target);
    if (!from.exists)
      return PXERR_NOTABLE;
    if (from.db == to.db)
      return PX_SUCCESS;
    /* An open target would write its own rows over the copy when closed. */
    if (find_open(to))
      return PXERR_TABLEOPEN;
    OpenTable *t = find_open(from);
    if (!t)
      t = find_resident(from);
    if (t) {
      rc = save(*t);
    } else {
      /* Only a table that reads back whole is copied: a damaged one must
      ** not replace a good copy. */
      std::unique_ptr<Table> loaded;
      rc = load_table(from.db, loaded);
    }
    if (rc != PX_SUCCESS)
      return rc;
    drop_resident(to);
    return copy_files(from, to, linked);
  });
}

} // namespace

PXCODE px_copy_table(const char *source, const char *target) {
  return copy_table(source, target, false);
}

PXCODE px_link_table(const char *source, const char *target) {
  return copy_table(source, target, true);
}

PXCODE px_open_table(const char *name, TABLEHANDLE *table, int16_t index, int16_t save_every) {
  return guarded([&]() -> PXCODE {
    PXCODE rc = check_name(name);
    if (rc != PX_SUCCESS)
      return rc;
    if (!table || index != 0 || save_every != 0)
      return PXERR_BADARG;
    TableFiles f = table_files(name);
    if (!f.exists)
      return PXERR_NOTABLE;
    /* Two in-memory copies of one table would overwrite each other. */
    if (find_open(f))
      return PXERR_TABLEOPEN;
    if (engine.tables.size() >= size_t(engine.max_tables))
      return PXERR_TOOMANYTABLES;
    OpenTable t;
    if (auto r = engine.resident.find(f.db); r != engine.resident.end()) {
      t = std::move(r->second);
      engine.resident.erase(r);
    } else {
      t.files = f;
      rc = load_table(f.db, t.table);
      if (rc != PX_SUCCESS)
        return rc;
    }
    t.name = name;
    TABLEHANDLE h = new_handle(engine.tables);
    engine.tables.emplace(h, std::move(t));
    *table = h;
    return PX_SUCCESS;
  });
}

PXCODE px_close_table(TABLEHANDLE table) {
  return guarded([&]() -> PXCODE {
    OpenTable *t;
    PXCODE rc = get_table(table, t);
    return rc == PX_SUCCESS ? close_open(table, engine.retain) : rc;
  });
}

PXCODE px_record_count(TABLEHANDLE table, RECORDNUMBER *count) {
  return guarded([&]() -> PXCODE {
    OpenTable *t;
    PXCODE rc = get_table(table, t);
    if (rc == PX_SUCCESS && !count)
      rc = PXERR_BADARG;
    if (rc == PX_SUCCESS)
      *count = RECORDNUMBER(t->table->size());
    return rc;
  });
}

PXCODE px_table_fields(TABLEHANDLE table, std::vector<EngineField> &fields, int16_t *nkeys) {
  return guarded([&]() -> PXCODE {
    OpenTable *t;
    PXCODE rc = get_table(table, t);
    if (rc == PX_SUCCESS && !nkeys)
      rc = PXERR_BADARG;
    if (rc != PX_SUCCESS)
      return rc;
    fields.clear();
    for (const Field &f : t->table->fields)
      fields.push_back({f.name, f.kind == Kind::Alpha ? "A" + std::to_string(f.len)
                                                      : std::string(1, char(f.kind))});
    *nkeys = int16_t(t->table->nkeys);
    return PX_SUCCESS;
  });
}

PXCODE px_widen_short(TABLEHANDLE table, FIELDNUMBER fld) {
  return guarded([&]() -> PXCODE {
    OpenTable *t;
    PXCODE rc = get_table(table, t);
    if (rc != PX_SUCCESS)
      return rc;
    Table &old = *t->table;
    if (fld < 1 || fld > FIELDNUMBER(old.fields.size()))
      return PXERR_BADFIELD;
    if (old.fields[size_t(fld - 1)].kind != Kind::Short)
      return PXERR_FIELDTYPE;
    std::vector<Field> fields = old.fields;
    fields[size_t(fld - 1)].kind = Kind::Number;
    fields[size_t(fld - 1)].len = 8;
    place_fields(fields);
    auto wide = std::make_unique<Table>(fields, old.nkeys);
    if (wide->recsize > MAX_RECORD_SIZE)
      return PXERR_RECORDTOOBIG;
    const Field &from = old.fields[size_t(fld - 1)], &to = fields[size_t(fld - 1)];
    bool ok = true;
    old.each_row([&](const char *image) {
      std::string row(size_t(wide->recsize), '\0');
      std::memcpy(row.data(), image, size_t(from.offset));
      std::memcpy(row.data() + to.offset + to.len, image + from.offset + from.len,
                  size_t(old.recsize - from.offset - from.len));
      if (!is_blank(image + from.offset, from.len))
        put_double(row.data() + to.offset, get_short(image + from.offset));
      ok = wide->add(row) && ok;
    });
    if (!ok)
      return PXERR_INTERNAL; /* numbers keep the order and distinctness of shorts */
    forget(*t);
    t->table = std::move(wide);
    t->cursor = 0;
    t->dirty = !engine.reading; /* a run that only reads writes nothing */
    for (auto &[h, r] : engine.records)
      if (r.table == table)
        r.image.assign(size_t(t->table->recsize), '\0');
    return PX_SUCCESS;
  });
}

PXCODE px_open_record(TABLEHANDLE table, RECORDHANDLE *record) {
  return guarded([&]() -> PXCODE {
    OpenTable *t;
    PXCODE rc = get_table(table, t);
    if (rc == PX_SUCCESS && !record)
      rc = PXERR_BADARG;
    if (rc == PX_SUCCESS && engine.records.size() >= size_t(engine.max_records))
      rc = PXERR_TOOMANYRECORDS;
    if (rc != PX_SUCCESS)
      return rc;
    RECORDHANDLE h = new_handle(engine.records);
    engine.records.emplace(h, RecordBuffer{table, t, std::string(size_t(t->table->recsize), '\0')});
    *record = h;
    return PX_SUCCESS;
  });
}

PXCODE px_close_record(RECORDHANDLE record) {
  return guarded([&]() -> PXCODE {
    RecordBuffer *r;
    PXCODE rc = get_record(record, r);
    if (rc == PX_SUCCESS) {
      engine.records.erase(record);
      engine.last_record = 0;
    }
    return rc;
  });
}

PXCODE px_read_record(TABLEHANDLE table, RECORDHANDLE record) {
  return guarded([&]() -> PXCODE {
    OpenTable *t;
    RecordBuffer *r;
    PXCODE rc = get_pair(table, record, t, r);
    if (rc == PX_SUCCESS && t->cursor == 0)
      rc = PXERR_NOCURRENT;
    if (rc == PX_SUCCESS)
      r->image.assign(t->table->row_at(size_t(t->cursor - 1)), size_t(t->table->recsize));
    return rc;
  });
}

PXCODE px_insert(TABLEHANDLE table, RECORDHANDLE record) {
  return guarded([&]() -> PXCODE {
    OpenTable *t;
    RecordBuffer *r;
    PXCODE rc = changing(get_pair(table, record, t, r));
    if (rc != PX_SUCCESS)
      return rc;
    Table &tb = *t->table;
    /* Refused before anything is written: the files could not hold it. */
    if (tb.size() >= rows_at_most(tb.recsize))
      return table_full(t->name, tb.recsize);
    if (!tb.add(r->image))
      return PXERR_KEYVIOL;
    t->dirty = true;
    t->cursor = tb.nkeys ? RECORDNUMBER(tb.rank(r->image.data()) + 1) : RECORDNUMBER(tb.size());
    note(*t, Change::Insert, 0, size_t(t->cursor - 1), std::string());
    return PX_SUCCESS;
  });
}

PXCODE px_update(TABLEHANDLE table, RECORDHANDLE record) {
  return guarded([&]() -> PXCODE {
    OpenTable *t;
    RecordBuffer *r;
    PXCODE rc = changing(get_pair(table, record, t, r));
    if (rc == PX_SUCCESS && t->cursor == 0)
      rc = PXERR_NOCURRENT;
    if (rc != PX_SUCCESS)
      return rc;
    Table &tb = *t->table;
    size_t kb = tb.prefix_bytes(tb.nkeys), i = size_t(t->cursor - 1);
    std::string before(tb.row_at(i), size_t(tb.recsize));
    if (std::memcmp(before.data(), r->image.data(), kb) == 0) {
      tb.replace(i, r->image); /* same key: the row keeps its place */
      note(*t, Change::Update, i, i, before);
    } else {
      size_t now;
      if (!tb.rekey(i, r->image, now))
        return PXERR_KEYVIOL;
      t->cursor = RECORDNUMBER(now + 1);
      note(*t, Change::Update, i, now, before);
    }
    t->dirty = true;
    return PX_SUCCESS;
  });
}

PXCODE px_delete_record(TABLEHANDLE table) {
  return guarded([&]() -> PXCODE {
    OpenTable *t;
    PXCODE rc = changing(get_table(table, t));
    if (rc == PX_SUCCESS && t->cursor == 0)
      rc = PXERR_NOCURRENT;
    if (rc != PX_SUCCESS)
      return rc;
    size_t i = size_t(t->cursor - 1);
    note(*t, Change::Delete, i, 0, std::string(t->table->row_at(i), size_t(t->table->recsize)));
    t->table->erase(i);
    t->cursor--; /* onto the record before, so "next" finds the one after */
    t->dirty = true;
    return PX_SUCCESS;
  });
}

PXCODE px_first(TABLEHANDLE table) {
  return guarded([&]() -> PXCODE {
    OpenTable *t;
    PXCODE rc = get_table(table, t);
    if (rc == PX_SUCCESS && t->table->size() == 0)
      rc = PXERR_EMPTYTABLE;
    if (rc == PX_SUCCESS)
      t->cursor = 1;
    return rc;
  });
}

PXCODE px_next(TABLEHANDLE table) {
  return guarded([&]() -> PXCODE {
    OpenTable *t;
    PXCODE rc = get_table(table, t);
    if (rc == PX_SUCCESS && size_t(t->cursor) >= t->table->size())
      rc = PXERR_ENDOFTABLE;
    if (rc == PX_SUCCESS)
      t->cursor++;
    return rc;
  });
}

PXCODE px_previous(TABLEHANDLE table) {
  return guarded([&]() -> PXCODE {
    OpenTable *t;
    PXCODE rc = get_table(table, t);
    if (rc == PX_SUCCESS && t->cursor <= 1)
      rc = PXERR_STARTOFTABLE;
    if (rc == PX_SUCCESS)
      t->cursor--;
    return rc;
  });
}

PXCODE px_goto(TABLEHANDLE table, RECORDNUMBER recno) {
  return guarded([&]() -> PXCODE {
    OpenTable *t;
    PXCODE rc = get_table(table, t);
    if (rc == PX_SUCCESS && (recno < 1 || size_t(recno) > t->table->size()))
      rc = PXERR_OUTOFRANGE;
    if (rc == PX_SUCCESS)
      t->cursor = recno;
    return rc;
  });
}

PXCODE px_current_recno(TABLEHANDLE table, RECORDNUMBER *recno) {
  return guarded([&]() -> PXCODE {
    OpenTable *t;
    PXCODE rc = get_table(table, t);
    if (rc == PX_SUCCESS && !recno)
      rc = PXERR_BADARG;
    if (rc != PX_SUCCESS)
      return rc;
    *recno = t->cursor;
    return t->cursor == 0 ? PXERR_NOCURRENT : PX_SUCCESS;
  });
}

PXCODE px_search_key(TABLEHANDLE table, RECORDHANDLE record, int16_t nfields, int16_t mode) {
  return guarded([&]() -> PXCODE {
    return search(table, record, 1, nfields, mode);
  });
}

PXCODE px_search_field(TABLEHANDLE table, RECORDHANDLE record, FIELDNUMBER fld, int16_t mode) {
  return guarded([&]() -> PXCODE {
    return search(table, record, fld, fld, mode);
  });
}

PXCODE px_field_blank(RECORDHANDLE record, FIELDNUMBER fld, int16_t *blank) {
  return guarded([&]() -> PXCODE {
    RecordBuffer *r;
    PXCODE rc = get_record(record, r);
    if (rc != PX_SUCCESS)
      return rc;
    const Table &t = *r->open->table;
    if (fld < 1 || fld > FIELDNUMBER(t.fields.size()))
      return PXERR_BADFIELD;
    if (!blank)
      return PXERR_BADARG;
    const Field &f = t.fields[size_t(fld - 1)];
    *blank = is_blank(r->image.data() + f.offset, f.len);
    return PX_SUCCESS;
  });
}

PXCODE px_put_blank(RECORDHANDLE record, FIELDNUMBER fld) {
  return guarded([&]() -> PXCODE {
    RecordBuffer *r;
    PXCODE rc = get_record(record, r);
    if (rc != PX_SUCCESS)
      return rc;
    const Table &t = *r->open->table;
    if (fld < 1 || fld > FIELDNUMBER(t.fields.size()))
      return PXERR_BADFIELD;
    const Field &f = t.fields[size_t(fld - 1)];
    std::memset(r->image.data() + f.offset, 0, size_t(f.len));
    return PX_SUCCESS;
  });
}

PXCODE px_get_short(RECORDHANDLE record, FIELDNUMBER fld, int16_t *value) {
  return guarded([&]() -> PXCODE {
    const Field *f;
    char *p;
    PXCODE rc = get_field(record, fld, f, p, Kind::Short, Kind::Short);
    if (rc == PX_SUCCESS && !value)
      rc = PXERR_BADARG;
    if (rc == PX_SUCCESS)
      *value = is_blank(p, f->len) ? PX_BLANK_SHORT : get_short(p);
    return rc;
  });
}

PXCODE px_put_short(RECORDHANDLE record, FIELDNUMBER fld, int16_t value) {
  return guarded([&]() -> PXCODE {
    const Field *f;
    char *p;
    PXCODE rc = get_field(record, fld, f, p, Kind::Short, Kind::Short);
    if (rc == PX_SUCCESS)
      put_short(p, value); /* PX_BLANK_SHORT has the blank's bytes */
    return rc;
  });
}

PXCODE px_get_number(RECORDHANDLE record, FIELDNUMBER fld, double *value) {
  return guarded([&]() -> PXCODE {
    const Field *f;
    char *p;
    PXCODE rc = get_field(record, fld, f, p, Kind::Number, Kind::Currency);
    if (rc == PX_SUCCESS && !value)
      rc = PXERR_BADARG;
    if (rc == PX_SUCCESS)
      *value = is_blank(p, f->len) ? PX_BLANK_NUMBER : get_double(p);
    return rc;
  });
}

PXCODE px_put_number(RECORDHANDLE record, FIELDNUMBER fld, double value) {
  return guarded([&]() -> PXCODE {
    const Field *f;
    char *p;
    PXCODE rc = get_field(record, fld, f, p, Kind::Number, Kind::Currency);
    if (rc == PX_SUCCESS && std::isnan(value))
      rc = PXERR_BADNUMBER; /* it has no place in the key order */
    if (rc != PX_SUCCESS)
      return rc;
    /* As with shorts and dates, the blank's own value writes a blank. */
    if (value == PX_BLANK_NUMBER)
      std::memset(p, 0, size_t(f->len));
    else
      put_double(p, value);
    return PX_SUCCESS;
  });
}

PXCODE px_get_alpha(RECORDHANDLE record, FIELDNUMBER fld, int16_t bufsize, char *buf) {
  return guarded([&]() -> PXCODE {
    const Field *f;
    char *p;
    PXCODE rc = get_field(record, fld, f, p, Kind::Alpha, Kind::Alpha);
    if (rc == PX_SUCCESS && (!buf || bufsize < 1))
      rc = PXERR_BADARG;
    if (rc != PX_SUCCESS)
      return rc;
    size_t n = strnlen(p, size_t(f->len));
    if (n + 1 > size_t(bufsize)) {
      buf[0] = '\0';
      return PXERR_BUFFERTOOSMALL;
    }
    std::memcpy(buf, p, n);
    buf[n] = '\0';
    return PX_SUCCESS;
  });
}

PXCODE px_put_alpha(RECORDHANDLE record, FIELDNUMBER fld, const char *value) {
  return guarded([&]() -> PXCODE {
    const Field *f;
    char *p;
    PXCODE rc = get_field(record, fld, f, p, Kind::Alpha, Kind::Alpha);
    if (rc == PX_SUCCESS && !value)
      rc = PXERR_BADARG;
    if (rc != PX_SUCCESS)
      return rc;
    size_t n = std::strlen(value);
    if (n > size_t(f->len))
      return PXERR_ALPHATOOLONG;
    std::memset(p, 0, size_t(f->len));
    std::memcpy(p, value, n);
    return PX_SUCCESS;
  });
}

PXCODE px_get_date(RECORDHANDLE record, FIELDNUMBER fld, PXDATE *value) {
  return guarded([&]() -> PXCODE {
    const Field *f;
    char *p;
    PXCODE rc = get_field(record, fld, f, p, Kind::Date, Kind::Date);
    if (rc == PX_SUCCESS && !value)
      rc = PXERR_BADARG;
    if (rc == PX_SUCCESS)
      *value = is_blank(p, f->len) ? PX_BLANK_DATE : get_long(p);
    return rc;
  });
}

PXCODE px_put_date(RECORDHANDLE record, FIELDNUMBER fld, PXDATE value) {
  return guarded([&]() -> PXCODE {
    const Field *f;
    char *p;
    PXCODE rc = get_field(record, fld, f, p, Kind::Date, Kind::Date);
    if (rc == PX_SUCCESS)
      put_long(p, value); /* PX_BLANK_DATE has the blank's bytes */
    return rc;
  });
}

PXCODE px_encode_date(int16_t month, int16_t day, int16_t year, PXDATE *date) {
  return guarded([&]() -> PXCODE {
    if (!engine.started)
      return PXERR_NOTSTARTED;
    return date_encode(month, day, year, date);
  });
}

PXCODE px_decode_date(PXDATE date, int16_t *month, int16_t *day, int16_t *year) {
  return guarded([&]() -> PXCODE {
    if (!engine.started)
      return PXERR_NOTSTARTED;
    return date_decode(date, month, day, year);
  });
}
