// o.cnf across a run: read at the start, written at the end, in the start
// directory, with the start values when it is missing or short.
#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include "core/loop_state.h"
#include "tests/test_startup_fixture.h"
#include "tests/private_tmpfs.h"

namespace {

class ConfigTest : public RunTest {
 protected:
  std::filesystem::path cnf() const { return c / "o.cnf"; }
  // Start, then leave as the Exit command does.
  void run_and_exit(const std::vector<std::string>& arguments = {}) {
    ASSERT_EQ(start_run(arguments), kStartPassed);
    shutdown(kExitNormal);
  }
};

// Every field at its own offset, with values that differ in every byte.
Bytes distinct_config_bytes() {
  Bytes b(kConfigSize, 0);
  put16(b, 0, 0x0102);
  put16(b, 2, 0x0506);
  put16(b, 4, 0x0304);
  put16(b, 6, 0x0708);
  put16(b, 8, 0x0B0C);
  put16(b, 10, 0x090A);
  std::memcpy(b.data() + 12, "9,5551234", 9);
  put16(b, 59, 5);
  put16(b, 61, 0x01F2);  // 498, the last card slot
  put16(b, 63, 1);
  put16(b, 65, 7);
  put16(b, 67, 1);
  put16(b, 69, 0x000A);
  put16(b, 71, 0x0011);
  b[73] = 0xAA;
  b[74] = 0xBB;
  b[75] = 0xCC;
  return b;
}

TEST_F(ConfigTest, MissingFileGivesStartValuesAndExitWritesThem) {
  run_and_exit();
  EXPECT_EQ(read_file(cnf()), config_start_bytes());
  EXPECT_FALSE(g_screen.use_color);  // the start value is black and white
  for (CardFileCode code : {kPhoneBook, kCalendar, kDictation, kOutMessages, kInMessages}) {
    EXPECT_EQ(state_word(code), kClosedCleanly) << code;
  }
}

TEST_F(ConfigTest, EveryFieldIsReadAtItsOffsetAndWrittenBackUnchanged) {
  write_file(cnf(), distinct_config_bytes());
  ASSERT_EQ(start_run(), kStartPassed);
  EXPECT_EQ(g_config.rings_before_answer, 0x0102);
  EXPECT_EQ(g_config.redial_delay, 0x03040506u);
  EXPECT_EQ(g_config.reserved_word, 0x0708);
  EXPECT_EQ(g_config.reserved_dword, 0x090A0B0Cu);
  EXPECT_STREQ(g_config.last_number.data(), "9,5551234");
  EXPECT_EQ(g_config.reopen_number, 5);
  EXPECT_EQ(g_config.reopen_front, 0x01F2);
  EXPECT_EQ(g_config.use_color, 1);
  EXPECT_EQ(g_config.dial_tone_wait, 7);
  EXPECT_EQ(g_config.modem_port, 1);
  EXPECT_EQ(g_config.compression_bits, 0x000A);
  EXPECT_EQ(g_config.lock_mask, 0x0011);
  EXPECT_EQ(g_config.reserved_tail[2], 0xCC);
  EXPECT_TRUE(g_screen.use_color);
  EXPECT_EQ(g_loop.lock_mask, 0x0011);
  shutdown(kExitNormal);
  EXPECT_EQ(read_file(cnf()), distinct_config_bytes());
}

// A value the program never stores in its field takes the start value;
// the values at the edges of each range are kept.
TEST_F(ConfigTest, ValueOutOfRangeTakesTheStartValue) {
  struct Case {
    const char* field;
    int at;
    int size;
    std::uint32_t stored;
    std::uint32_t loaded;
  };
  const Case cases[] = {
      {"modem port", 67, 2, 0xFFFF, 0},   {"modem port", 67, 2, 2, 0},      {"modem port", 67, 2, 1, 1},
      {"colour", 63, 2, 2, 0},            {"colour", 63, 2, 1, 1},          {"redial delay", 2, 4, 199, 6000},
      {"redial delay", 2, 4, 200, 200},   {"redial delay", 2, 4, 0xFFFFFFFF, 0xFFFFFFFF},
      {"reopen number", 59, 2, 2, 0},     {"reopen number", 59, 2, 11, 0},  {"reopen number", 59, 2, 0xFFFE, 0},
      {"reopen number", 59, 2, 9, 9},     {"reopen number", 59, 2, 0xFFF7, 0xFFF7},  // -9: after a restart
      {"reopen front", 61, 2, 499, 0},    {"reopen front", 61, 2, 0xFFFF, 0},
      {"compression", 69, 2, 0x20, 0x1F}, {"compression", 69, 2, 0, 0},     {"lock mask", 71, 2, 0x8000, 0},
      {"lock mask", 71, 2, 0x1F, 0x1F},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.field) + " " + std::to_string(k.stored));
    Bytes b = config_start_bytes();
    for (int i = 0; i < k.size; ++i) b[static_cast<std::size_t>(k.at + i)] = static_cast<std::uint8_t>(k.stored >> (8 * i));
    write_file(cnf(), b);
    config_reset();
    ASSERT_EQ(config_load(false), 0);
    Bytes loaded(kConfigSize, 0);
    config_encode(g_config, std::span<std::uint8_t, kConfigSize>(loaded.data(), kConfigSize));
    std::uint32_t value = 0;
    for (int i = k.size - 1; i >= 0; --i) value = (value << 8) | loaded[static_cast<std::size_t>(k.at + i)];
    EXPECT_EQ(value, k.loaded);
    // The other fields are untouched.
    for (int i = 0; i < k.size; ++i) loaded[static_cast<std::size_t>(k.at + i)] = b[static_cast<std::size_t>(k.at + i)];
    EXPECT_EQ(loaded, b);
  }
}

