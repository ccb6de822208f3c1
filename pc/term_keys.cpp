// The terminal key decoder.
//
// Data model. `g_term_keys` is the one decoder of the program (tests reset
// it with term_keys_reset). It holds:
//  - settings: Linux console variants (from $TERM), kitty protocol in use,
//    the kitty query answer, the kitty graphics query answer, the Backspace
//    byte;
//  - the sequence being assembled: a parse state, the bytes after ESC
//    (`seq`, at most kTermKeysMaxSequence - 1 kept; a longer sequence is
//    read to its final byte and dropped), the time of its last byte, and
//    whether an extra ESC before it asks for Alt; inside an APC string
//    (ESC _ up to ESC \ , never keys), whether its last byte was ESC;
//  - a partial UTF-8 character (at most 3 bytes);
//  - bracketed paste: on/off, a CR just seen (CR LF is one Enter), the time
//    of the last pasted byte;
//  - the pending prefix (Alt from F11 or Ctrl-Space, Ctrl from F12) and when
//    it was pressed;
//  - the shift-state byte the decoder reports (lock bits always; Shift, Ctrl
//    and Alt bits only under the kitty protocol, which reports the modifier
//    keys), and which modifier keys are down (left/right Shift, Ctrl, Alt);
//  - the key held according to a legacy terminal (one at most) and the time
//    at which its release is synthesized;
//  - under the kitty protocol, which keys are down (a release is delivered
//    only for a key whose press was).
//
// Keys. Every decoded key is first named as a *key id* plus modifiers. Ids
// 0x01-0x58 are the PC's make codes (the navigation keys at 0x47-0x53 are the
// grey keys: Shift does not change them); ids from 0x60 are keys with a make
// code of another key (keypad digits with Num Lock on, keypad Enter and /,
// right Ctrl and Alt). `kKeyRows` gives each id its make code and its BIOS
// words unshifted, with Shift, with Ctrl and with Alt; Alt wins over Ctrl,
// Ctrl over Shift, as in the BIOS. A word of 0 means the PC gives no key
// word for that combination: the press still reaches the scan-code ring.
//
// Invariants: `seq_length` < kTermKeysMaxSequence; `parse` is Ground
// whenever no sequence is open; `held_id` is 0 or a key id whose release has
// not been delivered, with `release_us` its due time (INT64_MAX when none).
#include "pc/term_keys.h"

#include <array>
#include <climits>
#include <cstring>
#include <string_view>

#include "pc/cp437.h"
#include "pc/keyboard.h"

