/*
** The record and set store: fixed-length records in record files, joined
** into owner/member sets that are circular chains of links kept in the
** records themselves.
**
** A record file is a 4-byte header (the head of the chain of deleted
** records) followed by records of rlen bytes; record n starts at byte
** 4 + n * rlen. Every record begins with its link slots. Slot 0 names the
** record itself; in a set, the owner's slot olof names the first member,
** each member's slot mlof names the next, and the last member's names the
** owner with the end flag set.
**
** Set numbers come in pairs: odd n steps from the owner, n + 1 from a
** member, so a walk needs nothing but "follow slot olof of the record in
** hand". Walks that only need to know where a chain goes read the 4-byte
** links and not whole records; each still leaves in the caller's buffer or
** the work buffer the record a full read would have left there.
**
** Links are copied in and out of record images with memcpy: images are
** byte arrays and a slot need not be aligned.
**
** Appending to a set needs its last member. Finding it by walking the chain
** makes building a set of n members cost n squared link reads, so the store
** remembers, per set and owner, the last member it saw. One rule keeps that
** right whatever changes a chain: every record image written whose member
** slot ends the chain at an owner is that owner's last member from then on
** (dminsnxt, dmremove, dmdelset and plain rewrites all write through
** dmwrite). A remembered member is used only while its stored slot 0 still
** names it and its stored member slot still ends the chain at that owner;
** otherwise, as after dmdelrec or a record reused for another type, the
** chain is walked as before and the result remembered. The files hold
** exactly what they held without it.
*/
#include "store/dm.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "store/mfile.h"

FILLST *dmfillst;
RTYP *rtyptb;
STYP *styptb;
unsigned char dmwork[DM_WORK_MAX];
void *dmrwork = dmwork;

/* Number of file list entries the open store opened; 0 while closed. */
static int16_t dmnfiles;

/* Last members of the odd sets appended to so far: dmlastof[set][owner]
** is the last member's record number plus 1, 0 when not known. A set is
** tracked once dmlast has been asked about it; dmtracked lists those sets,
** so that a write looks at them and no others. The list is kept in order
** of member type, and dmtrackat[t] is where type t's sets begin in it
** (dmtrackat[t + 1] where they end): a write of a record need look only
** at the sets its type is a member of. */
static std::vector<std::vector<uint32_t>> dmlastof;
struct DMTRACK {
  int16_t set, file, mrec, mlof, orec;  /* what a write is checked against */
};
static std::vector<DMTRACK> dmtracked;
static uint16_t dmtrackat[UINT8_MAX + 2];

static LINK dmslot(const void *rec, int slot) {
  LINK l;
  memcpy(&l, static_cast<const char *>(rec) + 4 * slot, 4);
  return l;
}

static void dmsetslot(void *rec, int slot, LINK l) {
  memcpy(static_cast<char *>(rec) + 4 * slot, &l, 4);
}

static bool dmsame(LINK a, LINK b) { return a.type == b.type && dm_recno(a) == dm_recno(b); }

/* Whether a link is a record's identity or a free-chain link: no end flag. */
static bool dmplain(LINK l) { return !(l.eocf & DM_EOC); }

/* The open file f, when records can be kept in it. */
static FILLST *dmfile(int f) {
  if (f < 0 || f >= dmnfiles) return nullptr;
  FILLST *fl = &dmfillst[f];
  return fl->rlen > 4 && fl->rlen <= DM_WORK_MAX ? fl : nullptr;
}

/* What the checks of types and sets found, for numbers below kKnown:
** unknown until asked, then kept until the store closes, since the tables
** stay as dmopen was given them. Every store call checks its types and
** sets, most of them several times. */
constexpr int kKnown = 256;
enum : int8_t { kUnchecked = 0, kValid = 1, kInvalid = -1 };
static int8_t dmtypeok[kKnown], dmsetok[kKnown], dmquickok[kKnown];

static void dmforgetchecks() {
  memset(dmtypeok, kUnchecked, sizeof dmtypeok);
  memset(dmsetok, kUnchecked, sizeof dmsetok);
  memset(dmquickok, kUnchecked, sizeof dmquickok);
}