TEST_F(ConfigTest, ChangesMadeDuringTheRunAreWritten) {
  write_file(cnf(), distinct_config_bytes());
  ASSERT_EQ(start_run(), kStartPassed);
  g_loop.lock_mask = 0x0004;  // Alt-L on Dictation
  g_screen.use_color = false;
  g_config.reopen_number = 0;
  g_config.redial_delay = 0x00010000;
  std::strcpy(g_config.last_number.data(), "12");
  shutdown(kExitNormal);
  Bytes expected = distinct_config_bytes();
  put16(expected, 71, 0x0004);
  put16(expected, 63, 0);
  put16(expected, 59, 0);
  put16(expected, 2, 0x0000);
  put16(expected, 4, 0x0001);
  std::memcpy(expected.data() + 12, "12\0", 3);  // the rest of the old text stays after the NUL
  EXPECT_EQ(read_file(cnf()), expected);
}

// A short file is ignored as a whole; a long one gives its first 76 bytes
// and keeps its length, only those bytes being rewritten.
TEST_F(ConfigTest, ShortFileIsIgnoredLongFileUsesItsFirst76Bytes) {
  struct Case {
    std::size_t size;
    bool used;
  };
  for (Case k : {Case{0, false}, Case{75, false}, Case{76, true}, Case{80, true}}) {
    SCOPED_TRACE(k.size);
    SetUp();
    Bytes file = distinct_config_bytes();
    file.resize(k.size, 0x5A);
    write_file(cnf(), file);
    ASSERT_EQ(start_run(), kStartPassed);
    EXPECT_EQ(g_config.rings_before_answer, k.used ? 0x0102 : 3);
    EXPECT_EQ(g_loop.lock_mask, k.used ? 0x0011 : 0);
    g_loop.lock_mask = 0x0002;
    shutdown(kExitNormal);
    Bytes expected = k.used ? distinct_config_bytes() : config_start_bytes();
    put16(expected, 71, 0x0002);
    if (k.size > kConfigSize) expected.insert(expected.end(), file.begin() + kConfigSize, file.end());
    EXPECT_EQ(read_file(cnf()), expected);
    TearDown();
  }
}

// The display is monochrome because the environment says so (NO_COLOR, a
// terminal without colour): this run is black and white, the user's
// setting is written back as it was.
TEST_F(ConfigTest, MonochromeDisplayReadsColourAsOffAndKeepsTheSetting) {
  video_reset(true);  // equipment word: monochrome
  Bytes file = distinct_config_bytes();  // use_color 1
  write_file(cnf(), file);
  ASSERT_EQ(start_run(), kStartPassed);
  EXPECT_TRUE(g_screen.display_flags & kMonochrome);
  EXPECT_EQ(g_config.use_color, 0);
  EXPECT_FALSE(g_screen.use_color);
  shutdown(kExitNormal);
  EXPECT_EQ(get16(read_file(cnf()), 63), 1);
}

