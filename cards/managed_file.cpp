// The managed file table: see cards/managed_file.h.
#include "cards/managed_file.h"

#include <cstring>

#include "core/startup.h"
#include "core/system_error.h"
#include "pc/drives.h"
#include "system/dos.h"

ManagedTable g_managed;

namespace {
constexpr char kNotEnoughFiles[] = "Not enough files. Please include a 'FILES=20' line in CONFIG.SYS and reboot DOS.";

void with_backslash(const char* from, char* to) {
  std::size_t length = std::strlen(from);
  std::memcpy(to, from, length + 1);
  if (length == 0 || to[length - 1] != '\\') {
    to[length] = '\\';
    to[length + 1] = '\0';
  }
}

// dir (which ends in '\') + name into out when it fits.
bool compose(const char* dir, const char* name, char* out) {
  std::size_t a = std::strlen(dir);
  std::size_t b = std::strlen(name);
  // The 1 counts the NUL: after a 3-character directory a name of 73 characters fits (77 bytes),
  // one of 74 does not. On failure nothing is written to `out`.
  if (a + b + 1 > static_cast<std::size_t>(kManagedPathSize)) return false;
  std::memcpy(out, dir, a);
  std::memcpy(out + a, name, b + 1);
  return true;
}

ManagedFile* slot_of(int handle) {
  // Negative values mark free and suspended slots, so without this test a lookup of -1 would
  // return a free slot as if it were an open file.
  if (handle < 0) return nullptr;
  for (ManagedFile& slot : g_managed.slot) {
    if (slot.handle == handle) return &slot;
  }
  return nullptr;
}

void too_many_open() {
  if (dos_error() == kDosErrTooManyOpen) {
    system_error(kSystemErrorMessage, static_cast<int>(sizeof kNotEnoughFiles - 1), kNotEnoughFiles);
  }
}

// Records an opened file in a free slot.
ManagedFile& take_slot(int handle, int mode, int* handle_location) {
  ManagedFile* free_slot = nullptr;
  for (ManagedFile& slot : g_managed.slot) {
    if (slot.handle == kManagedFree) {
      free_slot = &slot;
      break;
    }
  }
  // The next line writes through the pointer, so this relies on system_error not coming back.
  if (free_slot == nullptr) system_error(kSystemErrorManagedTable, 1);
  *free_slot = ManagedFile{};
  free_slot->mode = mode;
  free_slot->handle = handle;
  free_slot->handle_location = handle_location;
  return *free_slot;
}

int open_or_create(const char* name, int mode, DirKind kind, int* handle_location, bool create) {
  char open_name[kManagedPathSize];
  char full_path[kManagedPathSize];
  int handle = -1;
  // When the path does not fit, no DOS call is made and the handle stays -1, which leaves error 3
  // in place for the caller.
  if (managed_path(name, kind, open_name, full_path) == 0) {
    handle = create ? dos_creat(open_name) : dos_open(open_name, mode & 3);
    if (handle < 0) too_many_open();
  }
  if (handle >= 0) {
    std::memcpy(take_slot(handle, mode, handle_location).path, full_path, sizeof full_path);
  }
  // Written on failure too, so the caller's variable does not keep an older handle.
  if (handle_location) *handle_location = handle;
  return handle;
}

// Reopens a slot by its path and mode at its saved position.
bool reopen(ManagedFile& slot) {
  // A created file also comes back through dos_open, because creating it again would empty it.
  int handle = slot.host_path.empty() ? dos_open(slot.path, slot.mode & 3) : dos_open_host(slot.host_path.c_str());
  if (handle < 0) return false;
  slot.handle = handle;
  if (slot.handle_location) *slot.handle_location = handle;
  dos_lseek(handle, slot.position, 0);
  return true;
}
}  // namespace

void managed_reset() { g_managed = ManagedTable{}; }