namespace {

// Modifier bits of a decoded key (the xterm parameter minus one, with Meta
// folded into Alt).
constexpr std::uint8_t kModShift = 0x01;
constexpr std::uint8_t kModAlt = 0x02;
constexpr std::uint8_t kModCtrl = 0x04;

// Key ids beyond the make codes.
constexpr std::uint8_t kIdKp0 = 0x60;  // 0x60-0x69 keypad 0-9, Num Lock on
constexpr std::uint8_t kIdKpDot = 0x6A;
constexpr std::uint8_t kIdKpEnter = 0x6B;
constexpr std::uint8_t kIdKpSlash = 0x6C;
constexpr std::uint8_t kIdRightCtrl = 0x6D;
constexpr std::uint8_t kIdRightAlt = 0x6E;
constexpr std::size_t kIdCount = 0x70;

// Make codes used by name.
constexpr std::uint8_t kEsc = 0x01;
constexpr std::uint8_t kBackspace = 0x0E;
constexpr std::uint8_t kTab = 0x0F;
constexpr std::uint8_t kEnter = 0x1C;
constexpr std::uint8_t kCtrl = 0x1D;
constexpr std::uint8_t kLeftShift = 0x2A;
constexpr std::uint8_t kRightShift = 0x36;
constexpr std::uint8_t kKpStar = 0x37;
constexpr std::uint8_t kAlt = 0x38;
constexpr std::uint8_t kSpace = 0x39;
constexpr std::uint8_t kCapsLock = 0x3A;
constexpr std::uint8_t kF1 = 0x3B;
constexpr std::uint8_t kF6 = 0x40;
constexpr std::uint8_t kNumLock = 0x45;
constexpr std::uint8_t kScrollLock = 0x46;
constexpr std::uint8_t kHome = 0x47;
constexpr std::uint8_t kUp = 0x48;
constexpr std::uint8_t kPgUp = 0x49;
constexpr std::uint8_t kKpMinus = 0x4A;
constexpr std::uint8_t kLeft = 0x4B;
constexpr std::uint8_t kCenter = 0x4C;
constexpr std::uint8_t kRight = 0x4D;
constexpr std::uint8_t kKpPlus = 0x4E;
constexpr std::uint8_t kEnd = 0x4F;
constexpr std::uint8_t kDown = 0x50;
constexpr std::uint8_t kPgDn = 0x51;
constexpr std::uint8_t kIns = 0x52;
constexpr std::uint8_t kDel = 0x53;
constexpr std::uint8_t kF11 = 0x57;
constexpr std::uint8_t kF12 = 0x58;

constexpr std::uint16_t kWordIns = 0x5200;

// Internal bits of the modifier keys that are down (kitty protocol).
constexpr std::uint8_t kDownLeftShift = 0x01;
constexpr std::uint8_t kDownRightShift = 0x02;
constexpr std::uint8_t kDownLeftCtrl = 0x04;
constexpr std::uint8_t kDownRightCtrl = 0x08;
constexpr std::uint8_t kDownLeftAlt = 0x10;
constexpr std::uint8_t kDownRightAlt = 0x20;

struct KeyRow {
  std::uint8_t scan = 0;
  std::array<std::uint16_t, 4> words{};  // plain, Shift, Ctrl, Alt
};

constexpr std::array<KeyRow, kIdCount> make_key_rows() {
  std::array<KeyRow, kIdCount> r{};
  auto set = [&r](std::uint8_t id, std::uint8_t scan, std::uint16_t plain, std::uint16_t shift, std::uint16_t ctrl,
                  std::uint16_t alt) { r[id] = KeyRow{scan, {plain, shift, ctrl, alt}}; };
  // Printable keys: scan << 8 | character; Alt gives scan << 8.
  auto text = [&set](std::uint8_t scan, char plain, char shift, std::uint8_t ctrl, std::uint16_t alt) {
    auto s = static_cast<std::uint16_t>(scan << 8);
    set(scan, scan, static_cast<std::uint16_t>(s | static_cast<std::uint8_t>(plain)),
        static_cast<std::uint16_t>(s | static_cast<std::uint8_t>(shift)),
        ctrl == 0xFF ? std::uint16_t{0} : static_cast<std::uint16_t>(s | ctrl), alt);
  };
  constexpr std::uint8_t none = 0xFF;
  set(kEsc, kEsc, 0x011B, 0x011B, 0x011B, 0x0100);
  text(0x02, '1', '!', none, 0x7800);
  text(0x03, '2', '@', 0x00, 0x7900);
  text(0x04, '3', '#', none, 0x7A00);
  text(0x05, '4', '$', none, 0x7B00);
  text(0x06, '5', '%', none, 0x7C00);
  text(0x07, '6', '^', 0x1E, 0x7D00);
  text(0x08, '7', '&', none, 0x7E00);
  text(0x09, '8', '*', none, 0x7F00);
  text(0x0A, '9', '(', none, 0x8000);
  text(0x0B, '0', ')', none, 0x8100);
  text(0x0C, '-', '_', 0x1F, 0x8200);
  text(0x0D, '=', '+', none, 0x8300);
  set(kBackspace, kBackspace, 0x0E08, 0x0E08, 0x0E7F, 0x0E00);
  set(kTab, kTab, 0x0F09, 0x0F00, 0x9400, 0xA500);
  const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const std::uint8_t first[] = {0x10, 0x1E, 0x2C};
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; rows[row][i] != 0; ++i) {
      char c = rows[row][i];
      auto scan = static_cast<std::uint8_t>(first[row] + i);
      text(scan, c, static_cast<char>(c - 'a' + 'A'), static_cast<std::uint8_t>(c - 'a' + 1),
           static_cast<std::uint16_t>(scan << 8));
    }
  }
  text(0x1A, '[', '{', 0x1B, 0x1A00);
  text(0x1B, ']', '}', 0x1D, 0x1B00);
  set(kEnter, kEnter, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00);
  text(0x27, ';', ':', none, 0x2700);
  text(0x28, '\'', '"', none, 0x2800);
  text(0x29, '`', '~', none, 0x2900);
  text(0x2B, '\\', '|', 0x1C, 0x2B00);
  text(0x33, ',', '<', none, 0x3300);
  text(0x34, '.', '>', none, 0x3400);
  text(0x35, '/', '?', none, 0x3500);
  set(kKpStar, kKpStar, 0x372A, 0x372A, 0x9600, 0x3700);
  set(kSpace, kSpace, 0x3920, 0x3920, 0x3920, 0x3920);
  for (std::uint8_t i = 0; i < 10; ++i) {
    auto f = static_cast<std::uint16_t>(i << 8);
    set(static_cast<std::uint8_t>(kF1 + i), static_cast<std::uint8_t>(kF1 + i), static_cast<std::uint16_t>(0x3B00 + f),
        static_cast<std::uint16_t>(0x5400 + f), static_cast<std::uint16_t>(0x5E00 + f),
        static_cast<std::uint16_t>(0x6800 + f));
  }
  set(kF11, kF11, 0x8500, 0x8700, 0x8900, 0x8B00);
  set(kF12, kF12, 0x8600, 0x8800, 0x8A00, 0x8C00);
  // The grey navigation keys (Shift leaves them as they are).
  set(kHome, kHome, 0x4700, 0x4700, 0x7700, 0x9700);
  set(kUp, kUp, 0x4800, 0x4800, 0x8D00, 0x9800);
  set(kPgUp, kPgUp, 0x4900, 0x4900, 0x8400, 0x9900);
  set(kKpMinus, kKpMinus, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00);
  set(kLeft, kLeft, 0x4B00, 0x4B00, 0x7300, 0x9B00);
  set(kCenter, kCenter, 0x4C00, 0x4C35, 0x8F00, 0);
  set(kRight, kRight, 0x4D00, 0x4D00, 0x7400, 0x9D00);
  set(kKpPlus, kKpPlus, 0x4E2B, 0x4E2B, 0x9000, 0x4E00);
  set(kEnd, kEnd, 0x4F00, 0x4F00, 0x7500, 0x9F00);
  set(kDown, kDown, 0x5000, 0x5000, 0x9100, 0xA000);
  set(kPgDn, kPgDn, 0x5100, 0x5100, 0x7600, 0xA100);
  set(kIns, kIns, 0x5200, 0x5200, 0x9200, 0xA200);
  set(kDel, kDel, 0x5300, 0x5300, 0x9300, 0xA300);
  // Keypad digits with Num Lock on; Ctrl gives the Ctrl form of the
  // navigation key, Alt starts an Alt-number entry (no word).
  const std::uint8_t kp_scan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  const std::uint16_t kp_ctrl[10] = {0x9200, 0x7500, 0x9100, 0x7600, 0x7300, 0x8F00, 0x7400, 0x7700, 0x8D00, 0x8400};
  for (std::uint8_t d = 0; d < 10; ++d) {
    auto w = static_cast<std::uint16_t>(kp_scan[d] << 8 | ('0' + d));
    set(static_cast<std::uint8_t>(kIdKp0 + d), kp_scan[d], w, w, kp_ctrl[d], 0);
  }
  set(kIdKpDot, kDel, 0x532E, 0x532E, 0x9300, 0);
  set(kIdKpEnter, kEnter, 0x1C0D, 0x1C0D, 0x1C0A, 0xA600);
  set(kIdKpSlash, 0x35, 0x352F, 0x352F, 0x9500, 0xA400);
  // Modifier and lock keys give no word.
  set(kCtrl, kCtrl, 0, 0, 0, 0);
  set(kLeftShift, kLeftShift, 0, 0, 0, 0);
  set(kRightShift, kRightShift, 0, 0, 0, 0);
  set(kAlt, kAlt, 0, 0, 0, 0);
  set(kCapsLock, kCapsLock, 0, 0, 0, 0);
  set(kNumLock, kNumLock, 0, 0, 0, 0);
  set(kScrollLock, kScrollLock, 0, 0, 0, 0);
  set(kIdRightCtrl, kCtrl, 0, 0, 0, 0);
  set(kIdRightAlt, kAlt, 0, 0, 0, 0);
  return r;
}

constexpr std::array<KeyRow, kIdCount> kKeyRows = make_key_rows();

// ASCII character -> key id, bit 7 set when the character needs Shift.
constexpr std::array<std::uint8_t, 128> make_ascii_keys() {
  std::array<std::uint8_t, 128> a{};
  for (std::uint8_t id = 0x02; id <= kSpace; ++id) {
    if (id == kBackspace || id == kTab || id == kEnter || id == kKpStar) continue;
    for (int column = 0; column < 2; ++column) {
      auto c = static_cast<std::uint8_t>(kKeyRows[id].words[static_cast<std::size_t>(column)] & 0xFF);
      if (c >= 0x20 && c < 0x7F && a[c] == 0) a[c] = static_cast<std::uint8_t>(id | (column == 1 ? 0x80 : 0));
    }
  }
  return a;
}

constexpr std::array<std::uint8_t, 128> kAsciiKeys = make_ascii_keys();

bool is_letter_key(std::uint8_t id) {
  auto c = static_cast<std::uint8_t>(kKeyRows[id].words[0] & 0xFF);
  return id < kIdKp0 && c >= 'a' && c <= 'z';
}

