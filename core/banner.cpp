// The banner screen and the introduction page (core/banner.h).
#include "core/banner.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "cards/next_alarm.h"
#include "core/beep.h"
#include "core/help.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "dates/date_value.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/terminal.h"
#include "pc/timer.h"
#include "pc/video.h"
#include "phone/modem_dial.h"
#include "system/console_hooks.h"
#include "system/var_cnf.h"

namespace {
// Animates a bouncing text box under a logo or two heading lines until something needs the
// program's attention. The logo masks are encoded at compile time into run lengths, which the
// drawing code plays back pixel by pixel. banner_screen erases the last frame, draws the next,
// moves the position, then polls devices and end conditions until the timer tick changes. The
// introduction page shares the device polling but waits for a key alone.
constexpr int kTopFirst = 3;
constexpr int kLeftFirst = 20;
// The last column at which the box still fits: 42 + 38 = 80, so its right bar lands in column 79.
// draw_box relies on this, since it checks rows but not columns.
constexpr int kLeftLast = 42;
// The logo is 8 cells of 4 pixels high, 32 pixels or four text rows of 8, so the box begins
// directly below it.
constexpr int kBoxTopOffset = 4;  // box rows r + 4 .. r + 20
// The masks are 24, 20 and 24 cells wide, that is 96, 80 and 96 pixels, which leaves gaps of 6 and
// 3 pixels. At column 42 the last bitmap ends before pixel 336 + 281 = 617, inside the 640.
constexpr std::array<int, 3> kLogoColumnPixels = {0, 102, 185};
constexpr int kBitmapScale = 4;  // each mask cell is 4 x 4 pixels
constexpr std::uint8_t kRunEnd = 0xFE;
constexpr std::uint8_t kRowNext = 0xFF;
constexpr int kDateRow = 10;
constexpr int kTimeRow = 11;

// The logo: a telephone, a stack of cards and two notes, drawn as masks of
// 4 x 4 pixel cells and stored in the run-length coding.
constexpr std::array<std::string_view, 8> kTelephone = {
    "   ##################   ",
    "  ####################  ",
    " ######          ###### ",
    " #####   ######   ##### ",
    "        ##########      ",
    "      ##############    ",
    "     ################   ",
    "     ################   ",
};
constexpr std::array<std::string_view, 8> kCards = {
    "    ################",
    "    #              #",
    "  ################ #",
    "  #              # #",
    "################ ###",
    "#  ##########  # #  ",
    "#              ###  ",
    "################    ",
};
constexpr std::array<std::string_view, 8> kNotes = {
    "      ############      ",
    "      ############      ",
    "      ##        ##      ",
    "      ##        ##      ",
    "      ##        ##      ",
    "  ######    ######      ",
    " #######   #######      ",
    "  #####     #####       ",
};

// Room for 32 pixel rows of at most 27 bytes, row mark included, and the end byte. A mask needing
// more would stop the build, because kLogo is evaluated at compile time.
constexpr std::size_t kBitmapMax = 8 * kBitmapScale * 27 + 1;
struct Bitmap {
  std::array<std::uint8_t, kBitmapMax> bytes{};
  std::size_t size = 0;
};

// Turns each mask row into four identical pixel rows. A run must stay below 0xFE to be told from
// the two marks; the widest mask gives at most 24 * 4 = 96.
constexpr Bitmap encode(const std::array<std::string_view, 8>& mask) {
  Bitmap b;
  auto put = [&](int n) { b.bytes[b.size++] = static_cast<std::uint8_t>(n); };
  for (std::size_t row = 0; row < mask.size(); ++row) {
    for (int line = 0; line < kBitmapScale; ++line) {
      // The mark stands between rows, so the very first pixel row has none before it.
      if (row != 0 || line != 0) put(kRowNext);
      bool set = true;
      std::size_t x = 0;
      const std::string_view text = mask[row];
      while (x < text.size()) {
        // Stays 0 when a row starts with a blank, which keeps the set/clear alternation right. The
        // row of 6 blanks, 2 set, 8 blanks, 2 set, 6 blanks becomes 0, 24, 8, 32, 8, 24.
        std::size_t run = 0;
        while (x + run < text.size() && (text[x + run] == '#') == set) ++run;
        put(static_cast<int>(run) * kBitmapScale);
        x += run;
        set = !set;
      }
    }
  }
  put(kRunEnd);
  return b;
}

constexpr std::array<Bitmap, 3> kLogo = {encode(kTelephone), encode(kCards), encode(kNotes)};

// The position of one frame and the direction of travel on each axis; the steps are +1 or -1 and
// are turned round by step().
struct BannerFrame {
  int top = kTopFirst;
  int left = kLeftFirst;
  int top_step = 1;
  int left_step = 1;
};

using BoxLine = std::array<char, kBannerColumns>;

// The box's lines, with the date and time of `now` on theirs.
std::array<BoxLine, kBannerRows> box_lines(DateTime now) {
  static constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                           "Thursday", "Friday", "Saturday"};
  static constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};
  std::array<BoxLine, kBannerRows> lines{};
  // Centres within the 36 columns between the side bars and cuts longer text, so the bars are
  // never overwritten. The 21 characters of "The telephone manager" start at column 1 + (36 - 21)
  // / 2 = 8; an odd blank goes to the right.
  auto centre = [&](int row, const char* text) {
    int n = static_cast<int>(std::strlen(text));
    if (n > kBannerColumns - 2) n = kBannerColumns - 2;
    std::memcpy(lines[static_cast<std::size_t>(row)].data() + 1 + (kBannerColumns - 2 - n) / 2, text, static_cast<std::size_t>(n));
  };
  for (int row = 0; row < kBannerRows; ++row) {
    BoxLine& line = lines[static_cast<std::size_t>(row)];
    bool edge = row == 0 || row == kBannerRows - 1;
    line.fill(edge ? '\xCD' : ' ');
    // The corners and side bars go in after the fill, which has put the edge or blank character in
    // these two columns as well.
    line.front() = row == 0 ? '\xC9' : row == kBannerRows - 1 ? '\xC8' : '\xBA';
    line.back() = row == 0 ? '\xBB' : row == kBannerRows - 1 ? '\xBC' : '\xBA';
  }
  centre(2, "O  M  B  R  E  L");
  centre(4, "The telephone manager");
  centre(5, "Linux edition");
  centre(7, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4");
  DateParts d = date_split(now);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %s %d, %d", kWeekdays[static_cast<std::size_t>(date_weekday(now) % 7)],
                kMonths[static_cast<std::size_t>((d.month - 1) % 12)], d.day, d.year);
  centre(kDateRow, text);
  // Hours 0 and 12 both show as 12, as am and pm; 13 shows as 1 pm.
  int hour12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
  std::snprintf(text, sizeof text, "%d:%02d %s", hour12, d.minute, d.hour < 12 ? "am" : "pm");
  centre(kTimeRow, text);
  centre(14, "Press any key to continue.");
  return lines;
}

