/*
** DOS text streams through glibc's fopencookie.
**
** Reading a regular file loads it once and translates it in memory, which
** makes seeking exact and cheap (the record reader seeks back to the start
** of every line it does not take). A file of record lines is loaded whole
** whatever it is, so that what follows its Ctrl-Z is known before a line
** of it is used. Other streams are translated as they are read, so a pipe
** or terminal on standard input is not waited for.
**
** A writer that ends its lines itself (the compiler's runtime schema file,
** megabytes of short lines) skips the stream: its pieces go to the file by
** write(2), and a file written over is cut at the end, not emptied first.
*/
#include "platform/dostext.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr char kCtrlZ = 0x1A;

/* DOS line ends into newlines. A CR is held back until the byte after it
** shows what it was: CRs followed by LF are that one line end (CR LF, and
** CR CR LF from a file converted twice, as they always read), while a CR
** followed by anything else, or by the end of the text, ends a line of its
** own, so that a file with CR-only line ends reads as lines. */
struct LineEnds {
  size_t crs = 0; /* CRs held back */
  template <class Put>
  void take(char c, Put put) {
    if (c == '\r') {
      crs++;
      return;
    }
    if (c != '\n') finish(put);
    crs = 0;
    put(c);
  }
  template <class Put>
  void finish(Put put) {
    for (; crs > 0; crs--) put('\n');
  }
};

/* Translate n bytes of DOS text onto out; the number of bytes taken,
** which is less than n when a Ctrl-Z ended the text there (the mark not
** counted). The bytes up to the next CR or Ctrl-Z need no translation:
** the first settles any CRs held back, the rest go over in one piece. */
size_t translate(const char *in, size_t n, LineEnds &ends, std::vector<char> &out) {
  auto put = [&out](char c) { out.push_back(c); };
  for (size_t i = 0; i < n;) {
    if (in[i] == kCtrlZ) return i;
    size_t end = i + 1;
    if (in[i] != '\r')
      while (end < n && in[end] != '\r' && in[end] != kCtrlZ) end++;
    ends.take(in[i], put);
    out.insert(out.end(), in + i + 1, in + end);
    i = end;
  }
  return n;
}

struct Reader {
  FILE *raw = nullptr;   /* streaming source; nullptr once in memory */
  std::vector<char> data; /* translated text of a regular file */
  bool in_memory = false;
  bool ended = false;     /* Ctrl-Z or end of file seen while streaming */
  bool by_line = false;   /* streaming from a pipe or terminal */
  off64_t pos = 0;        /* logical position in translated text */
  LineEnds ends;          /* while streaming */
  std::vector<char> queue; /* translated while streaming, not yet handed out */
  size_t next = 0;        /* the first byte of queue not handed out */
};

/* Read on from a streaming source into the queue: one byte from a pipe or
** terminal, which may have no more yet, else a chunk. false on a read
** error. */
bool refill(Reader *r) {
  char chunk[8192];
  size_t got = 0;
  if (r->by_line) {
    int c = getc(r->raw);
    if (c != EOF) chunk[got++] = static_cast<char>(c);
  } else {
    got = fread(chunk, 1, sizeof chunk, r->raw);
  }
  if (got == 0) {
    if (ferror(r->raw)) return false;
    r->ended = true;
  }
  r->queue.clear();
  r->next = 0;
  if (!r->ended && translate(chunk, got, r->ends, r->queue) < got) r->ended = true;
  if (r->ended) r->ends.finish([r](char c) { r->queue.push_back(c); });
  return true;
}

ssize_t reader_read(void *cookie, char *buf, size_t size) {
  auto *r = static_cast<Reader *>(cookie);
  if (r->in_memory) {
    size_t left = r->data.size() - static_cast<size_t>(r->pos);
    size_t n = size < left ? size : left;
    /* An empty text has no storage at all: memcpy may not be given its
    ** null pointer, even for no bytes. */
    if (n == 0) return 0;
    memcpy(buf, r->data.data() + r->pos, n);
    r->pos += static_cast<off64_t>(n);
    return static_cast<ssize_t>(n);
  }
  size_t out = 0;
  while (out < size) {
    if (r->next < r->queue.size()) {
      const char *from = r->queue.data() + r->next;
      size_t n = std::min(size - out, r->queue.size() - r->next);
      /* A pipe or terminal: hand over each line as soon as it is complete,
      ** so that a reader waiting for more does not wait for the writer. */
      const void *nl = r->by_line ? memchr(from, '\n', n) : nullptr;
      if (nl) n = static_cast<size_t>(static_cast<const char *>(nl) - from) + 1;
      memcpy(buf + out, from, n);
      out += n;
      r->next += n;
      if (nl) break;
      continue;
    }
    if (r->ended || (out > 0 && !r->by_line)) break;
    if (!refill(r)) {
      if (out == 0) return -1;
      break;
    }
  }
  r->pos += static_cast<off64_t>(out);
  return static_cast<ssize_t>(out);
}

