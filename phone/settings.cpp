// The settings dialogue of Alt-F6.
#include "phone/settings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "cardui/card_display.h"
#include "cardui/card_editor.h"
#include "cardui/card_frame.h"
#include "cardui/line_input.h"
#include "cardui/menu.h"
#include "cardui/message_line.h"
#include "cardui/status_title.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "core/beep.h"
#include "core/keys.h"
#include "core/poll.h"
#include "core/screen.h"
#include "data/omsg_names.h"
#include "pc/video.h"
#include "system/config.h"

namespace {
constexpr int kAnswerMaxLength = 8;
constexpr std::uint32_t kRedialFloorSeconds = 2;
// The largest answers the fields hold: redial_delay is 32-bit hundredths,
// dial_tone_wait 16-bit seconds. The port answer is never stored as typed.
constexpr std::uint32_t kRedialMaxSeconds = UINT32_MAX / 100;
constexpr std::uint32_t kDialToneMaxSeconds = UINT16_MAX;
constexpr std::uint32_t kAnyAnswer = UINT32_MAX;
constexpr int kMaxStackFrames = 5;
constexpr char kColorOnMenu[] = "Color display: Yes.  Use color?   Yes  No";
constexpr char kColorOffMenu[] = "Color display: No.  Use color?   No   Yes";

// The number at the start of `answer`: true when it is followed by the
// end, a "." or a blank.
bool read_number(const char* answer, std::uint32_t& value) {
  std::uint32_t n = 0;
  const char* p = answer;
  for (; *p >= '0' && *p <= '9'; ++p) n = n * 10 + static_cast<std::uint32_t>(*p - '0');
  if (*p != '\0' && *p != '.' && *p != ' ') return false;
  value = n;
  return true;
}

// The card screen after the colour setting changed. Setting the video mode
// blanks the whole screen, so the status and message lines are drawn again
// with the stack (as many frames as the file has cards, 1 to 5), the
// status clock afresh, and the front card.
void redraw_in_new_colours(CardFile& file) {
  bios_set_mode(g_screen.use_color ? 3 : 2);
  poll_clock_force_update();
  draw_card_stack(0);
  draw_card_stack(std::clamp(card_count(file.code), 1, kMaxStackFrames));
  status_title(kCardDisplayNames[static_cast<std::size_t>(file.code / 2)], kStatusTitleName);
  card_display(file, true);
}
}  // namespace

int setting_prompt(const char* question, const char* tail, std::uint32_t& value, std::uint32_t max, int help) {
  std::array<char, 100> message{};
  std::snprintf(message.data(), message.size(), "%s%u%s", question, static_cast<unsigned>(value), tail);
  int column = static_cast<int>(std::strlen(message.data()));
  for (;;) {
    std::array<char, kAnswerMaxLength + 1> answer{};
    g_line_input.max_length = kAnswerMaxLength;
    bool left_waiting = false;
    message_line(message.data());
    g_poll.message_auto_clear = false;
    bios_set_cursor(kRowMessage, column);
    int length = line_input_reason(kInputText, answer, 0, help, left_waiting);
    g_line_input.max_length = kInputMaxLength;
    if (left_waiting || answer[0] == static_cast<char>(kKeyEsc)) return -1;
    if (length == 0) return 0;
    std::uint32_t number = 0;
    if (read_number(answer.data(), number) && number <= max) {
      value = number;
      return 0;
    }
    beep_error();
  }
}

void settings_dialog(CardFile& file) {
  // Each step stops the dialogue when its question is answered with Esc
  // or a command key.
  [&] {
    std::uint32_t port = g_config.modem_port + 1u;
    const char* port_tail = ".  (Must be 1 or 2)  New value? ";
    if (setting_prompt("Modem communications port: ", port_tail, port, kAnyAnswer, kHelpPort) < 0) return;
    if (port != 1 && port != 2) port = 1;
    g_config.modem_port = static_cast<std::uint16_t>(port - 1);

    std::uint32_t seconds = g_config.redial_delay / 100;
    if (setting_prompt("Seconds between Auto Dialer retries: ", ".  New value? ", seconds, kRedialMaxSeconds,
                       kHelpRedial) < 0) {
      return;
    }
    g_config.redial_delay = std::max(seconds, kRedialFloorSeconds) * 100;

    std::uint32_t wait = g_config.dial_tone_wait;
    if (setting_prompt("Maximum wait for dial tone: ", " secs.  New value? ", wait, kDialToneMaxSeconds,
                       kHelpDialTone) < 0) {
      return;
    }
    g_config.dial_tone_wait = static_cast<std::uint16_t>(wait);

    if ((g_screen.display_flags & kMonochrome) != 0) return;
    int choice = menu_choice(g_screen.use_color ? kColorOnMenu : kColorOffMenu, 0, kHelpColor);
    if (choice != 'y' && choice != 'n') return;
    bool use_color = choice == 'y';
    if (use_color == g_screen.use_color) return;
    g_screen.use_color = use_color;
    g_config.use_color = use_color ? 1 : 0;
    redraw_in_new_colours(file);
  }();
  card_cursor_to_screen(file);
  message_blank();
}