// The box at (top, left), character by character through the BIOS; with
// `erase`, blanks where it was.
void draw_box(const std::array<BoxLine, kBannerRows>& lines, int top, int left, std::uint8_t colour, bool erase) {
  for (int row = 0; row < kBannerRows; ++row) {
    int screen_row = top + kBoxTopOffset + row;
    // Guards the rows before any cursor call, so a box partly off the screen is clipped rather
    // than written elsewhere.
    if (screen_row < 0 || screen_row >= kScreenRows) continue;
    for (int column = 0; column < kBannerColumns; ++column) {
      bios_set_cursor(screen_row, left + column);
      char ch = erase ? ' ' : lines[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
      bios_write_char_attr(static_cast<std::uint8_t>(ch), colour, 1);
    }
  }
}

// var.cnf's box lines in place of the box's lines 4 and 5, centred.
void put_custom_box_lines(std::array<BoxLine, kBannerRows>& lines) {
  constexpr int kAt = (kBannerColumns - kCustomBoxWidth) / 2;
  for (auto [row, custom] : {std::pair{4, &g_custom_text.box4}, std::pair{5, &g_custom_text.box5}}) {
    BoxLine& line = lines[static_cast<std::size_t>(row)];
    // Blanks the standard text first, so that none of it shows beside a custom line narrower than
    // the box.
    std::fill(line.begin() + 1, line.end() - 1, ' ');
    std::copy(custom->begin(), custom->end(), line.begin() + kAt);
  }
}

// var.cnf's two heading lines in place of the logo: rows top and top + 1
// from column left + 2; with `erase`, blanks where they were.
void draw_headings(int top, int left, std::uint8_t colour, bool erase) {
  for (auto [row, heading] : {std::pair{top, &g_custom_text.heading1}, std::pair{top + 1, &g_custom_text.heading2}}) {
    if (row < 0 || row >= kScreenRows) continue;
    for (int column = 0; column < kCustomHeadingWidth; ++column) {
      bios_set_cursor(row, left + 2 + column);
      char ch = erase ? ' ' : (*heading)[static_cast<std::size_t>(column)];
      bios_write_char_attr(static_cast<std::uint8_t>(ch), colour, 1);
    }
  }
}

// Text positions become pixels at 8 to a cell. Colour 0 erases what an earlier call at the same
// position drew in colour 1.
void draw_logo(int top, int left, int colour) {
  for (std::size_t i = 0; i < kLogo.size(); ++i) {
    banner_bitmap_draw(banner_bitmap(static_cast<int>(i)), 8 * left + kLogoColumnPixels[i], 8 * top, colour);
  }
}

void step(int& value, int& direction, int low, int high) {
  // Turns before moving, so the limit itself is shown for one frame: with limits 0 and 4, a value
  // of 4 moving up goes to 3. The start value must lie within the limits.
  if (value + direction < low || value + direction > high) direction = -direction;
  value += direction;
}

// What the banner in `mode` finds after a frame: -1 to go on, else its
// result.
int banner_end(int mode) {
  // Line events end it, put back for the command loop; a ring is sounded
  // here and marked as heard during the banner.
  std::array<std::uint8_t, 64> events{};
  std::size_t count = 0;
  // The queue is emptied before anything goes back; putting events back inside this loop would
  // have it read them again without end.
  while (std::uint8_t e = line_event_get()) {
    if (count < events.size()) events[count++] = e;
  }
  if (count > 0) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t e = events[i];
      if (e == kLineRing) {
        beep_warble(100);
        e = static_cast<std::uint8_t>(kEventRingInBanner & 0xFF);
      }
      line_event_put(e);
    }
    return 0;
  }
  if (break_poll()) {
    key_put(kKeyCtrlC);
    return 0;
  }
  std::uint16_t word = 0;
  if (bios_key_peek(word)) {
    // The peek only tells that a key is there; taking it keeps the key that ended the banner from
    // acting as a command.
    bios_key_take();
    return 0;
  }
  // An automatic redial that has come due: the command loop dials it.
  if (g_dial.redial_at != 0 && time_reached(g_dial.redial_wait_start, time_now(), g_dial.redial_at)) return 0;
  if (mode == kBannerIdle && next_alarm_due()) return 1;
  return -1;
}

