// The help area: built-in pages, key summary, o.msg messages and the F1
// cycle (core/help.h).
#include "core/help.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "cards/managed_file.h"
#include "core/help_text.h"
#include "core/screen.h"
#include "core/system_error.h"
#include "pc/drives.h"
#include "pc/little_endian.h"
#include "speech/speech_file.h"
#include "system/dos.h"
#include "system/var_cnf.h"

// Draws the help area from three sources: built-in tables, the messages of o.msg and the help
// lines of var.cnf. help_messages_find must have opened o.msg and set messages_base before a
// message can be read; without the file, requests for messages are ignored. F1 takes its page from
// cycle_position and advances it, while show_help_page moves it back for context pages, so both
// share that one counter.
HelpState g_help;

#ifndef OMBREL_DATA_DIR
#define OMBREL_DATA_DIR "/usr/local/share/ombrel"
#endif

// The host directories are facts of the program's start, not of a run's
// state: a reset keeps them.
void help_reset() {
  // The two directories are moved out first, since the assignment below replaces the whole state.
  // messages_base is 0 afterwards until help_messages_find sets it again.
  HelpState fresh;
  fresh.program_directory = std::move(g_help.program_directory);
  fresh.data_directory = std::move(g_help.data_directory);
  g_help = std::move(fresh);
}

void help_use_host_directories() {
  g_help.program_directory = drives_program_directory();
  g_help.data_directory = drives_installed_data_directory(OMBREL_DATA_DIR);
}

namespace {
constexpr int kLineWidth = 80;
constexpr int kScreenRows = 25;
constexpr int kHeaderRow = 17;
constexpr int kSummaryRow = 18;
constexpr int kSummaryPageLines = 7;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::int64_t kLargestOffset = INT32_MAX;

void write_line(int row, const char* text) {
  // Always a full row of blanks, so a short or null text also wipes what stood there. There is no
  // NUL; the width is passed instead.
  char line[kLineWidth];
  std::memset(line, ' ', sizeof line);
  if (text != nullptr) {
    std::size_t n = std::strlen(text);
    std::memcpy(line, text, n < sizeof line ? n : sizeof line);
  }
  screen_write(row, 0, line, kLineWidth);
}

void step_cycle_back() {
  // Both 0 and the initial -1 go round to 6; 3 goes to 2.
  g_help.cycle_position = g_help.cycle_position <= 0 ? kHelpCyclePages - 1 : g_help.cycle_position - 1;
}

// Reads message `id` of o.msg into rows 16-24.
void show_disk_message(int id) {
  const int handle = g_speech.prompts.handle;
  // Positions are worked out in 64 bits: the base and the offsets come from
  // the file, and one past the largest file offset is no position to seek.
  const std::int64_t base = g_help.messages_base;
  const std::int64_t entry = base + std::int64_t{id - kHelpMessageFirst} * 4;
  if (entry > kLargestOffset || dos_lseek(handle, static_cast<std::int32_t>(entry), 0) < 0) {
    system_error(kSystemErrorHelpMessages, 0);
  }
  std::uint8_t raw[4];
  if (dos_read(handle, raw, 4) != 4) system_error(kSystemErrorHelpMessages, 1);
  std::uint32_t offset = le32_get(raw);
  const std::int64_t message = base + offset;
  if (message > kLargestOffset || dos_lseek(handle, static_cast<std::int32_t>(message), 0) < 0) {
    system_error(kSystemErrorHelpMessages, 2);
  }
  // Buffered reading: the message is read in blocks, its lines taken one
  // byte at a time up to CR, the LF after it dropped.
  std::uint8_t block[512];
  int have = 0;
  int at = 0;
  auto next_byte = [&](std::uint8_t& byte) {
    if (at == have) {
      have = dos_read(handle, block, static_cast<int>(sizeof block));
      at = 0;
      if (have <= 0) {
        have = 0;
        return false;
      }
    }
    byte = block[at++];
    return true;
  };
  for (int row = kRowHelpTop; row < kRowHelpTop + kHelpPageLines; ++row) {
    char line[kLineWidth];
    std::memset(line, ' ', sizeof line);
    int length = 0;
    for (;;) {
      std::uint8_t byte = 0;
      if (!next_byte(byte)) system_error(kSystemErrorHelpMessages, 3);
      if (byte == kCr) break;
      if (length < kLineWidth) line[length++] = static_cast<char>(byte);
    }
    std::uint8_t lf = 0;
    if (!next_byte(lf)) system_error(kSystemErrorHelpMessages, 3);
    screen_write(row, 0, line, kLineWidth);
  }
}
}  // namespace