bool is_modifier_key(std::uint8_t id) {
  return id == kLeftShift || id == kRightShift || id == kCtrl || id == kIdRightCtrl || id == kAlt ||
         id == kIdRightAlt;
}

bool is_lock_key(std::uint8_t id) { return id == kCapsLock || id == kNumLock || id == kScrollLock; }

// The BIOS word of a key with modifiers.
std::uint16_t pc_word(std::uint8_t id, std::uint8_t mods, bool caps_lock) {
  const KeyRow& row = kKeyRows[id];
  if (mods & kModAlt) return row.words[3];
  if (mods & kModCtrl) return row.words[2];
  bool shift = (mods & kModShift) != 0;
  if (caps_lock && is_letter_key(id)) shift = !shift;
  return row.words[shift ? 1 : 0];
}

// A Unicode character as a code page 437 byte (0x80-0xFF), or 0.
std::uint8_t cp437_from_unicode(char32_t code) {
  if (code < 0x80) return 0;
  for (std::size_t b = 0x80; b < 0x100; ++b)
    if (kCp437[b] == code) return static_cast<std::uint8_t>(b);
  switch (code) {
    case U'β': return 0xE1;
    case U'μ': return 0xE6;
    case U'Ω': return 0xEA;
    default: return 0;
  }
}

// Shifted form of a lower-case letter of Latin-1 (kitty reports the
// unshifted key).
char32_t unicode_upper(char32_t c) {
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  return c;
}

enum class Parse : std::uint8_t {
  Ground,
  Esc,     // ESC seen
  Csi,     // ESC [ ...
  Ss3,     // ESC O ...
  LinuxF,  // ESC [ [ (Linux console F1-F5)
  Mouse,   // ESC [ M and its three bytes
  Apc,     // ESC _ up to ESC \ : an application program command (terminal answers)
};

enum class Event : std::uint8_t { Press = 1, Repeat = 2, Release = 3 };

// One decoded key, before prefixes and fallbacks.
struct KeyInput {
  std::uint8_t id = 0;          // key id, 0 = a character without a PC key
  std::uint8_t mods = 0;        // kMod* bits
  Event event = Event::Press;
  bool kitty = false;           // a release will be reported by the terminal
  std::uint8_t character = 0;   // code page 437 character of a key without id
};

}  // namespace

struct TermKeysState {
  bool linux_console = false;
  bool rxvt = false;  // rxvt and urxvt: Shift-F1 and Shift-F2 are the F11 and F12 codes
  bool kitty = false;
  bool kitty_answered = false;
  bool graphics_answered = false;
  std::uint8_t backspace = 0x7F;

  Parse parse = Parse::Ground;
  bool esc_alt = false;
  std::array<std::uint8_t, kTermKeysMaxSequence - 1> seq{};
  std::size_t seq_length = 0;
  bool seq_overflow = false;
  bool seq_bad = false;
  std::int64_t seq_last_us = 0;
  std::uint8_t mouse_left = 0;
  bool apc_esc = false;  // an ESC inside an APC: the next byte may end it

  char32_t utf8_code = 0;
  std::uint8_t utf8_left = 0;
  std::uint8_t utf8_length = 0;
  std::int64_t utf8_us = 0;

  bool paste = false;
  bool paste_cr = false;
  std::int64_t paste_last_us = 0;

  std::uint8_t prefix = 0;
  std::int64_t prefix_us = 0;

  std::uint8_t shift = 0;
  std::uint8_t mods_down = 0;

  std::uint8_t held_id = 0;
  std::int64_t release_us = INT64_MAX;

  std::array<bool, kIdCount> down{};
};

