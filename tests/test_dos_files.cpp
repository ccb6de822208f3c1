// The DOS file services over the host: handles, reads, writes, seeks,
// errors, the open-file limit, a full disk, locks and the video wrappers.
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <fcntl.h>
#include <sched.h>

#include "pc/video.h"
#include "tests/private_tmpfs.h"
#include "tests/test_card_fixture.h"

namespace fs = std::filesystem;

using DosFiles = FilesTest;

TEST_F(DosFiles, ReadWriteSeekRoundTrip) {
  int h = dos_creat("DATA.BIN");
  ASSERT_GE(h, kDosFirstFileHandle);
  EXPECT_TRUE(fs::exists(c / "DATA.BIN"));
  EXPECT_EQ(dos_write(h, "hello world", 11), 11);
  EXPECT_EQ(dos_lseek(h, 0, 1), 11);
  EXPECT_EQ(dos_lseek(h, -5, 2), 6);
  char buffer[16] = {};
  EXPECT_EQ(dos_read(h, buffer, 16), 5);  // short at the end of the file
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(dos_read(h, buffer, 16), 0);
  // Beyond the end lands there; the gap reads as zeros once written past.
  EXPECT_EQ(dos_lseek(h, 20, 0), 20);
  EXPECT_EQ(dos_write(h, "!", 1), 1);
  EXPECT_EQ(fs::file_size(c / "DATA.BIN"), 21u);
  // Below the start: error 25, position unchanged. A bad whence: error 1.
  EXPECT_EQ(dos_lseek(h, -100, 1), -1);
  EXPECT_EQ(dos_error(), kDosErrSeek);
  EXPECT_EQ(dos_lseek(h, 0, 1), 21);
  EXPECT_EQ(dos_lseek(h, 0, 3), -1);
  EXPECT_EQ(dos_error(), kDosErrInvalidFunction);
  // A zero count writes nothing and does not cut the file.
  EXPECT_EQ(dos_lseek(h, 2, 0), 2);
  EXPECT_EQ(dos_write(h, "", 0), 0);
  EXPECT_EQ(fs::file_size(c / "DATA.BIN"), 21u);
  EXPECT_EQ(dos_close(h), 0);

  // A create empties an existing file (found whatever its case).
  h = dos_creat("data.bin");
  ASSERT_GE(h, 0);
  EXPECT_EQ(fs::file_size(c / "DATA.BIN"), 0u);
  EXPECT_FALSE(fs::exists(c / "data.bin") && !fs::equivalent(c / "data.bin", c / "DATA.BIN"));
  EXPECT_EQ(dos_close(h), 0);
}

