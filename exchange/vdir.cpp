// The vdir's files and the map file of the cards in it: see exchange/vdir.h.
#include "exchange/vdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
// Both map functions use this string: vdir_map_write puts it first and vdir_map_read refuses a
// file whose first line differs. Changing it makes the maps already on disk unreadable.
constexpr char kMapHeader[] = "ombrel vdir map 1";
constexpr std::size_t kMapLineMax = 1024;
constexpr std::size_t kUidMax = 255;

// The buffer holds 16 digits and the closing NUL. Zero padding gives the fixed width that
// parse_hex16 insists on.
std::string hex16(std::uint64_t v) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

// Takes exactly 16 lower-case digits, as hex16 writes them, so the shifts never push a digit out.
// On failure `out` may hold a partial value.
bool parse_hex16(std::string_view s, std::uint64_t& out) {
  if (s.size() != 16) return false;
  out = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    // Each digit moves the earlier ones up four bits: "1f" at the end gives 1, then 1 << 4 | 15 =
    // 31.
    out = out << 4 | static_cast<std::uint64_t>(d);
  }
  return true;
}

bool uid_plain(std::string_view uid) {
  if (uid.empty() || uid.size() > kUidMax) return false;
  for (char c : uid) {
    // A newline in a UID would split its map line in two, so control bytes are refused. The cast
    // lets bytes from 0x80 up, such as UTF-8, pass where char is signed. Blanks are allowed.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Splits off the next blank-separated word of `s`.
std::string_view next_word(std::string_view& s) {
  std::size_t end = s.find(' ');
  std::string_view w = s.substr(0, end);
  // Two blanks in a row give an empty word next time, which the map reader's checks refuse.
  s = end == std::string_view::npos ? std::string_view() : s.substr(end + 1);
  return w;
}

// Writes `text` to `temporary`, forces it to disk and renames it to `path`.
bool write_whole(const std::string& temporary, const std::string& path, const std::string& text, std::string& why) {
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  std::size_t at = 0;
  // write may take only part of the text, so the loop goes on from `at`.
  while (at < text.size()) {
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  // The bytes must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  bool ok = at == text.size() && ::fsync(fd) == 0;
  if (!ok) why = std::strerror(errno != 0 ? errno : EIO);
  if (::close(fd) != 0 && ok) {
    why = std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    why = std::strerror(errno);
    ok = false;
  }
  // After a failure the file at `path` is still the old one; only the temporary is removed.
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}
}  // namespace

// Results are kept in the map file and compared in later runs, so a change to this arithmetic
// makes the stored hashes stop matching.
std::uint64_t vdir_hash(std::string_view bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : bytes) {
    // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and flip
    // the upper 56 bits too.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

bool vdir_name_safe(std::string_view name) {
  // The leading-dot test also refuses "." and "..", and keeps item names apart from the
  // temporaries of vdir_write_file.
  if (name.empty() || name.size() > kVdirNameMax || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == '@' || c == '+' || c == '=';
    if (!ok) return false;
  }
  return true;
}

std::string vdir_new_uid() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof bytes) {
    // No random source: the time and the process make a UID that is
    // still unique on this machine.
    std::uint64_t a = vdir_hash(std::to_string(::getpid()) + ":" + std::to_string(::time(nullptr)));
    // Two calls within one second get the same `a`; the counter makes their second halves differ.
    static std::uint64_t counter = 0;
    std::uint64_t b = vdir_hash(std::to_string(a) + ":" + std::to_string(++counter));
    return "ombrel-" + hex16(a) + hex16(b);
  }
  std::string uid = "ombrel-";
  for (unsigned char b : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    uid += two;
  }
  return uid;
}

// Entries are added as their lines pass, so after a false return `entries` may hold the lines
// before the bad one and must not be used as the map.
bool vdir_map_read(const std::string& path, std::vector<VdirEntry>& entries, std::string& why) {
  entries.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    if (errno == ENOENT) return true;
    why = std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[65536];
  std::size_t n;
  // Reading stops soon after this size. A valid line is under 500 bytes, so a file cut off here
  // always fails a check below.
  const std::size_t limit = (kVdirItemsMax + 1) * kMapLineMax;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= limit) text.append(buffer, n);
  bool read_error = std::ferror(f) != 0;
  std::fclose(f);
  if (read_error) {
    why = "cannot be read";
    return false;
  }
  std::string_view rest(text);
  int line = 0;
  bool header = false;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    // The writer ends each line with a newline, so a missing one means a cut file, whose last UID
    // might be shortened.
    if (end == std::string_view::npos) {
      why = "line " + std::to_string(line + 1) + " has no end";
      return false;
    }
    std::string_view l = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    ++line;
    if (l.size() > kMapLineMax) {
      why = "line " + std::to_string(line) + " is too long";
      return false;
    }
    if (!header) {
      if (l != kMapHeader) {
        why = "not a map file of Ombrel";
        return false;
      }
      header = true;
      continue;
    }
    if (entries.size() >= kVdirItemsMax) {
      why = "too many lines";
      return false;
    }
    VdirEntry e;
    // The declarators run left to right, each taking a word off `l`. What remains is the UID,
    // which may contain blanks and so must come last.
    std::string_view slot = next_word(l), card = next_word(l), file_hash = next_word(l), name = next_word(l);
    bool ok = !slot.empty() && slot.size() <= 4;
    int value = 0;
    if (slot == "-1") {
      value = -1;
    } else {
      for (char c : slot) {
        if (c < '0' || c > '9') ok = false;
        value = value * 10 + (c - '0');
      }
    }
    e.slot = value;
    ok = ok && parse_hex16(card, e.card_hash) && parse_hex16(file_hash, e.file_hash) && vdir_name_safe(name) &&
         uid_plain(l);
    if (!ok) {
      why = "line " + std::to_string(line) + " is damaged";
      return false;
    }
    e.file = name;
    e.uid = l;
    entries.push_back(std::move(e));
  }
  if (!header && !text.empty()) {
    why = "not a map file of Ombrel";
    return false;
  }
  return true;
}

