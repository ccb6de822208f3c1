// Fuzz target: any bytes as a .spc speech file, opened through the speech
// slots on a temporary drive C:, its entries summed and its sound walked,
// played to a silent speaker on the timer tick (200 ticks at most), an
// entry split, erased and restored by entry operations, then closed.
//
// Checked on every input, besides what AddressSanitizer and UBSan see:
//   - the run either completes or ends the program with one of the speech
//     file's own errors: a damaged-file message or one of the numbered
//     System Errors of a seek or read that cannot be done (extension
//     table, walk); playback ends within its tick budget with the tick
//     mode stopped;
//   - a file that was opened once opens again after the run, with no more
//     entries than before (a damaged one keeps what reads whole);
//   - the other files of the drive (another card's recording, a file one
//     directory up) keep their bytes and stay where they are, whatever name
//     the header carries.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cards/managed_file.h"
#include "fuzz/fuzz_drive.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "pc/clock.h"
#include "pc/drives.h"
#include "pc/video.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "pc/idle.h"
#include "pc/timer.h"
#include "speech/speech_file.h"
#include "speech/speech_player.h"
#include "speech/speech_tick.h"
#include "system/board.h"
#include "system/dos.h"

namespace {
std::filesystem::path g_dir;
const std::vector<std::uint8_t> kOther = {'o', 't', 'h', 'e', 'r', 0, 1, 2, 3};

std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "fuzz_spc_open: %s\n", what);
  std::abort();
}

bool speech_error(const SystemErrorState& e) {
  if (e.code == kSystemErrorMessage) {
    for (const char* m : {kSpeechError101, kSpeechError115, kSpeechError177, kSpeechPositionError, kSpeechReadError})
      if (std::strcmp(e.text, m) == 0) return true;
    return false;
  }
  switch (e.code) {
    case kSystemErrorSpeechExtensionSeek:
    case kSystemErrorSpeechWalkSeek:
    case kSystemErrorSpeechWalkRead:
      return true;
    default:
      return false;
  }
}

// The entries the file had once opened (the split may add one), -1 when
// it did not open.
int g_opened = -1;

// Open, sum, walk, split, erase and restore, close.
void exercise(SpeechFile& file) {
  g_opened = -1;
  if (speech_raw_open(file, "phbook01", 2, SpeechRaw::kOpenOnly) != SpeechRaw::kExisting) return;
  g_opened = file.header.erased + file.header.live + 1;
  const int n = file.header.live < 64 ? file.header.live : 64;
  speech_ticks(file, n, 0);
  // Played from the start on the tick, for at most 200 ticks.
  key_queues_reset();
  loop_globals_reset();
  poll_reset();
  speech_tick_reset();
  timer_reset();
  idle_reset();
  timer_set_hook(speech_tick);
  file.play = SpeechPoint{};
  speech_play(file, 200);
  if (g_board.tick_mode != kTickStopped) finding("playback left the tick running");
  timer_set_hook(nullptr);
  for (int r = 0; r < n && r < 8; ++r) {
    SpeechEntry e = *speech_entry(file, r);
    if (e.position < 0) continue;
    std::int32_t walked = 0;
    std::int32_t ticks = e.ticks < 0 ? 0 : (e.ticks > 4096 ? 4096 : e.ticks);
    std::int32_t moved = speech_walk(file, e.position, ticks, walked);
    speech_walk(file, e.position + moved, -walked, walked);
  }
  if (n > 0) {
    SpeechEntry first = *speech_entry(file, 0);
    std::int32_t half = first.bytes > 1 ? first.bytes / 2 : 0;
    speech_split(file, 0, half, first.ticks / 2);
    // Erase entry 0 to the front of the erased list and bring it back.
    SpeechEntry moved = *speech_entry(file, 0);
    speech_delete(file, 0);
    SpeechEntry* erased = speech_insert(file, -1);
    if (erased != nullptr) {
      *erased = moved;
      SpeechEntry back = *speech_entry(file, -1);
      speech_delete(file, -1);
      SpeechEntry* restored = speech_insert(file, 0);
      if (restored != nullptr) *restored = back;
    }
  }
  speech_counters(file);
  speech_close(file);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = fuzz_drive_c("fuzz-spc");
  std::filesystem::create_directories(g_dir / "SPEECH");
  std::strcpy(g_start.speech_directory, "C:\\SPEECH");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = g_dir / "SPEECH" / "phbook01.spc";
  const std::filesystem::path other = g_dir / "SPEECH" / "phbook02.spc";
  const std::filesystem::path above = g_dir / "x.spc";
  write_all(path, data, size);
  write_all(other, kOther.data(), kOther.size());
  write_all(above, kOther.data(), kOther.size());
  dos_reset();
  managed_reset();
  speech_reset();
  // A damaged-file error inside playback ends the run with the tick still
  // playing; every input starts from a stopped tick.
  board_reset();
  timer_set_hook(nullptr);
  g_system_error = SystemErrorState{};
  try {
    exercise(g_speech.slot[0]);
  } catch (const ProgramExit&) {
    if (!speech_error(g_system_error)) finding("the program ended with an error that is not the speech file's");
  }
  if (g_opened >= 0) {
    dos_reset();
    managed_reset();
    speech_reset();
    g_system_error = SystemErrorState{};
    SpeechFile again;
    try {
      if (speech_raw_open(again, "phbook01", 2, SpeechRaw::kOpenOnly) != SpeechRaw::kExisting)
        finding("a recording that opened does not open again");
      if (again.header.erased + again.header.live > g_opened) finding("a recording gained entries");
      speech_close(again);
    } catch (const ProgramExit&) {
      if (!speech_error(g_system_error)) finding("the second open ended with an error that is not the speech file's");
    }
  }
  if (read_all(other) != kOther) finding("another card's recording changed");
  if (read_all(above) != kOther) finding("a file outside the speech directory changed");
  dos_reset();
  g_system_error = SystemErrorState{};
  return 0;
}