/* The declaration of type t, when it is one the store can keep. */
static bool dmchecktype(int t) {
  const RTYP *rt = &rtyptb[t];
  FILLST *fl = dmfile(rt->file);
  return fl != nullptr && rt->lcnt >= 1 && 4 * rt->lcnt <= fl->rlen;
}

static inline const RTYP *dmtype(int t) {
  if (t < 1 || t > 255 || rtyptb == nullptr) return nullptr;
  if (dmtypeok[t] == kUnchecked) dmtypeok[t] = dmchecktype(t) ? kValid : kInvalid;
  return dmtypeok[t] == kValid ? &rtyptb[t] : nullptr;
}

static FILLST *dmfileof(int t) { return &dmfillst[rtyptb[t].file]; }

/* The declaration of set s, when its types are valid and its slots lie
** inside both records. */
static bool dmcheckset(int s) {
  const STYP *st = &styptb[s];
  const RTYP *o = dmtype(st->orec), *m = dmtype(st->mrec);
  if (o == nullptr || m == nullptr) return false;
  if (st->olof < 1 || st->olof >= o->lcnt || st->mlof < 1 || st->mlof >= m->lcnt) return false;
  if (st->ltyp & 1) {
    if (st->mlof + 1 >= m->lcnt) return false;
    if (st->orec == st->mrec && st->olof + 1 >= o->lcnt) return false;
  }
  return true;
}

static inline const STYP *dmset(int s) {
  if (s < 1 || styptb == nullptr) return nullptr;
  if (s >= kKnown) return dmcheckset(s) ? &styptb[s] : nullptr;
  if (dmsetok[s] == kUnchecked) dmsetok[s] = dmcheckset(s) ? kValid : kInvalid;
  return dmsetok[s] == kValid ? &styptb[s] : nullptr;
}

/* An odd set proper whose even companion is declared too. */
static const STYP *dmoddset(int s) {
  if (s % 2 != 1 || dmset(s + 1) == nullptr) return nullptr;
  return dmset(s);
}

/* Whether dmcreins can create a member of odd set s and link it in one
** write of the record and one of its prior's link: a set of two types,
** its companion of the member type alone, neither with owner pointers. */
static bool dmcheckquick(int s) {
  const STYP *st = dmoddset(s);
  if (st == nullptr) return false;
  const STYP *next = &styptb[s + 1];
  int t = st->mrec;
  return st->orec != t && !(st->ltyp & 1) && next->orec == t && next->mrec == t && !(next->ltyp & 1);
}

/* Odd set s when dmcreins's quick way is open to it. Sets numbered past
** the checks kept take the two calls, which leave the same files. */
static const STYP *dmquick(int s) {
  if (s < 1 || s + 1 >= kKnown || styptb == nullptr) return nullptr;
  if (dmquickok[s] == kUnchecked) dmquickok[s] = dmcheckquick(s) ? kValid : kInvalid;
  return dmquickok[s] == kValid ? &styptb[s] : nullptr;
}

/* Whether buffer rec names a record of type t. */
static bool dmis(const void *rec, int t) { return dmslot(rec, 0).type == t; }

/* Number of records in file fl (deleted ones included), or -1. */
static int32_t dmrecs(FILLST *fl) {
  int32_t size = m_size(fl->handle, fl->hard);
  return size < 4 ? -1 : (size - 4) / fl->rlen;
}

/* Byte off of record n of file fl, when a file can reach it. */
static bool dmoffset(FILLST *fl, uint32_t n, int off, int32_t *at) {
  int64_t pos = 4 + static_cast<int64_t>(n) * fl->rlen + off;
  if (pos > INT32_MAX) return false;
  *at = static_cast<int32_t>(pos);
  return true;
}

/* Read link slot of record n in file fl; false when the record is not in
** the file (the seek or the all-or-nothing read fails). Walks call this
** once per member, so it costs one seek and one 4-byte read, no more. */
static bool dmreadslot(FILLST *fl, uint32_t n, int slot, LINK *l) {
  int32_t at;
  return dmoffset(fl, n, 4 * slot, &at) && m_pread(fl->handle, at, l, 4, fl->hard) == 4;
}

