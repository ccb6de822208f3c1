// The dialer: the dial command, the modem on the serial port, the redial.
#include "phone/modem_dial.h"

#include <array>
#include <cstring>
#include <span>

#include "cardui/card_find.h"
#include "cardui/line_input.h"
#include "cardui/message_line.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_search.h"
#include "cards/field_mark.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/serial.h"
#include "pc/video.h"
#include "phone/number_interpret.h"
#include "speech/speech_file.h"
#include "speech/speech_line.h"
#include "speech/speech_player.h"
#include "speech/speech_tick.h"
#include "system/board.h"
#include "system/config.h"

// Turns a dial request into a number, sends it to the modem and may schedule a repeat.
// dial_command picks the number from the front card, a typed answer or the stored last number,
// plays the card's recording when a caller is on the phone, and hands the string to modem_dial.
// That builds the modem command, sends it character by character and waits for Esc. The string is
// stored in g_config before dialing, so a failed call can still be redialed. g_dial carries the
// next redial time and tells whether the stored number was keyed by hand.
DialState g_dial;

void dial_reset() { g_dial = DialState{}; }

namespace {
// What sending one character came to.
enum class Sent { kOk, kNotTaken, kGone };

// Any setting other than 1 falls back to port 0, so the serial calls get 0 or 1 whatever the
// configuration holds.
int port() { return g_config.modem_port == 1 ? 1 : 0; }

// Waits `hundredths` with the input poll running (keys are queued, the
// clock and the ticks go on).
void wait_polling(int hundredths) {
  TimeOfDay start = time_now();
  TimeOfDay deadline = time_add(start, hundredths);
  while (!time_reached(start, time_now(), deadline)) {
    time_wake_at(deadline);
    poll_input();
  }
}

// The transmitter has room when the output queue has drained; between two
// status polls the program sleeps a millisecond (the ticks go on).
Sent send_char(char c) {
  bool empty = false;
  // With a millisecond's sleep between polls, 500 polls give the modem roughly half a second per
  // character before it counts as not taking it. A timeout bit ends the wait at once.
  for (int poll = 0; poll < kModemPollsPerCharacter; ++poll) {
    std::uint16_t status = serial_status(port());
    if (status & kSerialTimeout) return Sent::kGone;
    if (status & kSerialTransmitterEmpty) {
      empty = true;
      break;
    }
    idle_wake_at_us(clock_monotonic_us() + 1000);
    idle_sleep();
  }
  if (!empty) return Sent::kNotTaken;
  // A timeout on the send alone does not say the port is gone, so the status is asked once more: a
  // second timeout means gone, otherwise the character was merely refused.
  if (serial_send(port(), c) & kSerialTimeout) {
    return serial_status(port()) & kSerialTimeout ? Sent::kGone : Sent::kNotTaken;
  }
  return Sent::kOk;
}

// Stops at the first character that fails and passes its reason on; the characters before it have
// already gone to the modem.
Sent send_text(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    Sent sent = send_char(*p);
    if (sent != Sent::kOk) return sent;
  }
  return Sent::kOk;
}

// No modem, not ready, or gone: the message, the pause, the port given back.
int modem_missing() {
  // The port is closed before the pause, so it is not held while the message stands for two
  // seconds.
  serial_close(port());
  message_and_prompt(0, kModemNotConnected);
  wait_polling(kModemMissingPauseHundredths);
  return kModemMissing;
}

// The number field of the card at `position` (the front card: its text in
// the editor's buffer), up to its field mark.
void read_number(CardFile& file, int position, int column, std::array<std::uint8_t, kNumberFieldLength + 1>& out) {
  // The array is one byte longer than the field. That last byte keeps its field mark, so a number
  // filling the whole field still ends in one.
  out.fill(kFieldMark);
  if (position == file.front && file.loaded == file.front) {
    std::memcpy(out.data(), file.text.data() + column, kNumberFieldLength);
  } else {
    card_read(file, index_at(file.code, position), column, kNumberFieldLength, out.data());
  }
}

bool take_dial_key() { return key_find(kKeyF5, 1) || key_find(kKeyAltF5, 1); }