int managed_path(const char* name, DirKind kind, char* open_name, char* full_path) {
  const char* configured = nullptr;
  if (!g_managed.current_only) {
    if (kind == DirKind::kCard) configured = g_start.card_directory;
    if (kind == DirKind::kSpeech) configured = g_start.speech_directory;
  }
  if (configured && configured[0] == '\0') configured = nullptr;  // empty: the current directory

  char current[kDirectoryBuffer + 1];
  char current_text[kDirectoryBuffer];
  current_directory(current_text);
  with_backslash(current_text, current);

  bool in_current = true;
  char dir[kDirectoryBuffer + 1];
  if (configured) {
    with_backslash(configured, dir);
    in_current = std::strcmp(dir, current) == 0;
  } else {
    std::memcpy(dir, current, sizeof current);
  }

  bool ok = compose(dir, name, full_path);
  if (ok && in_current) {
    if (g_managed.use_switch_directory) {
      char saved[sizeof g_managed.switch_directory + 1];
      with_backslash(g_managed.switch_directory, saved);
      // Replaces the path built from the current directory: the slot remembers full_path, so a
      // later reopen goes through switch_directory as well.
      ok = compose(saved, name, full_path);
      if (ok) std::memcpy(open_name, full_path, kManagedPathSize);
    } else {
      ok = compose("", name, open_name);
    }
  } else if (ok) {
    std::memcpy(open_name, full_path, kManagedPathSize);
  }
  if (!ok) {
    // Set by hand, so that a path that is too long reports an error code just as a failed DOS call
    // does.
    g_dos.error = kDosErrPathNotFound;
    return -1;
  }
  return 0;
}

int managed_open(const char* name, int mode, DirKind kind, int* handle_location) {
  return open_or_create(name, mode, kind, handle_location, false);
}

int managed_create(const char* name, int mode, DirKind kind, int* handle_location) {
  return open_or_create(name, mode, kind, handle_location, true);
}

int managed_delete(const char* name, DirKind kind) {
  char open_name[kManagedPathSize];
  char full_path[kManagedPathSize];
  if (managed_path(name, kind, open_name, full_path) != 0) return -1;
  return dos_unlink(open_name);
}

int managed_open_host(const char* host_path, int* handle_location) {
  int handle = dos_open_host(host_path);
  if (handle < 0) too_many_open();
  // `path` stays empty here; a non-empty host_path is what makes reopen and managed_path_of take
  // the host route.
  if (handle >= 0) take_slot(handle, 0, handle_location).host_path = host_path;
  if (handle_location) *handle_location = handle;
  return handle;
}

int managed_close(int handle) {
  ManagedFile* slot = slot_of(handle);
  if (slot == nullptr) system_error(kSystemErrorManagedTable, 2);
  *slot = ManagedFile{};
  // The slot is already free at this point, so it is given up even when the close fails. The
  // caller's handle variable is not touched.
  return dos_close(handle) == 0 ? 0 : -1;
}

void files_suspend() {
  g_managed.suspended = true;
  for (ManagedFile& slot : g_managed.slot) {
    // Skips free slots and those already suspended, so a second call keeps the positions saved by
    // the first.
    if (slot.handle < 0) continue;
    // Seeking 0 bytes from the current position (origin 1) moves nothing and returns the position.
    // It has to come before the close, which ends the handle.
    std::int32_t position = dos_lseek(slot.handle, 0, 1);
    slot.position = position < 0 ? 0 : position;
    dos_close(slot.handle);
    slot.handle = kManagedSuspended;
    // The old number may soon name another file: nothing may write through it.
    if (slot.handle_location) *slot.handle_location = -1;
  }
}

int files_resume() {
  if (!g_managed.suspended) return 0;
  for (ManagedFile& slot : g_managed.slot) {
    if (slot.handle == kManagedFree) continue;
    if (slot.handle >= 0) {
      if (dos_lseek(slot.handle, 0, 0) == 0) {
        slot.position = 0;
        continue;
      }
      dos_close(slot.handle);
      slot.handle = kManagedSuspended;
    }
    // Returning here leaves g_managed.suspended set, so a later call tries the remaining slots
    // again.
    if (!reopen(slot)) return 1;
  }
  g_managed.suspended = false;
  return 0;
}

const char* managed_path_of(int handle) {
  ManagedFile* slot = slot_of(handle);
  if (slot == nullptr) return "";
  // The result points into the slot itself, so it must be used or copied before the slot is closed
  // or reset. During a suspension the old handle finds no slot and gives "".
  return slot->host_path.empty() ? slot->path : slot->host_path.c_str();
}