/* Record n of file fl in place, when the memory file holds it whole in
** one block (m_view); NULL otherwise, and the caller reads it by copy. */
static inline const char *dmview(FILLST *fl, uint32_t n) {
  int32_t at;
  return dmoffset(fl, n, 0, &at) ? m_view(fl->handle, at, fl->rlen, false, fl->hard) : nullptr;
}

/* Forget every remembered last member, as when a store opens or closes. */
static void dmforget() {
  std::vector<std::vector<uint32_t>>().swap(dmlastof);
  std::vector<DMTRACK>().swap(dmtracked);
  memset(dmtrackat, 0, sizeof dmtrackat);
}

/* Remember value (a record number plus 1, or 0) as the last member of
** owner in tracked set s; false when there was no memory for it, and all
** that was remembered is forgotten, so that nothing stale is used. This is
** the way for an owner past the end of the table, which grows for it. */
static bool dmrememberfar(int16_t s, uint32_t owner, uint32_t value) {
  try {
    std::vector<uint32_t> &last = dmlastof[s];
    last.resize(owner + 1u);
    last[owner] = value;
    return true;
  } catch (const std::bad_alloc &) {
    dmforget();
    return false;
  }
}

/* Every write of a member comes here; the table grows only for an owner
** numbered past every one seen before. */
static inline bool dmremember(int16_t s, uint32_t owner, uint32_t value) {
  std::vector<uint32_t> &last = dmlastof[s];
  if (owner >= last.size()) return dmrememberfar(s, owner, value);
  last[owner] = value;
  return true;
}

/* Record recno of file was just written from rec: for every tracked set
** whose member slot in rec ends the chain at an owner, rec is now that
** owner's last member. An image whose slot 0 does not name the place it was
** written to, or that ends the chain at itself (owner and member of one
** type), says nothing certain: the owner's entry is dropped instead. A
** record of another type than the set's members says nothing of that set:
** an entry it overwrote no longer names a member, which is checked before
** an entry is used. */
/* What tracked set t learns from image rec, whose slot 0 is me, written to
** record recno of t's file; false when memory ran out (all forgotten). */
static inline bool dmnoteone(const DMTRACK &t, LINK me, uint32_t recno, const void *rec) {
  LINK end = dmslot(rec, t.mlof);
  if (!(end.eocf & DM_EOC) || end.type != t.orec) return true;
  bool sure = me.type == t.mrec && dmplain(me) && dm_recno(me) == recno && !dmsame(end, me);
  return dmremember(t.set, dm_recno(end), sure ? recno + 1u : 0);
}

static void dmnoteall(int16_t file, uint32_t recno, const void *rec, size_t from, size_t to) {
  LINK me = dmslot(rec, 0);
  for (size_t i = from; i < to; i++)
    if (dmtracked[i].file == file && !dmnoteone(dmtracked[i], me, recno, rec)) return;
}

static inline void dmnotelast(int16_t file, uint32_t recno, const void *rec) {
  LINK me = dmslot(rec, 0);
  /* An image that names no record (slot 0 ends a chain) may end a chain
  ** of any set in the file; one that names a record, only of its type's,
  ** and mostly there is one such set or none. */
  if (!dmplain(me)) {
    dmnoteall(file, recno, rec, 0, dmtracked.size());
    return;
  }
  size_t from = dmtrackat[me.type], to = dmtrackat[me.type + 1];
  if (to - from != 1)
    dmnoteall(file, recno, rec, from, to);
  else if (dmtracked[from].file == file)
    dmnoteone(dmtracked[from], me, recno, rec);
}

/* The remembered last members of odd set s, tracking it from now on;
** nullptr when there is no memory to track it. */
static const std::vector<uint32_t> *dmlastin(int16_t s) {
  try {
    if (static_cast<size_t>(s) >= dmlastof.size()) dmlastof.resize(s + 1u);
    if (dmlastof[s].empty()) {
      dmtracked.reserve(dmtracked.size() + 1);
      dmlastof[s].resize(1, 0);
      const STYP *st = &styptb[s];
      dmtracked.insert(dmtracked.begin() + dmtrackat[st->mrec + 1],
                       {s, rtyptb[st->mrec].file, st->mrec, st->mlof, st->orec});
      for (int t = st->mrec + 1; t <= UINT8_MAX + 1; t++) dmtrackat[t]++;
    }
    return &dmlastof[s];
  } catch (const std::bad_alloc &) {
    dmforget();
    return nullptr;
  }
}