// o.cnf stays in the start directory: the card directory elsewhere and the
// current directory changed during the run do not move it.
TEST_F(ConfigTest, LivesInTheStartDirectoryWhateverTheCardDirectory) {
  std::filesystem::create_directories(c / "CARDS");
  write_file(cnf(), distinct_config_bytes());
  ASSERT_EQ(start_run({"CARDS/c"}), kStartPassed);
  EXPECT_EQ(g_config.rings_before_answer, 0x0102);
  EXPECT_TRUE(std::filesystem::exists(cds_path(kPhoneBook, c / "CARDS")));
  EXPECT_FALSE(std::filesystem::exists(cds_path(kPhoneBook)));
  ASSERT_EQ(change_directory("\\CARDS"), 0);  // as the DOS command could
  g_loop.lock_mask = 0x0001;
  shutdown(kExitNormal);
  EXPECT_EQ(get16(read_file(cnf()), 71), 0x0001);
  EXPECT_FALSE(std::filesystem::exists(c / "CARDS" / "o.cnf"));
  char here[kDirectoryBuffer];
  current_directory(here);
  EXPECT_STREQ(here, "C:\\CARDS");  // and back where the run was
}

TEST_F(ConfigTest, UnreadableAndUnwritableFileIsSilentlySkipped) {
  std::filesystem::create_directory(cnf());  // neither readable nor writable as a file
  ASSERT_EQ(start_run(), kStartPassed);
  EXPECT_EQ(g_config.redial_delay, 6000u);
  shutdown(kExitNormal);
  EXPECT_TRUE(std::filesystem::is_directory(cnf()));
  EXPECT_EQ(state_word(kInMessages), kClosedCleanly);
}

TEST_F(ConfigTest, LastNumberWithoutTerminatorIsCutTo46Characters) {
  Bytes file = config_start_bytes();
  std::memset(file.data() + 12, '7', kLastNumberSize);
  write_file(cnf(), file);
  ASSERT_EQ(start_run(), kStartPassed);
  EXPECT_EQ(std::strlen(g_config.last_number.data()), 46u);
  shutdown(kExitNormal);
  EXPECT_EQ(read_file(cnf())[58], 0);
}

TEST_F(ConfigTest, SignedReopenNumberAndUnsignedDelayKeepTheirSign) {
  Bytes b = config_start_bytes();
  put16(b, 59, 0xFFFF);
  put16(b, 2, 0xFFFF);
  put16(b, 4, 0xFFFF);
  ConfigRecord r = config_decode(std::span<const std::uint8_t, kConfigSize>(b.data(), kConfigSize));
  EXPECT_EQ(r.reopen_number, -1);
  EXPECT_EQ(r.redial_delay, 0xFFFFFFFFu);
}

}  // namespace

