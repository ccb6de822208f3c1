// The managed file table: paths by directory kind, suspension and resumption
// at the saved positions, and the table's fatal errors.
#include "core/startup.h"
#include "tests/test_card_fixture.h"

namespace fs = std::filesystem;

// Adds the two directories that the tests point the card and speech settings at. The table and the
// start settings are globals, so a test that sets a flag in them has to put it back before later
// steps rely on it.
class ManagedTest : public FilesTest {
 protected:
  // The base fixture runs first; both directories must exist before a test changes into them or
  // creates files there.
  void SetUp() override {
    FilesTest::SetUp();
    fs::create_directories(c / "CARDS");
    fs::create_directories(c / "VOICE");
  }
};

TEST_F(ManagedTest, PathsByDirectory) {
  struct Case {
    const char* card_dir;     // g_start.card_directory
    const char* current;      // change_directory before
    bool current_only;
    DirKind kind;
    const char* open_name;
    const char* full_path;
  };
  const Case cases[] = {
      {"", "\\", false, DirKind::kCard, "x.cds", "C:\\x.cds"},                       // empty: current
      {"C:\\", "\\", false, DirKind::kCard, "x.cds", "C:\\x.cds"},                   // equal to current
      {"C:\\CARDS", "\\", false, DirKind::kCard, "C:\\CARDS\\x.cds", "C:\\CARDS\\x.cds"},
      {"C:\\CARDS", "\\CARDS", false, DirKind::kCard, "x.cds", "C:\\CARDS\\x.cds"},  // backslash added
      {"C:\\CARDS\\", "\\CARDS", false, DirKind::kCard, "x.cds", "C:\\CARDS\\x.cds"},
      {"C:\\cards", "\\CARDS", false, DirKind::kCard, "C:\\cards\\x.cds", "C:\\cards\\x.cds"},  // exact compare
      {"C:\\CARDS", "\\VOICE", true, DirKind::kCard, "x.cds", "C:\\VOICE\\x.cds"},   // current only
      {"C:\\CARDS", "\\", false, DirKind::kCurrent, "x.cds", "C:\\x.cds"},
      {"C:\\CARDS", "\\", false, DirKind::kSpeech, "C:\\VOICE\\x.cds", "C:\\VOICE\\x.cds"},
  };
  std::strcpy(g_start.speech_directory, "C:\\VOICE");
  for (const Case& k : cases) {
    std::strcpy(g_start.card_directory, k.card_dir);
    // The current directory has to be set before managed_path runs, because the result depends on
    // comparing it with the configured one.
    ASSERT_EQ(change_directory(k.current), 0);
    g_managed.current_only = k.current_only;
    char open_name[kManagedPathSize];
    char full_path[kManagedPathSize];
    ASSERT_EQ(managed_path("x.cds", k.kind, open_name, full_path), 0) << k.card_dir;
    EXPECT_STREQ(open_name, k.open_name) << k.card_dir << " in " << k.current;
    EXPECT_STREQ(full_path, k.full_path) << k.card_dir << " in " << k.current;
  }
  g_managed.current_only = false;

  // While another program owns the current directory, files of the current
  // directory are reached through the switch directory.
  g_start.card_directory[0] = '\0';
  // The current directory differs from the switch directory on purpose, so a result in C:\CARDS
  // can only come from switch_directory.
  ASSERT_EQ(change_directory("\\VOICE"), 0);
  g_managed.use_switch_directory = true;
  std::strcpy(g_managed.switch_directory, "C:\\CARDS");
  char open_name[kManagedPathSize];
  char full_path[kManagedPathSize];
  ASSERT_EQ(managed_path("x.cds", DirKind::kCard, open_name, full_path), 0);
  EXPECT_STREQ(open_name, "C:\\CARDS\\x.cds");
  EXPECT_STREQ(full_path, "C:\\CARDS\\x.cds");
  g_managed.use_switch_directory = false;

  // The longest directory and an 8.3 name fit; a longer path is refused,
  // not cut.
  std::strcpy(g_start.card_directory, ("C:\\" + std::string(60, 'D')).c_str());
  EXPECT_EQ(managed_path("abcdefgh.cds", DirKind::kCard, open_name, full_path), 0);
  // 3 for "C:\", 60 for the directory, 1 for the added backslash and 12 for the name make 76; one
  // more letter is refused.
  EXPECT_EQ(std::strlen(full_path), 76u);
  EXPECT_EQ(managed_path("abcdefghi.cds", DirKind::kCard, open_name, full_path), -1);
  EXPECT_EQ(dos_error(), kDosErrPathNotFound);
}

