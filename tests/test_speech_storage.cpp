// How recordings are kept on disk through the ways a session can go wrong:
// a card that takes over the record of a removed one, a write-protected
// recording, a full disk, a damaged file. In process, on real files in a
// temporary drive C:.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "core/keys.h"
#include "core/loop_state.h"
#include "core/speech_commands.h"
#include "speech/speech_player.h"
#include "system/config.h"
#include "tests/private_tmpfs.h"
#include "tests/speech_fixture.h"
#include "tests/test_spc_files.h"

namespace {

// What `ticks` ticks of a held note and the tick of the Esc that ends it
// store with two-byte frames.
Bytes held_note(char note, int ticks) {
  Bytes b;
  for (int i = 0; i < ticks; ++i) {
    b.push_back(static_cast<std::uint8_t>(0x80 | note));
    b.push_back(0x80);
  }
  b.push_back(1);
  return b;
}

class SpeechStorageTest : public SpeechTest {
 protected:
  std::filesystem::path spc(const char* base) const { return c / (std::string(base) + ".spc"); }
  // `ticks` ticks of note `note`, then Esc, recorded on the front card.
  void record_ticks(char note, int ticks) {
    script_note(note, 0, ticks);
    script_word(kWordEsc, ticks);
    record();
  }
};

}  // namespace

// A card inserted after a removal takes the record of the oldest removed
// card; its first recording starts empty even while the removed card's
// file is still open in a slot, and only the new notes are in the file.
TEST_F(SpeechStorageTest, NewCardStartsAnEmptyRecording) {
  write_cards(kPhoneBook, 1);
  start();
  g_config.compression_bits = 0x1F;
  press(kKeyF7);
  record_ticks('o', 54);  // three seconds of the old card's notes
  ASSERT_EQ(loaded().total_ticks, 55);
  type_text("y");
  press(kKeyF8);
  press(kKeyF7);
  ASSERT_FALSE(entry_speech(index_at(kPhoneBook, file().front)));
  record_ticks('n', 17);
  EXPECT_EQ(loaded().total_ticks, 18);
  EXPECT_EQ(status(), "  Stopped:00001 Marks:00000-00001");
  std::vector<SpeechEntry> list = entries(loaded());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(sound(loaded()), held_note('n', 17));
}

// A recording whose file refuses writing: F10 says so and changes nothing,
// F9 plays it (read-only), F10 on the loaded recording still refuses, and
// the file keeps its bytes and the card its recording. Run in a child
// that, when it is root, gives up root, as root may write to any file.
TEST_F(SpeechStorageTest, WriteProtectedRecordingPlaysAndIsKept) {
  int status = run_in_child([&] {
    write_cards(kPhoneBook, 1);
    start();
    g_config.compression_bits = 0x1F;
    record_ticks('p', 17);
    speech_load(nullptr);
    speech_close_all();
    const Bytes stored = read_file(spc("phbook01"));
    if (::chmod(spc("phbook01").c_str(), 0444) != 0) return 10;
    if (::geteuid() == 0) {
      // The drive stays writable for anyone, so deleting would still work.
      if (::chmod(c.c_str(), 0777) != 0) return 11;
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 12;
    }
    struct Step {
      KeyCode key;
      const char* message;
    } steps[] = {
        {push_button(1, '7'), "Cannot Record.  Speech file is write-protected."},
        {kKeyF9, ""},
        {push_button(1, '7'), "Cannot Record.  Speech file is write-protected."},
        {push_button(3, '7'), "Cannot Record.  Speech file is write-protected."},
    };
    int code = 20;
    for (const Step& step : steps) {
      script_note('q', 0, 5);
      script_word(kWordEsc, 5);
      record(step.key);
      if (step.message[0] != '\0' && message() != step.message) return code;
      if (!std::filesystem::exists(spc("phbook01")) || read_file(spc("phbook01")) != stored) return code + 1;
      if (!entry_speech(index_at(kPhoneBook, file().front))) return code + 2;
      code += 10;
    }
    // F9 played the whole recording.
    if (speech_loaded() == nullptr || speech_loaded()->total_ticks != 18) return 60;
    return 0;
  });
  EXPECT_EQ(child_exit_code(status), 0);
}

