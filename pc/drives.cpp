// DOS drives onto host directories; see pc/drives.h for the rules.
#include "pc/drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

DriveTable g_drives;

namespace {
int drive_index(char letter) {
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  return -1;
}

bool ascii_equal_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    auto ca = static_cast<unsigned char>(*a);
    auto cb = static_cast<unsigned char>(*b);
    // Folds ASCII letters without the locale, so bytes above 0x7F must match exactly.
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
    if (ca != cb) return false;
    // The bytes are equal here, so a zero means both strings ended together.
    if (ca == 0) return true;
  }
}

bool is_directory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Finds `name` in host directory `dir`: the exact spelling first, then the
// first case-insensitive match in byte order. Empty result: none.
std::string find_entry(const std::string& dir, const std::string& name) {
  // stat follows links, so a link whose target is gone fails this test, yet the scan below can
  // still match its name.
  if (exists(join(dir, name))) return name;
  DIR* d = ::opendir(dir.c_str());
  // A directory that cannot be read looks the same to the caller as one without the name.
  if (d == nullptr) return {};
  std::string best;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!ascii_equal_nocase(e->d_name, name.c_str())) continue;
    // readdir promises no order, so the smallest name is kept to make the choice repeatable:
    // "PHBOOK.CDS" wins over "Phbook.cds".
    if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
  }
  ::closedir(d);
  return best;
}

// Splits on '\' and '/', applying "." and ".." to `parts`. False when ".."
// would leave the root.
bool apply_components(const char* text, std::vector<std::string>& parts) {
  std::string part;
  // The terminator is handled as a separator too, so the last component goes through the same
  // rules as the others.
  for (const char* p = text;; ++p) {
    if (*p == '\\' || *p == '/' || *p == '\0') {
      if (part == "..") {
        // Works on text alone: "NOSUCH\..\B" leaves just "B", whether or not NOSUCH exists. On
        // failure `parts` stays partly changed, so callers must drop it.
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
      if (*p == '\0') return true;
    } else {
      part.push_back(*p);
    }
  }
}
}  // namespace

void drives_reset() { g_drives = DriveTable{}; }

int drives_map(char letter, const char* host_path) {
  int index = drive_index(letter);
  if (index < 0) return kDrivesBadLetter;
  if (host_path == nullptr || host_path[0] == '\0') return kDrivesNotDirectory;
  // realpath makes the root absolute, so a later change of the host's working directory does not
  // move the drive. It allocates the result, which is freed once copied.
  char* real = ::realpath(host_path, nullptr);
  if (real == nullptr) return kDrivesNotDirectory;
  std::string root(real);
  std::free(real);
  if (!is_directory(root)) return kDrivesNotDirectory;
  Drive& drive = g_drives.drive[static_cast<std::size_t>(index)];
  drive.mapped = true;
  drive.root = root;
  drive.current[0] = '\0';
  return 0;
}

int drives_init_from_cwd() {
  drives_reset();
  // With a null buffer glibc allocates the path, hence the free below. If this fails, the reset
  // above has already left every drive unmapped.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return kDrivesNotDirectory;
  int result = drives_map('C', cwd);
  std::free(cwd);
  g_drives.current = kDriveC;
  return result;
}

std::string drives_program_directory() {
  std::string path(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and cuts long targets silently, so a completely filled buffer
  // counts as cut and is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // An executable directly in the root keeps the "/" rather than becoming an empty string, which
  // would mean failure.
  path.resize(slash == 0 ? 1 : slash);
  return path;
}

std::string drives_installed_data_directory(const char* configured) {
  const std::string program = drives_program_directory();
  if (!program.empty()) {
    const std::string beside = program + "/../share/ombrel";
    struct stat st {};
    if (::stat(beside.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return beside;
  }
  return configured;
}

// Works in two stages: the path becomes a list of components in memory, then each is matched
// against the host from the root down. The output arguments are written only on success, so a
// caller's strings survive an error.
int drives_resolve(const char* dos_path, DriveLookup lookup, std::string& host_path, int* drive_out,
                   std::string* dos_below_root) {
  if (dos_path == nullptr) return kDosErrPathNotFound;
  const char* text = dos_path;
  int index = g_drives.current;
  // The first byte is tested before the second is read, so an empty path stays within its string.
  if (text[0] != '\0' && text[1] == ':') {
    index = drive_index(text[0]);
    if (index < 0) return kDosErrInvalidDrive;
    text += 2;
  }
  const Drive& drive = g_drives.drive[static_cast<std::size_t>(index)];
  if (!drive.mapped) return kDosErrInvalidDrive;

  std::vector<std::string> parts;
  if (*text != '\\' && *text != '/') {
    // The named drive's own current directory is used: with D: at "OLD", "D:X" gives OLD, X even
    // when C: is current.
    if (!apply_components(drive.current, parts)) return kDosErrPathNotFound;
  }
  if (!apply_components(text, parts)) return kDosErrPathNotFound;

  std::string host = drive.root;
  std::string below;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    // With kAsWritten the last name skips the host lookup and is never empty, so a result of 0
    // does not show that the file exists.
    std::string found = last && lookup == DriveLookup::kAsWritten ? parts[i] : find_entry(host, parts[i]);
    // The order of these tests matters: a missing middle component is error 3 for every lookup,
    // and just a last one under kCreate reaches the fallback.
    if (found.empty()) {
      if (!last || lookup == DriveLookup::kDirectory) return kDosErrPathNotFound;
      if (lookup == DriveLookup::kExisting) return kDosErrFileNotFound;
      found = parts[i];  // a new file: the name as written
    }
    host = join(host, found);
    if (!last && !is_directory(host)) return kDosErrPathNotFound;
    if (!below.empty()) below.push_back('\\');
    below += found;
  }
  // A path without components, such as "\", skips the loop, so the drive's root itself is tested
  // here.
  if (lookup == DriveLookup::kDirectory && !is_directory(host)) return kDosErrPathNotFound;
  host_path = host;
  if (drive_out) *drive_out = index;
  if (dos_below_root) *dos_below_root = below;
  return 0;
}

int drives_change_dir(const char* dos_path) {
  std::string host;
  std::string below;
  int drive = 0;
  int error = drives_resolve(dos_path, DriveLookup::kDirectory, host, &drive, &below);
  if (error != 0) return error;
  // Must come before the copy: 60 characters plus the NUL fill the 61 bytes of `current` exactly.
  if (static_cast<int>(below.size()) > kDriveCurrentMax) return kDosErrPathNotFound;
  Drive& d = g_drives.drive[static_cast<std::size_t>(drive)];
  // Stores the host's spelling of each component, so "cards" is kept as "CARDS" if that is the
  // directory's name. The current drive is not switched.
  std::memcpy(d.current, below.c_str(), below.size() + 1);
  return 0;
}

int drives_dos_error(int host_errno) {
  switch (host_errno) {
    case ENOENT:
      return kDosErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosErrTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case ENOTEMPTY:
    case ENOSPC:
    case EDQUOT:
      return kDosErrAccessDenied;
    case EBADF:
      return kDosErrInvalidHandle;
    case EINVAL:
      return kDosErrInvalidFunction;
    case EXDEV:
      return kDosErrNotSameDevice;
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, since equal case labels in one switch are an
    // error.
    case EWOULDBLOCK:
#endif
    case EAGAIN:
      return kDosErrLockViolation;
    case ENOMEDIUM:
      return kDosErrDriveNotReady;
    default:
      return kDosErrGeneralFailure;
  }
}