TEST_F(ManagedTest, OpenCreateDeleteInTheirDirectories) {
  std::strcpy(g_start.card_directory, "C:\\CARDS");
  // Neither a usable handle nor the -1 of a failed open, so the check below proves that the call
  // stored a value.
  int handle = -7;
  ASSERT_GE(managed_create("NEW.CDS", 2, DirKind::kCard, &handle), 0);
  EXPECT_GE(handle, 0);
  EXPECT_TRUE(fs::exists(c / "CARDS" / "NEW.CDS"));
  EXPECT_EQ(dos_write(handle, "abc", 3), 3);
  EXPECT_STREQ(managed_path_of(handle), "C:\\CARDS\\NEW.CDS");
  // A created file is reopened with its mode, never emptied again.
  files_suspend();
  ASSERT_EQ(files_resume(), 0);
  EXPECT_EQ(fs::file_size(c / "CARDS" / "NEW.CDS"), 3u);
  EXPECT_EQ(managed_close(handle), 0);

  // Starts as a plausible handle, to show that a failed open overwrites it with -1.
  int missing = 5;
  EXPECT_EQ(managed_open("none.cds", 2, DirKind::kCard, &missing), -1);
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(dos_error(), kDosErrFileNotFound);
  // The lower-case name deletes NEW.CDS: file names match without regard to case.
  EXPECT_EQ(managed_delete("new.cds", DirKind::kCard), 0);
  EXPECT_FALSE(fs::exists(c / "CARDS" / "NEW.CDS"));
  EXPECT_EQ(managed_delete("new.cds", DirKind::kCard), -1);
  // Neither the closed file nor the failed open may leave a slot occupied.
  for (const ManagedFile& slot : g_managed.slot) EXPECT_EQ(slot.handle, kManagedFree);
}

// The table keeps the address of the caller's handle variable: suspending sets it to -1 and
// resuming stores the new handle there. Such a variable must therefore outlive its table entry.
TEST_F(ManagedTest, SuspendAndResumeRestorePositionsAndHandles) {
  write_file(c / "a.bin", Bytes(100, 'a'));
  write_file(c / "CARDS" / "b.bin", Bytes(100, 'b'));
  std::strcpy(g_start.card_directory, "C:\\CARDS");
  int ha = -1, hb = -1;
  ASSERT_GE(managed_open("A.BIN", 0, DirKind::kCurrent, &ha), 0);
  ASSERT_GE(managed_open("B.BIN", 2, DirKind::kCard, &hb), 0);
  dos_lseek(ha, 17, 0);
  dos_lseek(hb, 42, 0);
  // Suspending overwrites ha, so the old number is copied first to check that it was closed.
  const int old_a = ha;

  files_suspend();
  EXPECT_TRUE(g_managed.suspended);
  EXPECT_EQ(g_managed.slot[0].handle, kManagedSuspended);
  EXPECT_EQ(g_managed.slot[1].handle, kManagedSuspended);
  EXPECT_EQ(ha, -1);  // no stale number to write through
  EXPECT_EQ(hb, -1);
  EXPECT_EQ(dos_host_fd(old_a), -1);  // really closed
  // The user changes directory in the DOS shell; the files come back by
  // their remembered full paths.
  ASSERT_EQ(change_directory("\\VOICE"), 0);
  // A file opened while suspended is kept and rewound.
  int hc = -1;
  write_file(c / "VOICE" / "c.bin", Bytes(10, 'c'));
  // This file was not open at the suspension, so it has no saved position: resuming moves it from
  // 5 back to 0, while the other two return to 17 and 42.
  ASSERT_GE(managed_open("C.BIN", 0, DirKind::kCurrent, &hc), 0);
  dos_lseek(hc, 5, 0);

  ASSERT_EQ(files_resume(), 0);
  EXPECT_FALSE(g_managed.suspended);
  EXPECT_GE(ha, 0);
  EXPECT_EQ(g_managed.slot[0].handle, ha);
  // Seeking 0 bytes from the current position reports the position without moving it.
  EXPECT_EQ(dos_lseek(ha, 0, 1), 17);
  EXPECT_EQ(dos_lseek(hb, 0, 1), 42);
  EXPECT_EQ(dos_lseek(hc, 0, 1), 0);
  char ch = 0;
  dos_read(ha, &ch, 1);
  EXPECT_EQ(ch, 'a');
  EXPECT_EQ(files_resume(), 0);  // not suspended: nothing to do
}

