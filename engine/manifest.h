/*
** The file engine's manifest QUARVEL.SUM: each table file's size, time of
** change and checksum as the last commit left them, so that a file changed
** by anything but this program is noticed at the next start. Private to
** engine/.
*/
#ifndef QUARVEL_ENGINE_MANIFEST_H
#define QUARVEL_ENGINE_MANIFEST_H

#include <string>
#include <vector>

namespace pxe {

constexpr char MANIFEST[] = "QUARVEL.SUM";
constexpr char MANIFEST_NEW[] = "QUARVEL.SUM.NEW";
/* The checksum sums one hash per chunk of this many bytes, so a change
** told at a multiple of it is accounted without reading the file. */
constexpr size_t MANIFEST_CHUNK = 1024;

/* Write the manifest of files (those that exist) to target, durably. A
** file whose size and time agree with the manifest in place keeps its
** checksum from there, so a commit reads only the files it wrote. */
bool manifest_write(const std::vector<std::string> &files, const char *target);

/* What the engine wrote since the manifest in place: region offset of
** file, now holding now where it held old; or file changed in a way not
** told (replaced whole); and the manifest renewed, which starts afresh. A
** manifest written after takes the checksum of a file told of from its
** old one without reading the file. */
void manifest_change(const std::string &file, size_t offset, const std::string &old,
                     const std::string &now);
void manifest_unknown(const std::string &file);
void manifest_settled();

/* The files whose bytes differ from the manifest, or that it lists and are
** gone, or that exist and it does not list; none when there is no manifest
** (a repository from before manifests gains one at its next commit). */
std::vector<std::string> manifest_changed(const std::vector<std::string> &files);

} // namespace pxe

#endif
