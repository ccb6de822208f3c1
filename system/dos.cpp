// The DOS and BIOS service layer over the host: see system/dos.h.
#include "system/dos.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/drives.h"
#include "pc/video.h"
#include "system/console_hooks.h"

// Carries out DOS file, directory, lock and video calls with host system calls. A name goes
// through drives_resolve to a host path, open_into_handle puts the resulting descriptor in a slot
// of g_dos, and later calls find it again through handle_fd. Failures pass through fail, which
// stores the DOS code and gives the -1 that callers return. Calls that touch the disk loop on
// again, which decides whether a failed host call is repeated. Locks live in a table of their own,
// so they outlast the handle they were taken on.
DosState g_dos;

namespace {
int fail(int code) {
  g_dos.error = static_cast<std::uint16_t>(code);
  return -1;
}

int fail_errno(int host_errno) { return fail(drives_dos_error(host_errno)); }

// A valid handle used against its access mode: DOS answers 5.
int fail_transfer(int host_errno) { return host_errno == EBADF ? fail(kDosErrAccessDenied) : fail_errno(host_errno); }

// Gives -1 both for a number outside the table and for a free slot, so callers need one test. It
// records no error itself.
int handle_fd(int handle) {
  if (handle < kDosFirstFileHandle || handle >= kDosHandleCount) return -1;
  return g_dos.host_fd[static_cast<std::size_t>(handle)];
}

// Indexes without a range check: call it only after handle_fd has accepted the handle.
int handle_drive(int handle) { return g_dos.host_drive[static_cast<std::size_t>(handle)]; }

// A host call failed with `host_errno`: EINTR, or a disk error after which
// the user asked to try again (system/console_hooks.h).
bool again(int host_errno, int drive) {
  // An interrupted call is repeated without asking the user; errno has not been touched here.
  if (host_errno == EINTR) return true;
  // Callers read errno again once their loop ends, so it must still hold the failed call's code
  // after this.
  bool retry = critical_error_retry(host_errno, drive);
  errno = host_errno;  // the bar's own calls leave errno as they like
  return retry;
}

int free_handle() {
  for (int h = kDosFirstFileHandle; h < kDosHandleCount; ++h) {
    if (g_dos.host_fd[static_cast<std::size_t>(h)] < 0) return h;
  }
  return -1;
}

// Opens `host` with `flags` into a new handle. Only regular files are
// files here: a directory (which DOS refuses too), a FIFO, a device or a
// socket is refused with error 5. The open is non-blocking, so a FIFO
// without a writer or reader cannot hold the program; the flag is taken off
// again for the regular file.
int open_into_handle(const std::string& host, int flags, int drive) {
  int handle = free_handle();
  if (handle < 0) return fail(kDosErrTooManyOpen);
  int fd;
  do {
    fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && again(errno, drive));
  if (fd < 0) return errno == ENXIO ? fail(kDosErrAccessDenied) : fail_errno(errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(kDosErrAccessDenied);
  }
  // F_SETFL changes only the status flags (O_APPEND, O_NONBLOCK, ...), and
  // `flags` holds those the file was opened with, without O_NONBLOCK.
  ::fcntl(fd, F_SETFL, flags);
  g_dos.host_fd[static_cast<std::size_t>(handle)] = fd;
  g_dos.host_drive[static_cast<std::size_t>(handle)] = drive;
  return handle;
}

bool disk_full(int host_errno) { return host_errno == ENOSPC || host_errno == EDQUOT || host_errno == EFBIG; }
}  // namespace