// Slots are resumed in order and the first failure stops the pass with 1. Files already reopened
// stay open, the rest stay suspended, and the suspended flag stays set so that a later call can
// finish the job.
TEST_F(ManagedTest, ResumeStopsAtAFileThatCannotBeReopened) {
  write_file(c / "a.bin", Bytes(10, 'a'));
  write_file(c / "b.bin", Bytes(10, 'b'));
  write_file(c / "c.bin", Bytes(10, 'c'));
  int ha = -1, hb = -1, hc = -1;
  managed_open("a.bin", 0, DirKind::kCurrent, &ha);
  managed_open("b.bin", 0, DirKind::kCurrent, &hb);
  managed_open("c.bin", 0, DirKind::kCurrent, &hc);
  files_suspend();
  fs::remove(c / "b.bin");
  EXPECT_EQ(files_resume(), 1);
  EXPECT_TRUE(g_managed.suspended);
  EXPECT_GE(g_managed.slot[0].handle, 0);
  EXPECT_EQ(g_managed.slot[1].handle, kManagedSuspended);
  EXPECT_EQ(g_managed.slot[2].handle, kManagedSuspended);
  write_file(c / "b.bin", Bytes(10, 'B'));
  // The retry succeeds with slot 0 already open and carries on through the last file.
  EXPECT_EQ(files_resume(), 0);
  EXPECT_GE(hc, 0);
}

TEST_F(ManagedTest, FatalErrorsOfTheTable) {
  write_file(c / "f.bin", Bytes(1, 'f'));
  // One element more than there are slots, so that the open that overflows the table has a
  // variable of its own.
  std::array<int, kManagedSlots + 1> handles{};
  for (int i = 0; i < kManagedSlots; ++i) ASSERT_GE(managed_open("f.bin", 0, DirKind::kCurrent, &handles[i]), 0);
  // Detail 1 reports a full table; detail 2, below, a close of a handle that the table does not
  // hold.
  SystemErrorState seen = expect_program_end([&] { managed_open("f.bin", 0, DirKind::kCurrent, &handles[8]); });
  EXPECT_EQ(seen.code, kSystemErrorManagedTable);
  EXPECT_EQ(seen.detail, 1);
  seen = expect_program_end([] { managed_close(kDosHandleCount - 1); });
  EXPECT_EQ(seen.code, kSystemErrorManagedTable);
  EXPECT_EQ(seen.detail, 2);

  // DOS error 4 on an open or create ends the program with its message.
  dos_reset();
  // The table was filled above; it is emptied so that the opens below run out of DOS handles, not
  // of slots.
  managed_reset();
  // Opening through dos_open uses up the DOS handles without taking any table slots.
  while (dos_open("f.bin", 0) >= 0) {
  }
  for (bool create : {false, true}) {
    int h = 0;
    seen = expect_program_end([&] {
      if (create) {
        managed_create("g.bin", 2, DirKind::kCurrent, &h);
      } else {
        managed_open("f.bin", 0, DirKind::kCurrent, &h);
      }
    });
    EXPECT_EQ(seen.code, kSystemErrorMessage);
    EXPECT_STREQ(seen.text, "Not enough files. Please include a 'FILES=20' line in CONFIG.SYS and reboot DOS.");
  }
}
