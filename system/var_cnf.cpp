// The customization file var.cnf: see system/var_cnf.h.
#include "system/var_cnf.h"

#include <algorithm>
#include <cstring>

#include "system/dos.h"

// Fills g_custom_text from var.cnf by position alone: each var_line_read call takes the next line
// at the handle, so the calls in var_cnf_read must keep the file's line order. The reset comes
// first, so a missing file leaves blank fields. A file that ends early is no error, as the
// remaining reads store nothing and pad their fields.
CustomText g_custom_text;

namespace {
constexpr char kCtrlZ = 0x1A;
constexpr char kTab = 0x09;
constexpr char kReturn = 0x0D;
constexpr char kLineFeed = 0x0A;

// True when `byte`, just read, ends a line: Ctrl-Z, LF alone (a line
// ended the host's way), or CR, whose LF is read and dropped.
bool line_end(int handle, char byte) {
  if (byte == kReturn) {
    char line_feed = 0;
    dos_read(handle, &line_feed, 1);
    return true;
  }
  return byte == kCtrlZ || byte == kLineFeed;
}

// True when the menu line offers an answer: a word after its last "?" or
// ":". The menu refuses any other line with a System Error when F4 F4
// offers it.
bool menu_line_usable(const char* line) {
  const char* separator = nullptr;
  for (const char* p = line; *p != '\0'; ++p) {
    if (*p == '?' || *p == ':') separator = p;
  }
  if (separator == nullptr) return false;
  for (const char* p = separator + 1; *p != '\0'; ++p) {
    if (*p != ' ') return true;
  }
  return false;
}

template <std::size_t N>
void blank(std::array<char, N>& field) {
  field.fill(' ');
}

// A box line: the side bars around 28 characters read from the file.
void box_line_read(int handle, std::array<char, kCustomBoxWidth>& box) {
  box.front() = static_cast<char>(kCustomSideBar);
  box.back() = static_cast<char>(kCustomSideBar);
  var_line_read(handle, box.data() + 1, kCustomBoxInside);
}
}  // namespace

void custom_text_reset() {
  g_custom_text = CustomText{};
  blank(g_custom_text.heading1);
  blank(g_custom_text.heading2);
  for (auto* box : {&g_custom_text.box4, &g_custom_text.box5}) {
    blank(*box);
    box->front() = static_cast<char>(kCustomSideBar);
    box->back() = static_cast<char>(kCustomSideBar);
  }
  for (auto& line : g_custom_text.help) blank(line);
}

void var_line_read(int handle, char* field, int width) {
  const bool text = width == 0;
  if (text) width = kCustomTextMax;
  int stored = 0;
  bool ended = false;
  while (stored < width && !ended) {
    char byte = 0;
    if (dos_read(handle, &byte, 1) != 1) {
      ended = true;
    } else if (byte == kTab) {
      do {
        field[stored++] = ' ';
      } while (stored < width && stored % 8 != 0);
    } else if (line_end(handle, byte)) {
      ended = true;
    } else {
      field[stored++] = byte;
    }
  }
  // A line that fills its field exactly still owns the line end after it;
  // left for the next read, it would read as an empty line and move every
  // later line down by one. Anything else after a full field is the rest
  // of a longer line and stays for the next read.
  if (!ended) {
    char byte = 0;
    if (dos_read(handle, &byte, 1) == 1 && !line_end(handle, byte)) dos_lseek(handle, -1, 1);
  }
  if (text) {
    field[stored] = '\0';
  } else {
    std::memset(field + stored, ' ', static_cast<std::size_t>(width - stored));
  }
}

int var_cnf_read() {
  custom_text_reset();
  int handle = dos_open("var.cnf", 0);
  if (handle < 0) return -1;
  CustomText& c = g_custom_text;
  var_line_read(handle, c.heading1.data(), kCustomHeadingWidth);
  var_line_read(handle, c.heading2.data(), kCustomHeadingWidth);
  box_line_read(handle, c.box4);
  box_line_read(handle, c.box5);
  if (c.heading1[0] != ';') c.flags |= kCustomBanner;
  var_line_read(handle, c.menu_line.data(), 0);
  if (c.menu_line[0] != ';') c.flags |= kCustomMenu;
  for (auto& program : c.programs) {
    char line[kCustomTextMax + 1];
    var_line_read(handle, line, 0);
    std::size_t kept = std::min(std::strlen(line), static_cast<std::size_t>(kCustomProgramMax));
    std::memcpy(program.data(), line, kept);
    program[kept] = '\0';
  }
  for (auto& line : c.help) var_line_read(handle, line.data(), kCustomHelpWidth);
  dos_close(handle);
  // A menu that is on but has no answer to offer (an empty file, a line 5
  // without "?" or ":") would end the run at F4 F4: the file is damaged,
  // and none of it is used.
  if ((c.flags & kCustomMenu) != 0 && !menu_line_usable(c.menu_line.data())) {
    custom_text_reset();
    c.damaged = true;
    return -2;
  }
  return 0;
}