/* Record n of file fl into buf by copy: rlen when read, 0 when the record
** lies past the end of the file, -1 when the file cannot be read. */
static int16_t dmreadcopy(FILLST *fl, uint32_t n, void *buf) {
  int32_t recs = dmrecs(fl);
  if (recs < 0) return -1;
  if (n >= static_cast<uint32_t>(recs)) return 0;
  int32_t at;
  if (!dmoffset(fl, n, 0, &at)) return -1;
  return m_pread(fl->handle, at, buf, fl->rlen, fl->hard);
}

/* The same, in place where the record is in view: it then lies inside the
** file, which is all the checks of the copy would find. */
static inline int16_t dmreadin(FILLST *fl, uint32_t n, void *buf) {
  if (const char *in = dmview(fl, n)) {
    memcpy(buf, in, fl->rlen);
    return static_cast<int16_t>(fl->rlen);
  }
  return dmreadcopy(fl, n, buf);
}

/* Read record n of type t's file into rec; true when it was read whole. */
static inline bool dmreadrec(int t, uint32_t n, void *rec) {
  FILLST *fl = dmfileof(t);
  return dmreadin(fl, n, rec) == fl->rlen;
}

int16_t dmopen(FILLST *files, STYP *sets, RTYP *types, const char *dbname, int16_t mode) {
  dmfillst = files;
  styptb = sets;
  rtyptb = types;
  dmnfiles = 0;
  dmforget();
  dmforgetchecks();
  int16_t h = -1;
  for (int i = 0; files[i].handle == 0; i++) {
    FILLST *fl = &files[i];
    std::string name = std::string(dbname) + "." + fl->filename;
    if (mode != 0) fl->mode = mode;
    h = m_open(name.c_str(), fl->mode, fl->pro, fl->hard);
    bool ok = h >= 0;
    if (ok) {
      fl->handle = h;
      dmnfiles++;
      int32_t size = m_lseek(h, 0, 2, fl->hard);
      if (size == 0) {
        fl->free = dm_link(0, DM_EOC, 0);
        ok = m_lseek(h, 0, 0, fl->hard) == 0 && m_write(h, &fl->free, 4, fl->hard) == 4;
      } else {
        ok = size > 0 && m_lseek(h, 0, 0, fl->hard) == 0 && m_read(h, &fl->free, 4, fl->hard) == 4;
      }
    }
    if (!ok) {
      /* Leave nothing open behind a failed open. */
      for (int j = dmnfiles - 1; j >= 0; j--) {
        m_close(files[j].handle, files[j].hard);
        files[j].handle = 0;
      }
      dmnfiles = 0;
      dmforgetchecks();
      return h < 0 ? h : -1;
    }
  }
  /* Checks made while the files were opening saw fewer of them. */
  dmforgetchecks();
  return h;
}

void dmclose() {
  for (int i = 0; i < dmnfiles; i++) {
    FILLST *fl = &dmfillst[i];
    if (m_lseek(fl->handle, 0, 0, fl->hard) == 0) m_write(fl->handle, &fl->free, 4, fl->hard);
    m_close(fl->handle, fl->hard);
    /* Back to "not open", so the same list can be opened again. */
    fl->handle = 0;
  }
  dmnfiles = 0;
  dmforget();
  dmforgetchecks();
}

int16_t dmcrerec(int16_t type, void *buf) {
  const RTYP *rt = dmtype(type);
  if (rt == nullptr) return -1;
  FILLST *fl = dmfileof(type);
  int32_t n;
  LINK next = fl->free;
  int32_t end;
  if (fl->free.eocf & DM_EOC) {
    n = dmlseek(rt->file, 0, 2);
    if (n < 0 || static_cast<uint32_t>(n) >= DM_MAX_RECORDS ||
        !dmoffset(fl, static_cast<uint32_t>(n), fl->rlen, &end))
      return -1;
  } else {
    n = static_cast<int32_t>(dm_recno(fl->free));
    if (!dmreadslot(fl, dm_recno(fl->free), 0, &next)) return -1;
  }
  uint32_t recno = static_cast<uint32_t>(n);
  dmsetslot(buf, 0, dm_link(type, 0, recno));
  for (int i = 1; i < rt->lcnt; i++) dmsetslot(buf, i, dm_link(type, DM_EOC, recno));
  int16_t r = dmwrite(rt->file, recno, buf);
  /* Take the record off the deleted chain only once it is really in use. */
  if (r == static_cast<int16_t>(fl->rlen)) fl->free = next;
  return r;
}

