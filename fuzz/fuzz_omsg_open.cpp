// Fuzz target: any bytes as o.msg in the current directory of a temporary
// drive C:, looked for and opened as the program does at start-up, every
// help message from 2000 to 2063 shown (up to the fourth that fails), and the first prompts' sound
// walked as the prompt player reads it.
//
// Checked on every input, besides what AddressSanitizer and UBSan see:
//   - each page either shows or ends the program with one of the help
//     file's own errors: System Error 193, a damaged speech file's message,
//     or a numbered System Error of a seek or read that cannot be done
//     (extension table, walk);
//   - o.msg is read only: it keeps its bytes and stays where it is.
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
#include "core/help.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "pc/clock.h"
#include "pc/drives.h"
#include "pc/video.h"
#include "speech/speech_file.h"
#include "system/dos.h"

namespace {
std::filesystem::path g_dir;
constexpr int kLastId = 2063;
constexpr int kPromptsWalked = 16;
constexpr int kFailuresShown = 4;

std::vector<std::uint8_t> read_all(const std::filesystem::path& path) { return fuzz_read_all(path); }
[[noreturn]] void finding(const char* what) { fuzz_finding("fuzz_omsg_open", what); }

bool help_file_error(const SystemErrorState& e) {
  if (e.code == kSystemErrorMessage) {
    for (const char* m : {kSpeechError101, kSpeechError115, kSpeechError177})
      if (std::strcmp(e.text, m) == 0) return true;
    return false;
  }
  return e.code == kSystemErrorHelpMessages || e.code == kSystemErrorSpeechExtensionSeek ||
         e.code == kSystemErrorSpeechWalkSeek || e.code == kSystemErrorSpeechWalkRead;
}

// Runs `step`; a program end must be one of the help file's errors.
template <typename Step>
bool survives(Step step) {
  g_system_error = SystemErrorState{};
  try {
    step();
  } catch (const ProgramExit&) {
    if (!help_file_error(g_system_error)) finding("the program ended with an error that is not the help file's");
    return false;
  }
  return true;
}

void walk_prompts() {
  SpeechFile& prompts = g_speech.prompts;
  const int n = prompts.header.live < kPromptsWalked ? prompts.header.live : kPromptsWalked;
  for (int r = 0; r < n; ++r) {
    SpeechEntry e = *speech_entry(prompts, r);
    if (e.position < 0) continue;
    std::int32_t walked = 0;
    std::int32_t ticks = e.ticks < 0 ? 0 : (e.ticks > 4096 ? 4096 : e.ticks);
    speech_walk(prompts, e.position, ticks, walked);
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = fuzz_drive_c("fuzz-omsg");
  std::filesystem::create_directories(g_dir / "SPEECH");
  std::strcpy(g_start.speech_directory, "C:\\SPEECH");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = g_dir / "o.msg";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  dos_reset();
  managed_reset();
  speech_reset();
  // Only the drive: no host directory is set, so neither the fuzz
  // target's own directory nor an installed o.msg is looked in.
  help_reset();
  bool found = false;
  if (survives([&] { found = help_messages_find() == 0; }) && found) {
    // A damaged table fails most pages alike: a few failures are enough
    // (each one unwinds the whole program, which is slow under the
    // sanitizers).
    int failures = 0;
    for (int id = kHelpMessageFirst; id <= kLastId && failures < kFailuresShown; ++id) {
      if (!survives([&] { show_help_page(kPhoneBook, id); })) ++failures;
    }
    survives(walk_prompts);
    survives(help_messages_close);
  }
  if (!std::filesystem::exists(path)) finding("o.msg was deleted");
  const std::vector<std::uint8_t> after = read_all(path);
  if (after.size() != size || (size > 0 && std::memcmp(after.data(), data, size) != 0)) finding("o.msg changed");
  dos_reset();
  g_system_error = SystemErrorState{};
  return 0;
}
