// The drive mapping: resolution of DOS paths on the host, the per-drive
// current directory, and host errors as DOS codes.
#include <cerrno>
#include <string>

#include "tests/test_card_fixture.h"

namespace fs = std::filesystem;

// Builds a small host tree with mixed-case names under the C: root and checks how DOS paths, drive
// selection and current directories map onto it. Each test derived from this fixture begins with
// that tree, and the later ones change directories or map further drives on top of it. Success is
// judged by the host path found, failure by the DOS error code. The errno table at the end needs
// no tree and so uses no fixture.
class DrivesTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    fs::create_directories(c / "CARDS");
    fs::create_directories(c / "Mixed" / "sub");
    write_file(c / "CARDS" / "phbook.cds", {1});
    write_file(c / "readme.TXT", {2});
  }

  // fs::relative resolves symlinks and dot parts on both sides first, so only the real location
  // counts. It also works for a file that does not exist yet, as the kCreate cases need.
  std::string rel(const std::string& host) const { return fs::relative(host, c).generic_string(); }
};

TEST_F(DrivesTest, DrivesResolveTable) {
  struct Case {
    const char* dos;
    DriveLookup lookup;
    int error;
    // Null in the cases that expect an error, where it must not be read.
    const char* host;  // relative to drive C:'s root
  };
  // Entries without a drive letter rely on the current directory being the root: CARDS\..\..\x
  // steps in, back to the root, then above it. NEW.TXT is first resolved with kCreate and later
  // expected to be missing, so resolving alone must not create the file.
  const Case cases[] = {
      {"C:\\CARDS\\PHBOOK.CDS", DriveLookup::kExisting, 0, "CARDS/phbook.cds"},
      {"c:\\cards\\PhBook.Cds", DriveLookup::kExisting, 0, "CARDS/phbook.cds"},
      {"C:/CARDS/phbook.cds", DriveLookup::kExisting, 0, "CARDS/phbook.cds"},
      {"\\MIXED\\SUB", DriveLookup::kDirectory, 0, "Mixed/sub"},
      {"\\CARDS\\..\\README.TXT", DriveLookup::kExisting, 0, "readme.TXT"},
      {"\\.\\CARDS\\\\.\\phbook.cds", DriveLookup::kExisting, 0, "CARDS/phbook.cds"},
      {"C:\\NEW.TXT", DriveLookup::kCreate, 0, "NEW.TXT"},              // a new file as written
      {"C:\\cards\\new.cds", DriveLookup::kCreate, 0, "CARDS/new.cds"},
      {"C:\\README.txt", DriveLookup::kCreate, 0, "readme.TXT"},        // reuses the existing file
      {"C:\\NEW.TXT", DriveLookup::kExisting, kDosErrFileNotFound, nullptr},
      {"C:\\NOPE\\X.TXT", DriveLookup::kCreate, kDosErrPathNotFound, nullptr},
      {"C:\\README.TXT\\X", DriveLookup::kCreate, kDosErrPathNotFound, nullptr},  // a file is no directory
      {"C:\\README.TXT", DriveLookup::kDirectory, kDosErrPathNotFound, nullptr},
      {"..", DriveLookup::kDirectory, kDosErrPathNotFound, nullptr},                // above the root
      {"C:\\..\\etc\\passwd", DriveLookup::kExisting, kDosErrPathNotFound, nullptr},
      {"CARDS\\..\\..\\x", DriveLookup::kCreate, kDosErrPathNotFound, nullptr},
      {"Q:\\X", DriveLookup::kExisting, kDosErrInvalidDrive, nullptr},             // not mapped
      {"1:\\X", DriveLookup::kExisting, kDosErrInvalidDrive, nullptr},             // not a letter
  };
  for (const Case& k : cases) {
    std::string host;
    int error = drives_resolve(k.dos, k.lookup, host);
    EXPECT_EQ(error, k.error) << k.dos;
    // Both codes must be zero: an expected error has no host path to compare, and an unexpected
    // one is already reported above.
    if (k.error == 0 && error == 0) {
      EXPECT_EQ(rel(host), k.host) << k.dos;
    }
  }
}

TEST_F(DrivesTest, DrivesRelativePathsFollowTheDriveCurrentDirectory) {
  // Leading blanks are skipped, and the lower-case name still finds CARDS.
  ASSERT_EQ(change_directory("  cards"), 0);
  char current[kDriveCurrentSize];
  ASSERT_EQ(dos_get_current_dir(current_drive(), current), 0);
  EXPECT_STREQ(current, "CARDS");  // the host's spelling
  std::string host;
  ASSERT_EQ(drives_resolve("PHBOOK.CDS", DriveLookup::kExisting, host), 0);
  EXPECT_EQ(rel(host), "CARDS/phbook.cds");
  ASSERT_EQ(drives_resolve("..\\readme.txt", DriveLookup::kExisting, host), 0);
  EXPECT_EQ(rel(host), "readme.TXT");
  // From CARDS the first .. reaches the root and the second would leave the drive, so this fails
  // although readme.TXT exists.
  EXPECT_EQ(drives_resolve("..\\..\\readme.txt", DriveLookup::kExisting, host), kDosErrPathNotFound);
  ASSERT_EQ(change_directory("\\Mixed\\SUB"), 0);
  ASSERT_EQ(dos_get_current_dir(kDriveC, current), 0);
  EXPECT_STREQ(current, "Mixed\\sub");
  ASSERT_EQ(change_directory("C:\\"), 0);
  ASSERT_EQ(dos_get_current_dir(kDriveC, current), 0);
  // The root is the empty string; the stored text never starts with a backslash.
  EXPECT_STREQ(current, "");
}