TEST_F(DosFiles, OpenModesAndErrors) {
  write_file(c / "f.txt", {'a', 'b'});
  fs::create_directories(c / "DIR");

  int ro = dos_open("F.TXT", 0);
  ASSERT_GE(ro, 0);
  EXPECT_EQ(dos_write(ro, "x", 1), -1);
  EXPECT_EQ(dos_error(), kDosErrAccessDenied);
  int wo = dos_open("F.TXT", 1);
  ASSERT_GE(wo, 0);
  char b[2];
  EXPECT_EQ(dos_read(wo, b, 2), -1);
  EXPECT_EQ(dos_error(), kDosErrAccessDenied);
  int rw = dos_open("F.TXT", 0x42);  // only the two low bits count
  ASSERT_GE(rw, 0);
  EXPECT_EQ(dos_write(rw, "z", 1), 1);
  EXPECT_EQ(dos_close(ro), 0);
  EXPECT_EQ(dos_close(wo), 0);
  EXPECT_EQ(dos_close(rw), 0);
  EXPECT_EQ(read_file(c / "f.txt"), (Bytes{'z', 'b'}));

  struct Case {
    const char* name;
    int mode;
    int error;
  };
  const Case cases[] = {
      {"F.TXT", 3, kDosErrInvalidAccess},     {"MISSING.TXT", 2, kDosErrFileNotFound},
      {"NODIR\\F.TXT", 2, kDosErrPathNotFound}, {"DIR", 0, kDosErrAccessDenied},
      {"DIR", 2, kDosErrAccessDenied},        {"Z:F.TXT", 0, kDosErrInvalidDrive},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(dos_open(k.name, k.mode), -1) << k.name;
    EXPECT_EQ(dos_error(), k.error) << k.name;
  }
  EXPECT_EQ(dos_creat("DIR"), -1);
  EXPECT_EQ(dos_error(), kDosErrAccessDenied);
  EXPECT_EQ(dos_creat("NODIR\\X"), -1);
  EXPECT_EQ(dos_error(), kDosErrPathNotFound);

  // A success leaves the last error alone.
  int h = dos_open("F.TXT", 0);
  EXPECT_EQ(dos_error(), kDosErrPathNotFound);
  dos_close(h);

  EXPECT_EQ(dos_unlink("missing"), -1);
  EXPECT_EQ(dos_error(), kDosErrFileNotFound);
  EXPECT_EQ(dos_unlink("dir"), -1);
  EXPECT_EQ(dos_error(), kDosErrAccessDenied);
  EXPECT_TRUE(fs::exists(c / "DIR"));
  EXPECT_EQ(dos_unlink("f.TXT"), 0);
  EXPECT_FALSE(fs::exists(c / "f.txt"));
}

TEST_F(DosFiles, HandlesAreSmallAndNeverReachTheTerminal) {
  for (int h : {-1, 0, 1, 2, 3, 4, kDosHandleCount, 1000}) {
    EXPECT_EQ(dos_close(h), -1) << h;
    EXPECT_EQ(dos_error(), kDosErrInvalidHandle);
    char b;
    EXPECT_EQ(dos_read(h, &b, 1), -1) << h;
    EXPECT_EQ(dos_lseek(h, 0, 0), -1) << h;
  }
  write_file(c / "f.txt", {'a'});
  std::vector<int> handles;
  for (;;) {
    int h = dos_open("f.txt", 0);
    if (h < 0) break;
    handles.push_back(h);
  }
  EXPECT_EQ(dos_error(), kDosErrTooManyOpen);
  ASSERT_EQ(handles.size(), static_cast<std::size_t>(kDosHandleCount - kDosFirstFileHandle));
  EXPECT_EQ(handles.front(), kDosFirstFileHandle);
  EXPECT_EQ(handles.back(), kDosHandleCount - 1);
  EXPECT_EQ(dos_close(handles[3]), 0);
  EXPECT_EQ(dos_close(handles[3]), -1);  // closed twice
  EXPECT_EQ(dos_open("f.txt", 0), handles[3]);  // the lowest free handle again
  // Handles are close-on-exec: another program never inherits them.
  EXPECT_TRUE(fcntl(dos_host_fd(handles[0]), F_GETFD) & FD_CLOEXEC);
}

TEST_F(DosFiles, HostOpenFileLimitIsError4) {
  write_file(c / "f.txt", {'a'});
  int status = run_in_child([] {
    // Leave room for only a couple of descriptors above those in use.
    int highest = 0;
    for (int fd = 0; fd < 64; ++fd) {
      if (fcntl(fd, F_GETFD) != -1) highest = fd;
    }
    rlimit limit{static_cast<rlim_t>(highest + 3), static_cast<rlim_t>(highest + 3)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 90;
    int opened = 0;
    while (dos_open("f.txt", 0) >= 0) ++opened;
    if (opened >= kDosHandleCount - kDosFirstFileHandle) return 91;  // the host limit never hit
    return static_cast<int>(dos_error());
  });
  EXPECT_EQ(child_exit_code(status), kDosErrTooManyOpen);
}

// A write that meets the file size limit (SIGXFSZ ignored, so the host
// answers EFBIG) behaves as on a full DOS disk: fewer bytes, then none.
TEST_F(DosFiles, FullDiskGivesShortWrites) {
  int status = run_in_child([] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 90;
    int h = dos_creat("BIG.BIN");
    if (h < 0) return 91;
    char block[600] = {};
    if (dos_write(h, block, 600) != 600) return 92;
    if (dos_write(h, block, 600) != 400) return 93;  // up to the limit
    if (dos_write(h, block, 600) != 0) return 94;    // nothing more, no error
    return 0;
  });
  EXPECT_EQ(child_exit_code(status), 0);
  EXPECT_EQ(fs::file_size(c / "BIG.BIN"), 1000u);
}

