/*
** The record and set store: fixed-length records of declared types, kept in
** a few record files, joined into owner/member sets that are circular chains
** of links stored inside the records themselves.
**
** The caller declares its files, record types and set types in three tables
** and hands them to dmopen, and leaves them as they are until dmclose (the
** store checks each type and set once); every other operation works on record images in
** the caller's buffers, identified by the link slots at the head of each
** image (slot 0 is the record's own identity). Only one store is open at a
** time: the table pointers and the work buffer are process-wide.
**
** What is checked. The tables carry no length of their own, so the store
** checks what it can see: a file index must be below the number of entries
** dmopen opened (the list ends at the first entry whose handle is non-zero)
** and its rlen must lie between 5 and DM_WORK_MAX; a type number must lie in
** 1..255 with its file valid and 1 <= lcnt <= rlen / 4; a set's orec and
** mrec must be valid types with olof and mlof (and the owner pointer slot
** mlof + 1 when ltyp bit 0 is set) inside lcnt; operations that take an odd
** set need it odd with its even companion valid too; a buffer given as the
** owner or member of a set must name a record of that set's owner or member
** type; a record is read only when it lies wholly inside its file. A failed
** check writes nothing and gives -1 from dmcrerec, dmdelrec, dmread,
** dmwrite, dmupdrec, dmlseek, dmcount, dminsnxt and dminsprv, and 0 from
** the others; dmread of a record past the end gives 0 and leaves the buffer
** as it was. A type or set number past the end of its table still reads
** whatever follows the table.
**
** Beyond that: dmgetnxt and dmgetrec give 0 when the record could not be read, dmlseek
** gives -1 when the seek fails, dmdelrec refuses a record that is already
** deleted (it would be handed out twice), dmcrerec refuses a record past
** DM_MAX_RECORDS or past what a file of 2 GiB holds, and dminsprv with an even set refuses a
** record that is not linked into the set. dmopen closes the files it opened
** when a later one fails, and dmclose sets every handle back to 0, so the
** same file list can be opened again.
*/
#ifndef QUARVEL_STORE_DM_H
#define QUARVEL_STORE_DM_H

#include <cstdint>

#pragma pack(push, 1)
/* A link: the record it points to, and the end-of-chain flag. The record
** number is pos with the low 7 bits of eocf above it, bits the flag leaves
** free: 0 for the first 65536 records, so their images read as they
** always did. dm_recno and dm_link take it apart and put it together. */
struct LINK {
  uint8_t type;  /* record type number; 0 in free-chain links */
  uint8_t eocf;  /* DM_EOC set: end of chain (back to owner, or to itself);
                 ** below it, bits 16 to 22 of the record number */
  uint16_t pos;  /* bits 0 to 15 of the record number, from 0 in its file */
};
#pragma pack(pop)
static_assert(sizeof(LINK) == 4, "LINK is 4 bytes");

constexpr uint8_t DM_EOC = 0x80;
constexpr uint32_t DM_MAX_RECORDS = 1u << 23; /* record numbers per file */

inline uint32_t dm_recno(LINK l) { return l.pos | static_cast<uint32_t>(l.eocf & 0x7F) << 16; }
/* A link to record n of type; flag is 0 or DM_EOC. */
inline LINK dm_link(int type, uint8_t flag, uint32_t n) {
  LINK l;
  l.type = static_cast<uint8_t>(type);
  l.eocf = static_cast<uint8_t>(flag | ((n >> 16) & 0x7F));
  l.pos = static_cast<uint16_t>(n);
  return l;
}

/* One record file. The list ends with an entry whose handle is non-zero. */
struct FILLST {
  int16_t handle;        /* 0 before opening; the m_open handle after */
  const char *filename;  /* file name suffix, such as "PXA" */
  int16_t hard;          /* hard flag for every memory-file call */
  int16_t mode;          /* open flags; replaced by dmopen's mode when non-zero */
  int16_t pro;           /* permission bits for a created file */
  LINK free;             /* head of the deleted-record chain while open */
  uint16_t rlen;         /* record length of every record in the file */
};

/* One record type, indexed by type number (entry 0 is zeros). */
struct RTYP {
  int16_t type;  /* type code carried with the declaration; never read */
  int16_t file;  /* index into the file list */
  int16_t lcnt;  /* link slots at the head of the record, slot 0 included */
};
static_assert(sizeof(RTYP) == 6, "RTYP is three 16-bit fields");

/* One set type, indexed by set number (entry 0 is zeros). */
struct STYP {
  int16_t orec;  /* owner record type */
  int16_t olof;  /* owner slot that starts the chain */
  int16_t ltyp;  /* bit 0: members keep an owner pointer in slot mlof + 1 */
  int16_t mrec;  /* member record type */
  int16_t mlof;  /* member slot that continues the chain */
};
static_assert(sizeof(STYP) == 10, "STYP is five 16-bit fields");

constexpr int DM_WORK_MAX = 512; /* longest rlen a file list may declare */

extern FILLST *dmfillst;
extern RTYP *rtyptb;
extern STYP *styptb;
extern unsigned char dmwork[DM_WORK_MAX];
extern void *dmrwork; /* points to dmwork */

int16_t dmopen(FILLST *files, STYP *sets, RTYP *types, const char *dbname, int16_t mode);
void dmclose();
int16_t dmcrerec(int16_t type, void *buf);
int16_t dmdelrec(void *buf);
int16_t dmread(int16_t file, uint32_t recno, void *buf);
int16_t dmwrite(int16_t file, uint32_t recno, const void *buf);
int16_t dmupdrec(void *buf);
int16_t dmgetrec(void *buf, void *out);
int32_t dmlseek(int16_t file, int32_t recno, int16_t whence);
int16_t dmgetnxt(int16_t set, void *from, void *to);
int16_t dmgeteqe(int16_t set, void *from, void *to, const char *field, const char *value);
int16_t dmgeteqi(int16_t set, void *from, void *to, const void *field, uint16_t value);
int16_t dmgetlst(int16_t set, void *owner, void *work);
int16_t dmgetprv(int16_t set, void *rec, void *out);
int16_t dmgetown(int16_t set, void *member, void *out);
int16_t dmcount(int16_t set, void *owner);
int16_t dminsnxt(int16_t set, void *prior, void *rec);
int16_t dminsprv(int16_t set, void *rec, void *newrec);
/* dmcrerec (type, rec), then, when that created it, dminsprv (set, owner,
** rec) with its result in *linked, the way a set is built in order. The
** files hold what the two calls leave, but the new record is written once,
** with its links, instead of twice. Returns what dmcrerec returns. */
int16_t dmcreins(int16_t type, void *rec, int16_t set, void *owner, int16_t *linked);
int16_t dmremove(int16_t set, void *member);
int16_t dmdelset(int16_t set, void *owner, void *work);

#endif
