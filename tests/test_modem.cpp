// The modem on a pseudo-terminal: the test holds the other end and reads
// what the program sends, with the program's own serial port code, dialer
// and command loop on the headless screen and the virtual clock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cardui/message_line.h"
#include "cardui/status_title.h"
#include "core/phone_commands.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "pc/serial.h"
#include "phone/modem_dial.h"
#include "system/config.h"
#include "tests/loop_script.h"
#include "tests/phone_book_cards.h"
#include "tests/pty_modem.h"

namespace {
constexpr std::uint16_t kWordF5 = 0x3F00;
constexpr std::uint16_t kWordAltF5 = 0x6C00;
constexpr std::uint16_t kWordEnter = 0x1C0D;
constexpr std::int64_t kSecond = 1000000;

std::string message_row() { return trim(screen_row(kRowMessage)); }

Text phone_card(const std::string& name, const std::string& number) {
  Text t = card_named(name);
  t.replace(kPhoneNumber, number.size(), number);
  return t;
}
}  // namespace

class ModemTest : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    ASSERT_FALSE(modem.path.empty());
    ASSERT_EQ(serial_set_device(0, modem.path.c_str()), 0);
  }
  void TearDown() override {
    serial_reset();
    LoopTest::TearDown();
  }
  // After `us` of waiting, `check` runs (no key typed).
  void after(std::int64_t us, std::function<void()> check) {
    g_script.steps.push_back(Step{0, std::move(check), us});
  }
  void key_after(std::int64_t us, std::uint16_t word) { g_script.steps.push_back(Step{word, nullptr, us}); }
  // modem_dial on its own, the script running while it waits.
  int dial(const char* number) {
    try {
      return modem_dial(number);
    } catch (const ScriptEnded&) {
      return 99;
    }
  }
  void phone_book(const std::vector<Text>& cards) { write_file(cds_path(kPhoneBook), phone_book_bytes(cards)); }

  PtyModem modem;
};

TEST_F(ModemTest, CommandTable) {
  struct Case {
    const char* dial;
    int wait;
    const char* command;
  };
  const std::string sixty(60, '7');
  const Case cases[] = {
      {"555-1234", 2, "ATDT555-1234;\r"},
      {"9;1;2;3", 5, "ATDT9,,,1,,,2,,,3;\r"},  // three groups of three commas
      {";;;", 0, "ATDT,,,;\r"},                // at least one comma each
      {sixty.c_str(), 2, nullptr},             // cut to 38 characters before the ";"
      // Bytes that are no dial characters never reach the modem, wherever
      // the dial string came from (o.cnf's last number among them).
      {"555\rATS0=1\r", 2, "ATDT555ATS0=1;\r"},
      {"1\n2\x1b" "3\x7f\xb1;4", 2, "ATDT123,4;\r"},
  };
  for (const Case& k : cases) {
    char out[kModemCommandMax + 1];
    int n = modem_command(k.dial, k.wait, out);
    std::string expected = k.command ? k.command : "ATDT" + std::string(34, '7') + ";\r";
    EXPECT_EQ(std::string(out), expected) << k.dial;
    EXPECT_EQ(n, static_cast<int>(expected.size()));
  }
  // Commas stop at 40 characters, digits at 38.
  char out[kModemCommandMax + 1];
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(modem_command((std::string(35, '1') + ";;;").c_str(), 9, out))),
            "ATDT" + std::string(34, '1') + ",,;\r");
  EXPECT_LE(modem_command((std::string(36, '1') + ";;;;;;;;").c_str(), 20, out), kModemCommandMax);
}

TEST_F(ModemTest, KeyedNumbersRedialWithADialToneWaitAfterTheOutsideLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"95551234", "9;5551234"},          {"812125551234", "8;12125551234"},
      {"5551234", "5551234"},             {"75551234", "75551234"},  // not an outside-line digit
      {"9", "9"},                         {"", ""},
      {"912125551234", "9;12125551234"},  {"9012125551234", "90;12125551234"},
  };
  for (const auto& [number, expected] : cases) {
    char out[kLastNumberSize + 1];
    keyed_redial_string(number, out);
    EXPECT_STREQ(out, expected) << number;
  }
}

