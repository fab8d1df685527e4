/*
** Writing a table's files in place, safely: the rollback journal of one
** table, "<db>.jnl", holds the old bytes of exactly the regions a save
** overwrites and the sizes its files had, flushed to disk before the first
** region is written. Taking it back (rollback) writes those bytes again,
** newest first, and cuts the files to their old sizes; a journal cut short
** by a crash is taken back as far as its records are whole, which is all
** that can have reached the files.
**
** On its own a save drops its journal when its files are written, so each
** save is whole or not at all. The repository's transaction holds the
** journals instead (pxj_hold) from a save until its commit point, so that
** every table written by a commit can go back until then.
*/
#ifndef QUARVEL_ENGINE_PXJOURNAL_H
#define QUARVEL_ENGINE_PXJOURNAL_H

#include <string>
#include <vector>

namespace pxe {

/* New bytes for a file at an offset that is a multiple of 1 KB. */
struct Region {
  std::string file;
  size_t offset;
  std::string bytes;
};

std::string journal_file(const std::string &db);

/* Write regions (and cut the files in cuts to the sizes given) under the
** journal of db: all or nothing. PXERR_WRITE when they could not be
** written, after taking back what was. */
int16_t pxj_write(const std::string &db, const std::vector<Region> &regions,
                  const std::vector<std::pair<std::string, size_t>> &cuts);

/* From on, journals stay until dropped or taken back. */
void pxj_hold(bool on);
/* Whether db has a journal of this run's saves. */
bool pxj_held(const std::string &db);
/* Take back the journal of db (held or left by a crash); true when its
** files are as they were before it, or there was none. */
bool pxj_take_back(const std::string &db);
/* Every held journal dropped, the saves kept; or taken back. */
bool pxj_drop_all();
bool pxj_take_back_all();

} // namespace pxe

#endif