int16_t dmdelrec(void *buf) {
  LINK me = dmslot(buf, 0);
  if (dmtype(me.type) == nullptr) return -1;
  FILLST *fl = dmfileof(me.type);
  /* A record that is already deleted would enter the chain twice and later
  ** be given out twice. */
  LINK stored;
  uint32_t n = dm_recno(me);
  if (!dmreadslot(fl, n, 0, &stored) || !dmsame(stored, me) || !dmplain(stored)) return -1;
  int32_t at;
  if (!dmoffset(fl, n, 0, &at)) return -1;
  int16_t r = m_pwrite(fl->handle, at, &fl->free, 4, fl->hard);
  if (r == 4) fl->free = dm_link(0, 0, n);
  return r;
}

int16_t dmread(int16_t file, uint32_t recno, void *buf) {
  FILLST *fl = dmfile(file);
  return fl == nullptr ? -1 : dmreadin(fl, recno, buf);
}

/* dmwrite to open file number file, whose entry is fl. */
static inline int16_t dmwritein(int16_t file, FILLST *fl, uint32_t recno, const void *buf) {
  int32_t at;
  if (!dmoffset(fl, recno, 0, &at)) return -1;
  int16_t r = m_pwrite(fl->handle, at, buf, fl->rlen, fl->hard);
  /* After a failed write the record may hold part of either image. */
  if (r == static_cast<int16_t>(fl->rlen))
    dmnotelast(file, recno, buf);
  else
    dmforget();
  return r;
}

int16_t dmwrite(int16_t file, uint32_t recno, const void *buf) {
  FILLST *fl = dmfile(file);
  return fl == nullptr ? -1 : dmwritein(file, fl, recno, buf);
}

int16_t dmupdrec(void *buf) {
  LINK me = dmslot(buf, 0);
  if (dmtype(me.type) == nullptr) return -1;
  int16_t file = rtyptb[me.type].file;
  return dmwritein(file, &dmfillst[file], dm_recno(me), buf);
}

int16_t dmgetrec(void *buf, void *out) {
  LINK me = dmslot(buf, 0);
  if (dmtype(me.type) == nullptr) return 0;
  return dmreadrec(me.type, dm_recno(me), out) ? 1 : 0;
}

int32_t dmlseek(int16_t file, int32_t recno, int16_t whence) {
  FILLST *fl = dmfile(file);
  if (fl == nullptr) return -1;
  int64_t off = static_cast<int64_t>(recno) * fl->rlen + (whence == 0 ? 4 : 0);
  if (off < INT32_MIN || off > INT32_MAX) return -1;
  int32_t at = m_lseek(fl->handle, static_cast<int32_t>(off), whence, fl->hard);
  return at < 0 ? -1 : at / fl->rlen;
}

int16_t dmgetnxt(int16_t set, void *from, void *to) {
  const STYP *st = dmset(set);
  if (st == nullptr || !dmis(from, st->orec)) return 0;
  LINK l = dmslot(from, st->olof);
  if (l.eocf & DM_EOC) return 0;
  if (!dmreadrec(st->mrec, dm_recno(l), to)) return 0;
  return set % 2 == 0 ? set : static_cast<int16_t>(set + 1);
}

int16_t dmgeteqe(int16_t set, void *from, void *to, const char *field, const char *value) {
  for (;;) {
    set = dmgetnxt(set, from, to);
    if (set == 0 || strcmp(field, value) == 0) return set;
    from = to;
  }
}

int16_t dmgeteqi(int16_t set, void *from, void *to, const void *field, uint16_t value) {
  for (;;) {
    set = dmgetnxt(set, from, to);
    if (set == 0) return 0;
    uint16_t v;
    memcpy(&v, field, 2);
    if (v == value) return set;
    from = to;
  }
}