int reader_seek(void *cookie, off64_t *offset, int whence) {
  auto *r = static_cast<Reader *>(cookie);
  off64_t target;
  if (whence == SEEK_SET) target = *offset;
  else if (whence == SEEK_CUR) target = r->pos + *offset;
  else if (r->in_memory) target = static_cast<off64_t>(r->data.size()) + *offset;
  else return -1;
  if (target == r->pos) {
    *offset = target;
    return 0;
  }
  if (!r->in_memory || target < 0 || target > static_cast<off64_t>(r->data.size()))
    return -1;
  r->pos = target;
  *offset = target;
  return 0;
}

int reader_close(void *cookie) {
  delete static_cast<Reader *>(cookie);
  return 0;
}

/* A DOS text stream's cookie: the file it writes to, and the stream's own
** buffer, which is larger than the page glibc would give it, so that a
** large file costs a few system calls and not one every four kilobytes. */
constexpr size_t kWriteChunk = 65536;

struct Writer {
  FILE *raw;
  char buffer[kWriteChunk];
};

/* Newlines into CR LF, put together in a buffer of our own and handed on
** in a few large writes: a write per line cost more than the lines. */
ssize_t writer_write(void *cookie, const char *buf, size_t size) {
  FILE *raw = static_cast<Writer *>(cookie)->raw;
  char out[kWriteChunk];
  size_t used = 0;
  auto put = [&](const char *p, size_t n) {
    if (used + n > sizeof out) {
      if (fwrite(out, 1, used, raw) != used) return false;
      used = 0;
    }
    if (n > sizeof out) return fwrite(p, 1, n, raw) == n;
    memcpy(out + used, p, n);
    used += n;
    return true;
  };
  for (size_t at = 0; at < size;) {
    const void *nl = memchr(buf + at, '\n', size - at);
    size_t end = nl ? static_cast<size_t>(static_cast<const char *>(nl) - buf) : size;
    if (!put(buf + at, end - at) || (nl && !put("\r\n", 2))) return 0;
    at = nl ? end + 1 : size;
  }
  if (fwrite(out, 1, used, raw) != used) return 0;
  /* Pass the bytes on now, so that a failing write shows in the caller's
  ** fflush and not only at fclose. */
  if (fflush(raw) != 0) return 0;
  return static_cast<ssize_t>(size);
}

/* The stream has written its buffer out by now and no longer uses it. */
int writer_close(void *cookie) {
  auto *w = static_cast<Writer *>(cookie);
  int result = fclose(w->raw) == 0 ? 0 : -1;
  delete w;
  return result;
}

/* Read raw to its end (or its Ctrl-Z) into r's memory. *after_mark is set
** when bytes follow the Ctrl-Z; with after_mark null, reading stops at the
** mark. false (errno set) on a read error. */
bool load(FILE *raw, Reader *r, bool *after_mark) {
  r->in_memory = true;
  char chunk[65536];
  size_t got;
  bool ended = false;
  LineEnds ends;
  while ((got = fread(chunk, 1, sizeof chunk, raw)) > 0) {
    if (ended) {
      *after_mark = true;
      break;
    }
    size_t used = translate(chunk, got, ends, r->data);
    ended = used < got;
    if (ended && after_mark == nullptr) break;
    if (ended && used + 1 < got) {
      *after_mark = true;
      break;
    }
  }
  ends.finish([r](char c) { r->data.push_back(c); });
  if (ferror(raw)) {
    errno = EIO;
    return false;
  }
  return true;
}

/* The translated text of r handed out as a stream; r is given up. */
FILE *memory_stream(Reader *r) {
  cookie_io_functions_t io = {reader_read, nullptr, reader_seek, reader_close};
  FILE *f = fopencookie(r, "r", io);
  if (!f) delete r;
  return f;
}

/* The file of name opened raw for reading; nullptr (errno set) when it
** does not open or is a directory, which opens as a stream here but is no
** text file. */
FILE *open_raw(const char *name, struct stat *st, bool *stated) {
  FILE *raw = fopen(dos_find_file(name).c_str(), "rb");
  if (!raw) return nullptr;
  *stated = fstat(fileno(raw), st) == 0;
  if (*stated && S_ISDIR(st->st_mode)) {
    fclose(raw);
    errno = EISDIR;
    return nullptr;
  }
  return raw;
}

}  // namespace

