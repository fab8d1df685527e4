/*
** A directory's entries with the size and time of change of each, so a
** test can tell that a run left every file of a repository as it was,
** down to the nanosecond a write would have moved.
*/
#ifndef QUARVEL_TESTS_SUPPORT_DIRECTORY_STATE_H
#define QUARVEL_TESTS_SUPPORT_DIRECTORY_STATE_H

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

typedef std::map<std::string, std::pair<uintmax_t, long long>> DirectoryState;

inline DirectoryState directory_state(const std::string &dir = ".") {
  DirectoryState out;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    struct stat st {};
    stat(e.path().c_str(), &st);
    out[e.path().filename().string()] = {uintmax_t(st.st_size),
                                         st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return out;
}

#endif
