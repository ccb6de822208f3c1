// The disk drives of our PC: DOS drive letters mapped onto host directories.
//
// Data model. `g_drives` holds 26 drives, A: to Z:. A mapped drive has a
// host root directory (absolute, canonical, no trailing slash except "/")
// and the DOS current directory of that drive, kept as DOS keeps it: the
// path below the root without drive letter and without leading or trailing
// backslash ("" at the root, "CARDS\OLD" further down). `current` is the
// current drive, 0 for A:. At start-up drive C: is the directory the program
// was started in and is the current drive; `--drive X=DIR` maps others.
//
// Resolution of a DOS path (`drives_resolve`):
//   - "X:" in front names the drive, otherwise the current drive; a letter
//     that is not A-Z/a-z or a drive that is not mapped is DOS error 15.
//   - A leading '\' (or '/') starts at the drive's root, anything else at
//     the drive's current directory. '\' and '/' both separate components;
//     empty components and "." are skipped; ".." goes up one level.
//   - ".." at the root is DOS error 3 (path not found), as DOS itself
//     answers. The components are worked out as text before the host is
//     asked, so a DOS path can never name anything above its drive's root:
//     this is the safe form of "..". (A symbolic link that the user put
//     inside the root is followed like any directory; that is the user's
//     choice, not something a DOS path can do.)
//   - Each component is looked up on the host case-insensitively (ASCII
//     letters only): the exact spelling if it exists, else the first match
//     in byte order of the names. So "PHBOOK.CDS" finds "phbook.cds".
//   - A missing directory component is error 3. A missing last component is
//     error 2 for an open, and for a create the new file gets the name as
//     written (the case the program wrote: "phbook.cds" stays lower case).
//     An existing file is always reused whatever its case, so a create never
//     makes a second file that differs only in case.
//   - Bytes other than the separators pass to the host unchanged; names are
//     not cut to 8.3.
//
// Invariants: a drive's current directory resolves to an existing host
// directory when it was set; it is at most kDriveCurrentMax characters so
// that "X:\" plus it fits a 64-byte directory buffer of the program.
#pragma once
#include <array>
#include <string>

inline constexpr int kDriveCount = 26;
inline constexpr int kDriveC = 2;
inline constexpr int kDriveCurrentSize = 61;               // path + NUL
inline constexpr int kDriveCurrentMax = kDriveCurrentSize - 1;

// DOS error codes used by the host layer (what `dos_error` holds).
inline constexpr int kDosErrInvalidFunction = 1;
inline constexpr int kDosErrFileNotFound = 2;
inline constexpr int kDosErrPathNotFound = 3;
inline constexpr int kDosErrTooManyOpen = 4;
inline constexpr int kDosErrAccessDenied = 5;
inline constexpr int kDosErrInvalidHandle = 6;
inline constexpr int kDosErrNotEnoughMemory = 8;
inline constexpr int kDosErrInvalidAccess = 12;
inline constexpr int kDosErrInvalidDrive = 15;
inline constexpr int kDosErrNotSameDevice = 17;
inline constexpr int kDosErrDriveNotReady = 21;
inline constexpr int kDosErrSeek = 25;
inline constexpr int kDosErrGeneralFailure = 31;
inline constexpr int kDosErrLockViolation = 33;

// Results of drives_map.
inline constexpr int kDrivesBadLetter = -1;
inline constexpr int kDrivesNotDirectory = -2;

struct Drive {
  bool mapped = false;
  std::string root;
  char current[kDriveCurrentSize] = {};
};

struct DriveTable {
  std::array<Drive, kDriveCount> drive;
  int current = kDriveC;
};

extern DriveTable g_drives;

// What a resolution is for.
enum class DriveLookup {
  kExisting,   // the last component must exist (open, delete)
  kCreate,     // the last component may be new (create)
  kDirectory,  // every component must be an existing directory (change dir)
  kAsWritten,  // the last component as written, not looked for: the caller
               // tries it and looks with kExisting only when it is not there
};

// No drive mapped, current drive C:.
void drives_reset();
// Maps `letter` (either case) onto an existing host directory. 0, or
// kDrivesBadLetter / kDrivesNotDirectory; the table is unchanged on failure.
// A new mapping starts at its root.
int drives_map(char letter, const char* host_path);
// drives_reset, then C: = the host's current working directory, current
// drive C:, at its root. 0, or kDrivesNotDirectory when it cannot be read.
int drives_init_from_cwd();

// The host directory of the running program's executable (from
// /proc/self/exe), "" when it cannot be read. The program's own data files
// are looked for there (a build tree keeps o.msg beside the program).
std::string drives_program_directory();
// The data directory of an installed tree: `share/ombrel` beside the `bin`
// directory that holds the running executable, when there is one (so an
// installed tree works wherever it was put), else `configured`.
std::string drives_installed_data_directory(const char* configured);

// Resolves a DOS path. 0 with the host path (and, when asked, the drive and
// the DOS form of the path below the root with the host's spelling of each
// component, e.g. "CARDS\phbook.cds"), or a DOS error code.
int drives_resolve(const char* dos_path, DriveLookup lookup, std::string& host_path,
                   int* drive = nullptr, std::string* dos_below_root = nullptr);

// Sets the current directory of the drive named in `dos_path` (or of the
// current drive) to that directory. 0, or a DOS error code (3 also when the
// result would be longer than kDriveCurrentMax).
int drives_change_dir(const char* dos_path);

// The host errno as a DOS error code:
//   ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE 4;
//   EACCES, EPERM, EROFS, EISDIR, EEXIST, ETXTBSY, ENOTEMPTY, ENOSPC,
//   EDQUOT 5 (DOS answers 5 when a directory is full); EBADF 6;
//   EINVAL 1; EXDEV 17; ENOMEDIUM 21 (a removable drive without its
//   medium); EWOULDBLOCK 33; anything else (EIO ...) 31.
int drives_dos_error(int host_errno);
