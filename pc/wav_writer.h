// A WAV file that grows as sound is appended and stays readable at every
// moment: 16-bit signed mono PCM at a fixed sample rate.
//
// On-disk layout (all numbers little-endian, written byte by byte):
//
//   offset  size  content
//        0     4  "RIFF"
//        4     4  36 + data size
//        8     4  "WAVE"
//       12     4  "fmt "
//       16     4  16 (format block size)
//       20     2  1 (PCM)
//       22     2  1 (channels)
//       24     4  sample rate
//       28     4  sample rate * 2 (bytes per second)
//       32     2  2 (bytes per sample frame)
//       34     2  16 (bits per sample)
//       36     4  "data"
//       40     4  data size in bytes
//       44     -  the samples, 2 bytes each
//
// Invariants: after `wav_writer_open` and after every `wav_writer_flush` the
// two size fields match the samples on disk, so a program that is killed
// leaves a valid file holding everything flushed so far. The data never
// grows past `kWavMaxDataBytes` (about 6 h at 44100 Hz); later samples are
// dropped. A failed write stops all further writes and is never reported
// beyond the `failed` flag: the sound output must not disturb the program.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>

inline constexpr std::uint64_t kWavHeaderBytes = 44;
inline constexpr std::uint64_t kWavMaxDataBytes = 0x7FFFFF00;

struct WavWriter {
  std::FILE* file = nullptr;
  std::uint32_t rate_hz = 0;
  std::uint64_t data_bytes = 0;     // sample bytes written after the header
  std::uint64_t flushed_bytes = 0;  // data size the header last recorded
  bool failed = false;              // a write failed: nothing more is written
};

// The path names something that is not a regular file (a FIFO, a device).
inline constexpr int kWavNotAFile = -2;

// The file is refused by the caller's check (one the program keeps).
inline constexpr int kWavRefused = -3;

// Asked with the file opened (not yet emptied) and the path it was opened
// by; true refuses it.
using WavRefuse = bool (*)(int fd, const char* path);

// 0 on success; -1 when the file cannot be created or written (errno says
// why), kWavNotAFile, kWavRefused. The file is emptied only after the
// checks; a file created by this call and then refused is removed again.
// The writer stays closed on failure.
int wav_writer_open(WavWriter& wav, const char* path, std::uint32_t rate_hz, WavRefuse refuse = nullptr);
// Whether wav_writer_open could write `path`, without creating, emptying
// or writing anything: 0, -1 (errno says why) or kWavNotAFile.
int wav_writer_check(const char* path);
void wav_writer_append(WavWriter& wav, std::span<const std::int16_t> samples);
// Rewrite the size fields for what has been written and flush to the file.
void wav_writer_flush(WavWriter& wav);
void wav_writer_close(WavWriter& wav);
