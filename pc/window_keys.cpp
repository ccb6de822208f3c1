// The window's keyboard: see pc/window_keys.h.
#include "pc/window_keys.h"

#include <array>

namespace {

enum class Kind : std::uint8_t { None, Plain, Letter, Keypad, Modifier, Lock };

struct Key {
  Kind kind = Kind::None;
  std::uint8_t make = 0;
  std::array<std::uint16_t, 4> words{};  // plain, Shift, Ctrl, Alt
  std::uint16_t keypad_digit = 0;        // Keypad with Num Lock (xor Shift)
};

constexpr int kHidCount = 232;

constexpr std::array<Key, kHidCount> make_keys() {
  std::array<Key, kHidCount> k{};
  auto set = [&k](int hid, Kind kind, std::uint8_t make, std::uint16_t plain, std::uint16_t shift, std::uint16_t ctrl,
                  std::uint16_t alt) { k[static_cast<std::size_t>(hid)] = Key{kind, make, {plain, shift, ctrl, alt}, 0}; };
  // Letters a-z: HID 4-29.
  constexpr std::uint8_t letter_make[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) {
    auto s = static_cast<std::uint16_t>(letter_make[i] << 8);
    set(4 + i, Kind::Letter, letter_make[i], static_cast<std::uint16_t>(s | ('a' + i)),
        static_cast<std::uint16_t>(s | ('A' + i)), static_cast<std::uint16_t>(s | (1 + i)), s);
  }
  // Digits 1-9, 0: HID 30-39, make codes 0x02-0x0B.
  constexpr char shifted[10] = {'!', '@', '#', '$', '%', '^', '&', '*', '(', ')'};
  for (int i = 0; i < 10; ++i) {
    auto make = static_cast<std::uint8_t>(0x02 + i);
    auto s = static_cast<std::uint16_t>(make << 8);
    char digit = static_cast<char>(i == 9 ? '0' : '1' + i);
    std::uint16_t ctrl = i == 1 ? 0x0300 : i == 5 ? 0x071E : 0;
    set(30 + i, Kind::Plain, make, static_cast<std::uint16_t>(s | digit), static_cast<std::uint16_t>(s | shifted[i]),
        ctrl, static_cast<std::uint16_t>(0x7800 + (i << 8)));
  }
  set(40, Kind::Plain, 0x1C, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00);  // Enter
  set(41, Kind::Plain, 0x01, 0x011B, 0x011B, 0x011B, 0x0100);  // Esc
  set(42, Kind::Plain, 0x0E, 0x0E08, 0x0E08, 0x0E7F, 0x0E00);  // Backspace
  set(43, Kind::Plain, 0x0F, 0x0F09, 0x0F00, 0x9400, 0xA500);  // Tab
  set(44, Kind::Plain, 0x39, 0x3920, 0x3920, 0x3920, 0x3920);  // Space
  set(45, Kind::Plain, 0x0C, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200);  // - _
  set(46, Kind::Plain, 0x0D, 0x0D3D, 0x0D2B, 0, 0x8300);       // = +
  set(47, Kind::Plain, 0x1A, 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00);  // [ {
  set(48, Kind::Plain, 0x1B, 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00);  // ] }
  set(49, Kind::Plain, 0x2B, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00);  // \ |
  set(50, Kind::Plain, 0x2B, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00);  // the key left of Enter on ISO boards
  set(51, Kind::Plain, 0x27, 0x273B, 0x273A, 0, 0x2700);       // ; :
  set(52, Kind::Plain, 0x28, 0x2827, 0x2822, 0, 0x2800);       // ' "
  set(53, Kind::Plain, 0x29, 0x2960, 0x297E, 0, 0x2900);       // ` ~
  set(54, Kind::Plain, 0x33, 0x332C, 0x333C, 0, 0x3300);       // , <
  set(55, Kind::Plain, 0x34, 0x342E, 0x343E, 0, 0x3400);       // . >
  set(56, Kind::Plain, 0x35, 0x352F, 0x353F, 0, 0x3500);       // / ?
  set(57, Kind::Lock, 0x3A, 0, 0, 0, 0);                       // Caps Lock
  for (int i = 0; i < 10; ++i) {
    auto f = static_cast<std::uint16_t>(i << 8);
    set(58 + i, Kind::Plain, static_cast<std::uint8_t>(0x3B + i), static_cast<std::uint16_t>(0x3B00 + f),
        static_cast<std::uint16_t>(0x5400 + f), static_cast<std::uint16_t>(0x5E00 + f),
        static_cast<std::uint16_t>(0x6800 + f));
  }
  set(68, Kind::Plain, 0x57, 0x8500, 0x8700, 0x8900, 0x8B00);  // F11
  set(69, Kind::Plain, 0x58, 0x8600, 0x8800, 0x8A00, 0x8C00);  // F12
  set(71, Kind::Lock, 0x46, 0, 0, 0, 0);                       // Scroll Lock
  // The grey navigation keys: Shift and Num Lock leave them as they are.
  set(73, Kind::Plain, 0x52, 0x5200, 0x5200, 0x9200, 0xA200);  // Insert
  set(74, Kind::Plain, 0x47, 0x4700, 0x4700, 0x7700, 0x9700);  // Home
  set(75, Kind::Plain, 0x49, 0x4900, 0x4900, 0x8400, 0x9900);  // Page Up
  set(76, Kind::Plain, 0x53, 0x5300, 0x5300, 0x9300, 0xA300);  // Delete
  set(77, Kind::Plain, 0x4F, 0x4F00, 0x4F00, 0x7500, 0x9F00);  // End
  set(78, Kind::Plain, 0x51, 0x5100, 0x5100, 0x7600, 0xA100);  // Page Down
  set(79, Kind::Plain, 0x4D, 0x4D00, 0x4D00, 0x7400, 0x9D00);  // Right
  set(80, Kind::Plain, 0x4B, 0x4B00, 0x4B00, 0x7300, 0x9B00);  // Left
  set(81, Kind::Plain, 0x50, 0x5000, 0x5000, 0x9100, 0xA000);  // Down
  set(82, Kind::Plain, 0x48, 0x4800, 0x4800, 0x8D00, 0x9800);  // Up
  set(83, Kind::Lock, 0x45, 0, 0, 0, 0);                       // Num Lock
  set(84, Kind::Plain, 0x35, 0x352F, 0x352F, 0x9500, 0xA400);  // keypad /
  set(85, Kind::Plain, 0x37, 0x372A, 0x372A, 0x9600, 0x3700);  // keypad *
  set(86, Kind::Plain, 0x4A, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00);  // keypad -
  set(87, Kind::Plain, 0x4E, 0x4E2B, 0x4E2B, 0x9000, 0x4E00);  // keypad +
  set(88, Kind::Plain, 0x1C, 0x1C0D, 0x1C0D, 0x1C0A, 0xA600);  // keypad Enter
  // Keypad 1-9, 0, '.': navigation words without Num Lock, digits with.
  constexpr std::uint8_t kp_make[11] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52, 0x53};
  constexpr std::uint16_t kp_ctrl[11] = {0x7500, 0x9100, 0x7600, 0x7300, 0x8F00, 0x7400,
                                         0x7700, 0x8D00, 0x8400, 0x9200, 0x9300};
  constexpr char kp_char[11] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '.'};
  for (int i = 0; i < 11; ++i) {
    auto s = static_cast<std::uint16_t>(kp_make[i] << 8);
    std::uint16_t nav = kp_make[i] == 0x4C ? 0 : s;  // the centre key gives no navigation word
    Key key{Kind::Keypad, kp_make[i], {nav, nav, kp_ctrl[i], 0}, static_cast<std::uint16_t>(s | kp_char[i])};
    k[static_cast<std::size_t>(89 + i)] = key;
  }
  set(100, Kind::Plain, 0x56, 0x565C, 0x567C, 0, 0);           // the extra key of ISO boards
  set(kHidLeftCtrl, Kind::Modifier, 0x1D, 0, 0, 0, 0);
  set(kHidLeftShift, Kind::Modifier, 0x2A, 0, 0, 0, 0);
  set(kHidLeftAlt, Kind::Modifier, 0x38, 0, 0, 0, 0);
  set(kHidRightCtrl, Kind::Modifier, 0x1D, 0, 0, 0, 0);
  set(kHidRightShift, Kind::Modifier, 0x36, 0, 0, 0, 0);
  set(kHidRightAlt, Kind::Modifier, 0x38, 0, 0, 0, 0);
  return k;
}

