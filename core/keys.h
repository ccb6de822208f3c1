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

// Typed characters.
inline constexpr KeyCode kKeyNone = 0;
inline constexpr KeyCode kKeyCtrlC = 0x0003;
inline constexpr KeyCode kKeyBackspace = 0x0008;
inline constexpr KeyCode kKeyTab = 0x0009;
inline constexpr KeyCode kKeyCtrlEnter = 0x000A;
inline constexpr KeyCode kKeyEnter = 0x000D;
inline constexpr KeyCode kKeyEsc = 0x001B;
inline constexpr KeyCode kKeyCtrlBackspace = 0x007F;

// Extended keys: 0xFF00 + BIOS scan code.
inline constexpr std::uint16_t kExtendedKeyBase = 0xFF00;
constexpr KeyCode extended_key(std::uint8_t scan) { return key_code(static_cast<std::uint16_t>(kExtendedKeyBase | scan)); }

// BIOS scan codes of the grey minus and plus keys (their BIOS characters
// are '-' and '+', so only the scan code tells them from the typed ones).
inline constexpr std::uint8_t kScanGreyMinus = 0x4A;
inline constexpr std::uint8_t kScanGreyPlus = 0x4E;

inline constexpr KeyCode kKeyCtrlBreak = extended_key(0x00);  // Ctrl-Break's BIOS word has scan 0
inline constexpr KeyCode kKeyShiftTab = extended_key(0x0F);
inline constexpr KeyCode kKeyAltQ = extended_key(0x10);  // first of the Alt-letter codes
inline constexpr KeyCode kKeyAltU = extended_key(0x16);
inline constexpr KeyCode kKeyAltD = extended_key(0x20);
inline constexpr KeyCode kKeyAltL = extended_key(0x26);
inline constexpr KeyCode kKeyAltZ = extended_key(0x2C);
inline constexpr KeyCode kKeyAltC = extended_key(0x2E);
inline constexpr KeyCode kKeyAltB = extended_key(0x30);

inline constexpr KeyCode kKeyF1 = extended_key(0x3B);
inline constexpr KeyCode kKeyF2 = extended_key(0x3C);
inline constexpr KeyCode kKeyF3 = extended_key(0x3D);
inline constexpr KeyCode kKeyF4 = extended_key(0x3E);
inline constexpr KeyCode kKeyF5 = extended_key(0x3F);
inline constexpr KeyCode kKeyF6 = extended_key(0x40);
inline constexpr KeyCode kKeyF7 = extended_key(0x41);
inline constexpr KeyCode kKeyF8 = extended_key(0x42);
inline constexpr KeyCode kKeyF9 = extended_key(0x43);
inline constexpr KeyCode kKeyF10 = extended_key(0x44);

// The cursor keys, grey or on the keypad with Num Lock off.
inline constexpr KeyCode kKeyHome = extended_key(0x47);
inline constexpr KeyCode kKeyUp = extended_key(0x48);
inline constexpr KeyCode kKeyPgUp = extended_key(0x49);
inline constexpr KeyCode kKeyLeft = extended_key(0x4B);
inline constexpr KeyCode kKeyRight = extended_key(0x4D);
inline constexpr KeyCode kKeyEnd = extended_key(0x4F);
inline constexpr KeyCode kKeyDown = extended_key(0x50);
inline constexpr KeyCode kKeyPgDn = extended_key(0x51);
inline constexpr KeyCode kKeyIns = extended_key(0x52);
inline constexpr KeyCode kKeyDel = extended_key(0x53);

// The grey minus and plus as extended keys: what Alt with them gives (their
// plain and Shift forms are the characters '-' and '+', with the scan codes
// above in the BIOS word).
inline constexpr KeyCode kKeyGreyMinus = extended_key(kScanGreyMinus);
inline constexpr KeyCode kKeyGreyPlus = extended_key(kScanGreyPlus);

inline constexpr KeyCode kKeyShiftF1 = extended_key(0x54);
inline constexpr KeyCode kKeyShiftF2 = extended_key(0x55);
inline constexpr KeyCode kKeyShiftF3 = extended_key(0x56);
inline constexpr KeyCode kKeyShiftF4 = extended_key(0x57);
inline constexpr KeyCode kKeyShiftF5 = extended_key(0x58);
inline constexpr KeyCode kKeyShiftF6 = extended_key(0x59);
inline constexpr KeyCode kKeyShiftF7 = extended_key(0x5A);
inline constexpr KeyCode kKeyShiftF8 = extended_key(0x5B);
inline constexpr KeyCode kKeyShiftF9 = extended_key(0x5C);
inline constexpr KeyCode kKeyShiftF10 = extended_key(0x5D);
inline constexpr KeyCode kKeyCtrlF1 = extended_key(0x5E);
inline constexpr KeyCode kKeyCtrlF2 = extended_key(0x5F);
inline constexpr KeyCode kKeyCtrlF3 = extended_key(0x60);
inline constexpr KeyCode kKeyCtrlF4 = extended_key(0x61);
inline constexpr KeyCode kKeyCtrlF5 = extended_key(0x62);
inline constexpr KeyCode kKeyCtrlF6 = extended_key(0x63);
inline constexpr KeyCode kKeyCtrlF7 = extended_key(0x64);
inline constexpr KeyCode kKeyCtrlF8 = extended_key(0x65);
inline constexpr KeyCode kKeyCtrlF9 = extended_key(0x66);
inline constexpr KeyCode kKeyCtrlF10 = extended_key(0x67);
inline constexpr KeyCode kKeyAltF1 = extended_key(0x68);
inline constexpr KeyCode kKeyAltF2 = extended_key(0x69);
inline constexpr KeyCode kKeyAltF3 = extended_key(0x6A);
inline constexpr KeyCode kKeyAltF4 = extended_key(0x6B);
inline constexpr KeyCode kKeyAltF5 = extended_key(0x6C);
inline constexpr KeyCode kKeyAltF6 = extended_key(0x6D);
inline constexpr KeyCode kKeyAltF7 = extended_key(0x6E);
inline constexpr KeyCode kKeyAltF8 = extended_key(0x6F);
inline constexpr KeyCode kKeyAltF9 = extended_key(0x70);
inline constexpr KeyCode kKeyAltF10 = extended_key(0x71);

