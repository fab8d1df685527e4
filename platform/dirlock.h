/*
** The one-program-at-a-time lock on a repository directory. A program that
** works on a repository holds an exclusive flock on the directory's lock
** file for its whole run, so the lock dies with its process (kill -9
** included) and is never left stale. The file also names its holder, so a
** refused program can say who has the directory, and it goes when the lock
** is given up (only a killed holder leaves it, unlocked). The descriptor is
** close-on-exec: a shell started from the program does not inherit it.
*/
#ifndef QUARVEL_PLATFORM_DIRLOCK_H
#define QUARVEL_PLATFORM_DIRLOCK_H

#include <string>

/* The lock file's name inside a repository directory. */
constexpr char DIRLOCK_FILE[] = "QUARVEL.LCK";

/* Take the lock of directory dir for program (a short name such as
** "qvlrep"), giving up any lock this process held on another directory
** once the new one is held. True when held; false with error set to a
** sentence naming the directory and, when known, the holder. */
bool dirlock_take(const std::string &dir, const char *program, std::string &error);

/* Give the lock up and remove the lock file (nothing when none is held). */
void dirlock_release();

#endif
