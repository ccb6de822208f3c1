// Calendar alarms: the search for the next alarm over good and bad
// indexes, and the ringing in whole runs of the command loop on the
// headless screen with the virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cardui/status_title.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/next_alarm.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "dates/alarm.h"
#include "dates/date_value.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/serial.h"
#include "pc/speaker.h"
#include "tests/harness.h"
#include "tests/loop_script.h"
#include "tests/pty_modem.h"
#include "tests/test_card_cards.h"

namespace {
constexpr std::int64_t kSecondUs = 1000000;
constexpr std::int64_t kMinuteUs = 60 * kSecondUs;
constexpr std::uint16_t kWordC = 0x2E63;
// beep_warble(121): 8 x (120 cycles of 2 x 363 us, then 121 of 2 x 360 us).
constexpr double kWarble121Seconds = 8 * (120 * 2 * 363e-6 + 121 * 2 * 360e-6);

struct Entry {
  int list_offset;  // 0 active, 1 removed
  DateTime date;
};

struct SearchCase {
  const char* what;
  int year, month, day, hour, minute;  // the clock
  int mode;
  std::int32_t rang_through;           // -1: nothing rang yet
  std::vector<Entry> entries;          // in list order
  DateTime expected;
};

DateTime at(int year, int month, int day, int hour, int minute, DateTime flags = kAlarmFlag) {
  return date_make(year, month, day, hour, minute) | flags;
}
DateTime today(int hour, int minute, DateTime flags = kAlarmFlag) { return at(1985, 5, 15, hour, minute, flags); }
constexpr DateTime kWeekly = static_cast<DateTime>(PeriodWeekly) << kPeriodShift;
}  // namespace

TEST(NextAlarmSearch, FindsTheEarliestAlarmAfterTheReferenceOrNone) {
  const std::int32_t rang_1030 = static_cast<std::int32_t>(date_minutes(today(10, 30)));
  const std::vector<SearchCase> cases = {
      {"start at 10:20: 10:00 still counts, 09:45 does not", 1985, 5, 15, 10, 20, kAlarmRefreshStartup, -1,
       {{0, today(9, 45)}, {0, today(10, 0)}, {0, today(11, 0)}}, today(10, 0)},
      {"after a ring: strictly after now", 1985, 5, 15, 10, 0, kAlarmRefreshRang, -1,
       {{0, today(10, 0)}, {0, today(10, 1)}}, today(10, 1)},
      {"no alarm flag: none", 1985, 5, 15, 10, 0, kAlarmRefreshRang, -1,
       {{0, today(11, 0, 0)}, {0, today(12, 0, kNoTimeFlag)}}, 0},
      {"dates out of order: the earliest, not the first listed", 1985, 5, 15, 10, 0, kAlarmRefreshRang, -1,
       {{0, today(11, 0)}, {0, today(9, 0)}, {0, today(10, 30)}}, today(10, 30)},
      {"a periodic occurrence rings with its flags; a removed entry does not", 1985, 5, 15, 10, 0,
       kAlarmRefreshRang, -1, {{1, today(10, 10)}, {0, today(10, 20, 0)}, {0, today(10, 30, kAlarmFlag | kWeekly)}},
       today(10, 30, kAlarmFlag | kWeekly)},
      {"first half hour of 1980: the look-back does not wrap round", 1980, 1, 1, 0, 10, kAlarmRefreshStartup, -1,
       {{0, at(1980, 1, 1, 0, 5)}, {0, at(2107, 1, 1, 0, 0)}}, at(1980, 1, 1, 0, 5)},
      {"2107: an alarm near the end of the range", 2107, 1, 1, 0, 0, kAlarmRefreshRang, -1,
       {{0, at(1980, 1, 1, 0, 1)}, {0, at(2107, 1, 1, 0, 1)}}, at(2107, 1, 1, 0, 1)},
      {"clock set back after a ring at 10:30: nothing up to 10:30 is armed again", 1985, 5, 15, 9, 0,
       kAlarmRefreshSaved, rang_1030, {{0, today(10, 0)}, {0, today(10, 30)}, {0, today(11, 0)}}, today(11, 0)},
  };
  for (const SearchCase& c : cases) {
    Harness h(false, c.year, c.month, c.day, c.hour, c.minute);
    for (const Entry& e : c.entries) {
      const int list = kCalendar + e.list_offset;
      const int pos = index_length(list);
      ASSERT_EQ(index_insert(list, pos), 0);
      index_at(list, pos).key2 = e.date;
    }
    g_next_alarm.rang_through = c.rang_through;
    next_alarm_refresh(c.mode);
    EXPECT_EQ(g_next_alarm.next, c.expected) << c.what;
  }
}

