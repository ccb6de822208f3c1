// Recordings kept on disk through the ways a session can go wrong, on the
// real program in tmux, as a user meets them: a new card that takes over
// the record of a removed one, a recording whose file is write-protected,
// a disk that fills during a recording. The notes are held down by typing
// the note key again and again, as a terminal's key repeat does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cards/card_index.h"
#include "cards/card_text.h"
#include "system/config.h"
#include "tests/phone_book_cards.h"
#include "tests/private_tmpfs.h"
#include "tests/program_pty.h"
#include "tests/test_spc_files.h"

namespace {
namespace fs = std::filesystem;

constexpr char kWhen[] = "1985-05-15 10:00:00";
constexpr int kWaitMs = 20000;  // generous: sanitizer builds are slow
constexpr char kExitQuestion[] = "Exit to DOS:  Are you sure?";
constexpr char kPlayHint[] = " Press Play (F9) to hear message.";
constexpr char kProtectedMessage[] = "Cannot Record.  Speech file is write-protected.";
constexpr char kDiskFullMessage[] = "Disk recording space exhausted.";

// The live entries of a .spc file on disk, read independently of the
// program: the entries after the erased ones, in play order.
std::vector<SpcEntry> live_entries(const Bytes& b) {
  std::vector<SpcEntry> all;
  for (const SpcBlock& k : disk_blocks(b))
    for (int i = 0; i < k.count; ++i) {
      const auto at = static_cast<std::size_t>(k.position + 12 * i);
      all.push_back({get32(b, at), get32(b, at + 4), get32(b, at + 8)});
    }
  const auto erased = static_cast<std::size_t>(get16(b, 2));
  return std::vector<SpcEntry>(all.begin() + static_cast<std::ptrdiff_t>(std::min(erased, all.size())), all.end());
}

// The sound of the live entries, and their ticks.
struct Sound {
  Bytes bytes;
  std::int32_t ticks = 0;
};
Sound live_sound(const Bytes& b) {
  Sound s;
  for (const SpcEntry& e : live_entries(b)) {
    if (e.position < 0) continue;
    s.bytes.insert(s.bytes.end(), b.begin() + e.position, b.begin() + e.position + e.bytes);
    s.ticks += e.ticks;
  }
  return s;
}

// The note letters that sound in `sound` (frames of `frame` bytes whose
// first byte has the high bit and a note; silence bytes are skipped).
std::string notes_in(const Bytes& sound, std::size_t frame) {
  std::string notes;
  for (std::size_t at = 0; at < sound.size();) {
    std::uint8_t v = sound[at];
    if (v & 0x80) {
      char note = static_cast<char>(v & 0x7F);
      if (note != 0 && notes.find(note) == std::string::npos) notes += note;
      at += frame;
    } else {
      at += 1;
    }
  }
  return notes;
}

std::string status_of(const std::vector<std::string>& rows) { return pane_text(rows[14], 47, 33); }
bool row_has(const std::vector<std::string>& rows, int row, const std::string& text) {
  return rows[static_cast<std::size_t>(row)].find(text) != std::string::npos;
}

// The program in tmux on the files of one directory: waits on what the
// pane shows, types, holds notes.
struct Session {
  const TmuxServer& tmux;
  std::string name;
  std::vector<std::string> rows;  // the last capture

  template <typename Ready>
  bool wait(Ready ready, int timeout_ms = kWaitMs) {
    return tmux.wait(name, [&](const std::vector<std::string>& r) {
      rows = r;
      return ready(r);
    }, timeout_ms);
  }
  bool at(int row, int column, const std::string& text) {
    return wait([&](const std::vector<std::string>& r) {
      return pane_text(r[static_cast<std::size_t>(row)], column, static_cast<int>(text.size())) == text;
    });
  }
  bool message(const std::string& text) {
    return wait([&](const std::vector<std::string>& r) { return row_has(r, 15, text); });
  }
  bool status_starts(const std::string& text) {
    return wait([&](const std::vector<std::string>& r) { return status_of(r).rfind(text, 0) == 0; });
  }
  void keys(const std::string& k) const { tmux.keys(name, k); }
  void literal(const std::string& text) const { tmux.literal(name, text); }
  // `note` typed every 40 ms for `ms` milliseconds (the key held down),
  // or until `stop` holds for the pane.
  template <typename Stop>
  void hold(char note, int ms, Stop stop) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      literal(std::string(1, note));
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      rows = tmux.capture(name);
      if (stop(rows)) return;
    }
  }
  void hold(char note, int ms) {
    hold(note, ms, [](const std::vector<std::string>&) { return false; });
  }
  bool exit_program() {
    keys("Escape");
    if (!message(kExitQuestion)) return false;
    keys("y");
    return wait([](const std::vector<std::string>& r) { return shows(r, std::string(kProgramEnded) + "0"); });
  }
  std::string dump() const { return screen_dump(rows); }
};

class EndToEndSpeechStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
    if (!have_tool("tmux") || !have_tool("faketime")) GTEST_SKIP() << "tmux and faketime are needed";
    dir = fresh_test_dir("ombrel-e2e-storage");
    // These runs are about recordings: no spoken prompts to take the keys.
    binary = program_copy_without_omsg(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void write_phone_book(const fs::path& where) const {
    std::vector<Text> texts;
    for (int r = 0; r < 3; ++r) texts.push_back(card_named(numbered((r + 1) * 1000)));
    write_file(where / "phbook.cds", phone_book_bytes(texts));
  }

  fs::path dir;
  std::string binary;
};
}  // namespace

// A card removed with its recording, then a new card, which takes over the
// removed card's record: its first recording starts empty. The marks show
// the length of the new notes alone, and the card's .spc file holds only
// them, also after the exit.
TEST_F(EndToEndSpeechStorage, NewCardAfterARemovedOneStartsAnEmptyRecording) {
  write_phone_book(dir);
  TmuxServer tmux;
  tmux.start("run", dir, binary, kWhen);
  Session s{tmux, "run", {}};
  ASSERT_TRUE(s.at(9, 1, numbered(1000))) << s.dump();
  // "Old": five seconds of 'o'.
  s.keys("F7");
  ASSERT_TRUE(s.status_starts(" No spoken message")) << s.dump();
  s.literal("Old");
  ASSERT_TRUE(s.at(9, 1, "Old")) << s.dump();
  s.keys("F10");
  ASSERT_TRUE(s.status_starts("Recording:")) << s.dump();
  s.hold('o', 5000);
  s.keys("Escape");
  ASSERT_TRUE(s.wait([](const std::vector<std::string>& r) {
    std::string st = status_of(r);
    return st.rfind("  Stopped:", 0) == 0 && st.substr(28, 5) >= "00004";
  })) << s.dump();
  s.keys("F8");
  ASSERT_TRUE(s.message("Remove front card:  Are you sure?")) << s.dump();
  s.keys("y");
  ASSERT_TRUE(s.at(9, 1, numbered(1000))) << s.dump();
  // "New": about one second of 'n'.
  s.keys("F7");
  ASSERT_TRUE(s.status_starts(" No spoken message")) << s.dump();
  s.literal("New");
  ASSERT_TRUE(s.at(9, 1, "New")) << s.dump();
  s.keys("F10");
  ASSERT_TRUE(s.status_starts("Recording:")) << s.dump();
  s.hold('n', 1000);
  s.keys("Escape");
  ASSERT_TRUE(s.status_starts("  Stopped:")) << s.dump();
  const std::string marks = status_of(s.rows).substr(22, 11);
  // About a second (up to three with a slow Esc), far from the six the
  // two recordings together would make.
  EXPECT_TRUE(marks >= "00000-00001" && marks <= "00000-00003") << status_of(s.rows);
  ASSERT_TRUE(s.exit_program()) << s.dump();

  // The new card took the removed card's record, slot 3: phbook04.spc.
  ASSERT_TRUE(fs::exists(dir / "phbook04.spc"));
  const Sound sound = live_sound(read_file(dir / "phbook04.spc"));
  EXPECT_EQ(notes_in(sound.bytes, 2), "n");
  EXPECT_GT(sound.ticks, 9);
  EXPECT_LT(sound.ticks, 4 * 18);
}

namespace {
// Whether the card in slot `record` of the Phone Book file `cds` is marked
// as having a recording (the bit of its index entry).
bool slot_has_speech(const Bytes& cds, int record) {
  const std::size_t slots = get16(cds, 0), cards = get16(cds, 2);
  const std::size_t entries = 32 + slots * kCardTextSize;
  for (std::size_t i = 0; i < cards && entries + (i + 1) * kIndexEntryBytes <= cds.size(); ++i) {
    IndexEntry e = index_entry_decode(cds.data() + entries + i * kIndexEntryBytes);
    if (entry_record(e) == record) return entry_speech(e);
  }
  return false;
}
}  // namespace

