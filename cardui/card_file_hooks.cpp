// The card screen's hooks for the card files: see cardui/card_file_hooks.h.
#include "cardui/card_file_hooks.h"

#include <string>

#include "cards/card_file.h"
#include "core/screen.h"
#include "core/startup.h"
#include "pc/video.h"
#include "cardui/card_leave.h"
#include "cardui/message_line.h"
#include "system/shell_screen.h"

CardFileNoticeState g_card_file_notice;

namespace {
// Nothing shows on the message line (another start-up message keeps it).
bool message_line_blank() {
  for (int column = 0; column < kScreenColumns; ++column) {
    if (video_char_at(kRowMessage, column) != ' ') return false;
  }
  return true;
}

// On the message line, in its own attribute (which the screen blanking
// took away), with the error beep.
void show_notice() {
  message_blank();
  message_and_prompt(0, kImproperExitMessage);
}

int leave_silently(CardFile& file) { return card_leave(file, kLeaveSilent); }

void recheck(CardFile& file) { card_leave(file, kLeaveRecheck); }

// The screen is blanked except the message line, and the notice is shown
// or kept for the first card screen.
void recovery_notice(CardFile& file, bool message) {
  shell_screen(1, &file);
  if (!message) return;
  if (g_card_file_notice.hold) {
    g_card_file_notice.pending = true;
    return;
  }
  show_notice();
}
}  // namespace

void card_file_notice_reset() { g_card_file_notice = CardFileNoticeState{}; }

void card_file_notice_hold() { g_card_file_notice.hold = true; }

void card_file_notice_show() {
  bool pending = g_card_file_notice.pending;
  g_card_file_notice = CardFileNoticeState{};
  if (pending) {
    show_notice();
    return;
  }
  // Card files made by this start: an empty card file alone would look like
  // lost cards when the program was started in another directory, so the
  // first card screen says where the new files are.
  if (!g_start.new_files_notice || !message_line_blank()) return;
  bool created = false;
  for (const FoundFile& found : g_card_files.found) created = created || found.kind == FoundFile::Kind::kMissing;
  if (!created) return;
  std::string where = start_host_path(g_start.card_directory);
  if (where.empty()) return;
  constexpr std::size_t kRoom = 80 - sizeof kNewCardFilesMessage + 1;
  if (where.size() > kRoom) where = "..." + where.substr(where.size() - (kRoom - 3));
  message_line((kNewCardFilesMessage + where).c_str());
}

void card_file_hooks_register() {
  g_card_files.hooks.leave_silently = leave_silently;
  g_card_files.hooks.recheck = recheck;
  g_card_files.hooks.recovery_notice = recovery_notice;
}