namespace {

TermKeysState g_term_keys;

void send_with(KeyEvent::Kind kind, std::uint16_t word, std::uint8_t scan, std::uint8_t shift) {
  KeyEvent ev;
  ev.kind = kind;
  ev.word = word;
  ev.scan = scan;
  ev.shift = shift;
  ev.shift_known = true;
  keyboard_deliver(ev);
}

void send(const TermKeysState& st, KeyEvent::Kind kind, std::uint16_t word, std::uint8_t scan) {
  send_with(kind, word, scan, st.shift);
}

void update_modifier_bits(TermKeysState& st) {
  std::uint8_t bits = 0;
  if (st.mods_down & kDownRightShift) bits |= kShiftRight;
  if (st.mods_down & kDownLeftShift) bits |= kShiftLeft;
  if (st.mods_down & (kDownLeftCtrl | kDownRightCtrl)) bits |= kShiftCtrl;
  if (st.mods_down & (kDownLeftAlt | kDownRightAlt)) bits |= kShiftAlt;
  st.shift = static_cast<std::uint8_t>((st.shift & 0xF0) | bits);
}

// The legacy key held: its release is delivered now.
void release_held(TermKeysState& st) {
  if (st.held_id == 0) return;
  std::uint8_t scan = kKeyRows[st.held_id].scan;
  st.held_id = 0;
  st.release_us = INT64_MAX;
  if (scan != 0) send(st, KeyEvent::Kind::Release, 0, scan);
}

void kitty_release(TermKeysState& st, std::uint8_t id) {
  if (!st.down[id]) {
    // The press may have been reported under another id of the same key
    // (a keypad key whose Num Lock meaning changed while it was down).
    std::uint8_t scan = kKeyRows[id].scan;
    id = 0;
    for (std::size_t other = 1; other < kIdCount && scan != 0; ++other) {
      if (st.down[other] && kKeyRows[other].scan == scan) {
        id = static_cast<std::uint8_t>(other);
        break;
      }
    }
    if (id == 0) return;
  }
  st.down[id] = false;
  send(st, KeyEvent::Kind::Release, 0, kKeyRows[id].scan);
}

// A key went down: its word into the buffer, its make code into the ring.
void press(TermKeysState& st, std::uint8_t id, std::uint16_t word, bool kitty, bool repeat, std::int64_t now_us) {
  if (!kitty) {
    if (st.held_id != 0 && st.held_id == id) repeat = true;
    if (st.held_id != id) release_held(st);
    if (id != 0) {
      st.held_id = id;
      st.release_us = now_us + kTermKeysReleaseUs;
    }
  } else if (id != 0) {
    st.down[id] = true;
  }
  if (word == kWordIns && !repeat) st.shift ^= kShiftInsert;
  std::uint8_t scan = kKeyRows[id].scan;
  if (word == 0 && scan == 0) return;
  send(st, KeyEvent::Kind::Press, word, scan);
}

// A key pressed and released at once (pasted text, fallbacks).
void tap(TermKeysState& st, std::uint8_t id, std::uint16_t word) {
  release_held(st);
  std::uint8_t scan = kKeyRows[id].scan;
  if (word == 0 && scan == 0) return;
  send(st, KeyEvent::Kind::Press, word, scan);
  if (scan != 0) send(st, KeyEvent::Kind::Release, 0, scan);
}

// Shift-F11: the hot key Ctrl + Right Shift + Enter, made and broken as the
// keyboard would send it. The Shift that chose the fallback is not part of
// it: a terminal that reports its keys (kitty) has the left Shift down, and
// the hot key is exactly Ctrl and Right Shift.
void hot_key(TermKeysState& st) {
  release_held(st);
  auto base = st.shift;
  auto ctrl = static_cast<std::uint8_t>((base & ~(kShiftLeft | kShiftRight)) | kShiftCtrl);
  auto both = static_cast<std::uint8_t>(ctrl | kShiftRight);
  send_with(KeyEvent::Kind::Press, 0, kCtrl, ctrl);
  send_with(KeyEvent::Kind::Press, 0, kRightShift, both);
  send_with(KeyEvent::Kind::Press, 0x1C0A, kEnter, both);
  send_with(KeyEvent::Kind::Release, 0, kEnter, both);
  send_with(KeyEvent::Kind::Release, 0, kRightShift, ctrl);
  send_with(KeyEvent::Kind::Release, 0, kCtrl, base);
}

void toggle_scroll_lock(TermKeysState& st) {
  release_held(st);
  st.shift ^= kShiftScrollLock;
  send(st, KeyEvent::Kind::Press, 0, kScrollLock);
  send(st, KeyEvent::Kind::Release, 0, kScrollLock);
}

void arm_prefix(TermKeysState& st, std::uint8_t mods, std::int64_t now_us) {
  release_held(st);
  st.prefix = mods;
  st.prefix_us = now_us;
}

void expire_prefix(TermKeysState& st, std::int64_t now_us) {
  if (st.prefix != 0 && now_us - st.prefix_us >= kTermKeysPrefixTimeoutUs) st.prefix = 0;
}

// Modifier and lock keys (reported only by the kitty protocol, and the
// Linux console's Num Lock).
void modifier_key(TermKeysState& st, const KeyInput& in) {
  std::uint8_t bit = 0;
  switch (in.id) {
    case kLeftShift: bit = kDownLeftShift; break;
    case kRightShift: bit = kDownRightShift; break;
    case kCtrl: bit = kDownLeftCtrl; break;
    case kIdRightCtrl: bit = kDownRightCtrl; break;
    case kAlt: bit = kDownLeftAlt; break;
    case kIdRightAlt: bit = kDownRightAlt; break;
    default: break;
  }
  if (in.event == Event::Release) {
    st.mods_down = static_cast<std::uint8_t>(st.mods_down & ~bit);
    update_modifier_bits(st);
    if (in.kitty) kitty_release(st, in.id);
    return;
  }
  st.mods_down |= bit;
  update_modifier_bits(st);
  if (in.event == Event::Press) {
    if (in.id == kCapsLock) st.shift ^= kShiftCapsLock;
    if (in.id == kNumLock) st.shift ^= kShiftNumLock;
    if (in.id == kScrollLock) st.shift ^= kShiftScrollLock;
  }
  if (in.kitty) press(st, in.id, 0, true, in.event == Event::Repeat, 0);
  else tap(st, in.id, 0);
}

// A decoded key: prefixes and fallback keys, then the BIOS word.
void key(TermKeysState& st, KeyInput in, std::int64_t now_us) {
  if (in.id != 0 && (is_modifier_key(in.id) || is_lock_key(in.id))) {
    modifier_key(st, in);
    return;
  }
  if (in.event == Event::Release) {
    if (in.kitty && in.id != 0) kitty_release(st, in.id);
    return;
  }
  bool repeat = in.event == Event::Repeat;
  expire_prefix(st, now_us);
  if ((in.id == kF11 || in.id == kF12) && in.mods == 0) {
    std::uint8_t own = in.id == kF11 ? kModAlt : kModCtrl;
    if (repeat) return;
    if (st.prefix == 0) {
      arm_prefix(st, own, now_us);
      return;
    }
    if (st.prefix == own) st.prefix = 0;  // pressed twice: the key itself
  }
  if (in.id == kSpace && (in.mods & (kModCtrl | kModAlt)) == kModCtrl) {
    if (repeat) return;
    if (st.prefix == 0) {
      arm_prefix(st, kModAlt, now_us);
      return;
    }
    if (st.prefix == kModAlt) {
      arm_prefix(st, kModCtrl, now_us);
      return;
    }
  }
  auto mods = static_cast<std::uint8_t>(in.mods | st.prefix);
  st.prefix = 0;
  if (in.id == kF11 && mods == kModShift) {
    if (!repeat) hot_key(st);
    return;
  }
  if (in.id == kF12 && mods == kModShift) {
    if (!repeat) toggle_scroll_lock(st);
    return;
  }
  std::uint16_t word = in.id != 0 ? pc_word(in.id, mods, in.kitty && (st.shift & kShiftCapsLock) != 0)
                                  : in.character;
  press(st, in.id, word, in.kitty, repeat, now_us);
}

void legacy_key(TermKeysState& st, std::uint8_t id, std::uint8_t mods, std::int64_t now_us) {
  KeyInput in;
  in.id = id;
  in.mods = mods;
  key(st, in, now_us);
}

// A control byte (0x00-0x1F other than ESC, or 0x7F) typed on a legacy
// terminal.
void control_byte(TermKeysState& st, std::uint8_t b, std::uint8_t mods, std::int64_t now_us) {
  std::uint8_t id = 0;
  std::uint8_t m = kModCtrl;
  switch (b) {
    case 0x00: id = kSpace; break;
    case 0x08: id = kBackspace; m = st.backspace == 0x08 ? 0 : kModCtrl; break;
    case 0x7F: id = kBackspace; m = st.backspace == 0x08 ? kModCtrl : 0; break;
    case 0x09: id = kTab; m = 0; break;
    case 0x0A: id = kEnter; break;
    case 0x0D: id = kEnter; m = 0; break;
    case 0x1C: id = 0x2B; break;
    case 0x1D: id = 0x1B; break;
    case 0x1E: id = 0x07; break;
    case 0x1F: id = 0x0C; break;
    default: id = kAsciiKeys['a' + b - 1]; break;
  }
  legacy_key(st, id, static_cast<std::uint8_t>(m | mods), now_us);
}

void printable_byte(TermKeysState& st, std::uint8_t b, std::uint8_t mods, std::int64_t now_us) {
  std::uint8_t entry = kAsciiKeys[b];
  legacy_key(st, static_cast<std::uint8_t>(entry & 0x7F), static_cast<std::uint8_t>(mods | (entry & 0x80 ? kModShift : 0)),
             now_us);
}

// A character that code page 437 does not hold: the keyboard refuses it.
void refuse_character(const TermKeysState& st, char32_t code) {
  send(st, KeyEvent::Kind::Refused, code > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(code), 0);
}

void text_character(TermKeysState& st, char32_t code, std::int64_t now_us) {
  std::uint8_t c = cp437_from_unicode(code);
  if (c == 0) {
    refuse_character(st, code);
    return;
  }
  if (st.paste) {
    tap(st, 0, c);
    return;
  }
  KeyInput in;
  in.character = c;
  key(st, in, now_us);
}

void paste_byte(TermKeysState& st, std::uint8_t b) {
  bool was_cr = st.paste_cr;
  st.paste_cr = false;
  if (b == 0x0D || b == 0x0A) {
    if (b == 0x0D) st.paste_cr = true;
    if (b == 0x0D || !was_cr) tap(st, kEnter, 0x1C0D);
  } else if (b == 0x09) {
    tap(st, kTab, 0x0F09);
  } else if (b >= 0x20 && b < 0x7F) {
    std::uint8_t entry = kAsciiKeys[b];
    auto id = static_cast<std::uint8_t>(entry & 0x7F);
    tap(st, id, pc_word(id, entry & 0x80 ? kModShift : 0, false));
  }
}

// A byte outside any escape sequence.
void ground_byte(TermKeysState& st, std::uint8_t b, std::uint8_t mods, std::int64_t now_us) {
  if (st.utf8_left > 0) {
    if ((b & 0xC0) == 0x80) {
      st.utf8_code = (st.utf8_code << 6) | (b & 0x3Fu);
      ++st.utf8_length;
      if (--st.utf8_left == 0) {
        char32_t code = st.utf8_code;
        std::uint8_t length = st.utf8_length;
        st.utf8_length = 0;
        bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (!overlong && code < 0x110000 && (code < 0xD800 || code > 0xDFFF)) text_character(st, code, now_us);
      }
      return;
    }
    st.utf8_left = 0;  // a broken character is dropped
    st.utf8_length = 0;
  }
  if (b >= 0x80) {
    if (b >= 0xC2 && b <= 0xDF) {
      st.utf8_left = 1;
      st.utf8_code = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      st.utf8_left = 2;
      st.utf8_code = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      st.utf8_left = 3;
      st.utf8_code = b & 0x07u;
    } else {
      return;  // a stray continuation byte or an invalid lead byte
    }
    st.utf8_length = 1;
    st.utf8_us = now_us;
    return;
  }
  if (st.paste) {
    paste_byte(st, b);
  } else if (b < 0x20 || b == 0x7F) {
    control_byte(st, b, mods, now_us);
  } else {
    printable_byte(st, b, mods, now_us);
  }
}

// --- Escape sequences -------------------------------------------------------

struct Params {
  std::uint8_t marker = 0;        // '<', '=', '>' or '?' before the numbers
  std::uint8_t intermediate = 0;
  std::size_t count = 0;          // fields given
  std::array<std::array<std::uint32_t, 4>, 8> value{};  // field, sub-field
  std::array<std::uint8_t, 8> subs{};                   // sub-fields given
};

// Parses the parameter and intermediate bytes; false when they do not form
// numbers separated by ';' and ':' (the sequence is then dropped).
bool parse_params(const std::uint8_t* p, std::size_t n, Params& out) {
  std::size_t i = 0;
  if (i < n && p[i] >= 0x3C && p[i] <= 0x3F) out.marker = p[i++];
  std::size_t field = 0, sub = 0;
  bool any = false;
  for (; i < n; ++i) {
    std::uint8_t b = p[i];
    if (b >= '0' && b <= '9') {
      if (out.intermediate) return false;
      auto& v = out.value[field][sub];
      v = v * 10 + (b - '0');
      if (v > 1'000'000) v = 1'000'000;
      any = true;
      if (out.subs[field] <= sub) out.subs[field] = static_cast<std::uint8_t>(sub + 1);
    } else if (b == ';') {
      if (out.intermediate || ++field >= out.value.size()) return false;
      sub = 0;
      any = true;
    } else if (b == ':') {
      if (out.intermediate || ++sub >= out.value[0].size()) return false;
      any = true;
    } else if (b >= 0x20 && b <= 0x2F) {
      if (out.intermediate) return false;
      out.intermediate = b;
    } else {
      return false;
    }
  }
  out.count = any ? field + 1 : 0;
  return true;
}

std::uint32_t field(const Params& p, std::size_t f, std::size_t s = 0) { return f < p.count ? p.value[f][s] : 0; }

// Modifier parameter (1 + bits) to kMod* bits.
std::uint8_t modifier_bits(const TermKeysState& st, std::uint32_t m) {
  std::uint32_t bits = m > 0 ? m - 1 : 0;
  std::uint8_t mods = 0;
  if (bits & 1) mods |= kModShift;
  if (bits & 2) mods |= kModAlt;
  if (bits & 4) mods |= kModCtrl;
  if (st.kitty ? (bits & 32) : (bits & 8)) mods |= kModAlt;  // Meta
  return mods;
}

bool event_of(std::uint32_t e, Event& out) {
  if (e == 0 || e == 1) out = Event::Press;
  else if (e == 2) out = Event::Repeat;
  else if (e == 3) out = Event::Release;
  else return false;
  return true;
}

// Under the kitty protocol every key event carries the modifier and lock
// state: keep the shift byte in step with it (a release may have been lost
// while the window had no focus).
void kitty_sync(TermKeysState& st, std::uint32_t m) {
  if (!st.kitty) return;
  std::uint32_t bits = m > 0 ? m - 1 : 0;
  st.shift = static_cast<std::uint8_t>((st.shift & ~(kShiftCapsLock | kShiftNumLock)) |
                                       ((bits & 64) ? kShiftCapsLock : 0) | ((bits & 128) ? kShiftNumLock : 0));
  auto sync = [&st](bool on, std::uint8_t left, std::uint8_t right) {
    if (!on) st.mods_down = static_cast<std::uint8_t>(st.mods_down & ~(left | right));
    else if ((st.mods_down & (left | right)) == 0) st.mods_down |= left;
  };
  sync(bits & 1, kDownLeftShift, kDownRightShift);
  sync(bits & 4, kDownLeftCtrl, kDownRightCtrl);
  sync((bits & 2) || (bits & 32), kDownLeftAlt, kDownRightAlt);
  update_modifier_bits(st);
}

// Deliver a key named by a sequence with modifier parameter `m` and event
// sub-parameter `e`.
void sequence_key(TermKeysState& st, std::uint8_t id, std::uint8_t extra_mods, std::uint32_t m, std::uint32_t e,
                  std::int64_t now_us) {
  KeyInput in;
  if (!event_of(e, in.event) || id == 0) return;
  in.id = id;
  in.mods = static_cast<std::uint8_t>(modifier_bits(st, m) | extra_mods | (st.esc_alt ? kModAlt : 0));
  in.kitty = st.kitty;
  if (!is_modifier_key(id) && !is_lock_key(id)) kitty_sync(st, m);
  key(st, in, now_us);
}

// The key numbers of CSI n ~.
std::uint8_t tilde_key(const TermKeysState& st, std::uint32_t n, std::uint8_t& extra) {
  extra = 0;
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return static_cast<std::uint8_t>(kF1 + (n - 11));
    case 17: case 18: case 19: case 20: case 21: return static_cast<std::uint8_t>(kF6 + (n - 17));
    default: break;
  }
  if ((st.linux_console || st.rxvt) && (n == 23 || n == 24)) {
    // The console and rxvt send Shift-F1 and Shift-F2 as F11 and F12 (and
    // F11 and F12 themselves the same way).
    extra = kModShift;
    return static_cast<std::uint8_t>(kF1 + (n - 23));
  }
  if (n == 23) return kF11;
  if (n == 24) return kF12;
  if (st.kitty && !st.linux_console) return 0;
  // Shift-F3 to Shift-F10 as F13-F20 (Linux console, rxvt).
  static constexpr std::uint8_t kShifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (std::uint8_t i = 0; i < 8; ++i) {
    if (n == kShifted[i]) {
      extra = kModShift;
      return static_cast<std::uint8_t>(kF1 + 2 + i);
    }
  }
  return 0;
}