// The idle sleep is told the start of the armed alarm's minute, and
// nothing once the alarm is due (a deadline in the past would make every
// sleep return at once).
TEST(NextAlarmSearch, WakeDeadlineIsTheAlarmMinute) {
  Harness h(false, 1985, 5, 15, 10, 0, 20);
  clock_advance_us(500000);  // 10:00:20.50
  g_next_alarm.next = today(10, 2);
  g_idle.wake_us = INT64_MAX;
  next_alarm_wake_at();
  EXPECT_EQ(g_idle.wake_us - clock_monotonic_us(), 99500000);
  clock_advance_us(99500000);
  EXPECT_TRUE(next_alarm_due());
  g_idle.wake_us = INT64_MAX;
  next_alarm_wake_at();
  EXPECT_EQ(g_idle.wake_us, INT64_MAX);
}

class AlarmLoopTest : public LoopTest {
 protected:
  // The Calendar with cards of the given date texts and descriptions, in
  // date order, written at the harness's clock.
  void write_calendar(const std::vector<std::pair<std::string, std::string>>& cards) {
    std::vector<CardText> texts;
    for (const auto& [date, description] : cards) {
      texts.push_back(card_with(kCalendar, {{kCalendarDate, date}, {kCalendarDescription, description}}));
    }
    write_file(cds_path(kCalendar), cds_of_cards(kCalendar, texts));
  }
  // A step `delay_us` after the previous one.
  void at_delay(std::int64_t delay_us, std::function<void()> check, std::uint16_t word = 0) {
    g_script.steps.push_back(Step{word, std::move(check), delay_us});
  }
  // A step at `since_us` after the start of the test's clock (10:00:00),
  // whatever the program did before it.
  void at_clock(std::int64_t since_us, std::function<void()> check, std::uint16_t word = 0) {
    Step step{word, std::move(check)};
    step.at_us = clock_start_us + since_us;
    g_script.steps.push_back(std::move(step));
  }
  std::string message() { return screen_row(kRowMessage); }
  std::int64_t clock_start_us = clock_monotonic_us();
  static std::string line(const char* text) { return text + std::string(80 - std::strlen(text), ' '); }
};

// Started at 10:20, the 10:00 alarm rings at once with the message that
// sends the user to the Calendar (the Phone Book is on screen), the
// reminder tone once, and the message stays; the 09:45 one never rings.
TEST_F(AlarmLoopTest, AtStartTheAlarmOfTwentyMinutesAgoRingsOnce) {
  clock_use_virtual(1985, 5, 15, 10, 20, 0);
  write_calendar({{"5-15-85 9:45am alarm", "Early"}, {"5-15-85 10:00am alarm", "Dentist"}});
  const std::string wav = (c / "alarm.wav").string();
  ASSERT_EQ(speaker_open(wav.c_str()), 0);
  std::string first;
  std::string staying;
  // The first look is the program's first wait, before its first idle pass.
  at_delay(20000, nullptr);
  at_delay(20000, [&] { first = message(); });
  at_delay(20 * kSecondUs, [&] { staying = message(); });
  keys({loop_script::kWordEsc, loop_script::kWordY});
  ASSERT_EQ(run(), kRunExited);
  speaker_close();
  EXPECT_EQ(first, line(kAlarmSwitchMessage));
  EXPECT_EQ(staying, first);
  EXPECT_EQ(g_alarm.rings, 1u);
  EXPECT_EQ(g_next_alarm.next, 0u);
  Bytes samples = read_file(wav);
  std::size_t sounding = 0;
  for (std::size_t i = 44; i + 1 < samples.size(); i += 2) sounding += samples[i] != 0 || samples[i + 1] != 0;
  EXPECT_EQ(std::lround(static_cast<double>(sounding) / (kWarble121Seconds * kSpeakerRateHz)), 1);
}

