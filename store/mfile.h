/*
** Memory files: the files the record store keeps its records in.
**
** Every call takes a trailing flag hard. Non-zero: the handle is an ordinary
** file descriptor and the call is the plain POSIX one. Zero: the file is an
** in-memory file, a chain of 1024-byte blocks (4 bytes of next pointer, 1020
** bytes of data) that behaves like a file opened for reading and writing.
** Both programs keep their record stores in memory files, so a store lives
** for one run only.
**
** For a file the caller opens hard, mode and pro go to open() as they are:
** they must be the host's open flags. Handles of memory files are given out
** once per run; a closed memory file keeps its control record and first
** block, so m_purge and m_ropen can still work on it. A name is kept cut to
** 13 characters, for identification only.
*/
#ifndef QUARVEL_STORE_MFILE_H
#define QUARVEL_STORE_MFILE_H

#include <cstdint>

constexpr int MF_HANDLES = 20;    /* memory files per run */
constexpr int MF_BLOCK = 1024;    /* bytes per block */
constexpr int MF_DATA = 1020;     /* data bytes per block */

/* Control record of one memory file. */
struct MFCB {
  char mf_name[14];   /* name given to m_open, cut to 13 characters */
  int16_t mf_open;    /* 1 while open, 0 after m_close */
  int32_t mf_pos;     /* current byte position */
  int32_t mf_size;    /* highest position any write has reached */
  char *mf_first;     /* first block of the chain */
  char *mf_cur;       /* block holding byte mf_pos */
  int16_t mf_boff;    /* offset of mf_pos inside mf_cur, 4 to 1023 */
};

extern MFCB *m_hndl[MF_HANDLES];
extern int16_t mh_cnt;

int16_t m_open(const char *name, int mode, int pro, int hard);
int16_t m_close(int16_t handle, int hard);
int16_t m_purge(int16_t handle, int hard);
int16_t m_ropen(int16_t handle, int hard);
/* Give every memory file of the run back, so that handles are given out
** from 0 again: for a process that starts its record stores afresh many
** times, such as one compiling source after source. 0; -1, doing nothing,
** while any memory file is still open. */
int16_t m_reset();
int32_t m_tell(int16_t handle, int hard);
/* The file's size in bytes, the position left as it is; -1 on failure. */
int32_t m_size(int16_t handle, int hard);
int32_t m_lseek(int16_t handle, int32_t offset, int whence, int hard);
int16_t m_read(int16_t handle, void *buf, uint16_t count, int hard);
int16_t m_write(int16_t handle, const void *buf, uint16_t count, int hard);
/* m_lseek to offset from the start, then m_read or m_write, in one call:
** the record store's every transfer, made cheap for the common case of a
** transfer inside one block. -1 when the seek fails. */
int16_t m_pread(int16_t handle, int32_t offset, void *buf, uint16_t count, int hard);
int16_t m_pwrite(int16_t handle, int32_t offset, const void *buf, uint16_t count, int hard);
/* The count bytes at offset of an open memory file, in place, when they
** lie inside one block short of its end and, unless writing, inside the
** file: the record store reads and writes most records there without a
** copy through a buffer of its own. The position moves past them and,
** when writing, the file grows to cover them, as m_pread and m_pwrite
** would do. NULL otherwise, and for a hard file; m_pread and m_pwrite
** then do the transfer. */
char *m_view(int16_t handle, int32_t offset, uint16_t count, bool writing, int hard);

#endif