void show_help_page(CardFileCode code, int id) {
  // Tested before the area is cleared, so the present page stays when the message cannot be had.
  // The custom page's id is also above 2000 and has to be excluded by name.
  if (id >= kHelpMessageFirst && id != kHelpCustom && (g_help.messages_missing || g_speech.prompts.handle < 0)) return;
  const bool whole_screen = id == kHelpIntroduction;
  for (int row = whole_screen ? 0 : kRowHelpTop; row < kScreenRows; ++row) {
    screen_fill_attr(row, 0, attr_lower_area(), kLineWidth);
  }
  if (id >= kHelpMessageFirst && id != kHelpCustom) {
    step_cycle_back();
    show_disk_message(id);
    return;
  }
  if (id >= kHelpRecording && id <= kHelpIntroduction) {
    // Pages from 1003 on belong to the F1 cycle or the introduction and leave the position alone.
    if (id <= kHelpModem) step_cycle_back();
    // Page 1004 gives 4, so its lines start at 36 in the table; the introduction's lines follow
    // the last built-in page.
    int page = id - kHelpRecording;
    if (whole_screen) {
      for (int i = 0; i < kHelpIntroLines; ++i) write_line(i, kHelpPages[static_cast<std::size_t>(kHelpBuiltInPages * kHelpPageLines + i)]);
    } else {
      for (int i = 0; i < kHelpPageLines; ++i) write_line(kRowHelpTop + i, kHelpPages[static_cast<std::size_t>(page * kHelpPageLines + i)]);
    }
    return;
  }
  for (int row = kRowHelpTop; row < kScreenRows; ++row) write_line(row, nullptr);
  if (id == kHelpCustom) {
    // The help lines of var.cnf, 80 characters each (system/var_cnf.h).
    for (int i = 0; i < kCustomHelpLines; ++i) {
      screen_write(kRowHelpTop + i, 0, g_custom_text.help[static_cast<std::size_t>(i)].data(), kCustomHelpWidth);
    }
  } else if (id == kHelpKeys1 || id == kHelpKeys2) {
    write_line(kHeaderRow, kKeySummary[static_cast<std::size_t>(code / 2)]);
    for (int i = 0; i < kSummaryPageLines; ++i) {
      // Page 1 starts at entry 5 and page 2 at entry 12, seven lines each; the column headers come
      // from the same array.
      write_line(kSummaryRow + i, kKeySummary[static_cast<std::size_t>(id * kSummaryPageLines - 2 + i)]);
    }
  }
}

void help_cycle(CardFileCode code) {
  // The first entry is only a placeholder: at position 0 the page depends on the file, so code 4
  // gives 1009.
  constexpr std::array<int, kHelpCyclePages> kCyclePages = {0, 1003, 1004, kHelpKeys1, kHelpKeys2, 1005, 1006};
  int position = g_help.cycle_position;
  if (position < 0 || position >= kHelpCyclePages) position = 0;
  int page = position == 0 ? 1007 + code / 2 : kCyclePages[static_cast<std::size_t>(position)];
  g_help.cycle_position = (position + 1) % kHelpCyclePages;
  show_help_page(code, page);
}

namespace {
constexpr char kHelpFileName[] = "o.msg";

bool opened(const SpeechPlace& place) {
  return speech_raw_open(g_speech.prompts, kHelpFileName, 0, SpeechRaw::kOpenOnly, place) == SpeechRaw::kExisting;
}

// Whether o.msg of the speech directory is the one of the current directory
// (the speech directory is the current one unless a start names another),
// so that it is looked for once.
bool speech_directory_is_current() {
  char current[kManagedPathSize];
  char speech[kManagedPathSize];
  char full[kManagedPathSize];
  return managed_path(kHelpFileName, DirKind::kCurrent, current, full) == 0 &&
         managed_path(kHelpFileName, DirKind::kSpeech, speech, full) == 0 && std::strcmp(current, speech) == 0;
}
}  // namespace

int help_messages_find() {
  // Looking again (after a disk swap) lets go of the file opened before.
  if (g_speech.prompts.name[0] != '\0' && g_speech.prompts.handle >= 0) managed_close(g_speech.prompts.handle);
  g_speech.prompts = SpeechFile{};
  g_help.messages_missing = false;
  const std::string* host[] = {&g_help.program_directory, &g_help.data_directory};
  bool found =
      opened({DirKind::kCurrent, nullptr}) || (!speech_directory_is_current() && opened({DirKind::kSpeech, nullptr}));
  for (const std::string* dir : host) {
    if (!found && !dir->empty()) found = opened({DirKind::kCurrent, dir->c_str()});
  }
  if (!found) {
    g_help.messages_missing = true;
    g_help.messages_base = 0;
    return -1;
  }
  g_help.messages_base = static_cast<std::uint32_t>(g_speech.prompts.header.end_of_file);
  return 0;
}

void help_messages_close() {
  if (g_help.messages_missing || g_speech.prompts.name[0] == '\0') return;
  if (g_speech.prompts.handle >= 0) managed_close(g_speech.prompts.handle);
  g_speech.prompts = SpeechFile{};
}