/* The remembered last member of owner in odd set s, whose member file is
** fl, while its stored links still say so: true, with its record number
** into *n, its link that ends the chain at owner into *end and, when it
** lies in view, the record in place into *place (else NULL; the record
** stays where it is while the store is open). False when none is
** remembered or the one remembered no longer is the last. */
static inline bool dmknownlast(int16_t s, const STYP *st, FILLST *fl, LINK owner, uint32_t *n, LINK *end,
                               char **place) {
  uint32_t o_n = dm_recno(owner);
  if (static_cast<size_t>(s) >= dmlastof.size() || o_n >= dmlastof[s].size() || dmlastof[s][o_n] == 0)
    return false;
  uint32_t k = dmlastof[s][o_n] - 1;
  LINK id, next;
  const char *rec = dmview(fl, k);
  if (rec != nullptr) {
    id = dmslot(rec, 0);
    next = dmslot(rec, st->mlof);
  } else if (!dmreadslot(fl, k, 0, &id) || !dmreadslot(fl, k, st->mlof, &next)) {
    return false;
  }
  if (id.type != st->mrec || !dmplain(id) || dm_recno(id) != k || !(next.eocf & DM_EOC) || !dmsame(next, owner))
    return false;
  *n = k;
  *end = next;
  *place = const_cast<char *>(rec);
  return true;
}

/* The last member of odd set s owned by o: its record number into *n
** and its member link (the one that ends the chain at o) into *end. The
** one remembered while its stored links still say so (with *place as
** dmknownlast gives it), else the one found by following the members'
** links (*place NULL). 1 found, 0 empty set, -1 a link leads nowhere. */
static int dmlastno(int16_t s, const STYP *st, const void *o, uint32_t *n, LINK *end, char **place) {
  *place = nullptr;
  LINK l = dmslot(o, st->olof);
  if (l.eocf & DM_EOC) return 0;
  LINK owner = dmslot(o, 0);
  FILLST *fl = dmfileof(st->mrec);
  const std::vector<uint32_t> *known = dmlastin(s);
  if (known != nullptr && dmknownlast(s, st, fl, owner, n, end, place)) return 1;
  uint32_t last;
  do {
    last = dm_recno(l);
    if (!dmreadslot(fl, last, st->mlof, &l)) return -1;
  } while (!(l.eocf & DM_EOC));
  if (known != nullptr) dmremember(s, dm_recno(owner), last + 1u);
  *n = last;
  *end = l;
  return 1;
}

/* The same, the last member read into work (left untouched when a link
** leads nowhere). */
static int dmlastrec(int16_t s, const STYP *st, const void *o, void *work) {
  uint32_t n;
  LINK end;
  char *place;
  int found = dmlastno(s, st, o, &n, &end, &place);
  if (found != 1) return found;
  return dmreadrec(st->mrec, n, work) ? 1 : -1;
}

int16_t dmgetlst(int16_t set, void *owner, void *work) {
  const STYP *st = dmoddset(set);
  if (st == nullptr || !dmis(owner, st->orec)) return 0;
  return dmlastrec(set, st, owner, work) == 1 ? 1 : 0;
}

/* Owner of member m in odd set st, into out: 1 found, 0 m is not linked
** into the set, -1 a link leads nowhere. */
static int dmowner(const STYP *st, const void *m, void *out) {
  LINK l = dmslot(m, (st->ltyp & 1) ? st->mlof + 1 : st->mlof);
  if (dmsame(l, dmslot(m, 0))) return 0;
  if (!(st->ltyp & 1)) {
    FILLST *fl = dmfileof(st->mrec);
    while (!(l.eocf & DM_EOC))
      if (!dmreadslot(fl, dm_recno(l), st->mlof, &l)) return -1;
  }
  return dmreadrec(st->orec, dm_recno(l), out) ? 1 : -1;
}

int16_t dmgetown(int16_t set, void *member, void *out) {
  const STYP *st = dmoddset(set);
  if (st == nullptr || !dmis(member, st->mrec)) return 0;
  return dmowner(st, member, out) == 1 ? 1 : 0;
}