constexpr std::array<Key, kHidCount> kKeys = make_keys();

std::uint8_t shift_byte(const WindowKeysState& s, std::uint8_t locks) {
  std::uint8_t b = locks & (kShiftScrollLock | kShiftNumLock | kShiftCapsLock);
  if (s.right_shift) b |= kShiftRight;
  if (s.left_shift) b |= kShiftLeft;
  if (s.left_ctrl || s.right_ctrl) b |= kShiftCtrl;
  if (s.left_alt || s.right_alt) b |= kShiftAlt;
  if (s.insert) b |= kShiftInsert;
  return b;
}

}  // namespace

std::uint8_t window_key_make_code(int hid) {
  if (hid < 0 || hid >= kHidCount) return 0;
  return kKeys[static_cast<std::size_t>(hid)].make;
}

KeyEvent window_key_event(WindowKeysState& state, int hid, bool down, bool repeat, std::uint8_t locks) {
  KeyEvent event;
  event.shift_known = true;
  if (hid < 0 || hid >= kHidCount || kKeys[static_cast<std::size_t>(hid)].kind == Kind::None) {
    event.kind = KeyEvent::Kind::Shift;
    event.shift = shift_byte(state, locks);
    return event;
  }
  const Key& key = kKeys[static_cast<std::size_t>(hid)];
  switch (hid) {
    case kHidLeftShift: state.left_shift = down; break;
    case kHidRightShift: state.right_shift = down; break;
    case kHidLeftCtrl: state.left_ctrl = down; break;
    case kHidRightCtrl: state.right_ctrl = down; break;
    case kHidLeftAlt: state.left_alt = down; break;
    case kHidRightAlt: state.right_alt = down; break;
    default: break;
  }
  std::uint8_t shift = shift_byte(state, locks);
  event.scan = key.make;
  if (!down) {
    event.kind = KeyEvent::Kind::Release;
    event.shift = shift;
    return event;
  }
  event.kind = KeyEvent::Kind::Press;
  bool alt = (shift & kShiftAlt) != 0;
  bool ctrl = (shift & kShiftCtrl) != 0;
  bool shifted = (shift & (kShiftLeft | kShiftRight)) != 0;
  std::uint16_t word = 0;
  if (key.kind == Kind::Modifier || key.kind == Kind::Lock) {
    word = 0;
  } else if (alt) {
    word = key.words[3];
  } else if (ctrl) {
    word = key.words[2];
  } else if (key.kind == Kind::Keypad) {
    bool digits = ((shift & kShiftNumLock) != 0) != shifted;
    word = digits ? key.keypad_digit : key.words[0];
  } else {
    bool upper = shifted;
    if (key.kind == Kind::Letter && (shift & kShiftCapsLock)) upper = !upper;
    word = key.words[upper ? 1 : 0];
  }
  // The BIOS toggles its Insert state on each Insert word (not on repeats).
  if (word == 0x5200 && !repeat) {
    state.insert = !state.insert;
    shift = shift_byte(state, locks);
  }
  event.word = word;
  event.shift = shift;
  return event;
}

void window_keys_release_all(WindowKeysState& state) {
  bool insert = state.insert;
  state = WindowKeysState{};
  state.insert = insert;
}