void show_dialing(const char* dial) {
  char line[81];
  std::size_t n = std::strlen(kDialingMessage);
  std::memcpy(line, kDialingMessage, n);
  // The message and number are cut at 80 characters, which leaves the last byte of the line for
  // the NUL.
  for (const char* p = dial; *p != '\0' && n < 80; ++p) line[n++] = *p;
  line[n] = '\0';
  message_line(line);
  g_poll.message_auto_clear = false;  // it stays while the modem dials
}

// An interpretation's negative result: its message; a modem entry: nothing.
// True when the dial goes on.
bool interpreted(int result) {
  if (result == kNumberOk) return true;
  if (result < 0) message_and_prompt(kSpokenCannotDial, phone_number_message(result));
  return false;
}
}  // namespace

int modem_command(const char* dial_string, int dial_tone_wait, char* out) {
  int commas = (dial_tone_wait + 1) / 2;
  if (commas < 1) commas = 1;
  int n = 0;
  for (const char* p = "ATDT"; *p != '\0'; ++p) out[n++] = *p;
  for (const char* p = dial_string; *p != '\0'; ++p) {
    // Only printable characters go to the modem, whatever the dial string
    // came from (a card, a typed number, o.cnf's last number, an alarm
    // forwarding): a CR would end the command early and send the rest as
    // a command of its own.
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x20 || byte > 0x7E) continue;
    if (*p == ';') {
      for (int i = 0; i < commas && n < 40; ++i) out[n++] = ',';
    } else if (n < 38) {
      out[n++] = *p;
    }
  }
  out[n++] = ';';
  out[n++] = '\r';
  out[n] = '\0';
  return n;
}

// Here n shrinks to the length of the outside-line prefix plus seven, by discounting a
// long-distance "1" and a three-digit area code. '812125551234' has 12 digits: the "1" before the
// last ten makes n 11, the area code makes it 8, so one prefix digit goes before the ";". Only a
// prefix of one or two digits starting with "9" or "8" is split off; other numbers are copied
// unchanged.
void keyed_redial_string(const char* number, char* out) {
  int length = static_cast<int>(strnlen(number, kLastNumberSize - 1));
  int n = length;
  if (n > 7 && number[n - 8] == '1') --n;
  if (n > 10 && number[n - 11] == '1') --n;
  if (n >= 10) n -= 3;
  int o = 0;
  if ((number[0] == '9' || number[0] == '8') && (n == 8 || n == 9)) {
    for (int i = 0; i < n - 7; ++i) out[o++] = number[i];
    out[o++] = ';';
    for (int i = n - 7; i < length; ++i) out[o++] = number[i];
  } else {
    for (int i = 0; i < length; ++i) out[o++] = number[i];
  }
  out[o] = '\0';
}

void dial_release_line() {
  board_set_tick_mode(kTickStopped);
  g_loop.call_connected = false;
}

int modem_dial(const char* dial_string) {
  char command[kModemCommandMax + 1];
  modem_command(dial_string, g_config.dial_tone_wait, command);

  std::uint16_t status = serial_init(port(), kSerial300Baud7E1);
  if ((status & kSerialTimeout) || !(status & kSerialDataSetReady)) return modem_missing();
  Sent sent = send_text(command);
  if (sent == Sent::kGone) return modem_missing();
  if (sent == Sent::kNotTaken) {
    serial_close(port());
    return kModemMissing;
  }

  g_loop.esc_seen = false;
  clear_wait();
  screen_write(kRowMessage, kPickUpColumn, kPickUpPhone, 27);

  int result = kModemNotConfirmed;
  TimeOfDay start = time_now();
  for (int second = 1; second <= kModemWaitSeconds && result != kModemConfirmed; ++second) {
    // One second, with the input poll running all through it: an Esc is
    // seen the moment it comes, not only at the end of the second.
    TimeOfDay end = time_add(start, second * 100);
    while (!time_reached(start, time_now(), end)) {
      time_wake_at(end);
      poll_input();
      if (g_loop.esc_seen) break;
    }
    if (serial_status(port()) & kSerialTimeout) return modem_missing();
    if (g_loop.esc_seen) {
      key_find(kKeyEsc, 1);
      result = kModemConfirmed;
    }
  }

  message_line(" ");
  sent = send_text("ATH\r");
  if (sent == Sent::kGone) return modem_missing();
  serial_close(port());
  if (sent == Sent::kNotTaken) return kModemMissing;
  return result;
}

