// What the file-opening fuzz targets share: drive C: in a temporary
// directory of the target's own (removed at exit), the start-up records
// they need before a file is opened, and the reading back of a file.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/startup.h"
#include "pc/clock.h"
#include "pc/drives.h"
#include "pc/video.h"

// Drive C: in a fresh directory named for `target`, the virtual clock at
// 1985-05-15 10:00 and a colour display. Returns the directory.
inline std::filesystem::path fuzz_drive_c(const char* target) {
  static std::filesystem::path dir;
  dir = std::filesystem::temp_directory_path() / ("ombrel-" + std::string(target) + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  drives_reset();
  drives_map('C', dir.c_str());
  start_reset();
  clock_use_virtual(1985, 5, 15, 10, 0, 0);
  video_reset(false);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  return dir;
}

inline std::vector<std::uint8_t> fuzz_read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fault the target found: said, then the run is stopped where it is.
[[noreturn]] inline void fuzz_finding(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}