namespace {
// A failed write never costs the user the o.cnf they had: a file size limit
// (the write stops after 40 bytes, as on a full disk) leaves the old file
// exactly as it was and no half-written new one beside it.
TEST_F(ConfigTest, FailedWriteKeepsTheOldFile) {
  Bytes before = distinct_config_bytes();
  before.resize(80, 0x5A);
  write_file(cnf(), before);
  int status = run_in_child([&] {
    if (start_run() != kStartPassed) return 1;
    g_config.redial_delay = 100;  // within the 40 bytes that still fit
    std::signal(SIGXFSZ, SIG_IGN);  // as the program runs: a short write, not a kill
    rlimit limit{40, 40};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    return config_save() == -1 ? 0 : 3;
  });
  EXPECT_EQ(child_exit_code(status), 0);
  EXPECT_EQ(read_file(cnf()), before);
  EXPECT_FALSE(std::filesystem::exists(c / "o.cnf.new"));
}

// A real full disk: a 4 KiB tmpfs, filled up, in a mount namespace of its
// own (needs the right to mount; skipped otherwise). A missing o.cnf is not
// left behind as an empty file, an existing one keeps its bytes.
TEST_F(ConfigTest, FullDiskLeavesNoEmptyFileAndKeepsTheOldOne) {
  std::filesystem::create_directory(c / "FULL");
  Bytes old = distinct_config_bytes();
  constexpr int kNotPermitted = kMountNotPermitted;
  auto fill_up = [&] {
    std::ofstream filler(c / "FULL" / "filler", std::ios::binary);
    std::string block(512, 'f');
    for (int i = 0; i < 64 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
    }
  };
  int status = run_in_child([&] {
    if (!mount_private_tmpfs(c / "FULL", "size=4k")) {
      return kNotPermitted;
    }
    if (start_run() != kStartPassed) return 1;
    if (change_directory("\\FULL") != 0) return 2;
    fill_up();
    if (config_save() != -1) return 3;
    if (std::filesystem::exists(c / "FULL" / "o.cnf")) return 4;
    if (std::filesystem::exists(c / "FULL" / "o.cnf.new")) return 5;
    std::filesystem::remove(c / "FULL" / "filler");
    write_file(c / "FULL" / "o.cnf", old);
    fill_up();
    g_loop.lock_mask = 0x0003;
    if (config_save() != -1) return 6;
    if (read_file(c / "FULL" / "o.cnf") != old) return 7;
    return 0;
  });
  if (child_exit_code(status) == kNotPermitted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  EXPECT_EQ(child_exit_code(status), 0);
}

// A link planted under the name of the new file is removed, not followed:
// the file it points at keeps its bytes, and o.cnf becomes a file of its
// own, not the link. A stale new file left by an interrupted save goes the
// same way.
TEST_F(ConfigTest, NewFileIsMadeAfreshNeverThroughALinkInItsPlace) {
  const Bytes victim_bytes(100, 0x42);
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link as o.cnf.new" : "a stale o.cnf.new");
    write_file(c / "victim", victim_bytes);
    std::filesystem::remove(c / "o.cnf.new");
    std::filesystem::remove(cnf());
    if (link) {
      std::filesystem::create_symlink("victim", c / "o.cnf.new");
    } else {
      write_file(c / "o.cnf.new", victim_bytes);
    }
    write_file(cnf(), distinct_config_bytes());
    ASSERT_EQ(start_run(), kStartPassed);
    g_config.reopen_number = 0;
    ASSERT_EQ(config_save(), 0);
    EXPECT_EQ(read_file(c / "victim"), victim_bytes);
    EXPECT_FALSE(std::filesystem::is_symlink(cnf()));
    Bytes expected = distinct_config_bytes();
    put16(expected, 59, 0);
    EXPECT_EQ(read_file(cnf()), expected);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(c / "o.cnf.new")));
    dos_reset();
  }
}

// A linked o.cnf (kept with the user's other settings, say) is written
// where the link points, keeps its permissions, and the link stays a link;
// a link into another file system is written in place.
TEST_F(ConfigTest, LinkedFileIsWrittenThroughTheLink) {
  std::filesystem::create_directory(c / "KEEP");
  write_file(c / "KEEP" / "settings", distinct_config_bytes());
  std::filesystem::permissions(c / "KEEP" / "settings", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write);
  std::filesystem::create_symlink("KEEP/settings", cnf());
  ASSERT_EQ(start_run(), kStartPassed);
  g_config.reopen_number = 0;
  ASSERT_EQ(config_save(), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(cnf()));
  Bytes expected = distinct_config_bytes();
  put16(expected, 59, 0);
  EXPECT_EQ(read_file(c / "KEEP" / "settings"), expected);
  EXPECT_EQ(std::filesystem::status(c / "KEEP" / "settings").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(c / "o.cnf.new"));

  constexpr int kNotPermitted = kMountNotPermitted;
  std::filesystem::create_directory(c / "OTHER");
  int status = run_in_child([&] {
    if (!mount_private_tmpfs(c / "OTHER", "size=64k")) {
      return kNotPermitted;
    }
    write_file(c / "OTHER" / "settings", distinct_config_bytes());
    std::filesystem::remove(cnf());
    std::filesystem::create_symlink("OTHER/settings", cnf());
    if (start_run() != kStartPassed) return 1;
    g_config.reopen_number = 0;
    if (config_save() != 0) return 2;
    if (!std::filesystem::is_symlink(cnf())) return 3;
    if (read_file(c / "OTHER" / "settings") != expected) return 4;
    if (std::filesystem::exists(c / "o.cnf.new")) return 5;
    return 0;
  });
  if (child_exit_code(status) == kNotPermitted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  EXPECT_EQ(child_exit_code(status), 0);
}
}  // namespace