int announce_card(CardFile* card_file, int position, bool was_keying) {
  if (card_file == nullptr || g_loop.phone_state == 0) return 0;
  if (position < 0 || position >= card_count(card_file->code)) return 0;
  if (!entry_speech(index_at(card_file->code, position))) return 0;
  if (was_keying) dial_release_line();
  // The loaded recording keeps its slot while the other one is opened.
  SpeechFile* loaded = g_loop.recording_loaded ? g_speech_tick.loaded : nullptr;
  if (loaded != nullptr) speech_make_recent(*loaded);
  // speech_open is given the card file, not a position, so the card to announce is made the front
  // card for that call. The old front is put back before the null check, so a failed open restores
  // it too.
  const std::int16_t front = card_file->front;
  card_file->front = static_cast<std::int16_t>(position);
  SpeechFile* f = speech_open(card_file, kSpeechOpenPlay);
  card_file->front = front;
  if (f == nullptr) return 0;
  // Played whole; the status field goes on showing the loaded recording's
  // counters, not those of the card announced.
  f->play = SpeechPoint{};
  SpeechFile* shown = g_speech_tick.loaded;
  // The loaded recording is hidden only when a different one plays, and is put back as soon as
  // playback returns.
  if (f != shown) g_speech_tick.loaded = nullptr;
  const int result = speech_play(*f, kSpeechNoLimit);
  g_speech_tick.loaded = shown;
  key_find(kKeyEsc, 1);
  return result;
}

namespace {

// What a dial command dials: the number, the card whose recording is
// announced while it dials (none: nullptr), or the last number again.
struct DialTarget {
  DialString dial{};
  CardFile* announce_file = nullptr;
  int announce_position = 0;
  bool redial = false;
};

// F5 on a card with a number: that number (the Phone Book's own card is
// announced). 0 to dial, -1 when the number cannot be interpreted.
int target_of_card(CardFile& card_file, DialTarget& target) {
  const CardFileCode code = card_file.code;
  std::array<std::uint8_t, kNumberFieldLength + 1> number;
  read_number(card_file, card_file.front, code == kPhoneBook ? kPhoneNumber : kOutNumber, number);
  CardFile* book = code == kPhoneBook ? &card_file : nullptr;
  if (!interpreted(phone_number_interpret(number, target.dial, book, card_file.front, kInterpretOwnNumber))) return -1;
  if (code == kPhoneBook) {
    target.announce_file = &card_file;
    target.announce_position = card_file.front;
  }
  return 0;
}

// The answer to "Dial whom?": nothing is a redial, "#" and digits a
// number, anything else a Phone Book name. 0 to dial, -1 when there is
// nothing to dial (the message shown).
int target_of_answer(const char* answer, DialTarget& target) {
  const char* text = answer;
  while (*text == ' ') ++text;
  if (*text == '\0') {
    target.redial = true;
    return 0;
  }
  if (*text == '#') {
    std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(text + 1), std::strlen(text + 1));
    return interpreted(phone_number_interpret(rest, target.dial, nullptr, 0, kInterpretChoose)) ? 0 : -1;
  }
  CardFile& book = *card_file_select(kPhoneBook);
  int cursor = book.cursor;
  int found = card_count(kPhoneBook) > 0 ? card_find(book, answer, false) : kNotFound;
  book.cursor = cursor;
  if (found == kNotFound) {
    char line[81];
    std::size_t n = std::strlen(kNotInPhoneBook);
    std::memcpy(line, kNotInPhoneBook, n);
    for (const char* p = answer; *p != '\0' && n < 80; ++p) line[n++] = *p;
    line[n] = '\0';
    message_and_prompt(kSpokenNotFound, line);
    return -1;
  }
  std::array<std::uint8_t, kNumberFieldLength + 1> number;
  read_number(book, found, kPhoneNumber, number);
  if (!interpreted(phone_number_interpret(number, target.dial, &book, found, kInterpretChoose))) return -1;
  target.announce_file = &book;
  target.announce_position = found;
  return 0;
}