/* The record before member r in its set, given the even companion set s:
** 1 the prior member is in the work buffer, 0 r is the first member and
** the owner is in the work buffer, -1 r is not linked into the set or its
** chain is broken. */
static int dmprior(int16_t s, const void *r) {
  const STYP *st = dmoddset(s - 1);
  if (s % 2 != 0 || st == nullptr || !dmis(r, st->mrec)) return -1;
  LINK me = dmslot(r, 0);
  int found = dmowner(st, r, dmwork);
  if (found != 1) return -1;
  LINK l = dmslot(dmwork, st->olof);
  if (dmsame(l, me)) return 0;
  FILLST *fl = dmfileof(st->mrec);
  uint32_t prior;
  do {
    if (l.eocf & DM_EOC) return -1;
    prior = dm_recno(l);
    if (!dmreadslot(fl, prior, st->mlof, &l)) return -1;
  } while (!dmsame(l, me));
  return dmreadrec(st->mrec, prior, dmwork) ? 1 : -1;
}

int16_t dmgetprv(int16_t set, void *rec, void *out) {
  int r;
  const STYP *st;
  if (set % 2 == 1) {
    st = dmoddset(set);
    if (st == nullptr || !dmis(rec, st->orec)) return 0;
    r = dmlastrec(set, st, rec, dmwork);
  } else {
    st = dmoddset(set - 1);
    r = dmprior(set, rec);
  }
  if (r != 1) return 0;
  if (out != dmwork) memcpy(out, dmwork, dmfileof(st->mrec)->rlen);
  return 1;
}

int16_t dmcount(int16_t set, void *owner) {
  const STYP *st = dmoddset(set);
  if (st == nullptr || !dmis(owner, st->orec)) return -1;
  LINK l = dmslot(owner, st->olof);
  FILLST *fl = dmfileof(st->mrec);
  int16_t n = 0;
  uint32_t last = 0;
  while (!(l.eocf & DM_EOC)) {
    last = dm_recno(l);
    if (!dmreadslot(fl, last, st->mlof, &l)) return -1;
    n++;
  }
  /* A walk by full reads would leave the last member in the work buffer. */
  if (n > 0 && !dmreadrec(st->mrec, last, dmwork)) return -1;
  return n;
}

int16_t dminsnxt(int16_t set, void *prior, void *rec) {
  const STYP *st = dmset(set);
  if (st == nullptr || !dmis(prior, st->orec) || !dmis(rec, st->mrec)) return -1;
  dmsetslot(rec, st->mlof, dmslot(prior, st->olof));
  dmsetslot(prior, st->olof, dmslot(rec, 0));
  int16_t r = dmupdrec(prior);
  if (st->ltyp & 1)
    dmsetslot(rec, st->mlof + 1, st->orec == st->mrec ? dmslot(prior, st->olof + 1) : dmslot(prior, 0));
  return static_cast<int16_t>(r + dmupdrec(rec));
}

int16_t dminsprv(int16_t set, void *rec, void *newrec) {
  if (set % 2 == 1) {
    const STYP *st = dmoddset(set);
    if (st == nullptr || !dmis(rec, st->orec)) return -1;
    switch (dmlastrec(set, st, rec, dmwork)) {
      case 1: return dminsnxt(static_cast<int16_t>(set + 1), dmwork, newrec);
      case 0: return dminsnxt(set, rec, newrec);
      default: return -1;
    }
  }
  switch (dmprior(set, rec)) {
    case 1: return dminsnxt(set, dmwork, newrec);
    case 0: return dminsnxt(static_cast<int16_t>(set - 1), dmwork, newrec);
    default: return -1;
  }
}