// The same on a real full file system: a 64 KiB tmpfs in a private mount
// namespace (needs root; skipped where mounting is not allowed).
TEST_F(DosFiles, FullTmpfsGivesShortWrites) {
  int status = run_in_child([] {
    fs::path dir = fs::temp_directory_path() / ("ombrel-tmpfs-" + std::to_string(getpid()));
    fs::create_directories(dir);
    if (!mount_private_tmpfs(dir, "size=64k")) return kMountNotPermitted;
    if (drives_map('T', dir.c_str()) != 0) return 90;
    int h = dos_creat("T:\\FULL.BIN");
    if (h < 0) return 91;
    std::vector<char> block(40 * 1024, 'x');
    int first = dos_write(h, block.data(), static_cast<int>(block.size()));
    int second = dos_write(h, block.data(), static_cast<int>(block.size()));
    int third = dos_write(h, block.data(), 100);
    dos_close(h);
    umount(dir.c_str());
    fs::remove(dir);
    if (first != 40 * 1024) return 92;
    if (second <= 0 || second >= 40 * 1024) return 93;  // partly written
    if (third != 0) return 94;
    return 0;
  });
  if (child_exit_code(status) == kMountNotPermitted) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(child_exit_code(status), 0);
}

TEST_F(DosFiles, VerifyFlagIsSavedAndRestored) {
  g_dos.verify = true;
  verify_save_off();
  EXPECT_FALSE(g_dos.verify);
  g_dos.verify = true;  // another program turned it on
  verify_save_off();
  verify_restore();
  EXPECT_TRUE(g_dos.verify);
}

TEST_F(DosFiles, LockHeldAcrossCloseOfTheHandle) {
  write_file(c / "f.cds", {1, 2, 3});
  int h = dos_open("F.CDS", 2);
  ASSERT_GE(h, 0);
  int lock = dos_lock(h);
  ASSERT_GE(lock, 0);
  auto other_can_lock = [&] {
    int fd = ::open((c / "f.cds").c_str(), O_RDONLY);
    bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return ok;
  };
  EXPECT_FALSE(other_can_lock());
  int h2 = dos_open("f.cds", 0);
  EXPECT_EQ(dos_lock(h2), -1);  // a second opener, even in this program
  EXPECT_EQ(dos_error(), kDosErrLockViolation);
  dos_close(h2);
  EXPECT_EQ(dos_close(h), 0);
  EXPECT_FALSE(other_can_lock());  // still held without the handle
  dos_unlock(lock);
  EXPECT_TRUE(other_can_lock());
  EXPECT_EQ(dos_lock(h), -1);
  EXPECT_EQ(dos_error(), kDosErrInvalidHandle);
}

TEST_F(DosFiles, VideoWrappers) {
  video_set_mode(7, 0x3F);
  EXPECT_EQ(g_video.mode, 7);
  EXPECT_EQ(g_video.border, 0x1F);
  cursor_shape(1, 7);
  EXPECT_EQ(g_video.cursor_start, 1);
  EXPECT_EQ(g_video.cursor_end, 7);
  bios_set_cursor(3, 4);
  bios_teletype('Q');
  EXPECT_EQ(video_char_at(3, 4), 'Q');
  int row = 0, column = 0;
  bios_get_cursor(row, column);
  EXPECT_EQ(column, 5);
}
