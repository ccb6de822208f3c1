// The DOS and BIOS service layer: files, directories, drives, the verify
// flag and the video mode, as the rest of the program calls them.
//
// Data model. `g_dos` is the layer's state:
//   error        the DOS error code of the last failed operation; a success
//                leaves it alone (read it with `dos_error()`).
//   host_fd      the handle table: DOS handle h names host descriptor
//                host_fd[h], -1 when free. Handles 0-4 are DOS's standard
//                devices and are never handed out, so a file handle is 5..19
//                (DOS's own default of 20 handles per program); -1 never
//                names a file, and a stray handle can never reach the
//                terminal's descriptors. A full table is error 4, as is the
//                host's EMFILE/ENFILE.
//   host_drive   the drive (0 = A:) each open handle's file lies on, -1
//                when free: the disk error handler asks about that drive.
//   lock_fd      advisory locks (an addition for the host, see dos_lock).
//   verify, verify_saved  the DOS verify flag and the value remembered by
//                verify_save_off. The flag has no effect on writes here.
//   disk_takes   the disk behind the writes: when set, it is asked before
//                each write how many of the bytes the disk takes (fewer: the
//                disk is full), as a different disk stands behind the same
//                layer; tests put a full disk or an interrupted save there.
//
// Every file operation returns -1 on failure with the code in `dos_error()`
// and shows nothing. Host errors are turned into DOS codes by
// `drives_dos_error` (pc/drives.h). Paths are resolved through the drive
// mapping of pc/drives.h, so names are DOS texts ("C:\CARDS\phbook.cds",
// "phbook.cds") looked up case-insensitively.
//
// Host-specific behaviour callers may rely on:
//   - dos_read and dos_write move the whole count unless the file ends
//     (read) or the disk is full (write: ENOSPC, EDQUOT or EFBIG give the
//     bytes written so far, possibly 0, as DOS does). A count of 0 is a
//     no-op (DOS would cut the file at the position; nothing here needs it).
//   - dos_lseek beyond the end lands there, as on DOS; a position below 0
//     is error 25 and leaves the position as it was.
//   - Handles are opened close-on-exec: another program never inherits them.
//   - A disk error (EIO, ENOMEDIUM) of open, create, read, write, delete,
//     replace or commit asks the user to retry while the console hooks are
//     installed, and fails only when the user gives up (system/
//     console_hooks.h). A close is not retried: the host releases the
//     descriptor whatever it answers.
//
// `run_program` (EXEC) is not here yet: it comes with running other
// programs.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int kDosHandleCount = 20;
inline constexpr int kDosFirstFileHandle = 5;
inline constexpr int kDosLockCount = 8;

template <std::size_t N>
constexpr std::array<int, N> dos_all_free() {
  std::array<int, N> a{};
  a.fill(-1);
  return a;
}

struct DosState {
  std::uint16_t error = 0;
  bool verify = false;
  bool verify_saved = false;
  std::array<int, kDosHandleCount> host_fd = dos_all_free<kDosHandleCount>();
  std::array<int, kDosHandleCount> host_drive = dos_all_free<kDosHandleCount>();
  std::array<int, kDosLockCount> lock_fd = dos_all_free<kDosLockCount>();
  int (*disk_takes)(int handle, int count) = nullptr;
};

extern DosState g_dos;

// Closes every handle and lock of the table and clears the state.
void dos_reset();

std::uint16_t dos_error();

// Files (INT 21h 3Dh, 3Ch, 3Eh, 3Fh, 40h, 42h, 41h).
int dos_open(const char* name, int mode);  // mode & 3: 0 read, 1 write, 2 both
// Opens the file at host path `host_path` for reading, outside the drive
// mapping. This has no DOS counterpart: the program's own data files (o.msg
// beside the executable or in the installed data directory) lie outside
// the drives the user sees. Results and errors as dos_open.
int dos_open_host(const char* host_path);
int dos_creat(const char* name);
// Create new file (5Bh): creates `name` empty, and fails (error 5) when the
// name is taken already, by a file or by a symbolic link, which is then
// neither followed nor changed.
int dos_create_new(const char* name);
int dos_close(int handle);
int dos_read(int handle, void* buffer, int count);
int dos_write(int handle, const void* buffer, int count);
std::int32_t dos_lseek(int handle, std::int32_t offset, int whence);
int dos_unlink(const char* name);
// Disk reset (0Dh): forces every open file's data to the disk.
void dos_disk_reset();
// Puts the file `from` in the place of `to` in one step: `to` (a regular
// file or none) is replaced, or left as it was when the call fails. This has
// no DOS counterpart (DOS's rename refuses an existing name): it lets a file
// be rewritten without a moment in which it is lost. Both names should be
// in the same directory. A `to` that is a symbolic link is replaced where
// the link points, the link kept; the new file takes the old one's
// permissions. 0, or -1 (error 5 when `to` is not a regular file or a
// link to one; a link to another file system fails as the host's rename
// does).
int dos_replace(const char* from, const char* to);

// Drives and directories (19h, 0Eh, 3Bh, 47h). Drives count from 0 for A:.
int current_drive();
// Selects the drive when it is mapped; like DOS, an unknown drive is ignored.
void dos_select_drive(int drive);
// Skips leading blanks; "X:" selects drive X first; "X:" alone (or followed
// by a blank) stops there with 0, or -1 with error 15 when X is not a
// mapped drive. Otherwise changes the directory to the whole text. 0, or
// -1 (the drive selected stays selected).
int change_directory(const char* text);
// The current directory of `drive` (0 = A) without drive letter and leading
// backslash, at most 60 characters, into a buffer of at least 61 bytes.
// 0, or -1 with error 15 for a drive that is not mapped (buffer emptied).
int dos_get_current_dir(int drive, char* buffer);

// The verify flag (54h, 2Eh).
void verify_save_off();
void verify_restore();

// Advisory exclusive lock on the file open as `handle`, held until
// dos_unlock even when the handle itself is closed and the file reopened
// (the file's other programs see the lock through flock). A lock id >= 0,
// or -1: error 33 when another process holds it, 4 when no lock slot is
// free, 6 for a bad handle. This has no DOS counterpart: it keeps two
// copies of the program from writing the same card file.
int dos_lock(int handle);
void dos_unlock(int lock);

// Host descriptor of a handle, -1 for none (for the host layer and tests).
int dos_host_fd(int handle);

// BIOS video (10h): set mode 00h, select page 0 (05h), background/border
// colour (0Bh) to colour & 0x1F.
void video_set_mode(int mode, int colour);
void cursor_shape(int start_line, int end_line);  // 01h

// Whether lock `lock` (from dos_lock) is held on the same file as the one
// open as `handle` (the same host file, whatever its path). A card file
// closed and opened again keeps the lock it took at its first opening.
bool dos_lock_covers(int lock, int handle);

// Commit file (68h): forces the data of the file open as `handle` to the
// disk (fsync). 0, or -1 with the DOS error.
int dos_commit(int handle);

// What identifies the content of the file open as `handle` for a look
// whether someone else changed it: the host file (device, inode), its size
// and its modification time. This has no DOS counterpart: it lets the
// program see that another program it ran changed one of its files.
struct DosFileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;
  std::int64_t modified_ns = 0;
  bool operator==(const DosFileStamp&) const = default;
};
// The stamp of `handle`'s file; a handle that names none gives the empty
// stamp.
DosFileStamp dos_file_stamp(int handle);