// Two appointments at 10:01 ring once, as the minute begins (the idle
// sleep wakes for it), with the short message while the Calendar is on
// screen; the 10:05 one rings on its own later.
TEST_F(AlarmLoopTest, TwoAlarmsInOneMinuteRingOnceAsTheMinuteBegins) {
  write_calendar({{"5-15-85 10:01am alarm", "One"}, {"5-15-85 10:01am alarm", "Two"}, {"5-15-85 10:05am alarm", "Three"}});
  std::string before;
  std::string after;
  std::uint32_t rings_at_1001 = 0;
  keys({kWordF2, kWordC});
  at_clock(59980000, [&] { before = message(); });  // 10:00:59.98
  at_clock(60020000, [&] {
    after = message();
    rings_at_1001 = g_alarm.rings;
  });
  at_delay(5 * kMinuteUs, nullptr);
  keys({loop_script::kWordEsc, loop_script::kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(before.find("Calendar Alarm."), std::string::npos) << before;
  EXPECT_EQ(after, line(kAlarmMessage));
  EXPECT_EQ(rings_at_1001, 1u);
  EXPECT_EQ(g_alarm.rings, 2u);
}

// With o.msg there and the handset lifted, the alarm speaks prompt 70
// after its tone; that playback looks for due alarms as every playback
// does, and must not find the one that is ringing: one ring, one tone.
TEST_F(AlarmLoopTest, TheAlarmsOwnSpokenPromptDoesNotRingItAgain) {
  put_built_omsg(c);
  write_calendar({{"5-15-85 10:01am alarm", "Dentist"}});
  const std::string wav = (c / "alarm.wav").string();
  ASSERT_EQ(speaker_open(wav.c_str()), 0);
  std::uint32_t rings = 0;
  at_clock(70 * kSecondUs, [&] { rings = g_alarm.rings; });
  keys({loop_script::kWordEsc, loop_script::kWordY});
  ASSERT_EQ(run(), kRunExited);
  speaker_close();
  EXPECT_EQ(rings, 1u);
  // The tone once, then the prompt's notes.
  Bytes samples = read_file(wav);
  std::size_t sounding = 0;
  for (std::size_t i = 44; i + 1 < samples.size(); i += 2) sounding += samples[i] != 0 || samples[i + 1] != 0;
  const double seconds = static_cast<double>(sounding) / kSpeakerRateHz;
  EXPECT_GT(seconds, kWarble121Seconds + 0.1);
  EXPECT_LT(seconds, 2 * kWarble121Seconds);
}

// A Calendar card without an alarm is saved just as the alarm's minute
// turns (its new date moves it, and the move's pause lets the minute
// pass): the due alarm stays armed and rings after the save.
TEST_F(AlarmLoopTest, SavingAnUnrelatedCardKeepsTheDueAlarm) {
  write_calendar({{"5-15-85 10:01am alarm", "Dentist"}, {"5-15-85 2:00pm", "Lunch"}});
  std::string after;
  keys({kWordF2, kWordC, loop_script::kWordPgDn});
  at_delay(59 * kSecondUs, [&] {
    // The user has typed a new date on the Lunch card.
    CardFile& f = card_file_of(kCalendar);
    std::memcpy(f.text.data() + kCalendarDate, "5-15-85 9:00am          ", 24);
    f.modified = 1;
  }, loop_script::kWordPgDn);
  at_delay(5 * kSecondUs, [&] { after = message(); });
  keys({loop_script::kWordEsc, loop_script::kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(after, line(kAlarmMessage));
  EXPECT_EQ(g_alarm.rings, 1u);
  EXPECT_EQ(index_at(kCalendar, 0).key2, today(9, 0, 0));
}

namespace {
constexpr std::uint16_t kWordF8 = 0x4200;
constexpr std::uint16_t kWordAltF1 = 0x6800;
constexpr std::uint16_t kWordAltC = 0x2E00;
}  // namespace

// A removed appointment does not ring; one brought back by undo before its
// minute rings at it. The Calendar: 10:01 and 10:03, both with alarms.
// 10:01 is removed at 10:00:20 and undone at 10:00:40: it rings at 10:01;
// 10:03 is removed at 10:02: nothing more rings.
TEST_F(AlarmLoopTest, RemovedAppointmentDoesNotRingAndOneBroughtBackDoes) {
  write_calendar({{"5-15-85 10:01am alarm", "One"}, {"5-15-85 10:03am alarm", "Three"}});
  std::string at_1001;
  std::uint32_t rings_at_1001 = 9;
  keys({kWordF2, kWordC});
  at_clock(20 * kSecondUs, nullptr, kWordF8);
  at_delay(20000, nullptr, loop_script::kWordY);
  at_clock(40 * kSecondUs, nullptr, kWordAltF1);
  at_clock(62 * kSecondUs, [&] {
    at_1001 = message();
    rings_at_1001 = g_alarm.rings;
  }, loop_script::kWordPgDn);
  at_clock(120 * kSecondUs, nullptr, kWordF8);
  at_delay(20000, nullptr, loop_script::kWordY);
  at_clock(5 * kMinuteUs, nullptr);
  keys({loop_script::kWordEsc, loop_script::kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(at_1001, line(kAlarmMessage));
  EXPECT_EQ(rings_at_1001, 1u);
  EXPECT_EQ(g_alarm.rings, 1u);
  ASSERT_EQ(card_count(kCalendar), 1);
  EXPECT_EQ(index_at(kCalendar, 0).key2, today(10, 1));
}

// An index change that left the armed alarm naming an appointment that is
// no longer there (here set by hand at 10:00:30): its minute rings
// nothing, and the appointment that is there rings at its own.
TEST_F(AlarmLoopTest, AnAlarmWhoseAppointmentIsGoneDoesNotRing) {
  write_calendar({{"5-15-85 10:02am alarm", "Two"}});
  std::uint32_t rings_at_1001 = 9;
  at_clock(30 * kSecondUs, [] { g_next_alarm.next = today(10, 1); });
  at_clock(61 * kSecondUs, [&] { rings_at_1001 = g_alarm.rings; });
  at_clock(3 * kMinuteUs, nullptr);
  keys({loop_script::kWordEsc, loop_script::kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(rings_at_1001, 0u);
  EXPECT_EQ(g_alarm.rings, 1u);
}

// Alt-C of a Calendar card into another directory whose Calendar has an
// alarm of its own at 10:02: back in the card directory, that alarm is not
// armed; the card's own, at 10:05, rings.
TEST_F(AlarmLoopTest, CopyIntoAnotherCalendarArmsThisCalendarsAlarmAgain) {
  write_calendar({{"5-15-85 10:05am alarm", "Home"}});
  std::filesystem::create_directory(c / "OTHER");
  {
    std::vector<CardText> other = {
        card_with(kCalendar, {{kCalendarDate, "5-15-85 10:02am alarm"}, {kCalendarDescription, "Other"}})};
    write_file(c / "OTHER" / "calndr.cds", cds_of_cards(kCalendar, other));
  }
  std::uint32_t rings_at_1003 = 9;
  std::string at_1005;
  keys({kWordF2, kWordC});
  at_clock(20 * kSecondUs, [] {
    keyboard_push_word(kWordAltC);
    type_text("OTHER\r");
  });
  at_clock(3 * kMinuteUs, [&] { rings_at_1003 = g_alarm.rings; });
  at_clock(5 * kMinuteUs + 2 * kSecondUs, [&] { at_1005 = message(); });
  keys({loop_script::kWordEsc, loop_script::kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(get16(read_file(c / "OTHER" / "calndr.cds"), 0), 2);  // the copy is there
  EXPECT_EQ(rings_at_1003, 0u);
  EXPECT_EQ(at_1005, line(kAlarmMessage));
  EXPECT_EQ(g_alarm.rings, 1u);
}

// The wall clock moves while the program waits (a suspend and resume, the
// time set forward and back by hours; the monotonic clock does not move):
// the alarms that fell due in between ring once, at once; after the clock
// is set back none of them rings again; the status clock shows the new
// time at once; a Calendar card saved then does not arm them again; the
// next alarm still rings at its minute.
TEST_F(AlarmLoopTest, ClockSetForwardAndBackRingsEachAlarmOnce) {
  write_calendar({{"5-15-85 11:00am alarm", "A"}, {"5-15-85 12:00pm alarm", "B"}, {"5-15-85 3:00pm alarm", "C"}});
  std::uint32_t rings_before = 9;
  std::uint32_t rings_after_jump = 0;
  std::string clock_after_jump;
  std::string clock_after_back;
  std::uint32_t rings_back = 0;
  // The wall clock set to a time of the same day.
  const std::int64_t ten_o_clock = g_clock.virtual_local_us;
  auto set_clock = [&](int hour, int minute, int second) {
    g_clock.virtual_local_us = ten_o_clock + (((hour - 10) * 60 + minute) * 60 + second) * kSecondUs;
  };
  auto status_clock = [] { return screen_text(kRowStatus, 11, 19); };
  keys({kWordF2, kWordC});
  at_delay(10 * kSecondUs, [&] {
    rings_before = g_alarm.rings;
    set_clock(13, 0, 10);
  });
  at_delay(2 * kSecondUs, [&] {
    rings_after_jump = g_alarm.rings;
    clock_after_jump = status_clock();
    set_clock(10, 0, 12);
    // A note typed on the front card (A, 11:00), which PgDn saves.
    CardFile& f = card_file_of(kCalendar);
    std::memcpy(f.text.data() + kCalendarDescription, "A, room 4", 9);
    f.modified = 1;
  }, loop_script::kWordPgDn);
  at_delay(2 * kSecondUs, [&] {
    clock_after_back = status_clock();
    set_clock(10, 59, 50);
  });
  // Past 11:00 and 12:00 once more.
  at_delay(20 * kSecondUs, [&] { set_clock(11, 59, 50); });
  at_delay(20 * kSecondUs, [&] {
    rings_back = g_alarm.rings;
    set_clock(14, 59, 50);
  });
  at_delay(20 * kSecondUs, nullptr);
  keys({loop_script::kWordEsc, loop_script::kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(rings_before, 0u);
  EXPECT_EQ(rings_after_jump, 1u);
  EXPECT_EQ(clock_after_jump, "Wed 5-15-85 1:00pm ");
  EXPECT_EQ(clock_after_back, "Wed 5-15-85 10:00am");
  EXPECT_EQ(rings_back, 1u);
  EXPECT_EQ(g_alarm.rings, 2u);
  EXPECT_EQ(g_next_alarm.next, 0u);
}

// Forwarding: the handset hung up and a Phone Book card of Id Code 1. The
// Phone Book, a card "Office" of Id Code 1 with `number`, and the 10:01
// alarm; the phone state is 0 before the minute.
class AlarmForwardTest : public AlarmLoopTest {
 protected:
  void SetUp() override {
    AlarmLoopTest::SetUp();
    ASSERT_FALSE(modem.path.empty());
    ASSERT_EQ(serial_set_device(0, modem.path.c_str()), 0);
  }
  void TearDown() override {
    serial_reset();
    AlarmLoopTest::TearDown();
  }
  void cards(const std::string& number) {
    write_file(cds_path(kPhoneBook),
               cds_of_cards(kPhoneBook, {card_with(kPhoneBook, {{kPhoneName, "Office"}, {kPhoneNumber, number},
                                                                {kPhoneIdCode, "1"}})}));
    write_calendar({{"5-15-85 10:01am alarm", "Dentist"}});
    at_delay(10 * kSecondUs, [] { g_loop.phone_state = 0; });
  }
  std::string status_word() { return screen_text(kRowStatus, kStatusTitleWordColumn, kStatusTitleWordLength); }
  std::string status_name() { return screen_text(kRowStatus, kStatusTitleColumn, kStatusTitleNameLength); }
  std::string wait_field() { return screen_text(kRowStatus, 0, 4); }
  PtyModem modem;
};

TEST_F(AlarmForwardTest, DialsTheForwardingCardsNumberAndLetsTheLineGo) {
  cards("555-1234");
  std::string sent;
  std::string shown;
  std::string word;
  std::string after;
  std::string word_after;
  std::string wait_after;
  at_delay(50 * kSecondUs + 3 * kSecondUs, [&] {  // 10:01:03, the modem waiting for Esc
    sent = modem.take();
    shown = message();
    word = status_word();
  }, loop_script::kWordEsc);
  at_delay(kSecondUs, [&] {
    sent += modem.take();
    after = message();
    word_after = status_name();
    wait_after = wait_field();
  });
  keys({loop_script::kWordEsc, loop_script::kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(sent, "ATDT555-1234;\rATH\r");
  EXPECT_EQ(shown.substr(0, 43), "Forwarding calendar appointment to 555-1234") << shown;
  EXPECT_EQ(word, "Send Alarm");
  EXPECT_EQ(after, std::string(80, ' '));
  EXPECT_EQ(word_after, "Phone Book  ");
  EXPECT_EQ(wait_after, "    ");
  EXPECT_EQ(g_alarm.forwards, 1u);
  EXPECT_EQ(g_alarm.rings, 0u);
  EXPECT_EQ(g_loop.phone_state, 0);
  EXPECT_FALSE(g_loop.call_connected);
}

// With the handset hung up and a forwarding card, a removed appointment is
// not forwarded either: the modem is not dialed.
TEST_F(AlarmForwardTest, RemovedAppointmentIsNotForwarded) {
  cards("555-1234");
  keys({kWordF2, kWordC});
  at_clock(30 * kSecondUs, nullptr, kWordF8);
  at_delay(20000, nullptr, loop_script::kWordY);
  at_clock(2 * kMinuteUs, nullptr);
  keys({loop_script::kWordEsc, loop_script::kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(card_count(kCalendar), 0);
  EXPECT_EQ(modem.take(), "");
  EXPECT_EQ(g_alarm.forwards, 0u);
  EXPECT_EQ(g_alarm.rings, 0u);
}

// 'Smith#' refers to a card Smith that is not there: the number cannot be
// interpreted, and the alarm rings as without a forwarding card.
TEST_F(AlarmForwardTest, ANumberThatCannotBeInterpretedRingsInstead) {
  cards("Smith#");
  std::string shown;
  at_delay(50 * kSecondUs + 3 * kSecondUs, [&] { shown = message(); });
  keys({loop_script::kWordEsc, loop_script::kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(shown, line(kAlarmSwitchMessage));
  EXPECT_EQ(g_alarm.rings, 1u);
  EXPECT_EQ(g_alarm.forwards, 0u);
  EXPECT_EQ(modem.take(), "");
}

// An Esc typed as the alarm's minute begins, still waiting at the keyboard
// when the forwarding starts, stops it before the dial: nothing reaches the
// modem, and the message, the status word and WAIT go all the same.
TEST_F(AlarmForwardTest, EscBeforeTheDialPreventsIt) {
  cards("555-1234");
  std::string after;
  std::string word_after;
  std::string wait_after;
  at_clock(kMinuteUs, nullptr, loop_script::kWordEsc);  // 10:01:00.00
  at_delay(3 * kSecondUs, [&] {
    after = message();
    word_after = status_name();
    wait_after = wait_field();
  });
  keys({loop_script::kWordEsc, loop_script::kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(modem.take(), "");
  EXPECT_EQ(after, std::string(80, ' '));
  EXPECT_EQ(word_after, "Phone Book  ");
  EXPECT_EQ(wait_after, "    ");
  EXPECT_EQ(g_alarm.forwards, 1u);
  EXPECT_EQ(g_alarm.rings, 0u);
}