// A character key given by its code (CSI code;mods u, CSI 27;mods;code ~).
void code_key(TermKeysState& st, std::uint32_t code, std::uint32_t shifted, std::uint32_t m, std::uint32_t e,
              std::int64_t now_us) {
  std::uint8_t id = 0, extra = 0;
  switch (code) {
    case 27: id = kEsc; break;
    case 13: id = kEnter; break;
    case 9: id = kTab; break;
    case 8: case 127: id = kBackspace; break;
    case 57358: id = kCapsLock; break;
    case 57359: id = kScrollLock; break;
    case 57360: id = kNumLock; break;
    case 57409: id = kIdKpDot; break;
    case 57410: id = kIdKpSlash; break;
    case 57411: id = kKpStar; break;
    case 57412: id = kKpMinus; break;
    case 57413: id = kKpPlus; break;
    case 57414: id = kIdKpEnter; break;
    case 57415: id = 0x0D; break;  // keypad =
    case 57416: id = 0x33; break;  // keypad separator
    case 57417: id = kLeft; break;
    case 57418: id = kRight; break;
    case 57419: id = kUp; break;
    case 57420: id = kDown; break;
    case 57421: id = kPgUp; break;
    case 57422: id = kPgDn; break;
    case 57423: id = kHome; break;
    case 57424: id = kEnd; break;
    case 57425: id = kIns; break;
    case 57426: id = kDel; break;
    case 57427: id = kCenter; break;
    case 57441: id = kLeftShift; break;
    case 57442: id = kCtrl; break;
    case 57443: id = kAlt; break;
    case 57447: id = kRightShift; break;
    case 57448: id = kIdRightCtrl; break;
    case 57449: id = kIdRightAlt; break;
    default:
      if (code >= 57399 && code <= 57408) {
        id = static_cast<std::uint8_t>(kIdKp0 + (code - 57399));
      } else if (code >= 0x20 && code < 0x7F) {
        std::uint8_t entry = kAsciiKeys[code];
        id = static_cast<std::uint8_t>(entry & 0x7F);
        extra = entry & 0x80 ? kModShift : 0;
      } else if (code >= 0xA0 && code < 0xE000) {
        // A text key of a layout beyond ASCII: its character, no PC key.
        KeyInput in;
        if (!event_of(e, in.event) || in.event == Event::Release) return;
        std::uint8_t mods = modifier_bits(st, m);
        char32_t c = code;
        if (mods & kModShift) c = shifted != 0 ? shifted : unicode_upper(c);
        kitty_sync(st, m);
        if (st.kitty && (st.shift & kShiftCapsLock) && !(mods & kModShift)) c = unicode_upper(c);
        in.character = cp437_from_unicode(c);
        in.kitty = st.kitty;
        if (in.character != 0) {
          key(st, in, now_us);
        } else {
          refuse_character(st, c);
        }
        return;
      }
      break;
  }
  sequence_key(st, id, extra, m, e, now_us);
}

