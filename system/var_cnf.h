// The customization file var.cnf: two heading lines and two box lines for
// the banner, a menu of up to ten other programs offered at the DOS prompt,
// and a nine-line help page for that menu. It is read once at start-up, and
// only when the command line has /o (core/startup.h).
//
// The file is plain text in the start directory, read by its bare name,
// lines ended by CR LF (or LF alone), in this order (docs/config.md has the whole
// format):
//
//   line   field                       read as
//   1, 2   heading lines 1 and 2       36 characters, blank-filled
//   3, 4   box lines 4 and 5           28 characters between two side bars
//   5      menu line                   text of at most 80 characters
//   6-15   program names 1-10          text of at most 80, kept to 14
//   16-24  help lines 1-9              80 characters, blank-filled
//
// Data model. `g_custom_text` (CustomText) holds what was read, for the
// whole run; nothing but `var_cnf_read` writes it.
//   flags       kCustomBanner (bit 0): line 1 does not begin with ";", so
//               the banner draws the headings in place of its logo and the
//               box lines in place of its own lines 4 and 5;
//               kCustomMenu (bit 1): line 5 does not begin with ";", so F4
//               pressed again at the DOS prompt offers the program menu.
//               A ";" switches only its part off; the other lines are read
//               all the same.
//   heading1, heading2   36 characters each, blank-filled, no terminator
//   box4, box5  30 characters: the side bar 0x12, 28 characters
//               blank-filled, 0x12 (the banner draws them as they are)
//   menu_line   the menu question and its answers, NUL-terminated: the
//               answers are the words after its last "?" or ":"
//   programs    program n is run for menu answer n (NUL-terminated, at
//               most 14 characters; empty: nothing is run)
//   help        the nine lines of the menu's help page, 80 characters each,
//               blank-filled, no terminator
//   damaged     the file was there but damaged (below), so none of it is
//               used; the command loop says so when the card screen is up
// Without /o, or without the file, the flags stay 0 and the fields are
// those of an empty file: blank lines, the box lines' side bars, empty
// texts. A damaged file leaves them the same way: one whose menu is on
// (line 5 does not begin with ";") but whose line 5 offers no answer, no
// word after a "?" or ":" (an empty file among them).
#pragma once
#include <array>
#include <cstdint>

inline constexpr std::uint16_t kCustomBanner = 0x0001;
inline constexpr std::uint16_t kCustomMenu = 0x0002;

inline constexpr int kCustomHeadingWidth = 36;
inline constexpr int kCustomBoxWidth = 30;
inline constexpr int kCustomBoxInside = kCustomBoxWidth - 2;
inline constexpr std::uint8_t kCustomSideBar = 0x12;
inline constexpr int kCustomTextMax = 80;
inline constexpr int kCustomPrograms = 10;
inline constexpr int kCustomProgramMax = 14;
inline constexpr int kCustomHelpLines = 9;
inline constexpr int kCustomHelpWidth = 80;
inline constexpr char kVarCnfDamagedMessage[] = "Warning: The customization file (var.cnf) is damaged and not used.";

struct CustomText {
  std::uint16_t flags = 0;
  std::array<char, kCustomHeadingWidth> heading1{};
  std::array<char, kCustomHeadingWidth> heading2{};
  std::array<char, kCustomBoxWidth> box4{};
  std::array<char, kCustomBoxWidth> box5{};
  std::array<char, kCustomTextMax + 1> menu_line{};
  std::array<std::array<char, kCustomProgramMax + 1>, kCustomPrograms> programs{};
  std::array<std::array<char, kCustomHelpWidth>, kCustomHelpLines> help{};
  bool damaged = false;
};

extern CustomText g_custom_text;

// Flags 0, every field as an empty file leaves it.
void custom_text_reset();

// Reads var.cnf from the current directory into g_custom_text. 0 when it
// was read; -1 without the file (at once, flags 0); -2 when it was damaged:
// flags 0, the fields reset and `damaged` set.
int var_cnf_read();

// Reads one line of the open file `handle` into `field`. Width > 0: a fixed
// field of that many characters, blank-filled, no terminator. Width 0: a
// text of at most 80 characters and a NUL (the field has 81 bytes).
//
// Bytes are taken one at a time while fewer than the width are stored: end
// of file or a read error stops; Ctrl-Z (1Ah) stops (the next line starts
// after it); a tab stores blanks up to the next multiple of 8 within the
// field, never past its width; CR stops after one more byte (the LF) is
// read and dropped; a lone LF stops too, so a file written with the
// host's line ends reads the same; any other byte is stored. A line longer
// than the width is cut there, and its rest is read as the next line. A
// line end (CR LF, LF or Ctrl-Z) right after a full field belongs to the
// line that filled it and is read with it.
void var_line_read(int handle, char* field, int width);