// The keyboard row with Alt (not the keypad): Alt-1 .. Alt-9 are 0xFF78 ..
// 0xFF80 in order, then Alt-0, Alt-minus, Alt-equals.
inline constexpr KeyCode kKeyAlt1 = extended_key(0x78);
inline constexpr KeyCode kKeyAlt9 = extended_key(0x80);
inline constexpr KeyCode kKeyAlt0 = extended_key(0x81);
inline constexpr KeyCode kKeyAltMinus = extended_key(0x82);
inline constexpr KeyCode kKeyAltEquals = extended_key(0x83);

// F2, F5, F6, F7 and F8 issued from the telephone menu: scan code + 0x80.
// The menu's F5 is the automatic redial.
inline constexpr std::uint8_t kTelephoneMenuScan = 0x80;
inline constexpr KeyCode kKeyMenuF2 = extended_key(0x3C + kTelephoneMenuScan);
inline constexpr KeyCode kKeyMenuF5 = extended_key(0x3F + kTelephoneMenuScan);
inline constexpr KeyCode kKeyMenuF6 = extended_key(0x40 + kTelephoneMenuScan);
inline constexpr KeyCode kKeyMenuF7 = extended_key(0x41 + kTelephoneMenuScan);
inline constexpr KeyCode kKeyMenuF8 = extended_key(0x42 + kTelephoneMenuScan);

// Push-button codes: count << 8 | keypad character; 0x2000 marks a
// sequence that began with "1" while no prompt was active (a lone "1" is
// 0x2031, count 0).
constexpr KeyCode push_button(int count, char c) { return static_cast<KeyCode>((count << 8) | c); }
constexpr int push_button_count(KeyCode code) { return (key_value(code) >> 8) & 0x07; }
inline constexpr int kPushButtonMaxCount = 7;
inline constexpr KeyCode kPushButtonPress = 0x0100;  // one press more
inline constexpr KeyCode kPushButtonFromOne = 0x2000;
inline constexpr KeyCode kPushButtonLoneOne = kPushButtonFromOne | '1';

inline constexpr KeyCode kContinuePlay = 0x0170;
inline constexpr KeyCode kKeyFindMarker = 0x017F;

// Line event bytes (the LineEventQueue).
inline constexpr std::uint8_t kLineRelease = 0x01;         // the keypad tone ended
inline constexpr std::uint8_t kLineLocalCommand0 = 0x60;   // 0x60-0x69: local command key 0-9
inline constexpr std::uint8_t kLineLocalCommand9 = 0x69;
inline constexpr std::uint8_t kLineDialEcho = 0x96;        // end of the echo of a dialed digit
inline constexpr std::uint8_t kLinePassedMark = 0xF4;      // playback passed a mark
inline constexpr std::uint8_t kLinePlaybackEnd = 0xF5;     // playback reached the end
inline constexpr std::uint8_t kLineIgnored = 0xFC;
inline constexpr std::uint8_t kLineLifted = 0xFD;          // handset lifted
inline constexpr std::uint8_t kLineRing = 0xFE;
inline constexpr std::uint8_t kLineHungUp = 0xFF;          // handset hung up

// Line events passed to the command loop: 0xFE00 + event byte.
inline constexpr std::uint16_t kLineEventBase = 0xFE00;
constexpr KeyCode line_event_key(std::uint8_t event) { return key_code(static_cast<std::uint16_t>(kLineEventBase | event)); }
inline constexpr KeyCode kEventLifted = line_event_key(kLineLifted);
inline constexpr KeyCode kEventHungUp = line_event_key(kLineHungUp);
inline constexpr KeyCode kEventRing = line_event_key(kLineRing);
inline constexpr KeyCode kEventRingInBanner = line_event_key(0xF2);
inline constexpr KeyCode kEventNoCommand = line_event_key(0xF3);  // the command loop does nothing with it
inline constexpr KeyCode kEventHangUp = line_event_key(0xF6);
inline constexpr KeyCode kEventSkipped = line_event_key(0xF7);    // taken and ignored by line input
inline constexpr KeyCode kEventPlaybackEnd = line_event_key(0xF9);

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
  // The Esc at the front of the key queue cut a spoken prompt short. The
  // mark belongs to that one Esc: whoever takes it (a menu, a line input,
  // the command loop) takes the mark with it, and a full queue that drops
  // it drops the mark.
  bool front_esc_ended_prompt = false;
};

extern KeyQueues g_queues;

void key_queues_reset();

void key_put(KeyCode code);
KeyCode key_get();
KeyCode key_peek();
int key_find(KeyCode code, int remove);
// Marks the Esc waiting at the front of the key queue as the one that cut
// a spoken prompt short (nothing when the front key is not Esc).
void key_mark_prompt_esc();
// Whether the front key is such an Esc.
bool key_front_ended_prompt();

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
