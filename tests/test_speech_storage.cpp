// How recordings are kept on disk through the ways a session can go wrong:
// a card that takes over the record of a removed one, a write-protected
// recording, a full disk, a damaged file. In process, on real files in a
// temporary drive C:.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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
