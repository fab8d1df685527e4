/*
** Where a command's output goes, and the progress bar of long work.
**
** The output file mechanism is the platform's (platform/outfile.h): a
** file is replaced whole or not at all, and standard output, a FIFO or a
** device gets the output at the end, so a command that fails writes
** nothing but its messages. Here it only gets qvl's messages.
*/
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/qvl.h"

QvlOutput::QvlOutput(const std::string &path, bool dosText)
    : name_(path.empty() || path == "-" ? "standard output" : path) {
  bool opened = path.empty() || path == "-" ? out_.openStandardOutput(dosText)
                                            : out_.open(path, dosText);
  if (!opened) qvl_say(name_ + ": cannot be written: " + strerror(errno));
}

bool QvlOutput::finish() {
  if (out_.commit()) return true;
  qvl_say(name_ + ": cannot be written: " + strerror(errno));
  return false;
}

QvlProgress::QvlProgress(const std::string &what, long total)
    : what_(what), total_(total), on_(isatty(2) && total > 0) {}

QvlProgress::~QvlProgress() {
  if (on_ && shown_ >= 0) fputs("\r\033[K", stderr);
}

void QvlProgress::at(long done) {
  if (!on_) return;
  done_ = done < total_ ? done : total_;
  int percent = static_cast<int>(done_ * 100 / total_);
  if (percent == shown_) return;
  shown_ = percent;
  const int width = 30;
  std::string bar(static_cast<size_t>(width * percent / 100), '#');
  bar.resize(width, ' ');
  fprintf(stderr, "\rqvl: %s [%s] %3d%%", what_.c_str(), bar.c_str(), percent);
  fflush(stderr);
}