/* The entry of name's directory that matches its last component without
** regard to case; "" when none does. Of several names that differ only in
** case, the first in byte order, so that every run (and every program)
** picks the same file. */
static std::string match_in_directory(const std::string &path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR *d = opendir(dir.c_str());
  if (!d) return std::string();
  std::string best;
  while (dirent *e = readdir(d))
    if (strcasecmp(e->d_name, base.c_str()) == 0 && (best.empty() || best > e->d_name))
      best = e->d_name;
  closedir(d);
  if (best.empty() || slash == std::string::npos) return best;
  return dir + best;
}

std::string dos_find_file(const char *name) {
  struct stat st;
  if (stat(name, &st) == 0) return name;
  std::string found = match_in_directory(name);
  return found.empty() ? name : found;
}

std::string dos_existing_file(const char *name) {
  struct stat st;
  if (stat(name, &st) == 0) return name;
  std::string found = match_in_directory(name);
  return !found.empty() && stat(found.c_str(), &st) == 0 ? found : std::string();
}

std::string dos_plain_name(const std::string &name) {
  size_t cut = name.find_last_of("/\\:");
  std::string plain = cut == std::string::npos ? name : name.substr(cut + 1);
  return plain == ".." ? std::string() : plain;
}

FILE *dos_open_read(const char *name) {
  struct stat st;
  bool stated;
  FILE *raw = open_raw(name, &st, &stated);
  if (!raw) return nullptr;
  auto *r = new Reader;
  if (stated && S_ISREG(st.st_mode)) {
    /* Translation only ever drops bytes (a CR LF becomes one newline). */
    r->data.reserve(static_cast<size_t>(st.st_size));
    bool loaded = load(raw, r, nullptr);
    fclose(raw);
    if (!loaded) {
      delete r;
      return nullptr;
    }
    return memory_stream(r);
  }
  r->raw = raw; /* a FIFO or device: read as it comes, closed with us */
  r->by_line = true;
  cookie_io_functions_t io = {reader_read, nullptr, reader_seek, nullptr};
  io.close = [](void *cookie) -> int {
    auto *rd = static_cast<Reader *>(cookie);
    if (rd->raw) fclose(rd->raw);
    return reader_close(cookie);
  };
  FILE *f = fopencookie(r, "r", io);
  if (!f) {
    fclose(r->raw);
    delete r;
  }
  return f;
}

FILE *dos_open_records(const char *name, long *mark_line) {
  *mark_line = 0;
  struct stat st;
  bool stated;
  FILE *raw = open_raw(name, &st, &stated);
  if (!raw) return nullptr;
  auto *r = new Reader;
  bool after_mark = false;
  bool loaded = load(raw, r, &after_mark);
  fclose(raw);
  if (loaded && after_mark) {
    *mark_line = 1 + std::count(r->data.begin(), r->data.end(), '\n');
    errno = EILSEQ;
    loaded = false;
  }
  if (!loaded) {
    delete r;
    return nullptr;
  }
  return memory_stream(r);
}

FILE *dos_wrap_read(FILE *raw) {
  auto *r = new Reader;
  r->raw = raw;
  struct stat st;
  r->by_line = fstat(fileno(raw), &st) != 0 || !S_ISREG(st.st_mode);
  cookie_io_functions_t io = {reader_read, nullptr, reader_seek, reader_close};
  FILE *f = fopencookie(r, "r", io);
  if (!f) delete r;
  return f;
}

FILE *dos_wrap_write(FILE *raw) {
  auto *w = new Writer;
  w->raw = raw;
  cookie_io_functions_t io = {nullptr, writer_write, nullptr, writer_close};
  FILE *f = fopencookie(w, "w", io);
  if (!f) {
    delete w;
    return nullptr;
  }
  setvbuf(f, w->buffer, _IOFBF, sizeof w->buffer);
  return f;
}

FILE *dos_open_write(const char *name) {
  FILE *raw = fopen(name, "wb");
  if (!raw) return nullptr;
  FILE *f = dos_wrap_write(raw);
  if (!f) fclose(raw);
  return f;
}

bool dos_rewrite_open(DosRewrite *f, const char *name) {
  *f = DosRewrite();
  f->fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (f->fd < 0) return false;
  struct stat st;
  f->regular = fstat(f->fd, &st) == 0 && S_ISREG(st.st_mode);
  return true;
}

void dos_rewrite_write(DosRewrite *f, const char *text, size_t n) {
  while (n > 0 && !f->failed) {
    ssize_t w = write(f->fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      f->failed = true;
      break;
    }
    text += w;
    n -= static_cast<size_t>(w);
    f->written += w;
  }
}

bool dos_rewrite_close(DosRewrite *f) {
  bool ok = !f->failed;
  if (f->regular && ftruncate(f->fd, f->written) != 0) ok = false;
  if (close(f->fd) != 0) ok = false;
  f->fd = -1;
  return ok;
}