void begin_paste(TermKeysState& st, std::int64_t now_us) {
  release_held(st);
  st.prefix = 0;
  st.paste = true;
  st.paste_cr = false;
  st.paste_last_us = now_us;
}

// The cursor keys that CSI and SS3 share as final bytes; 0 for others.
std::uint8_t cursor_key_of(std::uint8_t final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'E': return kCenter;
    case 'F': return kEnd;
    case 'H': return kHome;
    default: return 0;
  }
}

void dispatch_csi(TermKeysState& st, std::uint8_t final, std::int64_t now_us) {
  Params p;
  // seq holds '[' , the parameter bytes and the final byte.
  if (st.seq_overflow || st.seq_bad || !parse_params(st.seq.data() + 1, st.seq_length - 2, p)) return;
  if (st.paste) {
    if (final == '~' && p.marker == 0 && p.count == 1 && field(p, 0) == 201) st.paste = false;
    return;
  }
  if (p.marker == '?') {
    if (final == 'u') st.kitty_answered = true;
    return;  // DA1 answers (c), cursor reports (R) and the rest are answers
  }
  if (p.marker != 0 || p.intermediate != 0) return;
  std::uint32_t key_number = field(p, 0), m = field(p, 1), e = field(p, 1, 1);
  switch (final) {
    case '~': case '^': case '@': {
      if (final == '~' && key_number == 200 && p.count == 1) {
        begin_paste(st, now_us);
        return;
      }
      if (final == '~' && key_number == 27 && p.count == 3) {
        code_key(st, field(p, 2), 0, m, 0, now_us);
        return;
      }
      std::uint8_t extra = 0;
      std::uint8_t id = tilde_key(st, key_number, extra);
      if (final == '^') extra |= kModCtrl;  // rxvt
      if (final == '@') extra |= kModCtrl | kModShift;
      sequence_key(st, id, extra, m, e, now_us);
      return;
    }
    case '$': {
      // rxvt's Shift forms of CSI n ~ (Shift-F11 CSI 23$, Shift-Home CSI 7$).
      std::uint8_t extra = 0;
      std::uint8_t id = key_number == 23 ? kF11 : key_number == 24 ? kF12 : tilde_key(st, key_number, extra);
      sequence_key(st, id, static_cast<std::uint8_t>(extra | kModShift), 0, 0, now_us);
      return;
    }
    case 'u':
      if (p.count >= 1) code_key(st, key_number, field(p, 0, 1), m, e, now_us);
      return;
    case 'R':
      // CSI 1;m R is F3 with modifiers; other row;column pairs are cursor
      // position reports.
      if (!(p.count == 0 || (key_number == 1 && ((m >= 2 && m <= 16) || p.subs[1] > 1)))) return;
      sequence_key(st, static_cast<std::uint8_t>(kF1 + 2), 0, m, e, now_us);
      return;
    default: break;
  }
  if (p.count > 2 || key_number > 1) return;
  std::uint8_t id = cursor_key_of(final), extra = 0;
  switch (final) {
    case 'P': id = kF1; break;
    case 'Q': id = static_cast<std::uint8_t>(kF1 + 1); break;
    case 'S': id = static_cast<std::uint8_t>(kF1 + 3); break;
    case 'Z': id = kTab; extra = kModShift; break;
    case 'a': id = kUp; extra = kModShift; break;  // rxvt Shift-arrows
    case 'b': id = kDown; extra = kModShift; break;
    case 'c': id = kRight; extra = kModShift; break;
    case 'd': id = kLeft; extra = kModShift; break;
    default:
      if (id == 0) return;
      break;
  }
  sequence_key(st, id, extra, m, e, now_us);
}