// A card whose recording's file refuses writing: F9 plays it to its end,
// F10 says it cannot record, and after the exit the file is there with its
// bytes and the card still has its recording. Root may write to any file,
// so as root the run with the protected file is made as user nobody, in a
// directory anyone may write to.
TEST_F(EndToEndSpeechStorage, WriteProtectedRecordingPlaysAndIsKept) {
  const bool root = geteuid() == 0;
  if (root && !have_tool("setpriv")) GTEST_SKIP() << "setpriv is needed to run the program as another user";
  write_phone_book(dir);
  TmuxServer tmux;
  {
    tmux.start("record", dir, binary, kWhen);
    Session s{tmux, "record", {}};
    ASSERT_TRUE(s.at(9, 1, numbered(1000))) << s.dump();
    s.keys("F10");
    ASSERT_TRUE(s.status_starts("Recording:")) << s.dump();
    s.hold('p', 1500);
    s.keys("Escape");
    ASSERT_TRUE(s.status_starts("  Stopped:")) << s.dump();
    ASSERT_TRUE(s.exit_program()) << s.dump();
  }
  const fs::path spc = dir / "phbook01.spc";
  ASSERT_TRUE(fs::exists(spc));
  const Bytes stored = read_file(spc);
  ASSERT_GT(live_sound(stored).ticks, 0);
  ASSERT_TRUE(slot_has_speech(read_file(dir / "phbook.cds"), 0));
  ASSERT_EQ(::chmod(spc.c_str(), 0444), 0);
  std::string as_user;
  if (root) {
    // Everything else stays writable for nobody.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    for (const fs::directory_entry& f : fs::directory_iterator(dir)) {
      if (f.is_regular_file() && f.path() != spc) {
        ASSERT_EQ(::chmod(f.path().c_str(), 0666), 0) << f.path();
      }
    }
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  }

  tmux.start("protected", dir, binary, kWhen, "", as_user);
  Session s{tmux, "protected", {}};
  ASSERT_TRUE(s.at(9, 1, numbered(1000))) << s.dump();
  EXPECT_TRUE(s.at(14, 47, kPlayHint)) << s.dump();
  s.keys("F9");
  ASSERT_TRUE(s.status_starts("  Playing:")) << s.dump();
  // Played to its end: the position counter reaches the end mark.
  ASSERT_TRUE(s.wait([](const std::vector<std::string>& r) {
    const std::string st = status_of(r);
    return st.rfind("  Stopped:", 0) == 0 && st.size() == 33 && st.substr(10, 5) == st.substr(28, 5) && st.substr(28, 5) != "00000";
  })) << s.dump();
  s.keys("F10");
  ASSERT_TRUE(s.message(kProtectedMessage)) << s.dump();
  EXPECT_EQ(status_of(s.rows).rfind("Recording:", 0), std::string::npos) << s.dump();
  ASSERT_TRUE(s.exit_program()) << s.dump();

  ASSERT_TRUE(fs::exists(spc));
  EXPECT_EQ(read_file(spc), stored);
  EXPECT_TRUE(slot_has_speech(read_file(dir / "phbook.cds"), 0));
  EXPECT_EQ(get16(read_file(dir / "phbook.cds"), 6), kClosedCleanly);
}