// Asks "Dial whom?". 0 to dial, -1 when there is nothing to dial. An
// abandoned prompt with F5 or Alt-F5 waiting turns into an automatic
// redial (`mode` becomes kDialAutoRedial).
int target_asked(DialTarget& target, int& mode) {
  std::array<char, kInputMaxLength + 1> answer{};
  message_line(kDialWhomPrompt);
  g_poll.message_auto_clear = false;
  bios_set_cursor(kRowMessage, kDialWhomColumn);
  bool left_waiting = false;
  int length = line_input_reason(kInputText, answer, 0, kHelpDialWhom, left_waiting);
  if (length == 0 && (left_waiting || answer[0] == kKeyEsc)) {
    if (!take_dial_key()) {
      message_blank();
      return -1;
    }
    mode = kDialAutoRedial;
    target.redial = true;
    return 0;
  }
  return target_of_answer(answer.data(), target);
}

// The last number again (a number keyed by hand with the wait for dial
// tone after its outside-line digit).
void redial_target(DialTarget& target) {
  message_line(kRedialingMessage);
  const char* last = g_config.last_number.data();
  if (g_dial.last_number_keyed) {
    char keyed[kLastNumberSize + 1];
    keyed_redial_string(last, keyed);
    std::strncpy(target.dial.data(), keyed, target.dial.size() - 1);
  } else {
    std::strncpy(target.dial.data(), last, target.dial.size() - 1);
  }
}

// The number dialed becomes the last number.
void remember_last_number(const DialString& dial) {
  g_config.last_number.fill('\0');
  for (int i = 0; i < kLastNumberSize - 1 && dial[static_cast<std::size_t>(i)] != '\0'; ++i) {
    g_config.last_number[static_cast<std::size_t>(i)] = dial[static_cast<std::size_t>(i)];
  }
  g_dial.last_number_keyed = false;
}

// After the modem's answer `r` to an automatic redial: one that was not
// confirmed is tried again after the redial delay.
void arm_redial(int r) {
  if (r != kModemNotConfirmed) return;
  message_line(kRepeatDialing);
  TimeOfDay now = time_now();
  int delay = static_cast<int>(g_config.redial_delay);
  if (g_config.redial_delay > 24u * 360000u) delay = 24 * 360000 - 1;
  if (delay < kRedialFloorHundredths) delay = kRedialFloorHundredths;
  g_dial.redial_wait_start = now;
  g_dial.redial_at = time_add(now, delay);
}

}  // namespace

void dial_command(CardFile* card_file, int mode) {
  bool was_keying = false;
  if (g_loop.dial_entry_mode != 0) {
    g_loop.dial_entry_mode = 0;
    g_loop.prompt_active = false;
    was_keying = true;
  }

  DialTarget target;
  CardFileCode code = card_file != nullptr ? card_file->code : kPhoneBook;
  if (mode == kDialCard && card_file != nullptr && (code == kPhoneBook || code == kOutMessages || code == kInMessages)) {
    if (target_of_card(*card_file, target) != 0) return;
  } else if (mode == kDialAutoRedial) {
    target.redial = true;
  } else if (target_asked(target, mode) != 0) {
    return;
  }
  if (target.redial) redial_target(target);

  show_wait();
  show_dialing(target.dial.data());
  if (target.announce_file != nullptr) {
    announce_card(target.announce_file, target.announce_position, was_keying);
    if (key_peek() == kKeyF5 || key_peek() == kKeyAltF5) {
      announce_card(target.announce_file, target.announce_position, was_keying);
    }
    speech_card_notice(*target.announce_file);
  }
  remember_last_number(target.dial);

  int r = modem_dial(target.dial.data());
  clear_wait();
  if (r == kModemMissing) {
    dial_release_line();
    message_line(kCallNotCompleted);
    return;
  }

  poll_input();
  if (key_find(kEventLifted, 1)) g_loop.phone_state = 1;
  if (take_dial_key()) mode = kDialAutoRedial;
  if (mode == kDialAutoRedial) {
    arm_redial(r);
    return;
  }
  message_auto_clear_arm();
}