// Closing is enough to drop the locks: a flock ends with the last descriptor of its open file, and
// both tables are closed here. The disk_takes hook is cleared too, so it has to be set after a
// reset.
void dos_reset() {
  for (int& fd : g_dos.host_fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  for (int& fd : g_dos.lock_fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  g_dos.host_drive.fill(-1);
  g_dos.error = 0;
  g_dos.verify = false;
  g_dos.verify_saved = false;
  g_dos.disk_takes = nullptr;
}

std::uint16_t dos_error() { return g_dos.error; }

int dos_open(const char* name, int mode) {
  int access = mode & 3;
  int flags;
  switch (access) {
    case 0:
      flags = O_RDONLY;
      break;
    case 1:
      flags = O_WRONLY;
      break;
    case 2:
      flags = O_RDWR;
      break;
    default:
      return fail(kDosErrInvalidAccess);
  }
  // The name as written is tried by the open itself; only when no file has
  // that spelling is its directory searched for another case of it.
  // A success leaves the last error as it was, also after that first try.
  std::string host;
  int drive = -1;
  int error = drives_resolve(name, DriveLookup::kAsWritten, host, &drive);
  if (error != 0) return fail(error);
  const std::uint16_t last_error = g_dos.error;
  int handle = open_into_handle(host, flags, drive);
  if (handle >= 0 || g_dos.error != kDosErrFileNotFound) return handle;
  g_dos.error = last_error;
  error = drives_resolve(name, DriveLookup::kExisting, host, &drive);
  if (error != 0) return fail(error);
  return open_into_handle(host, flags, drive);
}

// A host path belongs to no drive, so -1 stands in for the drive number.
int dos_open_host(const char* host_path) { return open_into_handle(host_path, O_RDONLY, -1); }

int dos_creat(const char* name) {
  std::string host;
  int drive = -1;
  int error = drives_resolve(name, DriveLookup::kCreate, host, &drive);
  if (error != 0) return fail(error);
  // Emptied only once it is known to be a regular file: O_TRUNC would be
  // applied before the check.
  int handle = open_into_handle(host, O_RDWR | O_CREAT, drive);
  if (handle < 0) return -1;
  int rc;
  do {
    rc = ::ftruncate(g_dos.host_fd[static_cast<std::size_t>(handle)], 0);
  } while (rc != 0 && again(errno, drive));
  if (rc != 0) {
    // dos_close may change both errno and the recorded DOS error, so the truncation's code is kept
    // and reported last.
    int saved = errno;
    dos_close(handle);
    return fail_errno(saved);
  }
  return handle;
}

int dos_create_new(const char* name) {
  std::string host;
  int drive = -1;
  int error = drives_resolve(name, DriveLookup::kCreate, host, &drive);
  if (error != 0) return fail(error);
  // O_EXCL: a name already taken, by a file or by a symbolic link to
  // anything, is refused and left alone; O_NOFOLLOW says the same of a link
  // for hosts that look at it first.
  return open_into_handle(host, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, drive);
}

int dos_close(int handle) {
  int fd = handle_fd(handle);
  if (fd < 0) return fail(kDosErrInvalidHandle);
  // The slot is freed before the close, so a failing close cannot leave a handle naming a released
  // descriptor.
  g_dos.host_fd[static_cast<std::size_t>(handle)] = -1;
  g_dos.host_drive[static_cast<std::size_t>(handle)] = -1;
  // The descriptor is released whatever close answers (Linux semantics).
  if (::close(fd) != 0 && errno != EINTR) return fail_errno(errno);
  return 0;
}

// Loops because the host may deliver fewer bytes than asked: of 100 bytes, 60 may arrive first and
// the next call asks for 40. An error after some bytes ends the read with the short count and
// records no code; an error before the first byte gives -1.
int dos_read(int handle, void* buffer, int count) {
  int fd = handle_fd(handle);
  if (fd < 0) return fail(kDosErrInvalidHandle);
  if (count < 0) return fail(kDosErrInvalidFunction);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  int done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, bytes + done, static_cast<std::size_t>(count - done));
    if (n < 0) {
      if (again(errno, handle_drive(handle))) continue;
      if (done > 0) break;
      return fail_transfer(errno);
    }
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

int dos_write(int handle, const void* buffer, int count) {
  int fd = handle_fd(handle);
  if (fd < 0) return fail(kDosErrInvalidHandle);
  if (count < 0) return fail(kDosErrInvalidFunction);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  if (g_dos.disk_takes != nullptr) {
    int takes = g_dos.disk_takes(handle, count);
    // With count 512, an answer of 100 cuts the write to 100 bytes; a negative answer, or one of
    // 512 or more, leaves it whole.
    if (takes >= 0 && takes < count) count = takes;  // a full disk: fewer bytes
  }
  int done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, bytes + done, static_cast<std::size_t>(count - done));
    if (n < 0) {
      if (again(errno, handle_drive(handle))) continue;
      // A full disk gives a count, possibly 0, and not -1, so callers must compare the result with
      // the count they asked for.
      if (disk_full(errno) || done > 0) break;  // DOS: fewer bytes written
      return fail_transfer(errno);
    }
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

std::int32_t dos_lseek(int handle, std::int32_t offset, int whence) {
  int fd = handle_fd(handle);
  if (fd < 0) return fail(kDosErrInvalidHandle);
  std::int64_t base = 0;
  if (whence == 1) {
    off_t now = ::lseek(fd, 0, SEEK_CUR);
    if (now < 0) return fail_errno(errno);
    base = now;
  } else if (whence == 2) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return fail_errno(errno);
    base = st.st_size;
  } else if (whence != 0) {
    return fail(kDosErrInvalidFunction);
  }
  // Added in 64 bits so the range check sees the true sum: 2147483647 + 1 is refused instead of
  // overflowing. From the end of a 100-byte file, offset -10 gives 90.
  std::int64_t target = base + offset;
  if (target < 0 || target > INT32_MAX) return fail(kDosErrSeek);
  off_t landed = ::lseek(fd, static_cast<off_t>(target), SEEK_SET);
  if (landed < 0) return fail_errno(errno);
  return static_cast<std::int32_t>(landed);
}

int dos_unlink(const char* name) {
  std::string host;
  int drive = -1;
  int error = drives_resolve(name, DriveLookup::kExisting, host, &drive);
  if (error != 0) return fail(error);
  struct stat st{};
  // stat follows links, so a link to a directory is refused as well.
  if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(kDosErrAccessDenied);
  int rc;
  do {
    rc = ::unlink(host.c_str());
  } while (rc != 0 && again(errno, drive));
  if (rc != 0) return fail_errno(errno);
  return 0;
}

void dos_disk_reset() {
  for (int fd : g_dos.host_fd) {
    if (fd >= 0) ::fsync(fd);
  }
}

int dos_replace(const char* from, const char* to) {
  std::string host_from;
  std::string host_to;
  int drive = -1;
  int error = drives_resolve(from, DriveLookup::kExisting, host_from, &drive);
  // No drive is asked for here, so drive stays that of the source file for the retry question.
  if (error == 0) error = drives_resolve(to, DriveLookup::kCreate, host_to);
  if (error != 0) return fail(error);
  struct stat st{};
  // lstat sees the link itself, where stat would hide it. When nothing exists at the target, the
  // checks are skipped and the rename simply creates the name.
  if (::lstat(host_to.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      // A linked file is replaced where the link points, and the link stays.
      char* real = ::realpath(host_to.c_str(), nullptr);
      if (real == nullptr) return fail(kDosErrAccessDenied);
      host_to = real;
      std::free(real);
      // st still describes the link; it is read again so the type check and the permissions come
      // from the file it points to.
      if (::stat(host_to.c_str(), &st) != 0) return fail_errno(errno);
    }
    if (!S_ISREG(st.st_mode)) return fail(kDosErrAccessDenied);
    // The new file gets the old one's permissions.
    ::chmod(host_from.c_str(), st.st_mode & 07777);
  }
  int rc;
  do {
    rc = ::rename(host_from.c_str(), host_to.c_str());
  } while (rc != 0 && again(errno, drive));
  if (rc != 0) return fail_errno(errno);
  return 0;
}

int current_drive() { return g_drives.current; }

void dos_select_drive(int drive) {
  if (drive >= 0 && drive < kDriveCount && g_drives.drive[static_cast<std::size_t>(drive)].mapped) {
    g_drives.current = drive;
  }
}

int change_directory(const char* text) {
  while (*text == ' ') ++text;
  if (text[0] != '\0' && text[1] == ':') {
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    if (letter >= 'A' && letter <= 'Z') dos_select_drive(letter - 'A');
    if (text[2] == ' ' || text[2] == '\0') {
      // The drive alone: it must be there, or nothing has changed.
      if (current_drive() != letter - 'A') return fail(kDosErrInvalidDrive);
      return 0;
    }
  }
  int error = drives_change_dir(text);
  if (error != 0) return fail(error);
  return 0;
}

int dos_get_current_dir(int drive, char* buffer) {
  buffer[0] = '\0';
  if (drive < 0 || drive >= kDriveCount) return fail(kDosErrInvalidDrive);
  const Drive& d = g_drives.drive[static_cast<std::size_t>(drive)];
  if (!d.mapped) return fail(kDosErrInvalidDrive);
  std::memcpy(buffer, d.current, std::strlen(d.current) + 1);
  return 0;
}

// Only one value is remembered, so these pairs do not nest: a second call before verify_restore
// would save false over the first value.
void verify_save_off() {
  g_dos.verify_saved = g_dos.verify;
  g_dos.verify = false;
}

void verify_restore() { g_dos.verify = g_dos.verify_saved; }

int dos_lock(int handle) {
  int fd = handle_fd(handle);
  if (fd < 0) return fail(kDosErrInvalidHandle);
  int slot = -1;
  for (int i = 0; i < kDosLockCount; ++i) {
    if (g_dos.lock_fd[static_cast<std::size_t>(i)] < 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return fail(kDosErrTooManyOpen);
  // A second descriptor of the same open file keeps the lock alive while
  // the handle is closed around another program.
  int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lock_fd < 0) return fail_errno(errno);
  int rc;
  do {
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting for it.
    rc = ::flock(lock_fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int saved = errno;
    ::close(lock_fd);
    return fail(saved == EWOULDBLOCK ? kDosErrLockViolation : drives_dos_error(saved));
  }
  g_dos.lock_fd[static_cast<std::size_t>(slot)] = lock_fd;
  return slot;
}

// Unlocks explicitly because the handle may still be open on the same open file, and closing
// lock_fd alone would then leave the lock in force. Bad ids and free slots are ignored.
void dos_unlock(int lock) {
  if (lock < 0 || lock >= kDosLockCount) return;
  int& fd = g_dos.lock_fd[static_cast<std::size_t>(lock)];
  if (fd < 0) return;
  ::flock(fd, LOCK_UN);
  ::close(fd);
  fd = -1;
}

int dos_host_fd(int handle) { return handle_fd(handle); }

DosFileStamp dos_file_stamp(int handle) {
  DosFileStamp stamp;
  struct stat st {};
  int fd = handle_fd(handle);
  // A failure returns the default stamp, whose size of -1 no real file has.
  if (fd < 0 || ::fstat(fd, &st) != 0) return stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return stamp;
}

void video_set_mode(int mode, int colour) {
  bios_set_mode(mode);
  bios_set_border(colour & 0x1F);
}

void cursor_shape(int start_line, int end_line) { bios_set_cursor_type(start_line, end_line); }

bool dos_lock_covers(int lock, int handle) {
  if (lock < 0 || lock >= kDosLockCount) return false;
  int lock_fd = g_dos.lock_fd[static_cast<std::size_t>(lock)];
  int fd = handle_fd(handle);
  if (lock_fd < 0 || fd < 0) return false;
  struct stat locked{};
  struct stat opened{};
  if (::fstat(lock_fd, &locked) != 0 || ::fstat(fd, &opened) != 0) return false;
  // Device and inode together identify a host file, so two hard links to it also match.
  return locked.st_dev == opened.st_dev && locked.st_ino == opened.st_ino;
}

int dos_commit(int handle) {
  int fd = handle_fd(handle);
  if (fd < 0) return fail(kDosErrInvalidHandle);
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && again(errno, handle_drive(handle)));
  // EINVAL and EROFS mean the file cannot be synchronised, which counts as success.
  if (rc != 0 && errno != EINVAL && errno != EROFS) return fail_errno(errno);
  return 0;
}