namespace {
// Steps of the full-disk run in its child, as its exit code: 0 all passed.
enum FullDiskStep : int {
  kFullDiskPassed = 0,
  kFullDiskNotPermitted = kMountNotPermitted,
  kFullDiskFirstScreen = 10,
  kFullDiskFill,
  kFullDiskRecording,
  kFullDiskMessage,
  kFullDiskStopped,
  kFullDiskExit,
};

// The child's run, on the small tmpfs `full`: the Phone Book and the empty
// other card files, new recordings in 31-byte frames (o.cnf), the program
// started and then every free page but one taken, F10 and a note held until
// the disk-full message. The screen it saw and the files after the exit go
// to `out`.
int full_disk_run(const fs::path& full, const fs::path& out, const std::string& binary, const Bytes& phone_book) {
  if (!mount_private_tmpfs(full, "size=64k")) return kFullDiskNotPermitted;
  write_file(full / "phbook.cds", phone_book);
  for (const char* name : kCardFileNames) {
    if (std::string(name) == "phbook.cds") continue;
    Bytes empty(32, 0);
    put16(empty, 6, kClosedCleanly);
    write_file(full / name, empty);
  }
  ConfigRecord config;
  config.compression_bits = 0;
  Bytes cnf(kConfigSize, 0);
  config_encode(config, std::span<std::uint8_t, kConfigSize>(cnf.data(), kConfigSize));
  write_file(full / "o.cnf", cnf);

  TmuxServer tmux;
  tmux.start("run", full, binary, kWhen);
  Session s{tmux, "run", {}};
  auto fail = [&](int step) {
    std::ofstream(out / "screen.txt") << s.dump();
    return step;
  };
  if (!s.at(9, 1, numbered(1000))) return fail(kFullDiskFirstScreen);
  // The program has made what it makes at the start; one page is left.
  struct statvfs disk {};
  if (statvfs(full.c_str(), &disk) != 0 || disk.f_bavail < 2) return fail(kFullDiskFill);
  {
    std::ofstream filler(full / "filler", std::ios::binary);
    std::string block(static_cast<std::size_t>((disk.f_bavail - 1) * disk.f_frsize), 'x');
    if (!filler.write(block.data(), static_cast<std::streamsize>(block.size())) || !filler.flush()) return fail(kFullDiskFill);
  }
  if (statvfs(full.c_str(), &disk) != 0 || disk.f_bavail != 1) return fail(kFullDiskFill);
  s.keys("F10");
  if (!s.status_starts("Recording:")) return fail(kFullDiskRecording);
  // One page holds about 110 ticks of 31-byte frames: some six seconds.
  s.hold('a', 30000, [](const std::vector<std::string>& r) { return row_has(r, 15, kDiskFullMessage); });
  if (!s.message(kDiskFullMessage)) return fail(kFullDiskMessage);
  std::ofstream(out / "message.txt") << s.dump();
  // The recording has ended; its length shows in the marks.
  if (!s.status_starts("  Stopped:")) return fail(kFullDiskStopped);
  std::ofstream(out / "status.txt") << status_of(s.rows);
  // The message waits for a key.
  s.keys("Escape");
  if (!s.wait([](const std::vector<std::string>& r) { return !row_has(r, 15, kDiskFullMessage); })) return fail(kFullDiskExit);
  if (!s.exit_program()) return fail(kFullDiskExit);
  std::ofstream(out / "screen.txt") << s.dump();
  for (const char* name : {"phbook.cds", "phbook01.spc"})
    if (fs::exists(full / name)) fs::copy_file(full / name, out / name, fs::copy_options::overwrite_existing);
  return kFullDiskPassed;
}

std::string text_of(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

// The disk fills during a recording: the program says so, and after the
// exit the recording holds the notes that reached the disk, whole, and the
// Phone Book is intact with the card marked as having its recording. The
// speech directory is a small tmpfs in a mount namespace of the run's own
// (needs the right to mount; skipped otherwise).
TEST_F(EndToEndSpeechStorage, FullDiskKeepsWhatReachedTheDisk) {
  const fs::path full = dir / "FULL", out = dir / "OUT";
  fs::create_directories(full);
  fs::create_directories(out);
  std::vector<Text> texts;
  for (int r = 0; r < 3; ++r) texts.push_back(card_named(numbered((r + 1) * 1000)));
  const Bytes phone_book = phone_book_bytes(texts);
  const int status = run_in_child([&] { return full_disk_run(full, out, binary, phone_book); });
  if (child_exit_code(status) == kFullDiskNotPermitted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  ASSERT_EQ(child_exit_code(status), kFullDiskPassed) << text_of(out / "screen.txt");

  // The marks show a recording of some length.
  const std::string shown = text_of(out / "status.txt");
  EXPECT_EQ(shown.substr(0, 22), shown.substr(0, 10) + shown.substr(10, 5) + " Marks:") << shown;
  EXPECT_EQ(shown.substr(22, 6), "00000-") << shown;
  EXPECT_NE(shown.substr(28, 5), "00000") << shown << "\n" << text_of(out / "message.txt");

  ASSERT_TRUE(fs::exists(out / "phbook01.spc"));
  const Bytes spc = read_file(out / "phbook01.spc");
  const Sound sound = live_sound(spc);
  EXPECT_GT(live_entries(spc).size(), 0u);
  EXPECT_GT(sound.ticks, 18);
  EXPECT_EQ(notes_in(sound.bytes, 31), "a");
  // Whole 31-byte frames of 'a' (and rests), no more than a page holds.
  EXPECT_LE(sound.bytes.size(), 4096u);

  ASSERT_TRUE(fs::exists(out / "phbook.cds"));
  const Bytes cds = read_file(out / "phbook.cds");
  EXPECT_EQ(get16(cds, 6), kClosedCleanly);
  EXPECT_TRUE(slot_has_speech(cds, 0));
  Opened opened = open_copy(out);
  ASSERT_EQ(opened.result, kCardFileOpened);
  ASSERT_EQ(opened.cards.size(), texts.size());
  // The other cards unchanged. The recorded card's text is not compared: a
  // repeat of the held note key that arrives after the recording has ended
  // is typed onto it, as it would be for a user.
  for (std::size_t i = 1; i < texts.size(); ++i)
    EXPECT_NE(std::find(opened.cards.begin(), opened.cards.end(), texts[i]), opened.cards.end()) << name_of(texts[i]);
}