bool vdir_map_write(const std::string& path, const std::vector<VdirEntry>& entries, std::string& why) {
  std::string text = std::string(kMapHeader) + "\n";
  for (const VdirEntry& e : entries) {
    // One such line would make vdir_map_read refuse the whole map, so the entry is dropped
    // instead.
    if (!vdir_name_safe(e.file) || !uid_plain(e.uid)) continue;  // never written: see vdir_map_read
    text += std::to_string(e.slot) + " " + hex16(e.card_hash) + " " + hex16(e.file_hash) + " " + e.file + " " +
            e.uid + "\n";
  }
  return write_whole(path + ".new", path, text, why);
}

bool vdir_list(const std::string& dir, const char* ext, std::vector<std::string>& names, int& skipped,
               std::string& why) {
  names.clear();
  skipped = 0;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  const std::size_t ext_length = std::strlen(ext);
  while (dirent* de = ::readdir(d)) {
    std::string_view name(de->d_name);
    // Other extensions, hidden files and a bare extension are passed over without being counted in
    // `skipped`. The comparison is case-sensitive.
    if (name.size() <= ext_length || name.substr(name.size() - ext_length) != ext || name[0] == '.') continue;
    if (!vdir_name_safe(name)) {
      ++skipped;
      continue;
    }
    struct stat st;
    // The link itself is examined, so a symbolic link counts as skipped even when it points to a
    // regular file, as does a directory named like an item.
    if (::fstatat(::dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      ++skipped;
      continue;
    }
    if (names.size() >= kVdirItemsMax) {
      ::closedir(d);
      why = "more than " + std::to_string(kVdirItemsMax) + " items";
      return false;
    }
    names.emplace_back(name);
  }
  ::closedir(d);
  // readdir gives no fixed order; sorting makes runs over the same files go alike.
  std::sort(names.begin(), names.end());
  return true;
}

bool vdir_read_file(const std::string& dir, const std::string& name, std::string& out, std::string& why) {
  out.clear();
  if (!vdir_name_safe(name)) {
    why = "not a plain file name";
    return false;
  }
  // O_NOFOLLOW refuses a name that has become a symbolic link since vdir_list saw it.
  int fd = ::open((dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    // Tested after each block, so memory stays within one buffer of the limit. Exactly 1048576
    // bytes still pass; on failure `out` keeps what was read.
    if (out.size() > kVdirFileMax) {
      why = "larger than 1 MiB";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

bool vdir_write_file(const std::string& dir, const std::string& name, const std::string& text, std::string& why) {
  if (!vdir_name_safe(name)) {
    why = "not a plain file name";
    return false;
  }
  // The temporary name starts with a dot: vdirsyncer and vdir readers
  // leave such files alone.
  return write_whole(dir + "/." + name + ".new", dir + "/" + name, text, why);
}
