// Key codes and the queues between the input poll and its readers.
//
// `KeyCode` is a signed 16-bit value:
//   0x0001-0x007F         a typed character (0x03 Ctrl-C, 0x0A Ctrl-Enter,
//                         0x0D Enter, 0x1B Esc)
//   0xFF00 + scan         an extended key (BIOS character 0)
//   0xFE00 + event        a telephone line event passed to the command loop
//   count << 8 | c        a push-button code (c = '0'-'9', '*', '#'; count 1-7)
//   0x2000 + push-button  a sequence that began with "1" while no prompt was
//                         active
//   0x0170, 0x017F        continue-play and the key_find marker
//
// Queues. The KeyQueue (50 codes), the LineEventQueue (50 bytes) and the
// forwarded-key ring (40 BIOS key words, translated by the input poll when
// it reads them, so the grey keys keep their scan codes) are rings with a
// write and a read index;
// equal indexes mean empty, and a put that fills a ring drops its oldest
// entry, so a ring holds one entry less than its slots and the newest entry
// always survives.
#pragma once
#include <array>
#include <cstdint>

using KeyCode = std::int16_t;

constexpr KeyCode key_code(std::uint16_t value) { return static_cast<KeyCode>(value); }
constexpr std::uint16_t key_value(KeyCode code) { return static_cast<std::uint16_t>(code); }

inline constexpr KeyCode kKeyNone = 0;
inline constexpr KeyCode kKeyCtrlC = 0x0003;
inline constexpr KeyCode kKeyCtrlEnter = 0x000A;
inline constexpr KeyCode kKeyEnter = 0x000D;
inline constexpr KeyCode kKeyEsc = 0x001B;
inline constexpr KeyCode kKeyF1 = key_code(0xFF3B);
inline constexpr KeyCode kKeyF2 = key_code(0xFF3C);
inline constexpr KeyCode kKeyF3 = key_code(0xFF3D);
inline constexpr KeyCode kKeyF4 = key_code(0xFF3E);
inline constexpr KeyCode kKeyF5 = key_code(0xFF3F);
inline constexpr KeyCode kKeyF6 = key_code(0xFF40);
inline constexpr KeyCode kKeyF7 = key_code(0xFF41);
inline constexpr KeyCode kKeyF8 = key_code(0xFF42);
inline constexpr KeyCode kKeyF9 = key_code(0xFF43);
inline constexpr KeyCode kKeyF10 = key_code(0xFF44);
inline constexpr KeyCode kKeyShiftF1 = key_code(0xFF54);
inline constexpr KeyCode kKeyCtrlF1 = key_code(0xFF5E);
inline constexpr KeyCode kKeyAltF1 = key_code(0xFF68);
inline constexpr KeyCode kKeyAltF3 = key_code(0xFF6A);
inline constexpr KeyCode kKeyAltF5 = key_code(0xFF6C);
inline constexpr KeyCode kKeyAltF6 = key_code(0xFF6D);
inline constexpr KeyCode kKeyAltF10 = key_code(0xFF71);
inline constexpr KeyCode kKeyPgUp = key_code(0xFF49);
inline constexpr KeyCode kKeyPgDn = key_code(0xFF51);
inline constexpr KeyCode kKeyAltU = key_code(0xFF16);
inline constexpr KeyCode kKeyAltD = key_code(0xFF20);
inline constexpr KeyCode kKeyAltL = key_code(0xFF26);
inline constexpr KeyCode kKeyAltZ = key_code(0xFF2C);
inline constexpr KeyCode kKeyAltC = key_code(0xFF2E);
inline constexpr KeyCode kKeyAltB = key_code(0xFF30);
inline constexpr KeyCode kKeyAlt1 = key_code(0xFF78);
inline constexpr KeyCode kKeyAlt0 = key_code(0xFF81);
inline constexpr KeyCode kKeyAltMinus = key_code(0xFF82);
inline constexpr KeyCode kKeyAltEquals = key_code(0xFF83);
inline constexpr KeyCode kKeyGreyMinus = key_code(0xFF4A);
inline constexpr KeyCode kKeyGreyPlus = key_code(0xFF4E);
inline constexpr KeyCode kContinuePlay = 0x0170;
inline constexpr KeyCode kKeyFindMarker = 0x017F;

inline constexpr KeyCode kEventLifted = key_code(0xFEFD);
inline constexpr KeyCode kEventHungUp = key_code(0xFEFF);
inline constexpr KeyCode kEventRing = key_code(0xFEFE);
inline constexpr KeyCode kEventRingInBanner = key_code(0xFEF2);
inline constexpr KeyCode kEventHangUp = key_code(0xFEF6);
inline constexpr KeyCode kEventPlaybackEnd = key_code(0xFEF9);

template <typename T, int Slots>
struct Ring {
  std::array<T, Slots> slots{};
  int write = 0;
  int read = 0;
};

using KeyQueue = Ring<KeyCode, 50>;
using LineEventQueue = Ring<std::uint8_t, 50>;
using ForwardedKeyRing = Ring<std::uint16_t, 40>;

struct KeyQueues {
  KeyQueue keys;
  LineEventQueue line_events;
  ForwardedKeyRing forwarded;
};

extern KeyQueues g_queues;

void key_queues_reset();

void key_put(KeyCode code);
KeyCode key_get();
KeyCode key_peek();
int key_find(KeyCode code, int remove);

void line_event_put(std::uint8_t event);
// Both bytes of a simulated press in one update.
void line_event_put_pair(std::uint8_t first, std::uint8_t second);
std::uint8_t line_event_get();

// BIOS key words that the recording took from the keyboard and did not play.
void forwarded_key_put(std::uint16_t word);
std::uint16_t forwarded_key_get();

// BIOS key word to KeyCode: the character, or 0xFF00 + scan code when the
// character is 0.
KeyCode key_from_bios(std::uint16_t word);
