// The terminal key decoder: byte sequences as xterm/tmux, the Linux console
// and kitty send them, and the BIOS key words, scan codes and shift byte
// they must give. The xterm rows are the bytes tmux 3.3a sends for its key
// names (docs/keys.md lists them).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/term_keys.h"

namespace {

#define E "\x1b"

struct KeyCase {
  const char* term = "xterm";
  bool kitty = false;
  std::vector<std::string> chunks;  // fed `gap_us` apart
  std::vector<std::uint16_t> words;
  std::vector<int> scans = {-1};    // unless {-1}: the whole scan ring
  int shift = -1;                   // when >= 0: the shift byte at the end
  std::int64_t gap_us = 200'000;
  int refused = -1;                 // when >= 0: characters refused (beyond code page 437)
};

std::string printable(const std::vector<std::string>& chunks) {
  std::string out;
  for (const auto& chunk : chunks) {
    if (!out.empty()) out += " | ";
    for (unsigned char c : chunk) {
      if (c == 0x1B) out += "ESC ";
      else if (c < 0x20 || c >= 0x7F) out += "\\x" + std::to_string(c) + " ";
      else out += static_cast<char>(c);
    }
  }
  return out;
}

struct Outcome {
  std::vector<std::uint16_t> words;
  std::vector<int> scans;
  int shift = 0;
  int refused = 0;
};

Outcome run(const KeyCase& c) {
  TermKeysState& st = term_keys_state();
  keyboard_reset();
  term_keys_reset(st, c.term);
  term_keys_set_kitty(st, c.kitty);
  std::int64_t t = 1'000'000;
  for (const auto& chunk : c.chunks) {
    term_keys_feed(st, reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size(), t);
    t += c.gap_us;
  }
  // Let time pass as the front end would: from deadline to deadline.
  for (std::int64_t due; (due = term_keys_deadline(st)) != INT64_MAX;) term_keys_timeout(st, due);
  Outcome out;
  for (std::uint16_t w; (w = bios_key_take()) != 0;) out.words.push_back(w);
  for (int s; (s = keyboard_take_scan()) >= 0;) out.scans.push_back(s);
  out.shift = bios_shift_state();
  out.refused = keyboard_take_refused();
  return out;
}

using W = std::vector<std::uint16_t>;

const std::vector<KeyCase> kCases = {
    // --- xterm and tmux: typing ------------------------------------------
    {.chunks = {"azAZ09!@-_=+[]{};:'\",.<>/?`~\\| "},
     .words = {0x1E61, 0x2C7A, 0x1E41, 0x2C5A, 0x0B30, 0x0A39, 0x0221, 0x0340, 0x0C2D, 0x0C5F, 0x0D3D, 0x0D2B,
               0x1A5B, 0x1B5D, 0x1A7B, 0x1B7D, 0x273B, 0x273A, 0x2827, 0x2822, 0x332C, 0x342E, 0x333C, 0x343E,
               0x352F, 0x353F, 0x2960, 0x297E, 0x2B5C, 0x2B7C, 0x3920}},
    {.chunks = {"\r\n\t\x7f\x08\x03\x01\x1a\x1c\x1d\x1e\x1f"},
     .words = {0x1C0D, 0x1C0A, 0x0F09, 0x0E08, 0x0E7F, 0x2E03, 0x1E01, 0x2C1A, 0x2B1C, 0x1B1D, 0x071E, 0x0C1F}},
    {.chunks = {E "[Z", E "[13;5u", E "[27;5;13~", E "[127;5u", E "[65;6u", E "[9;5u", E "[13;2u"},
     .words = {0x0F00, 0x1C0A, 0x1C0A, 0x0E7F, 0x1E01, 0x9400, 0x1C0D}},
    // Lone Esc after its timeout; a late byte does not make it Alt.
    {.chunks = {E}, .words = {0x011B}, .scans = {0x01, 0x81}},
    {.chunks = {E, "a"}, .words = {0x011B, 0x1E61}},
    // ESC-prefixed Alt, in one burst.
    {.chunks = {E "u", E "d", E "l", E "z", E "c", E "b", E "U", E "\r", E "\x7f"},
     .words = {0x1600, 0x2000, 0x2600, 0x2C00, 0x2E00, 0x3000, 0x1600, 0x1C00, 0x0E00}},
    {.chunks = {E "1", E "2", E "5", E "9", E "0", E "-", E "="},
     .words = {0x7800, 0x7900, 0x7C00, 0x8000, 0x8100, 0x8200, 0x8300}},
    {.chunks = {E E "[A", E E "OP", E E "[15~", E E}, .words = {0x9800, 0x6800, 0x6C00, 0x0100}},
    {.chunks = {E "["}, .words = {0x1A00}},  // Alt-[ once the timeout says so
    // --- function keys -----------------------------------------------------
    {.chunks = {E "OP", E "OQ", E "OR", E "OS", E "[15~", E "[17~", E "[18~", E "[19~", E "[20~", E "[21~"},
     .words = {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400}},
    {.chunks = {E "[1;2P", E "[1;2Q", E "[1;2R", E "[1;2S", E "[15;2~", E "[17;2~", E "[18;2~", E "[19;2~",
                E "[20;2~", E "[21;2~"},
     .words = {0x5400, 0x5500, 0x5600, 0x5700, 0x5800, 0x5900, 0x5A00, 0x5B00, 0x5C00, 0x5D00}},
    {.chunks = {E "[1;5P", E "[1;5Q", E "[1;5R", E "[1;5S", E "[15;5~", E "[17;5~", E "[18;5~", E "[19;5~",
                E "[20;5~", E "[21;5~"},
     .words = {0x5E00, 0x5F00, 0x6000, 0x6100, 0x6200, 0x6300, 0x6400, 0x6500, 0x6600, 0x6700}},
    {.chunks = {E "[1;3P", E "[1;3Q", E "[1;3R", E "[1;3S", E "[15;3~", E "[17;3~", E "[18;3~", E "[19;3~",
                E "[20;3~", E "[21;3~"},
     .words = {0x6800, 0x6900, 0x6A00, 0x6B00, 0x6C00, 0x6D00, 0x6E00, 0x6F00, 0x7000, 0x7100}},
    {.chunks = {E "[11~", E "[14~", E "O5P", E "[1;6R"}, .words = {0x3B00, 0x3E00, 0x5E00, 0x6000}},
    {.chunks = {E "[23;5~", E "[24;5~", E "[23;3~", E "[24;3~"}, .words = {0x8900, 0x8A00, 0x8B00, 0x8C00}},
    // --- navigation --------------------------------------------------------
    {.chunks = {E "[A", E "[B", E "[D", E "[C", E "OA", E "OB", E "OD", E "OC"},
     .words = {0x4800, 0x5000, 0x4B00, 0x4D00, 0x4800, 0x5000, 0x4B00, 0x4D00}},
    {.chunks = {E "[1;5A", E "[1;5B", E "[1;5D", E "[1;5C", E "[1;2A", E "[1;3A", E "[1;9A"},
     .words = {0x8D00, 0x9100, 0x7300, 0x7400, 0x4800, 0x9800, 0x9800},
     .shift = 0},  // legacy terminals give no modifier state
    {.chunks = {E "[1~", E "[4~", E "[H", E "[F", E "OH", E "OF", E "[7~", E "[8~"},
     .words = {0x4700, 0x4F00, 0x4700, 0x4F00, 0x4700, 0x4F00, 0x4700, 0x4F00}},
    {.chunks = {E "[5~", E "[6~", E "[3~", E "[5;5~", E "[6;5~", E "[1;5H", E "[1;5F", E "[3;5~"},
     .words = {0x4900, 0x5100, 0x5300, 0x8400, 0x7600, 0x7700, 0x7500, 0x9300}},
    // Ins toggles the Insert bit, as the BIOS does.
    {.chunks = {E "[2~"}, .words = {0x5200}, .shift = 0x80},
    {.chunks = {E "[2~", E "[2~"}, .words = {0x5200, 0x5200}, .shift = 0x00},
    // Keypad in application mode: the digits as with Num Lock on.
    {.chunks = {E "Op" E "Oq" E "Or" E "Os" E "Ot" E "Ou" E "Ov" E "Ow" E "Ox" E "Oy"},
     .words = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939}},
    {.chunks = {E "Om", E "Ok", E "Oj", E "Oo", E "OM", E "On", E "Ol"},
     .words = {0x4A2D, 0x4E2B, 0x372A, 0x352F, 0x1C0D, 0x532E, 0x332C}},
    // --- text beyond ASCII -------------------------------------------------
    // "€" is refused (counted, no word), malformed bytes are only dropped.
    {.chunks = {"\xc3\xa9\xc3\xb1\xe2\x94\x80\xe2\x82\xac\xff\xc3" "a"}, .words = {0x0082, 0x00A4, 0x00C4, 0x1E61},
     .refused = 1},
    {.chunks = {"J\xc3\xbcrgen \xc3\x89lodie \xc3\x9f\xc5\x91"},
     .words = {0x244A, 0x0081, 0x1372, 0x2267, 0x1265, 0x316E, 0x3920, 0x0090, 0x266C, 0x186F, 0x2064, 0x1769, 0x1265,
               0x3920, 0x00E1},
     .refused = 1},
    {.chunks = {E "[200~\xe2\x82\xac\xc3\xa9" E "[201~"}, .words = {0x0082}, .refused = 1},
    // --- unknown and answers: dropped whole --------------------------------
    {.chunks = {E "[99~" E "[1;5X" E "Oz" E "[?1;2c" E "[>41;330;0c" E "[12;40R" E "[<0;10;5M" E "[1\xc3\xa9~"
                "x"},
     .words = {0x2D78}},
    {.chunks = {E "[" + std::string(100, '1') + "~", "a"}, .words = {0x1E61}},
    // X10 mouse report: whole, dropped; cut off by a control byte or a
    // pause, the keys after it are keys.
    {.chunks = {E "[M !!x"}, .words = {0x2D78}},
    {.chunks = {E "[M!" E "[A" "x"}, .words = {0x4800, 0x2D78}},
    {.chunks = {E "[M", "xy"}, .words = {0x2D78, 0x1579}, .gap_us = 60'000},
    {.chunks = {E "[M!", "\r"}, .words = {0x1C0D}, .gap_us = 60'000},
    {.chunks = {E "[1;" E "[A"}, .words = {0x4800}},   // a cut sequence gives way to a new one
    {.chunks = {E "[1;5\x03" "A"}, .words = {0x2E03, 0x8D00}},  // a control byte inside acts alone
    {.chunks = {E "[1;", "5A"}, .words = {0x8D00}},  // split across reads
    {.chunks = {E "[1;", "5A"}, .words = {0x0635, 0x1E41}, .gap_us = 600'000},  // cut off: dropped
    // --- Linux console -----------------------------------------------------
    {.term = "linux",
     .chunks = {E "[[A", E "[[B", E "[[C", E "[[D", E "[[E", E "[17~", E "[21~"},
     .words = {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000, 0x4400}},
    {.term = "linux",
     .chunks = {E "[23~", E "[24~", E "[25~", E "[26~", E "[28~", E "[29~", E "[31~", E "[32~", E "[33~", E "[34~"},
     .words = {0x5400, 0x5500, 0x5600, 0x5700, 0x5800, 0x5900, 0x5A00, 0x5B00, 0x5C00, 0x5D00}},
    {.term = "linux",
     .chunks = {E "OS", E "Ol", E "OR", E "OQ", E "OM", E "Op", E "Oy", E "[1~", E "[4~"},
     .words = {0x4A2D, 0x4E2B, 0x372A, 0x352F, 0x1C0D, 0x5230, 0x4939, 0x4700, 0x4F00}},
    {.term = "linux",
     .chunks = {E "a", E "[A", E "[D", E "[2~", E "[3~", E "[5~", E "[6~", "\x7f\t\r", E},
     .words = {0x1E00, 0x4800, 0x4B00, 0x5200, 0x5300, 0x4900, 0x5100, 0x0E08, 0x0F09, 0x1C0D, 0x011B}},
    {.term = "linux", .chunks = {E "OP"}, .words = {}, .scans = {0x45, 0xC5}, .shift = 0x20},  // Num Lock
    {.term = "linux", .chunks = {std::string(1, '\0'), "u", std::string(1, '\0'), E "[[D"}, .words = {0x1600, 0x6B00}},
    {.term = "linux", .chunks = {std::string(2, '\0'), E "[[A", std::string(2, '\0'), "c"}, .words = {0x5E00, 0x2E03}},
    // --- kitty keyboard protocol -------------------------------------------
    {.kitty = true, .chunks = {E "[97u", E "[97;1:3u"}, .words = {0x1E61}, .scans = {0x1E, 0x9E}},
    {.kitty = true, .chunks = {E "[97u", E "[97;1:2u", E "[97;1:2u", E "[97;1:3u"},
     .words = {0x1E61, 0x1E61, 0x1E61}, .scans = {0x1E, 0x1E, 0x1E, 0x9E}},
    {.kitty = true,
     .chunks = {E "[97;2u", E "[97;5u", E "[99;5u", E "[97;3u", E "[49;3u", E "[49;2u", E "[61;3u", E "[45;3u"},
     .words = {0x1E41, 0x1E01, 0x2E03, 0x1E00, 0x7800, 0x0221, 0x8300, 0x8200}},
    {.kitty = true, .chunks = {E "[13u", E "[13;5u", E "[27u", E "[9u", E "[9;2u", E "[127u", E "[127;5u"},
     .words = {0x1C0D, 0x1C0A, 0x011B, 0x0F09, 0x0F00, 0x0E08, 0x0E7F}},
    {.kitty = true, .chunks = {E "[P", E "[1;5P", E "[13~", E "[1;2S", E "[15;3~", E "[24;5~", E "[1;1:3P"},
     .words = {0x3B00, 0x5E00, 0x3D00, 0x5700, 0x6C00, 0x8A00}},
    {.kitty = true,
     .chunks = {E "[H", E "[F", E "[1;5H", E "[5~", E "[3~", E "[117;3u", E "[100;3u", E "[108;3u", E "[98;3u"},
     .words = {0x4700, 0x4F00, 0x7700, 0x4900, 0x5300, 0x1600, 0x2000, 0x2600, 0x3000}},
    {.kitty = true, .chunks = {E "[A", E "[1;1:3A", E "[1;5D", E "[6;5~"},
     .words = {0x4800, 0x7300, 0x7600}, .scans = {0x48, 0xC8, 0x4B, 0x51}},
    {.kitty = true,
     .chunks = {E "[57399u", E "[57404u", E "[57408u", E "[57412u", E "[57413u", E "[57414u", E "[57411u", E "[57425u"},
     .words = {0x5230, 0x4C35, 0x4939, 0x4A2D, 0x4E2B, 0x1C0D, 0x372A, 0x5200}},
    // Modifier keys: no word, a scan code, the shift byte.
    {.kitty = true, .chunks = {E "[57441;2u"}, .words = {}, .scans = {0x2A}, .shift = 0x02},
    {.kitty = true, .chunks = {E "[57441;2u", E "[57441;1:3u"}, .words = {}, .scans = {0x2A, 0xAA}, .shift = 0},
    {.kitty = true, .chunks = {E "[57447;2u", E "[57442;6u", E "[57443;7u"}, .words = {}, .scans = {0x36, 0x1D, 0x38}, .shift = 0x0D},
    {.kitty = true, .chunks = {E "[57448;5u", E "[57449;7u", E "[57448;3:3u"}, .words = {}, .scans = {0x1D, 0x38, 0x9D}, .shift = 0x08},
    {.kitty = true, .chunks = {E "[57441;2u", E "[97;1u"}, .words = {0x1E61}, .shift = 0},  // a lost Shift release
    {.kitty = true, .chunks = {E "[97;65u"}, .words = {0x1E41}, .shift = 0x40},              // Caps Lock
    {.kitty = true, .chunks = {E "[97;66u"}, .words = {0x1E61}, .shift = 0x42},
    {.kitty = true, .chunks = {E "[49;129u"}, .words = {0x0231}, .shift = 0x20},              // Num Lock
    {.kitty = true, .chunks = {E "[57359u", E "[57359;1:3u"}, .words = {}, .scans = {0x46, 0xC6}, .shift = 0x10},
    {.kitty = true, .chunks = {E "[2~", E "[2;1:2~", E "[2;1:3~"}, .words = {0x5200, 0x5200}, .shift = 0x80},
    // Ctrl + Right Shift + Enter, the real hot key.
    {.kitty = true, .chunks = {E "[57442;5u", E "[57447;6u", E "[13;6u"}, .words = {0x1C0A},
     .scans = {0x1D, 0x36, 0x1C}, .shift = 0x05},
    {.kitty = true, .chunks = {"\xc3\xa9", E "[233u", E "[233;2u"}, .words = {0x0082, 0x0082, 0x0090}},
    {.kitty = true, .chunks = {E "[8364u", E "[8364;1:3u"}, .words = {}, .refused = 1},  // "€", pressed and released
    {.kitty = true, .chunks = {E "[57376u", E "[57444;9u", E "[1;1:4A"}, .words = {}, .scans = {}},
    {.kitty = true, .chunks = {E "[97;9u", E "[97;33u"}, .words = {0x1E61, 0x1E00}},  // Super ignored, Meta is Alt
    // --- fallbacks ---------------------------------------------------------
    // F11 then a key: that key with Alt; F12 then a key: with Ctrl.
    {.chunks = {E "[23~", "z", E "[23~", E "OS", E "[23~", "1", E "[23~", E "[23~"},
     .words = {0x2C00, 0x6B00, 0x7800, 0x8500}},
    {.chunks = {E "[24~", E "OP", E "[24~", "\r", E "[24~", "c", E "[24~", E "[24~", E "[24~", E "[23~"},
     .words = {0x5E00, 0x1C0A, 0x2E03, 0x8600, 0x8900}},
    {.chunks = {E "[23~", "z"}, .words = {0x2C7A}, .gap_us = 2'100'000},  // the prefix expired
    {.chunks = {std::string(1, '\0'), "z", std::string(2, '\0'), E "[15~"}, .words = {0x2C00, 0x6200}},
    {.kitty = true, .chunks = {E "[23~", E "[23;1:3~", E "[122u", E "[122;1:3u"}, .words = {0x2C00},
     .scans = {0x2C, 0xAC}},
    // Shift-F11: the hot key Ctrl + Right Shift + Enter, made and broken.
    {.chunks = {E "[23;2~"}, .words = {0x1C0A}, .scans = {0x1D, 0x36, 0x1C, 0x9C, 0xB6, 0x9D}, .shift = 0},
    {.kitty = true, .chunks = {E "[23;2~", E "[23;2:3~"}, .words = {0x1C0A}, .scans = {0x1D, 0x36, 0x1C, 0x9C, 0xB6, 0x9D}},
    // Shift-F12: Scroll Lock.
    {.chunks = {E "[24;2~"}, .words = {}, .scans = {0x46, 0xC6}, .shift = 0x10},
    {.chunks = {E "[24;2~", E "[24;2~"}, .words = {}, .shift = 0x00},
    // Legacy releases: synthesized after the last press, or when another key
    // comes.
    {.chunks = {"a"}, .words = {0x1E61}, .scans = {0x1E, 0x9E}},
    {.chunks = {"ab"}, .words = {0x1E61, 0x3062}, .scans = {0x1E, 0x9E, 0x30, 0xB0}},
    {.chunks = {"aa"}, .words = {0x1E61, 0x1E61}, .scans = {0x1E, 0x1E, 0x9E}},
    {.chunks = {"a", "a"}, .words = {0x1E61, 0x1E61}, .scans = {0x1E, 0x9E, 0x1E, 0x9E}},
    // --- bracketed paste ---------------------------------------------------
    {.chunks = {E "[200~hi\r\nA\x03" E "[31mx\ty\xc3\xa9" E "[15~\n\n" E "[201~z"},
     .words = {0x2368, 0x1769, 0x1C0D, 0x1E41, 0x2D78, 0x0F09, 0x1579, 0x0082, 0x1C0D, 0x1C0D, 0x2C7A}},
    {.chunks = {E "[23~" E "[200~z" E "[201~"}, .words = {0x2C7A}},  // a paste cancels the prefix
    {.chunks = {E "[200~a", "b" E "[201~"}, .words = {0x1E61, 0x3062}, .scans = {0x1E, 0x9E, 0x30, 0xB0}},
    {.chunks = {E "[200~a", "\x03"}, .words = {0x1E61, 0x2E03}, .gap_us = 2'100'000},  // a paste that lost its end
};

TEST(TermKeys, Table) {
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    const KeyCase& c = kCases[i];
    SCOPED_TRACE("case " + std::to_string(i) + " (" + c.term + (c.kitty ? ", kitty" : "") + "): " +
                 printable(c.chunks));
    Outcome out = run(c);
    EXPECT_EQ(out.words, c.words);
    if (c.scans != std::vector<int>{-1}) {
      EXPECT_EQ(out.scans, c.scans);
    }
    if (c.shift >= 0) {
      EXPECT_EQ(out.shift, c.shift);
    }
    if (c.refused >= 0) {
      EXPECT_EQ(out.refused, c.refused);
    }
  }
}

void feed(TermKeysState& st, const std::string& bytes, std::int64_t t) {
  term_keys_feed(st, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), t);
}

// The deadlines the front end sleeps on: the lone Esc at 50 ms, the
// synthesized release 110 ms after the press, nothing while a prefix waits.
TEST(TermKeys, Deadlines) {
  TermKeysState& st = term_keys_state();
  keyboard_reset();
  term_keys_reset(st, "xterm");
  EXPECT_EQ(term_keys_deadline(st), INT64_MAX);
  feed(st, E, 1000);
  EXPECT_EQ(term_keys_deadline(st), 1000 + kTermKeysEscTimeoutUs);
  term_keys_timeout(st, 1000 + kTermKeysEscTimeoutUs - 1);
  EXPECT_EQ(bios_key_take(), 0);
  term_keys_timeout(st, 1000 + kTermKeysEscTimeoutUs);
  EXPECT_EQ(bios_key_take(), 0x011B);
  std::int64_t pressed = 1000 + kTermKeysEscTimeoutUs;
  EXPECT_EQ(term_keys_deadline(st), pressed + kTermKeysReleaseUs);
  EXPECT_EQ(keyboard_take_scan(), 0x01);
  term_keys_timeout(st, pressed + kTermKeysReleaseUs - 1);
  EXPECT_EQ(keyboard_take_scan(), -1);
  term_keys_timeout(st, pressed + kTermKeysReleaseUs);
  EXPECT_EQ(keyboard_take_scan(), 0x81);
  EXPECT_EQ(term_keys_deadline(st), INT64_MAX);

  // A repeat moves the release on.
  feed(st, "x", 1'000'000);
  feed(st, "x", 1'080'000);
  term_keys_timeout(st, 1'150'000);
  EXPECT_EQ(term_keys_deadline(st), 1'080'000 + kTermKeysReleaseUs);

  feed(st, E "[23~", 2'000'000);
  term_keys_timeout(st, 2'000'000);
  EXPECT_EQ(term_keys_deadline(st), INT64_MAX);
  // A cut-off sequence waits longer than a lone Esc.
  feed(st, E "[1;", 3'000'000);
  EXPECT_EQ(term_keys_deadline(st), 3'000'000 + kTermKeysPartialTimeoutUs);
  EXPECT_EQ(term_keys_held_bytes(st), 4u);
}

TEST(TermKeys, AnswersAndSettings) {
  TermKeysState& st = term_keys_state();
  keyboard_reset();
  term_keys_reset(st, "foot");
  EXPECT_FALSE(term_keys_kitty_answered(st));
  feed(st, E "[?1;2c", 0);
  EXPECT_FALSE(term_keys_kitty_answered(st));
  feed(st, E "[?11u" E "[?62;22c", 10);
  EXPECT_TRUE(term_keys_kitty_answered(st));
  term_keys_timeout(st, 10'000'000);
  EXPECT_EQ(bios_key_take(), 0);

  // A terminal whose Backspace sends 0x08 (terminfo kbs=^H).
  term_keys_set_backspace(st, 0x08);
  feed(st, "\x08\x7f", 20'000'000);
  EXPECT_EQ(bios_key_take(), 0x0E08);
  EXPECT_EQ(bios_key_take(), 0x0E7F);

  // Lock states from outside the byte stream.
  term_keys_set_locks(st, 0x70 | kShiftInsert);
  EXPECT_EQ(bios_shift_state(), 0x70);
  feed(st, E "[2~", 30'000'000);
  EXPECT_EQ(bios_shift_state(), 0xF0);
}

// Answers to the kitty graphics query are APC strings (ESC _ ... ESC \\):
// none of their bytes is ever a key, and only "Gi=31;OK" says the terminal
// shows images. Keys around the strings come through.
TEST(TermKeys, GraphicsAnswersAreNeverKeys) {
  struct ApcCase {
    const char* what;
    std::vector<std::string> chunks;
    std::int64_t gap_us;
    bool answered;
    std::vector<std::uint16_t> words;
    bool kitty = false;
  };
  const std::string garbage = "G" + std::string(200, 'x') + "i=31;OK";
  const ApcCase cases[] = {
      {"OK", {E "_Gi=31;OK" E "\\"}, 0, true, {}},
      {"OK split across reads", {E "_Gi=3", "1;O", "K" E, "\\"}, 20'000, true, {}},
      {"OK under the kitty keyboard protocol", {E "_Gi=31;OK" E "\\"}, 0, true, {}, true},
      {"error text", {E "_Gi=31;ENOTSUPPORTED:graphics are off" E "\\"}, 0, false, {}},
      {"another image's answer", {E "_Gi=7001;OK" E "\\"}, 0, false, {}},
      {"garbage inside", {E "_G\x03\r\x7f\xc3\xa9\x01q\tz" E "\\q"}, 0, false, {0x1071}},
      {"too long to keep: read to its end", {E "_" + garbage + E "\\" "a"}, 0, false, {0x1E61}},
      {"keys before and after a late answer", {"x", E "_Gi=31;OK" E "\\", "y"}, 300'000, true, {0x2D78, 0x1579}},
      {"never ends: keys after the time-out", {E "_Gi=31;OK", "ab"}, kTermKeysPartialTimeoutUs, false,
       {0x1E61, 0x3062}},
      {"cut off by a key sequence", {E "_Gi=31;OK" E "[A"}, 0, false, {0x4800}},
      {"cancelled by CAN", {E "_Gi=31\x18z"}, 0, false, {0x2C7A}},
      {"Alt-_ alone stays a key", {E "_"}, 0, false, {0x8200}},
  };
  for (const ApcCase& c : cases) {
    SCOPED_TRACE(c.what);
    TermKeysState& st = term_keys_state();
    keyboard_reset();
    term_keys_reset(st, "xterm-kitty");
    term_keys_set_kitty(st, c.kitty);
    std::int64_t t = 1'000'000;
    for (const std::string& chunk : c.chunks) {
      feed(st, chunk, t);
      term_keys_timeout(st, t);
      t += c.gap_us;
    }
    for (std::int64_t due; (due = term_keys_deadline(st)) != INT64_MAX;) term_keys_timeout(st, due);
    std::vector<std::uint16_t> words;
    for (std::uint16_t w; (w = bios_key_take()) != 0;) words.push_back(w);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(term_keys_graphics_answered(st), c.answered);
    EXPECT_EQ(term_keys_held_bytes(st), 0u);
  }
}

// A long pseudo-random byte stream (biased towards escape-sequence bytes) in
// random chunks at random times: the decoder never holds more than its
// bound, a timeout always moves its deadline past the present, and what it
// gives is well-formed.
TEST(TermKeys, TermKeysRandom) {
  std::mt19937 rng(20240515);
  const char alphabet[] = "\x1b[O;:~0123456789u?ABCDPQRSZHF\x00\x03\r\n\x7f \xc3\xa9\xe2\x94_\\G";
  TermKeysState& st = term_keys_state();
  for (int round = 0; round < 4; ++round) {
    keyboard_reset();
    term_keys_reset(st, round % 2 ? "linux" : "xterm-kitty");
    term_keys_set_kitty(st, round >= 2);
    std::int64_t t = 0;
    std::size_t fed = 0;
    std::string chunk;
    while (fed < 50'000) {
      chunk.clear();
      std::size_t n = 1 + rng() % 24;
      for (std::size_t i = 0; i < n; ++i) {
        auto r = static_cast<std::uint32_t>(rng());
        chunk.push_back(r % 3 == 0 ? static_cast<char>(r >> 8) : alphabet[(r >> 8) % (sizeof alphabet - 1)]);
      }
      fed += n;
      t += static_cast<std::int64_t>(rng() % 120'000);
      feed(st, chunk, t);
      ASSERT_LE(term_keys_held_bytes(st), kTermKeysMaxSequence);
      if (rng() % 4 == 0) {
        t += static_cast<std::int64_t>(rng() % 200'000);
        term_keys_timeout(st, t);
        ASSERT_GT(term_keys_deadline(st), t);
      }
      // A word has a PC scan code, or none and a character of code page
      // 437 beyond ASCII.
      for (std::uint16_t w; (w = bios_key_take()) != 0;)
        ASSERT_TRUE((w >> 8) == 0 ? (w & 0xFF) >= 0x80 : (w >> 8) <= 0xA6) << std::hex << w;
      while (keyboard_take_scan() >= 0) {
      }
    }
    for (int k = 0; k < 4 && term_keys_deadline(st) != INT64_MAX; ++k) {
      t = term_keys_deadline(st);
      term_keys_timeout(st, t);
    }
    EXPECT_EQ(term_keys_deadline(st), INT64_MAX);
    term_keys_timeout(st, t + kTermKeysPartialTimeoutUs);
    EXPECT_EQ(term_keys_held_bytes(st), 0u);
  }
}


// The bytes real terminals sent for keys, captured under Xvfb with
// xdotool (tools/capture_keys.py, one file a terminal in
// tests/fixtures/keys), and what each must become: the words, the shift
// byte's locks, and whether it is the hot key back from another program.
std::map<std::string, std::string> captured_keys(const std::string& terminal) {
  std::map<std::string, std::string> keys;
  std::ifstream in(std::string(OMBREL_SOURCE_DIR) + "/tests/fixtures/keys/" + terminal + ".txt");
  for (std::string line; std::getline(in, line);) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string bytes;
    std::istringstream hex(line.substr(colon + 1));
    for (unsigned value; hex >> std::hex >> value;) bytes.push_back(static_cast<char>(value));
    keys[line.substr(0, colon)] = bytes;
  }
  return keys;
}

TEST(TermKeys, CapturedFromRealTerminals) {
  struct Captured {
    const char* terminal;  // fixture file
    const char* term;      // $TERM in that terminal
    bool kitty;            // the kitty keyboard protocol pushed
    const char* key;       // xdotool key name
    W words;
    bool hot = false;      // the hot key
    int locks = 0;         // lock bits of the shift byte after it
    int refused = 0;
  };
  const std::vector<Captured> cases = {
      {"xterm", "xterm", false, "shift+F1", {0x5400}},
      {"xterm", "xterm", false, "shift+F10", {0x5D00}},
      {"xterm", "xterm", false, "shift+F11", {0x1C0A}, true},
      {"xterm", "xterm", false, "shift+F12", {}, false, kShiftScrollLock},
      {"xterm", "xterm", false, "ctrl+F1", {0x5E00}},
      {"xterm", "xterm", false, "alt+c", {0x2E00}},
      {"xterm", "xterm", false, "KP_Add", {0x4E2B}},
      {"xterm", "xterm", false, "KP_Subtract", {0x4A2D}},
      {"xterm", "xterm", false, "ctrl+backslash", {0x2B1C}},
      {"xterm", "xterm", false, "ctrl+Return", {0x1C0A}},  // Ctrl-Enter, not the hot key
      // urxvt: Shift-F1 and Shift-F2 are the F11 and F12 codes, Shift-F11
      // and Shift-F12 CSI 23$ and CSI 24$, Shift with other keys CSI n $.
      {"urxvt", "rxvt-unicode-256color", false, "F1", {0x3B00}},
      {"urxvt", "rxvt-unicode-256color", false, "shift+F1", {0x5400}},
      {"urxvt", "rxvt-unicode-256color", false, "shift+F2", {0x5500}},
      {"urxvt", "rxvt-unicode-256color", false, "shift+F3", {0x5600}},
      {"urxvt", "rxvt-unicode-256color", false, "shift+F10", {0x5D00}},
      {"urxvt", "rxvt-unicode-256color", false, "shift+F11", {0x1C0A}, true},
      {"urxvt", "rxvt-unicode-256color", false, "shift+F12", {}, false, kShiftScrollLock},
      {"urxvt", "rxvt-unicode-256color", false, "ctrl+F1", {0x5E00}},
      {"urxvt", "rxvt-unicode-256color", false, "shift+Home", {0x4700}},
      {"urxvt", "rxvt-unicode-256color", false, "shift+Delete", {0x5300}},
      {"urxvt", "rxvt-unicode-256color", false, "alt+c", {0x2E00}},
      {"urxvt", "rxvt-unicode-256color", false, "KP_Add", {0x4E2B}},
      {"urxvt", "rxvt-unicode-256color", false, "KP_Subtract", {0x4A2D}},
      {"urxvt", "rxvt-unicode-256color", false, "ctrl+backslash", {0x2B1C}},
      // kitty reports the left Shift of Shift-F11 too.
      {"kitty", "xterm-kitty", true, "shift+F1", {0x5400}},
      {"kitty", "xterm-kitty", true, "shift+F11", {0x1C0A}, true},
      {"kitty", "xterm-kitty", true, "shift+F12", {}, false, kShiftScrollLock},
      {"kitty", "xterm-kitty", true, "alt+c", {0x2E00}},
      {"kitty", "xterm-kitty", true, "KP_Add", {0x4E2B}},
      {"kitty", "xterm-kitty", true, "KP_Subtract", {0x4A2D}},
      {"kitty", "xterm-kitty", true, "ctrl+backslash", {0x2B1C}},
      {"kitty", "xterm-kitty", true, "ctrl+Return", {0x1C0A}},
      // tmux in xterm: Alt as the eighth bit, sent as UTF-8.
      {"tmux-xterm", "tmux-256color", false, "alt+c", {}, false, 0, 1},
      {"tmux-xterm", "tmux-256color", false, "alt+1", {0x00F1}},
      {"tmux-xterm", "tmux-256color", false, "shift+F11", {0x1C0A}, true},
      {"tmux-xterm", "tmux-256color", false, "KP_Add", {0x4E2B}},
  };
  std::map<std::string, std::map<std::string, std::string>> files;
  for (const Captured& c : cases) {
    SCOPED_TRACE(std::string(c.terminal) + " " + c.key);
    if (!files.count(c.terminal)) files[c.terminal] = captured_keys(c.terminal);
    ASSERT_TRUE(files[c.terminal].count(c.key)) << "not in the fixture";
    KeyCase k;
    k.term = c.term;
    k.kitty = c.kitty;
    k.chunks = {files[c.terminal][c.key]};
    Outcome out = run(k);
    EXPECT_EQ(out.words, c.words) << printable(k.chunks);
    EXPECT_EQ(g_keyboard.hot_key_press != 0, c.hot);
    EXPECT_EQ(out.shift & 0x70, c.locks);
    EXPECT_EQ(out.refused, c.refused);
  }
}

// The hot key's fallback is exactly Ctrl and Right Shift whatever Shift is
// down with it; a real Ctrl + Left Shift + Enter stays an ordinary key.
TEST(TermKeys, HotKeyFallbackWithEitherShift) {
  for (const char* shift_press : {E "[57441u", E "[57447u", ""}) {
    SCOPED_TRACE(printable({shift_press}));
    KeyCase k;
    k.term = "xterm-kitty";
    k.kitty = true;
    k.chunks = {std::string(shift_press) + E "[23;2~"};
    run(k);
    EXPECT_NE(g_keyboard.hot_key_press, 0u);
  }
  KeyCase left;
  left.term = "xterm-kitty";
  left.kitty = true;
  left.chunks = {E "[57441u" E "[57442;2u" E "[13;6u"};
  EXPECT_EQ(run(left).words, W{0x1C0A});
  EXPECT_EQ(g_keyboard.hot_key_press, 0u);
}

// rxvt's '$' ends a key sequence only after one number; an answer's '$'
// (two numbers) is read to its own final byte and typed nothing.
TEST(TermKeys, RxvtShiftFormsOnly) {
  KeyCase answer;
  answer.term = "rxvt-unicode";
  answer.chunks = {E "[2;1$y", "a"};
  EXPECT_EQ(run(answer).words, W{0x1E61});
  KeyCase in_xterm;  // the form is read whatever $TERM says
  in_xterm.term = "xterm-256color";
  in_xterm.chunks = {E "[7$", E "[23~"};
  Outcome out = run(in_xterm);
  EXPECT_EQ(out.words, W{0x4700});  // F11 stays the Alt prefix outside rxvt
}

}  // namespace