// Runs the timer and the terminal and takes the save path of a termination
// request, as every waiting loop does.
void devices_poll() {
  timer_run_due();
  terminal_pump();
  if (g_poll_hooks.termination) g_poll_hooks.termination();
}
}  // namespace

std::span<const std::uint8_t> banner_bitmap(int n) {
  const Bitmap& b = kLogo[static_cast<std::size_t>(n)];
  // The span covers only the bytes in use and points into static data, so it stays valid for the
  // whole run. `n` must be 0 to 2; it is not checked.
  return {b.bytes.data(), b.size};
}

void banner_bitmap_draw(std::span<const std::uint8_t> bits, int x, int y, int colour) {
  int px = x;
  bool set = true;
  for (std::uint8_t b : bits) {
    if (b == kRunEnd) return;
    if (b == kRowNext) {
      ++y;
      px = x;
      set = true;
      continue;
    }
    // Clear runs only move px on, so the pixels under them keep their contents. A leading run of 0
    // draws nothing but still flips `set`.
    if (set) {
      for (int i = 0; i < b; ++i) bios_write_pixel(px + i, y, colour);
    }
    px += b;
    set = !set;
  }
}

int banner_screen(int mode) {
  const bool monochrome = (g_screen.display_flags & kMonochrome) != 0;
  bios_set_mode(monochrome ? 7 : 6);
  const std::uint8_t colour = monochrome ? 0x07 : (g_screen.use_color ? 14 : 7);
  const bool custom = (g_custom_text.flags & kCustomBanner) != 0;
  // Without a logo or headings the four rows above the box are free, so the box may rise to -4 + 4
  // = row 0.
  const int top_low = monochrome && !custom ? -4 : 0;
  const int top_high = 4;

  BannerFrame frame;
  // Where the last frame was drawn. `frame` has already moved on by the time of erasing, so the
  // old position must be kept apart.
  BannerFrame shown;
  bool drawn = false;
  int minute = -1;
  std::array<BoxLine, kBannerRows> lines{};
  int result = -1;
  while (result < 0) {
    DateTime now = date_now();
    if (static_cast<int>(date_minutes(now) % 60) != minute || !drawn) {
      minute = static_cast<int>(date_minutes(now) % 60);
      lines = box_lines(now);
      if (custom) put_custom_box_lines(lines);
    }
    if (drawn) {
      // Erasing writes blanks whatever `lines` holds, so it does not matter that a new minute may
      // have just replaced the text.
      draw_box(lines, shown.top, shown.left, colour, true);
      if (custom) {
        draw_headings(shown.top, shown.left, colour, true);
      } else if (!monochrome) {
        draw_logo(shown.top, shown.left, 0);
      }
    }
    if (custom) {
      draw_headings(frame.top, frame.left, colour, false);
    } else if (!monochrome) {
      draw_logo(frame.top, frame.left, 1);
    }
    draw_box(lines, frame.top, frame.left, colour, false);
    shown = frame;
    drawn = true;
    step(frame.top, frame.top_step, top_low, top_high);
    step(frame.left, frame.left_step, 0, kLeftLast);

    // One frame a tick: sleep until the next tick, or until the banner
    // ends.
    const std::uint64_t tick = timer_tick_count();
    for (;;) {
      devices_poll();
      result = banner_end(mode);
      // Tested after banner_end, so the end conditions are checked at least once for each frame,
      // and before sleeping, so a result is returned without waiting for another wake-up.
      if (result >= 0 || timer_tick_count() != tick) break;
      // The wake-up time is set anew before each sleep, since something other than the tick may
      // have ended the last one.
      idle_wake_at_us(timer_next_tick_us());
      idle_sleep();
    }
  }
  if (!monochrome) bios_set_mode(g_screen.use_color ? 3 : 2);
  return result;
}

void introduction_page() {
  show_help_page(g_loop.current_code, kHelpIntroduction);
  std::uint16_t word = 0;
  for (;;) {
    devices_poll();
    // Only a key ends this wait; line events and due alarms are not looked at here and are left
    // for later.
    if (bios_key_peek(word)) break;
    idle_sleep();
  }
  bios_key_take();
}
