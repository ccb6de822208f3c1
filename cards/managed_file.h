// The managed file table: every card and speech file is opened through it,
// so that all can be closed before another program runs and reopened at the
// same positions afterwards, and so that each is found in its directory.
//
// Data model. `g_managed` has eight slots. A slot's handle is the DOS
// handle, -1 when the slot is free, -2 while the file is suspended (closed,
// to be reopened). `handle_location` is the caller's variable that holds
// the handle (for a card file, `CardFile::handle`); every reopen updates
// it, and a suspension sets it to -1, so that nothing uses a closed
// handle's number while DOS may have given it to another file. `position`
// is the file position saved at suspension; `path` the full DOS path (at
// most 76 characters) used to reopen; `mode` the DOS open mode for the
// reopen (a created file is reopened with it, never re-created).
//
// A file outside the drives (o.msg beside the executable or in the
// installed data directory, `managed_open_host`) is read only; its slot
// keeps the host path in `host_path` instead of `path` and is reopened by
// it.
//
// The directories are the card and speech file directories of the start-up
// (core/startup.h, "X:\path" or empty for the current directory).
// `current_only` (set by the card copy) makes every open, create and delete
// use the current directory. `use_switch_directory` is set by the program
// switching while another program owns the DOS current directory; files of
// the current directory are then reached through `switch_directory`.
//
// Path rule: the file counts as being in the current directory when no
// directory applies, or when the configured directory and the current one,
// each with a trailing backslash, are equal as strings. Such a file is
// opened by its bare name (or by switch_directory\name while
// use_switch_directory is set); any other file by its full path. The slot
// remembers the full path (the switch-directory path in that state).
#pragma once
#include <array>
#include <cstdint>
#include <string>

inline constexpr int kManagedSlots = 8;
inline constexpr int kManagedPathSize = 77;  // 76 characters + NUL
inline constexpr int kManagedFree = -1;
inline constexpr int kManagedSuspended = -2;
inline constexpr int kSystemErrorManagedTable = 185;  // detail 1 full, 2 unknown handle

enum class DirKind { kCurrent, kCard, kSpeech };

struct ManagedFile {
  int mode = 0;
  int handle = kManagedFree;
  int* handle_location = nullptr;
  std::int32_t position = 0;
  char path[kManagedPathSize] = {};
  std::string host_path;  // a file outside the drives; empty otherwise
};

struct ManagedTable {
  std::array<ManagedFile, kManagedSlots> slot;
  bool suspended = false;
  bool current_only = false;
  bool use_switch_directory = false;
  char switch_directory[64] = {};
};

extern ManagedTable g_managed;

// Forgets every slot (handles are not closed: dos_reset does that).
void managed_reset();

// Builds the name to open and the full path to remember for `name` in the
// directory of `kind`. 0, or -1 with DOS error 3 when the path would not fit.
int managed_path(const char* name, DirKind kind, char* open_name, char* full_path);

// Open an existing file / create (empty) one. The handle, or -1, is stored
// at handle_location and returned. DOS error 4 ends the program with the
// "Not enough files" message; all slots in use is System Error 185, 1.
int managed_open(const char* name, int mode, DirKind kind, int* handle_location);
int managed_create(const char* name, int mode, DirKind kind, int* handle_location);
int managed_delete(const char* name, DirKind kind);
// Opens the file at host path `host_path` for reading (dos_open_host); the
// handle, or -1, is stored at handle_location and returned.
int managed_open_host(const char* host_path, int* handle_location);
// Frees the slot of `handle` (none: System Error 185, 2) and closes it.
// 0, or -1.
int managed_close(int handle);

// Closes every open managed file, remembering its position.
void files_suspend();
// Reopens every suspended file at its position. 0, or 1 when one cannot be
// reopened (that one and the later ones stay suspended).
int files_resume();

// The remembered full path of `handle`'s slot, or "" when there is none.
const char* managed_path_of(int handle);
