// Size of a speech file for one minute of typed music.
//
// One minute is 1092 ticks (18.2 a second). The music is a fixed tune typed
// in takes of about eight seconds, each take one entry: notes held 2 to 6
// ticks, rests of 1 to 14 ticks between them. Each take is written as the
// recording writes it: a frame for each sounding tick, silence runs of at
// most 12 ticks per byte, appended at the end of file, then its entry made
// with speech_insert. The file is written for compression code 4 (2-byte
// frames, what new recordings get without o.cnf) and code 0 (31-byte
// frames), and its size on disk is printed next to the size the format
// gives: 64 + 512 per entry block (+ 512 for an extension table) + frames x
// frame size + silence bytes.
//
//   bench_spc_size    prints one line per compression code
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "cards/managed_file.h"
#include "core/startup.h"
#include "pc/drives.h"
#include "speech/speech_file.h"
#include "system/dos.h"

namespace {
constexpr int kMinuteTicks = 1092;
constexpr int kTakeTicks = 146;  // about eight seconds

struct Figures {
  long frames = 0;
  long silence_bytes = 0;
  int entries = 0;
};

// The tune: (note, held ticks, rest ticks) repeated.
struct Note {
  char note;
  int held;
  int rest;
};
constexpr Note kTune[] = {{'a', 4, 2}, {'c', 3, 1}, {'e', 6, 3}, {'g', 2, 14},
                          {'h', 5, 2}, {'v', 4, 1}, {'e', 3, 7}, {'a', 6, 2}};

// The sound bytes of the ticks [from, to) of the minute.
std::vector<std::uint8_t> take_bytes(int from, int to, int frame, Figures& f) {
  std::vector<std::uint8_t> out;
  int tick = 0;
  int silent = 0;
  auto flush_silence = [&] {
    while (silent > 0) {
      int n = silent > 12 ? 12 : silent;
      out.push_back(static_cast<std::uint8_t>(n));
      ++f.silence_bytes;
      silent -= n;
    }
  };
  for (int i = 0; tick < to; i = (i + 1) % static_cast<int>(std::size(kTune))) {
    const Note& n = kTune[i];
    for (int t = 0; t < n.held && tick < to; ++t, ++tick) {
      if (tick < from) continue;
      flush_silence();
      out.push_back(static_cast<std::uint8_t>(0x80 + n.note));
      for (int b = 2; b < frame; ++b) out.push_back(0);
      out.push_back(0x80);
      ++f.frames;
    }
    for (int t = 0; t < n.rest && tick < to; ++t, ++tick)
      if (tick >= from) ++silent;
  }
  flush_silence();
  return out;
}

long write_minute(int compression, Figures& f) {
  SpeechFile& file = g_speech.slot[0];
  if (speech_raw_open(file, "phbook01", 2, SpeechRaw::kCreate) != SpeechRaw::kCreated) return -1;
  file.header.compression = static_cast<std::uint16_t>(compression);
  file.dirty = true;
  const int frame = speech_frame_size(compression);
  for (int from = 0; from < kMinuteTicks; from += kTakeTicks) {
    int to = from + kTakeTicks < kMinuteTicks ? from + kTakeTicks : kMinuteTicks;
    std::vector<std::uint8_t> bytes = take_bytes(from, to, frame, f);
    SpeechEntry* e = speech_insert(file, file.header.live);
    if (e == nullptr) return -1;
    std::int32_t at = file.header.end_of_file;
    *e = SpeechEntry{at, static_cast<std::int32_t>(bytes.size()), to - from};
    dos_lseek(file.handle, at, 0);
    if (dos_write(file.handle, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
      return -1;
    file.header.end_of_file = at + static_cast<std::int32_t>(bytes.size());
    ++f.entries;
  }
  speech_close(file);
  return static_cast<long>(std::filesystem::file_size(std::filesystem::current_path() / "phbook01.spc"));
}
}  // namespace

int main() {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ombrel-bench-spc-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  drives_reset();
  drives_map('C', dir.c_str());
  start_reset();
  for (int compression : {4, 0}) {
    dos_reset();
    managed_reset();
    speech_reset();
    Figures f;
    long size = write_minute(compression, f);
    int frame = speech_frame_size(compression);
    int blocks = (f.entries + kSpeechEntriesPerBlock - 1) / kSpeechEntriesPerBlock;
    long expected = kSpeechHeaderBytes + kSpeechBlockBytes * (blocks + (blocks > 2 ? 1 : 0)) +
                    f.frames * frame + f.silence_bytes;
    std::printf("one minute (%d ticks), compression %d (frame %d bytes): %d entries, %ld frames, %ld silence bytes: "
                "%ld bytes on disk, %ld expected\n",
                kMinuteTicks, compression, frame, f.entries, f.frames, f.silence_bytes, size, expected);
  }
  std::error_code ec;
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir, ec);
  return 0;
}