void dispatch_ss3(TermKeysState& st, std::uint8_t final, std::int64_t now_us) {
  if (st.paste) return;
  Params p;
  if (!parse_params(st.seq.data() + 1, st.seq_length - 2, p) || p.marker != 0 || p.intermediate != 0) return;
  std::uint32_t m = field(p, 0);  // konsole: SS3 m P
  std::uint8_t id = 0, extra = 0;
  if (final >= 'p' && final <= 'y') {
    id = static_cast<std::uint8_t>(kIdKp0 + (final - 'p'));
  } else {
    id = cursor_key_of(final);
    switch (final) {
      case 'P': id = st.linux_console ? kNumLock : kF1; break;
      case 'Q': id = st.linux_console ? kIdKpSlash : static_cast<std::uint8_t>(kF1 + 1); break;
      case 'R': id = st.linux_console ? kKpStar : static_cast<std::uint8_t>(kF1 + 2); break;
      case 'S': id = st.linux_console ? kKpMinus : static_cast<std::uint8_t>(kF1 + 3); break;
      case 'M': id = kIdKpEnter; break;
      case 'j': id = kKpStar; break;
      case 'k': id = kKpPlus; break;
      case 'l': id = st.linux_console ? kKpPlus : 0x33; break;  // xterm: keypad comma
      case 'm': id = kKpMinus; break;
      case 'n': id = kIdKpDot; break;
      case 'o': id = kIdKpSlash; break;
      case 'X': id = 0x0D; break;  // keypad =
      case 'I': id = kTab; break;
      case ' ': id = kSpace; break;
      case 'a': id = kUp; extra = kModCtrl; break;  // rxvt Ctrl-arrows
      case 'b': id = kDown; extra = kModCtrl; break;
      case 'c': id = kRight; extra = kModCtrl; break;
      case 'd': id = kLeft; extra = kModCtrl; break;
      default:
        if (id == 0) return;
        break;
    }
  }
  sequence_key(st, id, extra, m, 0, now_us);
}

// A complete APC string (its bytes after ESC _ in `seq`). The answer to
// the kitty graphics query, image id 31, is "Gi=31;OK" when the terminal
// shows images, an error text after the ';' when it does not; every other
// string is dropped.
void dispatch_apc(TermKeysState& st) {
  if (st.seq_overflow) return;
  std::string_view text(reinterpret_cast<const char*>(st.seq.data()), st.seq_length);
  if (text.empty() || text.front() != 'G') return;
  std::size_t semi = text.find(';');
  if (semi == std::string_view::npos) return;
  std::string_view keys = text.substr(1, semi - 1);
  bool ours = false;
  while (!keys.empty()) {
    std::size_t comma = keys.find(',');
    if (keys.substr(0, comma) == "i=31") ours = true;
    keys = comma == std::string_view::npos ? std::string_view{} : keys.substr(comma + 1);
  }
  if (ours) st.graphics_answered = text.substr(semi + 1) == "OK";
}

void begin_escape(TermKeysState& st, std::int64_t now_us) {
  st.utf8_left = 0;
  st.utf8_length = 0;
  st.parse = Parse::Esc;
  st.esc_alt = false;
  st.seq_length = 0;
  st.seq_overflow = false;
  st.seq_bad = false;
  st.seq_last_us = now_us;
}

void append(TermKeysState& st, std::uint8_t b) {
  if (st.seq_length < st.seq.size()) st.seq[st.seq_length++] = b;
  else st.seq_overflow = true;
}

// The open sequence has waited too long.
void sequence_timeout(TermKeysState& st, std::int64_t now_us) {
  Parse was = st.parse;
  std::size_t length = st.seq_length;
  st.parse = Parse::Ground;
  st.seq_length = 0;
  bool apc_esc = st.apc_esc;
  st.apc_esc = false;
  if (st.paste) return;
  if (was == Parse::Esc) {
    legacy_key(st, kEsc, st.esc_alt ? kModAlt : 0, now_us);  // the lone Esc
  } else if (was == Parse::Csi && length == 1) {
    legacy_key(st, 0x1A, kModAlt, now_us);  // Alt-[
  } else if (was == Parse::Ss3 && length == 1) {
    legacy_key(st, 0x18, kModAlt, now_us);  // Alt-O
  } else if (was == Parse::Apc && length == 0 && !apc_esc) {
    ground_byte(st, '_', kModAlt, now_us);  // Alt-_
  }
  // Any longer sequence cut off is dropped.
}

std::int64_t sequence_deadline(const TermKeysState& st) {
  if (st.parse == Parse::Ground) return INT64_MAX;
  // A mouse report's three bytes come with its CSI M: a pause means it was
  // cut off, and what follows is keys.
  bool ambiguous = st.parse == Parse::Esc || st.parse == Parse::Mouse ||
                   ((st.parse == Parse::Csi || st.parse == Parse::Ss3) && st.seq_length == 1) ||
                   (st.parse == Parse::Apc && st.seq_length == 0 && !st.apc_esc);
  return st.seq_last_us + (ambiguous ? kTermKeysEscTimeoutUs : kTermKeysPartialTimeoutUs);
}

// The open CSI sequence is '[', one or two digits and '$': rxvt's Shift
// form of a key, complete here ('$' is an intermediate byte for ECMA-48, so
// nothing else would end it). Answers with a '$' carry two numbers.
bool rxvt_shift_form(const TermKeysState& st) {
  if (st.seq_length < 3 || st.seq_length > 4) return false;
  for (std::size_t i = 1; i + 1 < st.seq_length; ++i) {
    if (st.seq[i] < '0' || st.seq[i] > '9') return false;
  }
  return true;
}