int16_t dmcreins(int16_t type, void *rec, int16_t set, void *owner, int16_t *linked) {
  const STYP *st = dmquick(set);
  FILLST *fl = st != nullptr && st->mrec == type ? dmfileof(type) : nullptr;
  /* The quick way covers a new record at the end of its file; anything
  ** else is the two calls. */
  if (fl == nullptr || !dmis(owner, st->orec) || !(fl->free.eocf & DM_EOC)) {
    const RTYP *rt = dmtype(type);
    int16_t r = dmcrerec(type, rec);
    *linked = rt != nullptr && r == static_cast<int16_t>(dmfileof(type)->rlen) ? dminsprv(set, owner, rec) : 0;
    return r;
  }
  const STYP *next = &styptb[set + 1];
  /* The record after the last, as dmlseek to the end counts it. */
  int32_t size = m_size(fl->handle, fl->hard), end;
  int32_t n = size < 0 ? -1 : size / fl->rlen;
  if (n < 0 || static_cast<uint32_t>(n) >= DM_MAX_RECORDS ||
      !dmoffset(fl, static_cast<uint32_t>(n), fl->rlen, &end))
    return -1;
  uint32_t recno = static_cast<uint32_t>(n);
  LINK me = dm_link(type, 0, recno), alone = dm_link(type, DM_EOC, recno);
  dmsetslot(rec, 0, me);
  for (int i = 1; i < rtyptb[type].lcnt; i++) dmsetslot(rec, i, alone);
  uint32_t prior_n;
  LINK prior_end;
  char *prior;
  /* Appending to a member already remembered is the common case, and is
  ** looked at first, without the walk's setting up. */
  LINK first = dmslot(owner, st->olof);
  int last = !(first.eocf & DM_EOC) && dmknownlast(set, st, fl, dmslot(owner, 0), &prior_n, &prior_end, &prior)
                 ? 1
                 : dmlastno(set, st, owner, &prior_n, &prior_end, &prior);
  if (last < 0) {
    /* A chain that leads nowhere: created, not linked, as dminsprv says. */
    *linked = -1;
    return dmwrite(rtyptb[type].file, recno, rec);
  }
  /* As dminsnxt links it after the last member (from the companion set)
  ** or after the owner of an empty set; but the record goes in once, with
  ** its link already in place, and then only the prior record's link
  ** changes. */
  const STYP *by = last == 1 ? next : st;
  dmsetslot(rec, by->mlof, last == 1 ? prior_end : dmslot(owner, st->olof));
  int16_t r = dmwritein(rtyptb[type].file, fl, recno, rec);
  if (r != static_cast<int16_t>(fl->rlen)) {
    dmsetslot(rec, by->mlof, alone);
    *linked = 0;
    return r;
  }
  if (last == 1) {
    /* The last member is of this type, in this file: its link alone is
    ** written, in place when the member was found there (the write of
    ** the new record moved no block), else through the file. */
    bool done = true;
    int32_t at;
    if (prior != nullptr)
      dmsetslot(prior, by->olof, me);
    else
      done = dmoffset(fl, prior_n, 4 * by->olof, &at) && m_pwrite(fl->handle, at, &me, 4, fl->hard) == 4;
    *linked = static_cast<int16_t>(done ? r + r : r - 1);
    return r;
  }
  dmsetslot(owner, st->olof, me);
  *linked = static_cast<int16_t>(dmupdrec(owner) + r);
  return r;
}

int16_t dmremove(int16_t set, void *member) {
  const STYP *st = dmoddset(set);
  if (st == nullptr) return 0;
  int r = dmprior(static_cast<int16_t>(set + 1), member);
  if (r < 0) return 0;
  LINK me = dmslot(member, 0);
  LINK unlinked = dm_link(me.type, DM_EOC, dm_recno(me));
  dmsetslot(dmwork, r == 0 ? st->olof : st->mlof, dmslot(member, st->mlof));
  dmsetslot(member, st->mlof, unlinked);
  if (st->ltyp & 1) dmsetslot(member, st->mlof + 1, unlinked);
  int16_t w = dmupdrec(member);
  return static_cast<int16_t>(w + dmupdrec(dmwork));
}

int16_t dmdelset(int16_t set, void *owner, void *work) {
  const STYP *st = dmoddset(set);
  if (st == nullptr || !dmis(owner, st->orec)) return 0;
  int16_t n = 0;
  LINK l = dmslot(owner, st->olof);
  while (!(l.eocf & DM_EOC) && dmreadrec(st->mrec, dm_recno(l), work) && dmdelrec(work) == 4) {
    n++;
    l = dmslot(work, st->mlof);
  }
  /* Empty the set even after a failed step: the owner must not keep
  ** pointing at members already deleted. */
  LINK me = dmslot(owner, 0);
  dmsetslot(owner, st->olof, dm_link(me.type, DM_EOC, dm_recno(me)));
  dmupdrec(owner);
  return n;
}