// The disk fills while the first buffer of a recording is written: the
// notes that reached the disk stay in the recording ("Disk recording space
// exhausted."), also after the file is opened again, and play. The drive is
// a small tmpfs of its own (a child process with its own mounts) left with
// one page free.
TEST_F(SpeechStorageTest, FullDiskKeepsWhatReachedTheDisk) {
  int status = run_in_child([&] {
    if (!mount_private_tmpfs(c, "size=64k")) return kMountNotPermitted;
    write_cards(kPhoneBook, 1);
    start();
    g_config.compression_bits = 0;  // 31-byte frames: 150 ticks are 4650 bytes, one buffer
    struct statvfs fs {};
    if (statvfs(c.c_str(), &fs) != 0) return 10;
    {
      std::ofstream filler(c / "filler", std::ios::binary);
      std::string block(static_cast<std::size_t>(fs.f_bavail * fs.f_frsize - fs.f_frsize), 'x');
      filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    script_note('a', 0, 150);
    script_word(kWordEsc, 150);
    press(push_button(1, '7'));
    if (message() != "Disk recording space exhausted.") return 11;
    while (KeyCode k = key_get()) press(k);
    // What one page holds after the header and the entry block.
    const std::int32_t ticks = loaded().total_ticks;
    const std::int32_t fit = static_cast<std::int32_t>((fs.f_frsize - 576) / 31);
    if (ticks < fit - 31 || ticks > fit) return 12;
    Bytes want;
    for (int i = 0; i < ticks; ++i) {
      Bytes frame(31, 0);
      frame.front() = 0x80 | 'a';
      frame.back() = 0x80;
      want.insert(want.end(), frame.begin(), frame.end());
    }
    if (sound(loaded()) != want) return 13;
    press(kKeyF9);
    if (loaded().play_ticks != ticks) return 14;
    return 0;
  });
  if (child_exit_code(status) == kMountNotPermitted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  EXPECT_EQ(child_exit_code(status), 0);
}

namespace {

// The recording a .spc file on disk holds, read independently of the
// program: the sound of its live entries in play order, and their ticks.
struct StoredRecording {
  Bytes sound;
  std::int32_t ticks = 0;
  bool operator==(const StoredRecording&) const = default;
};

void PrintTo(const StoredRecording& r, std::ostream* os) {
  *os << r.ticks << " ticks:";
  for (std::uint8_t v : r.sound) *os << ' ' << (v & 0x80 ? static_cast<char>(v & 0x7F) : static_cast<char>('0' + v));
}

StoredRecording stored_recording(const Bytes& b) {
  StoredRecording out;
  const int erased = get16(b, 2);
  const int live = get16(b, 4);
  int at = 0;
  for (const SpcBlock& k : disk_blocks(b)) {
    for (int i = 0; i < k.count; ++i, ++at) {
      if (at < erased || at >= erased + live) continue;
      const auto e = static_cast<std::size_t>(k.position + 12 * i);
      const std::int32_t position = get32(b, e);
      const std::int32_t bytes = get32(b, e + 4);
      out.sound.insert(out.sound.end(), b.begin() + position, b.begin() + position + bytes);
      out.ticks += get32(b, e + 8);
    }
  }
  return out;
}

// The scenario's process ends (as a kill -9 would end it) right before the
// write number `g_kill_at` to the recording's file.
int g_kill_at = 0;
int g_writes = 0;
int kill_before_write(int handle, int count) {
  if (std::strstr(managed_path_of(handle), "phbook01.spc") != nullptr && ++g_writes == g_kill_at) ::_exit(0);
  return count;
}

}  // namespace

// A card with a saved recording of 42 entries (one full block) records at
// the beginning (F10: inserted before the old notes; "777": over all of
// them), and the process ends at every write to the file in turn, and once
// after the command has ended without the file being closed: each time
// the file on disk holds the old recording whole or the new one whole, and
// from the end of the command on the new one.
TEST_F(SpeechStorageTest, KillAtAnyWriteLeavesTheOldOrTheNewRecording) {
  std::vector<SpcEntry> list;
  Bytes sound;
  for (int i = 0; i < 42; ++i) {
    list.push_back({576 + 2 * i, 2, 1});
    sound.push_back(static_cast<std::uint8_t>(0x80 | ('a' + i % 26)));
    sound.push_back(0x80);
  }
  const Bytes old_file = spc_bytes("phbook01", 4, 0, list, sound);
  const StoredRecording old_recording = stored_recording(old_file);
  StoredRecording inserted{held_note('n', 10), 11 + 42};
  inserted.sound.insert(inserted.sound.end(), sound.begin(), sound.end());
  const StoredRecording overwritten{held_note('n', 10), 11};
  struct Case {
    const char* what;
    KeyCode key;
    StoredRecording after;
  } cases[] = {{"insert", push_button(1, '7'), inserted}, {"overwrite", push_button(3, '7'), overwritten}};

  for (const Case& k : cases) {
    // kill_at 0: no kill during the writes, the process ends after the
    // command as it stands.
    int olds = 0;
    int kills = 0;
    for (int kill_at = 0;; ++kill_at) {
      SCOPED_TRACE(std::string(k.what) + ", end before write " + std::to_string(kill_at));
      write_file(c / "phbook.cds", cds_bytes(kPhoneBook, 1, {CdsEntry{kCardNameKey, kIdBlank, 0, true}}, {}, kClosedCleanly));
      write_file(spc("phbook01"), old_file);
      int status = run_in_child([&] {
        start();
        g_kill_at = kill_at;
        g_writes = 0;
        g_dos.disk_takes = kill_before_write;
        script_note('n', 0, 10);
        script_word(kWordEsc, 10);
        record(k.key);
        ::_exit(100 + g_writes);
        return 0;
      });
      const int code = child_exit_code(status);
      ASSERT_TRUE(code == 0 || code >= 100) << code;
      const StoredRecording now = stored_recording(read_file(spc("phbook01")));
      if (kill_at == 0 || code >= 100) {
        EXPECT_EQ(now, k.after);
      } else {
        EXPECT_TRUE(now == old_recording || now == k.after) << ::testing::PrintToString(now);
        olds += now == old_recording ? 1 : 0;
        ++kills;
      }
      if (code >= 100 && kill_at > 0) break;  // the command made fewer writes
      ASSERT_LT(kill_at, 200);
    }
    // Kills came during the writes (each left the old recording, or the
    // new one once its header was written).
    EXPECT_GT(olds, 0) << k.what;
    EXPECT_GT(kills, 1) << k.what;
  }
}