TEST_F(DrivesTest, DosChangeDirectorySelectsTheDriveFirst) {
  fs::path d = harness.temp_dir() / "Dee";
  fs::create_directories(d / "VOICE");
  ASSERT_EQ(drives_map('d', d.c_str()), 0);
  // Mapping a drive does not select it.
  EXPECT_EQ(current_drive(), kDriveC);

  EXPECT_EQ(change_directory("d:"), 0);  // only the drive
  // Drives count from A as 0, so D is 3.
  EXPECT_EQ(current_drive(), 3);
  EXPECT_EQ(change_directory("C: whatever"), 0);  // a blank after the colon: drive only
  EXPECT_EQ(current_drive(), kDriveC);

  EXPECT_EQ(change_directory("D:\\voice"), 0);
  EXPECT_EQ(current_drive(), 3);
  char current[kDriveCurrentSize];
  ASSERT_EQ(dos_get_current_dir(3, current), 0);
  EXPECT_STREQ(current, "VOICE");
  ASSERT_EQ(dos_get_current_dir(kDriveC, current), 0);
  EXPECT_STREQ(current, "");  // C: keeps its own

  // A failed change keeps the drive that step 2 selected.
  EXPECT_EQ(change_directory("C:\\NOPE"), -1);
  EXPECT_EQ(dos_error(), kDosErrPathNotFound);
  // D: was current before the call, so finding C: here shows that the drive changed although the
  // directory did not.
  EXPECT_EQ(current_drive(), kDriveC);
  // An unmapped drive is not selected; the change fails with 15.
  EXPECT_EQ(change_directory("Q:\\X"), -1);
  EXPECT_EQ(dos_error(), kDosErrInvalidDrive);
  EXPECT_EQ(current_drive(), kDriveC);
  for (const char* alone : {"Q:", "q: ", "1:"}) {
    EXPECT_EQ(change_directory(alone), -1) << alone;
    EXPECT_EQ(dos_error(), kDosErrInvalidDrive) << alone;
    EXPECT_EQ(current_drive(), kDriveC) << alone;
  }
  EXPECT_EQ(dos_get_current_dir(16, current), -1);
  EXPECT_EQ(dos_error(), kDosErrInvalidDrive);
  EXPECT_STREQ(current, "");
}

TEST_F(DrivesTest, DrivesCurrentDirectoryFitsTheProgramsBuffers) {
  // "X:\" + the current directory + NUL must fit 64 bytes: at most 60.
  std::string deep;
  fs::path host = c;
  // Each level adds nine letters and a separator: 9, 19, and so on to 69, which is still under 70,
  // so the loop ends at 79 with eight levels.
  while (deep.size() < 70) {
    if (!deep.empty()) deep += "\\";
    deep += "ABCDEFGHI";
    host /= "ABCDEFGHI";
  }
  // The whole chain exists on the host, so only its length can make the change below fail.
  fs::create_directories(host);
  EXPECT_EQ(change_directory(("\\" + deep).c_str()), -1);
  EXPECT_EQ(dos_error(), kDosErrPathNotFound);
  // Six names of nine letters and five separators make 59, so the cut falls exactly at the end of
  // a name.
  std::string fits = deep.substr(0, 59);  // six levels: 59 characters
  ASSERT_EQ(change_directory(("\\" + fits).c_str()), 0);
  char text[kDriveCurrentSize];
  ASSERT_EQ(dos_get_current_dir(kDriveC, text), 0);
  EXPECT_EQ(std::string(text), fits);
}

TEST_F(DrivesTest, DrivesMapAndInit) {
  EXPECT_EQ(drives_map('1', c.c_str()), kDrivesBadLetter);
  EXPECT_EQ(drives_map('E', (c / "nothing").c_str()), kDrivesNotDirectory);
  EXPECT_EQ(drives_map('E', (c / "readme.TXT").c_str()), kDrivesNotDirectory);
  // Neither failed call may leave drive E, index 4, half set up.
  EXPECT_FALSE(g_drives.drive[4].mapped);
  ASSERT_EQ(drives_map('e', (c / "Mixed" / "..").c_str()), 0);
  EXPECT_EQ(g_drives.drive[4].root, fs::canonical(c).string());  // canonical form

  fs::path before = fs::current_path();
  fs::current_path(c / "CARDS");
  int result = drives_init_from_cwd();
  // The working directory belongs to the whole process. It is put back before the ASSERT, which
  // would otherwise return early and leave later tests in CARDS.
  fs::current_path(before);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(current_drive(), kDriveC);
  EXPECT_EQ(g_drives.drive[kDriveC].root, fs::canonical(c / "CARDS").string());
  // The new start also dropped the E: mapping made above.
  EXPECT_FALSE(g_drives.drive[4].mapped);
  std::string host;
  // CARDS is now the root of C:, so the bare name is found without a directory.
  EXPECT_EQ(drives_resolve("PHBOOK.CDS", DriveLookup::kExisting, host), 0);
}

TEST(DrivesErrors, HostErrorsBecomeDosCodes) {
  const std::pair<int, int> table[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},  {EMFILE, 4},   {ENFILE, 4},
      {EACCES, 5},  {EPERM, 5},   {EROFS, 5},        {EISDIR, 5}, {ENOSPC, 5},   {EBADF, 6},
      {EINVAL, 1},  {EXDEV, 17},  {EWOULDBLOCK, 33}, {EIO, 31},   {ENODEV, 31},  {ENOMEDIUM, 21},
  };
  // The errno is printed on a mismatch, since several of them share one DOS code, such as 5.
  for (auto [host, dos] : table) EXPECT_EQ(drives_dos_error(host), dos) << host;
}