void step(TermKeysState& st, std::uint8_t b, std::int64_t now_us) {
  switch (st.parse) {
    case Parse::Ground:
      if (b == 0x1B) {
        begin_escape(st, now_us);
        return;
      }
      ground_byte(st, b, 0, now_us);
      return;

    case Parse::Esc:
      st.seq_last_us = now_us;
      if (b == 0x1B) {
        if (st.paste) return;
        if (!st.esc_alt) {
          st.esc_alt = true;  // ESC ESC: Alt for the key that follows
          return;
        }
        st.parse = Parse::Ground;
        legacy_key(st, kEsc, kModAlt, now_us);
        begin_escape(st, now_us);
        return;
      }
      if (b == '[' || (b == 'O' && !st.paste)) {
        st.parse = b == '[' ? Parse::Csi : Parse::Ss3;
        append(st, b);
        return;
      }
      if (b == '_') {
        // An APC string, or Alt-_ when nothing follows at once.
        st.parse = Parse::Apc;
        st.apc_esc = false;
        return;
      }
      st.parse = Parse::Ground;
      ground_byte(st, b, st.paste ? 0 : kModAlt, now_us);
      return;

    case Parse::Csi:
      st.seq_last_us = now_us;
      if (b == 0x1B) {
        begin_escape(st, now_us);  // the open sequence is dropped
        return;
      }
      if (b == 0x18 || b == 0x1A) {  // CAN, SUB cancel the sequence
        st.parse = Parse::Ground;
        return;
      }
      if (b < 0x20) {
        // A control byte inside a sequence acts on its own, as on a VT.
        if (!st.paste) control_byte(st, b, 0, now_us);
        return;
      }
      if (b == 0x7F) return;
      if (st.seq_length == 1 && b == '[') {
        st.parse = Parse::LinuxF;
        return;
      }
      if (b >= 0x80) {
        st.seq_bad = true;
        return;
      }
      append(st, b);
      if (b >= 0x40 || (b == '$' && rxvt_shift_form(st))) {
        st.parse = Parse::Ground;
        if (b == 'M' && st.seq_length == 2 && !st.paste) {
          st.parse = Parse::Mouse;  // X10 mouse report: three raw bytes follow
          st.mouse_left = 3;
          return;
        }
        dispatch_csi(st, b, now_us);
        st.seq_length = 0;
      }
      return;

    case Parse::Ss3:
      st.seq_last_us = now_us;
      if (b == 0x1B) {
        begin_escape(st, now_us);
        return;
      }
      if (b >= 0x30 && b <= 0x3F && st.seq_length < 4) {
        append(st, b);
        return;
      }
      st.parse = Parse::Ground;
      if (b >= 0x20 && b <= 0x7E) {
        append(st, b);
        dispatch_ss3(st, b, now_us);
      } else if (b < 0x20 && !st.paste) {
        control_byte(st, b, 0, now_us);
      }
      st.seq_length = 0;
      return;

    case Parse::LinuxF:
      st.parse = Parse::Ground;
      st.seq_length = 0;
      if (b == 0x1B) {
        begin_escape(st, now_us);
      } else if (b >= 'A' && b <= 'E' && !st.paste) {
        KeyInput in;
        in.id = static_cast<std::uint8_t>(kF1 + (b - 'A'));
        in.mods = st.esc_alt ? kModAlt : 0;
        key(st, in, now_us);
      }
      return;

    case Parse::Apc:
      // Every byte up to ESC \ is the string's, whatever it is; only its
      // start is kept (a longer string is read to its end and dropped).
      st.seq_last_us = now_us;
      if (st.apc_esc) {
        st.apc_esc = false;
        if (b == '\\') {
          st.parse = Parse::Ground;
          dispatch_apc(st);
          st.seq_length = 0;
          return;
        }
        // An ESC that does not end the string cuts it off and starts a
        // sequence of its own, as on a VT.
        st.seq_length = 0;
        begin_escape(st, now_us);
        step(st, b, now_us);
        return;
      }
      if (b == 0x1B) {
        st.apc_esc = true;
        return;
      }
      if (b == 0x18 || b == 0x1A) {  // CAN, SUB cancel the string
        st.parse = Parse::Ground;
        st.seq_length = 0;
        return;
      }
      append(st, b);
      return;

    case Parse::Mouse:
      // Report bytes are 0x20 and above: a control byte (or the first byte
      // after a pause) is no part of it: the report was cut off, and the
      // byte starts the next key.
      if (b < 0x20 || now_us - st.seq_last_us >= kTermKeysEscTimeoutUs) {
        st.parse = Parse::Ground;
        st.seq_length = 0;
        step(st, b, now_us);
        return;
      }
      st.seq_last_us = now_us;
      if (--st.mouse_left == 0) {
        st.parse = Parse::Ground;
        st.seq_length = 0;
      }
      return;
  }
}

}  // namespace

TermKeysState& term_keys_state() { return g_term_keys; }

void term_keys_reset(TermKeysState& state, const char* term) {
  state = TermKeysState{};
  state.linux_console = term != nullptr && std::strncmp(term, "linux", 5) == 0;
  state.rxvt = term != nullptr && std::strncmp(term, "rxvt", 4) == 0;
}

void term_keys_feed(TermKeysState& state, const std::uint8_t* data, std::size_t length, std::int64_t now_us) {
  term_keys_timeout(state, now_us);
  if (state.paste && now_us - state.paste_last_us >= kTermKeysPasteIdleUs) state.paste = false;  // its end was lost
  for (std::size_t i = 0; i < length; ++i) step(state, data[i], now_us);
  if (state.paste) state.paste_last_us = now_us;
}

void term_keys_timeout(TermKeysState& state, std::int64_t now_us) {
  expire_prefix(state, now_us);
  // A character cut off is dropped (nothing to deliver, so no deadline).
  if (state.utf8_length != 0 && now_us - state.utf8_us >= kTermKeysPartialTimeoutUs) {
    state.utf8_left = 0;
    state.utf8_length = 0;
  }
  for (;;) {
    std::int64_t seq = sequence_deadline(state);
    std::int64_t release = state.release_us;
    if (seq > now_us && release > now_us) return;
    if (seq <= release) sequence_timeout(state, now_us);
    else release_held(state);
  }
}

std::int64_t term_keys_deadline(const TermKeysState& state) {
  std::int64_t seq = sequence_deadline(state);
  return seq < state.release_us ? seq : state.release_us;
}

bool term_keys_kitty_answered(const TermKeysState& state) { return state.kitty_answered; }

bool term_keys_graphics_answered(const TermKeysState& state) { return state.graphics_answered; }

void term_keys_set_kitty(TermKeysState& state, bool on) {
  state.kitty = on;
  if (!on) {
    state.mods_down = 0;
    state.down = {};
    update_modifier_bits(state);
  }
}

void term_keys_set_backspace(TermKeysState& state, std::uint8_t byte) { state.backspace = byte == 0x08 ? 0x08 : 0x7F; }

void term_keys_set_locks(TermKeysState& state, std::uint8_t locks) {
  constexpr std::uint8_t kLocks = kShiftScrollLock | kShiftNumLock | kShiftCapsLock;
  auto shift = static_cast<std::uint8_t>((state.shift & ~kLocks) | (locks & kLocks));
  if (shift == state.shift) return;
  state.shift = shift;
  send(state, KeyEvent::Kind::Shift, 0, 0);
}

std::size_t term_keys_held_bytes(const TermKeysState& state) {
  std::size_t held = state.parse == Parse::Ground ? 0 : 1 + state.seq_length;
  return held + state.utf8_length;
}
