/*
 * Writes 16-bit mono sound to a growing file whose header is patched in place as the data grows.
 * Opening vets the path, empties the file and writes a header for zero samples; appending adds
 * samples and counts them; flushing goes back to the two size fields and then returns to the end.
 * That return matters, because an append writes wherever the stream stands. The calls share one
 * WavWriter, and once its failed flag is set, append and flush do nothing more.
 */
#include "pc/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "pc/little_endian.h"

namespace {
void put_tag(std::uint8_t* p, const char* tag) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(tag[i]);
}

bool write_bytes(WavWriter& wav, const std::uint8_t* bytes, std::size_t count) {
  if (std::fwrite(bytes, 1, count, wav.file) != count) {
    wav.failed = true;
    return false;
  }
  return true;
}

bool write_u32_at(WavWriter& wav, long offset, std::uint32_t value) {
  std::uint8_t b[4];
  le32_put(b, value);
  if (std::fseek(wav.file, offset, SEEK_SET) != 0) {
    wav.failed = true;
    return false;
  }
  return write_bytes(wav, b, sizeof b);
}
}  // namespace

// Tries a real open without O_CREAT, so an existing file answers for its own permissions; the
// directory is asked only when nothing exists at the path.
int wav_writer_check(const char* path) {
  int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular ? 0 : kWavNotAFile;
  }
  // ENXIO comes from a FIFO that has no reader, EISDIR from a directory.
  if (errno == ENXIO || errno == EISDIR) return kWavNotAFile;
  if (errno != ENOENT) return -1;
  // A new file: its directory must take it.
  std::string directory = path;
  std::size_t slash = directory.rfind('/');
  // "a.wav" gives ".", "/a.wav" gives "/" and "/tmp/a.wav" gives "/tmp".
  directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
  return access(directory.c_str(), W_OK | X_OK) == 0 ? 0 : -1;
}

int wav_writer_open(WavWriter& wav, const char* path, std::uint32_t rate_hz, WavRefuse refuse) {
  wav = WavWriter{};
  // Non-blocking, so a FIFO without a reader cannot hold the program; only a
  // regular file is taken, and emptied once it is known to be one and the
  // caller's check let it through. A new file is created on its own (never
  // through a link), so that one refused can be removed again.
  constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // Remembers who made the file: a refusal may unlink only one created here, while an existing
  // file keeps its name and content.
  bool created = true;
  int fd = open(path, kFlags | O_CREAT | O_EXCL, 0666);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = open(path, kFlags);
  }
  if (fd < 0) return errno == ENXIO || errno == EISDIR ? kWavNotAFile : -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kWavNotAFile;
  }
  if (refuse != nullptr && refuse(fd, path)) {
    close(fd);
    if (created) unlink(path);
    return kWavRefused;
  }
  std::FILE* f = nullptr;
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || ftruncate(fd, 0) != 0 ||
      (f = fdopen(fd, "wb")) == nullptr) {
    // close may overwrite the errno that the caller reads. The stream is null on each way into
    // this branch, so the descriptor is still ours to close.
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  wav.file = f;
  wav.rate_hz = rate_hz;
  std::array<std::uint8_t, kWavHeaderBytes> h{};
  put_tag(&h[0], "RIFF");
  le32_put(&h[4], 36);
  put_tag(&h[8], "WAVE");
  put_tag(&h[12], "fmt ");
  le32_put(&h[16], 16);
  le16_put(&h[20], 1);
  le16_put(&h[22], 1);
  le32_put(&h[24], rate_hz);
  le32_put(&h[28], rate_hz * 2);
  le16_put(&h[32], 2);
  le16_put(&h[34], 16);
  put_tag(&h[36], "data");
  le32_put(&h[40], 0);
  if (!write_bytes(wav, h.data(), h.size()) || std::fflush(f) != 0) {
    std::fclose(f);
    wav = WavWriter{};
    return -1;
  }
  return 0;
}

void wav_writer_append(WavWriter& wav, std::span<const std::int16_t> samples) {
  if (!wav.file || wav.failed) return;
  std::array<std::uint8_t, 4096> bytes;
  std::size_t i = 0;
  while (i < samples.size()) {
    // Room is counted in whole samples, so a sample is not split at the limit. With room to spare,
    // 5000 samples go out as 2048, 2048 and 904.
    std::size_t room = static_cast<std::size_t>((kWavMaxDataBytes - wav.data_bytes) / 2);
    if (room == 0) return;
    std::size_t n = samples.size() - i;
    if (n > bytes.size() / 2) n = bytes.size() / 2;
    if (n > room) n = room;
    for (std::size_t k = 0; k < n; ++k) {
      le16_put(&bytes[2 * k], static_cast<std::uint16_t>(samples[i + k]));
    }
    if (!write_bytes(wav, bytes.data(), 2 * n)) return;
    wav.data_bytes += 2 * n;
    i += n;
  }
}

void wav_writer_flush(WavWriter& wav) {
  if (!wav.file || wav.failed) return;
  if (wav.flushed_bytes != wav.data_bytes) {
    // The cast loses nothing, as append stops at kWavMaxDataBytes. The first seek writes out
    // buffered samples, so they go to the file ahead of the sizes that count them.
    auto data = static_cast<std::uint32_t>(wav.data_bytes);
    if (!write_u32_at(wav, 4, 36 + data) || !write_u32_at(wav, 40, data)) return;
    if (std::fseek(wav.file, 0, SEEK_END) != 0) {
      wav.failed = true;
      return;
    }
    wav.flushed_bytes = wav.data_bytes;
  }
  if (std::fflush(wav.file) != 0) wav.failed = true;
}

void wav_writer_close(WavWriter& wav) {
  if (!wav.file) return;
  wav_writer_flush(wav);
  std::fclose(wav.file);
  wav = WavWriter{};
}