TEST_F(ModemTest, DialSendsTheCommandWaitsForEscAndHangsUp) {
  g_config.dial_tone_wait = 5;
  std::string during;
  std::string shown;
  after(3 * kSecond, [&] {
    during = modem.take();
    shown = screen_text(kRowMessage, kPickUpColumn, 27);
  });
  key_after(100000, kWordEsc);
  EXPECT_EQ(dial("9;555-1234"), kModemConfirmed);
  EXPECT_EQ(during, "ATDT9,,,555-1234;\r");
  EXPECT_EQ(shown, kPickUpPhone);
  EXPECT_EQ(modem.take(), "ATH\r");
  EXPECT_EQ(message_row(), "");
  // The Esc was taken; the port is given back.
  EXPECT_EQ(key_peek(), kKeyNone);
  EXPECT_EQ(g_serial.ports[0].fd, -1);
  // Another program can have the modem now.
  int fd = open(modem.path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

TEST_F(ModemTest, NoEscWithin35SecondsIsNotConfirmed) {
  g_script.tail_us = 100 * kSecond;
  TimeOfDay start = time_now();
  EXPECT_EQ(dial("5551234"), kModemNotConfirmed);
  TimeOfDay end = time_now();
  int waited = (time_minutes(end) * 60 + time_seconds(end)) - (time_minutes(start) * 60 + time_seconds(start));
  EXPECT_EQ(waited, kModemWaitSeconds);
  EXPECT_EQ(modem.take(), "ATDT5551234;\rATH\r");
}

TEST_F(ModemTest, MissingDeviceOrAnotherProgramHoldingTheModem) {
  // No such device.
  ASSERT_EQ(serial_set_device(0, "/dev/ombrel-no-such-modem"), 0);
  EXPECT_EQ(dial("5551234"), kModemMissing);
  EXPECT_EQ(message_row(), kModemNotConnected);

  // The modem is held by another program: refused, and nothing is sent.
  ASSERT_EQ(serial_set_device(0, modem.path.c_str()), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t holder = fork();
  if (holder == 0) {
    int fd = open(modem.path.c_str(), O_RDWR | O_NOCTTY);
    flock(fd, LOCK_EX);
    char ready = 1;
    (void)!write(pipe_fds[1], &ready, 1);
    pause();
    _exit(0);
  }
  char ready = 0;
  ASSERT_EQ(read(pipe_fds[0], &ready, 1), 1);
  message_line(nullptr);
  EXPECT_EQ(dial("5551234"), kModemMissing);
  EXPECT_EQ(message_row(), kModemNotConnected);
  EXPECT_EQ(modem.take(), "");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(ModemTest, ASecondProgramDialingMeanwhileIsRefused) {
  int child_status = -1;
  after(2 * kSecond, [&] {
    // Another copy of the program dials while this one waits for Esc.
    child_status = run_in_child([&] {
      g_serial.ports[0].fd = -1;  // the child's own copy of the program has not opened the port
      std::uint16_t line = serial_init(0, kSerial300Baud7E1);
      if (!(line & kSerialTimeout)) serial_send(0, 'X');
      return (line & kSerialTimeout) ? 0 : 1;
    });
  });
  key_after(100000, kWordEsc);
  EXPECT_EQ(dial("5551234"), kModemConfirmed);
  EXPECT_EQ(child_exit_code(child_status), 0);
  // Only this program's bytes, in one piece.
  EXPECT_EQ(modem.take(), "ATDT5551234;\rATH\r");
}

TEST_F(ModemTest, ModemVanishingMidDialEndsTheDialAndTheProgramGoesOn) {
  phone_book({phone_card("Smith", "555-1234")});
  std::string message;
  keys({kWordF5});
  after(3 * kSecond, [&] {
    modem.take();
    modem.close_master();  // unplugged
  });
  after(4 * kSecond, [&] { message = message_row(); });
  ASSERT_EQ(run(), kRunScriptEnded);
  EXPECT_EQ(message, kCallNotCompleted);
  EXPECT_EQ(g_serial.ports[0].fd, -1);
  EXPECT_FALSE(g_loop.call_connected);
  EXPECT_EQ(g_dial.redial_at, 0);
}

TEST_F(ModemTest, F5DialsTheFrontCardAndStoresTheLastNumber) {
  phone_book({phone_card("Smith", "555-1234")});
  std::string dialing;
  std::string sent;
  keys({kWordF5});
  after(kSecond, [&] {
    dialing = message_row();
    sent = modem.take();
  });
  key_after(100000, kWordEsc);
  ASSERT_EQ(run(), kRunScriptEnded);
  EXPECT_EQ(dialing.substr(0, 31), "Automatically dialing: 555-1234");
  EXPECT_EQ(sent, "ATDT555-1234;\r");
  EXPECT_EQ(modem.take(), "ATH\r");
  EXPECT_STREQ(g_config.last_number.data(), "555-1234");
  EXPECT_EQ(g_dial.redial_at, 0);
}

TEST_F(ModemTest, F5DuringTheWaitTurnsTheDialIntoAutoRedialEvery32Seconds) {
  phone_book({phone_card("Smith", "555-1234")});
  std::string after_wait;
  std::string blinking;
  std::uint8_t blink_attr = 0;
  std::string before_redial;
  std::string redialed;
  keys({kWordF5});
  // o.cnf is read at the start: the setting is changed once it runs.
  after(kSecond, [&] { g_config.redial_delay = 1000; });
  key_after(kSecond, kWordF5);
  after(kSecond, nullptr);
  // 35 s after the dial the wait ends unconfirmed.
  after(34 * kSecond, [&] { after_wait = message_row(); });
  after(31 * kSecond, [&] { before_redial = modem.take(); });
  after(2 * kSecond, [&] {
    blinking = screen_text(kRowStatus, kStatusTitleWordColumn, kStatusTitleWordLength);
    blink_attr = screen_attr(kRowStatus, kStatusTitleWordColumn);
    redialed = modem.take();
  });
  key_after(100000, kWordEsc);  // confirmed: the chain ends
  ASSERT_EQ(run(), kRunScriptEnded);
  EXPECT_EQ(after_wait, kRepeatDialing);
  EXPECT_EQ(before_redial, "ATDT555-1234;\rATH\r");
  EXPECT_EQ(redialed, "ATDT555-1234;\r");
  EXPECT_EQ(blinking, kAutoRedialWord);
  EXPECT_NE(blink_attr & 0x80, 0);  // blinking
  EXPECT_EQ(modem.take(), "ATH\r");
  EXPECT_EQ(g_dial.redial_at, 0);
  EXPECT_FALSE(g_status_title.word_shown);
}

TEST_F(ModemTest, DialWhomAnswers) {
  phone_book({phone_card("Jones", "555-9999"), phone_card("Smith", "555-1234")});
  struct Case {
    const char* answer;
    const char* sent;      // nullptr: nothing dialed
    const char* message;   // the message line after the dial (or the refusal)
  };
  const Case cases[] = {
      {"#5551234", "ATDT5551234;\r", nullptr},
      {"smith", "ATDT555-1234;\r", nullptr},
      {"", "ATDT555-0000;\r", nullptr},  // the last number again
      {"Brown", nullptr, "Cannot locate in phone book: Brown"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.answer);
    g_script = Script{};
    std::string prompt;
    std::string message;
    key_then_check(kWordAltF5, [] {
      g_config.last_number.fill('\0');
      std::memcpy(g_config.last_number.data(), "555-0000", 8);
    });
    after(200000, [&] { prompt = message_row(); });
    for (const char* p = k.answer; *p; ++p) keys({static_cast<std::uint16_t>(static_cast<unsigned char>(*p))});
    keys({kWordEnter});
    if (k.sent) key_after(kSecond, kWordEsc);
    after(300000, [&] { message = message_row(); });
    ASSERT_EQ(run(), kRunScriptEnded);
    EXPECT_EQ(prompt, trim(kDialWhomPrompt));
    EXPECT_EQ(modem.take(), k.sent ? std::string(k.sent) + "ATH\r" : "");
    if (k.message) {
      EXPECT_EQ(message, k.message);
    }
  }
}

TEST_F(ModemTest, MissingModemOnF5SaysCallNotCompleted) {
  phone_book({phone_card("Smith", "555-1234")});
  ASSERT_EQ(serial_set_device(0, "/dev/ombrel-no-such-modem"), 0);
  std::string first;
  std::string then;
  keys({kWordF5});
  after(kSecond, [&] { first = message_row(); });
  after(2 * kSecond, [&] { then = message_row(); });
  ASSERT_EQ(run(), kRunScriptEnded);
  EXPECT_EQ(first, kModemNotConnected);
  EXPECT_EQ(then, kCallNotCompleted);
  // Nothing is kept from the failed dial but the number.
  EXPECT_STREQ(g_config.last_number.data(), "555-1234");
}

TEST_F(ModemTest, ANumberDialedByHandRedialsWithADialToneWait) {
  phone_book({phone_card("Smith", "555-1234")});
  // Hung up, lifted (Ctrl-F1, Ctrl-F3 with /d), "95551234" on the keypad
  // (Alt-digits, one every 1.5 s: each is echoed for a second).
  g_loop.line_event_injection = true;
  keys({0x5E00, 0x6000});
  for (char d : std::string("95551234")) key_after(1500000, static_cast<std::uint16_t>(0x7800 + (d - '1') * 0x100));
  // The entry ends 15 s later; then Alt-F5 and an empty answer redial.
  key_after(17 * kSecond, kWordAltF5);
  keys({kWordEnter});
  key_after(kSecond, kWordEsc);
  ASSERT_EQ(run(), kRunScriptEnded);
  EXPECT_EQ(modem.take(), "ATDT9,5551234;\rATH\r");
  EXPECT_STREQ(g_config.last_number.data(), "9;5551234");
  EXPECT_FALSE(g_dial.last_number_keyed);
}
