// The graphic date picker through the command loop's keys (Alt-D, F7 in
// the Calendar) on real card files of a temporary drive C:, with the
// headless screen, scripted keys and the virtual clock: the moves of the
// date and time stages, midnight with and without the alarm, the rewrite
// of the date field, the keys that end it and the idle end.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "cardui/card_display.h"
#include "cardui/date_picker.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/next_alarm.h"
#include "core/card_commands.h"
#include "core/help.h"
#include "core/help_text.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/main_loop.h"
#include "core/run.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "dates/calendar_page.h"
#include "dates/date_format.h"
#include "dates/date_parse.h"
#include "dates/date_value.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "system/console_hooks.h"
#include "system/dos.h"
#include "system/tick_hook.h"
#include "tests/harness.h"
#include "tests/test_card_cards.h"

namespace fs = std::filesystem;

namespace {
// BIOS key words.
constexpr std::uint16_t kRight = 0x4D00, kLeft = 0x4B00, kUp = 0x4800, kDown = 0x5000;
constexpr std::uint16_t kPgUp = 0x4900, kPgDn = 0x5100, kHome = 0x4700, kEnd = 0x4F00;
constexpr std::uint16_t kEnter = 0x1C0D, kEsc = 0x011B, kF1 = 0x3B00, kF2 = 0x3C00;
constexpr std::uint16_t kYes = 0x1579, kNo = 0x316E, kLetterX = 0x2D78;

// While the program waits for input: at the first wait after the script
// time `at_us` has been reached, `check` runs and `words` are typed.
struct Step {
  std::int64_t at_us = 0;
  std::function<void()> check;
  std::vector<std::uint16_t> words;
};

struct Script {
  std::deque<Step> steps;
  std::int64_t waited_us = 0;
};

Script g_script;

void scripted_wait(std::int64_t timeout_us) {
  // A sleep of 0 is a look without waiting (the card display's quick roll).
  if (timeout_us <= 0) return;
  if (!g_script.steps.empty() && g_script.waited_us >= g_script.steps.front().at_us) {
    Step step = g_script.steps.front();
    g_script.steps.pop_front();
    if (step.check) step.check();
    for (std::uint16_t w : step.words) type_words({w});
    return;
  }
  // Nothing left to type: the program waits and time passes. A picker
  // that never ended would run into this.
  ASSERT_LT(g_script.waited_us, 3600LL * 1000000) << "the program waited an hour";
  clock_advance_us(timeout_us);
  g_script.waited_us += timeout_us;
}

std::string message() {
  std::string row = screen_row(kRowMessage);
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

// A Calendar card: its date field text and its marker letter.
struct Card {
  std::string date;
  char letter = ' ';
};

class DatePickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = harness.temp_drive_c();
    g_script = Script{};
  }
  void TearDown() override {
    g_idle.headless_wait = nullptr;
    console_hooks_remove();
    tick_hook_remove();
    dos_reset();
    g_system_error = SystemErrorState{};
  }

  // calndr.cds with the cards given, in slot order, their dates in the
  // form and with the keys of saved cards.
  void write_calendar(const std::vector<Card>& cards) {
    std::vector<CardText> texts;
    for (std::size_t i = 0; i < cards.size(); ++i) {
      char date[31] = {};
      date_format(date_parse(cards[i].date.c_str()), date, 30, FormatFull);
      texts.push_back(card_with(kCalendar, {{kCalendarDate, date},
                                            {kCalendarLetter, std::string(1, cards[i].letter)},
                                            {kCalendarDescription, "Appointment " + std::to_string(i)}}));
    }
    write_file(c / "calndr.cds", cds_of_cards(kCalendar, texts));
  }
  // A fresh run's start, then `code` made the current card file with
  // `front` in front.
  void start(CardFileCode code = kCalendar, int front = 0) {
    tick_hook_remove();
    console_hooks_remove();
    dos_reset();
    program_reset(false);
    put_built_omsg(c);
    g_idle.headless_wait = scripted_wait;
    char program[] = "ombrel";
    char* argv[] = {program, nullptr};
    start_read_arguments(1, argv, 1);
    main_loop_start();
    if (code != g_loop.current_code) card_file_switch(code);
    if (front != file().front) {
      file().front = static_cast<std::int16_t>(front);
      card_display(file(), true);
    }
  }
  CardFile& file() { return *g_command_loop.file; }
  // `key` through the command loop with `words` typed beforehand.
  void press(KeyCode key, const std::vector<std::uint16_t>& words = {}) {
    for (std::uint16_t w : words) type_words({w});
    main_loop_run_key(key);
  }
  // The date field (columns 0-29) of the card at `position`, as saved.
  std::string saved_date(int position) {
    return text_at(stored(file(), position), kCalendarDate, 30);
  }

  Harness harness;
  fs::path c;
};

// The words of a whole choice: the date stage's keys, Enter, the time
// stage's keys, Enter and the answer to the alarm question.
std::vector<std::uint16_t> choice(const std::vector<std::uint16_t>& date_keys, const std::vector<std::uint16_t>& time_keys,
                                  std::uint16_t alarm_answer) {
  std::vector<std::uint16_t> words = date_keys;
  words.push_back(kEnter);
  words.insert(words.end(), time_keys.begin(), time_keys.end());
  words.push_back(kEnter);
  words.push_back(alarm_answer);
  return words;
}
std::vector<std::uint16_t> with_offer(std::uint16_t answer, std::vector<std::uint16_t> words) {
  words.insert(words.begin(), answer);
  return words;
}
std::vector<std::uint16_t> time_keys(const std::vector<std::uint16_t>& keys, std::uint16_t alarm_answer) {
  return choice({}, keys, alarm_answer);
}
}  // namespace

// The time stage from a card's time: the time first goes back to the
// start of its slot position; Right and Left run along the page line from
// one slot into the other, Down and Up keep the position from slot to
// slot in time order, PgDn and PgUp keep the time a day later or earlier,
// Home is 00:00, End stays.
TEST_F(DatePickerTest, TimeStageMoves) {
  struct Case {
    const char* start;
    std::vector<std::uint16_t> keys;
    const char* written;
  };
  const Case cases[] = {
      {"5-14-85 12:50pm", {kRight}, "Tue 5-14-85 7:00pm"},
      {"5-14-85 7:00pm", {kLeft}, "Tue 5-14-85 12:50pm"},
      {"5-14-85 12:30pm", {kDown}, "Tue 5-14-85 1:30pm"},
      {"5-14-85 7:50pm", {kUp}, "Tue 5-14-85 6:10pm"},
      {"5-14-85 6:50pm", {kRight}, "Tue 5-14-85 11:00am"},   // right slot's end to the left slot
      {"5-14-85 11:00am", {kLeft}, "Tue 5-14-85 6:50pm"},
      {"5-14-85 1:50pm", {kRight, kRight}, "Tue 5-14-85 1:10am"},  // line 1: " 1" back to "AM"
      {"5-14-85 6:30am", {kRight}, "Tue 5-14-85 1:00pm"},    // 6:30 is 5:50, the last AM position
      {"5-14-85 6:30am", {kUp}, "Tue 5-14-85 5:50am"},       // nothing above AM
      {"5-14-85 2:20am", {kDown}, "Tue 5-14-85 7:20am"},
      {"5-14-85 7:20am", {kUp, kUp}, "Tue 5-14-85 2:20am"},
      {"5-14-85 6:20pm", {kDown}, "Tue 5-14-85 8:40pm"},     // "Ev" has 50 minutes a position
      {"5-14-85 10:00pm", {kDown}, "Tue 5-14-85 9:30pm"},    // nothing below Ev; 22:00 is 21:30 + 30
      {"5-14-85 12:15pm", {kEnd}, "Tue 5-14-85 12:10pm"},
      {"5-14-85 9:00am", {kPgDn}, "Wed 5-15-85 9:00am"},
      {"5-14-85 9:05am", {kPgUp}, "Mon 5-13-85 9:00am"},
      {"5-14-85 9:00am", {kHome, kRight}, "Tue 5-14-85 1:10am"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.start);
    write_calendar({{k.start, 'a'}});
    start();
    press(kKeyAltD, time_keys(k.keys, kNo));
    EXPECT_EQ(saved_date(0), padded(k.written, 30));
    EXPECT_EQ(file().modified, 0);
    dos_reset();
  }
}

// The date stage: a day, a week or four weeks on or back, today, or the
// same; a move past the first or last date of the program is not made.
TEST_F(DatePickerTest, DateStageMoves) {
  struct Case {
    const char* start;
    std::vector<std::uint16_t> keys;
    const char* written;
  };
  const Case cases[] = {
      {"5-14-85 9:00am", {kRight}, "Wed 5-15-85 9:00am"},
      {"5-14-85 9:00am", {kLeft}, "Mon 5-13-85 9:00am"},
      {"5-14-85 9:00am", {kDown}, "Tue 5-21-85 9:00am"},
      {"5-14-85 9:00am", {kUp}, "Tue 5-07-85 9:00am"},
      {"5-14-85 9:00am", {kPgDn}, "Tue 6-11-85 9:00am"},
      {"5-14-85 9:00am", {kPgUp}, "Tue 4-16-85 9:00am"},
      {"5-14-85 9:00am", {kHome}, "Wed 5-15-85 10:00am"},
      {"5-14-85 9:00am", {kEnd, kF1}, "Tue 5-14-85 9:00am"},
      {"1-02-80 9:00am", {kLeft, kLeft, kUp, kPgUp}, "Tue 1-01-80 9:00am"},
      {"8-03-2107 9:03am", {kRight, kRight, kDown}, "Fri 8-04-2107 9:00am"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.start);
    write_calendar({{k.start, 'a'}});
    start();
    press(kKeyAltD, choice(k.keys, {}, kNo));
    EXPECT_EQ(saved_date(0), padded(k.written, 30));
    dos_reset();
  }
}

// 00:00 chosen without the alarm is a date without time of day; with the
// alarm it is 12:00am, and " Alarm" stands in columns 24-29. The saved card
// keys its date with the flags, and an alarm to come is armed.
TEST_F(DatePickerTest, MidnightAndTheAlarm) {
  struct Case {
    std::vector<std::uint16_t> keys;
    std::uint16_t answer;
    std::string written;
    DateTime key2;
  };
  const Case cases[] = {
      {{kHome}, kNo, "Thu 5-16-85", date_make(1985, 5, 16, 0, 0) | kNoTimeFlag},
      {{kHome}, kYes, padded("Thu 5-16-85 12:00am", 24) + " Alarm", date_make(1985, 5, 16, 0, 0) | kAlarmFlag},
      {{}, kYes, padded("Thu 5-16-85 9:00am", 24) + " Alarm", date_make(1985, 5, 16, 9, 0) | kAlarmFlag},
      {{kRight}, kNo, "Thu 5-16-85 9:10am", date_make(1985, 5, 16, 9, 10)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.written);
    write_calendar({{"5-16-85 9:00am", 'a'}});
    start();
    press(kKeyAltD, time_keys(k.keys, k.answer));
    EXPECT_EQ(saved_date(0), padded(k.written, 30));
    EXPECT_EQ(index_at(kCalendar, 0).key2, k.key2);
    EXPECT_EQ(g_next_alarm.next, (k.key2 & kAlarmFlag) != 0 ? k.key2 : 0u);
    EXPECT_EQ(screen_text(kRowMessage, 0, 80), std::string(80, ' '));
    dos_reset();
  }
}

// The rewritten card is saved and takes its place in date order; the
// stack and the calendar page show it there.
TEST_F(DatePickerTest, RewrittenCardMovesToItsPlace) {
  write_calendar({{"5-14-85 9:00am", 'a'}, {"5-20-85 9:00am", 'b'}, {"5-30-85 9:00am", 'c'}});
  start(kCalendar, 0);
  press(kKeyAltD, choice({kDown, kDown}, {kDown}, kNo));
  ASSERT_EQ(card_count(kCalendar), 3);
  EXPECT_EQ(entry_record(index_at(kCalendar, 1)), 0);
  EXPECT_EQ(file().front, 1);
  EXPECT_EQ(saved_date(1), padded("Tue 5-28-85 10:00am", 30));
  EXPECT_EQ(screen_text(9, 1, 19), "Tue 5-28-85 10:00am");
  // May 1985: the 28th is in the fifth week row, on a Tuesday.
  const int row = kCalendarPageRow + 6;
  EXPECT_EQ(screen_text(row, 40, 4), "28\xFE" "a");
  const std::uint8_t highlight = screen_color() ? 0x1E : 0x0F;
  EXPECT_EQ(screen_attr(row, 40), highlight);
  EXPECT_EQ(screen_text(kCalendarPageRow + 5, 4, 1), "a");  // the 10:00 slot of the day page
  EXPECT_EQ(screen_attr(kCalendarPageRow + 5, 4), highlight);
}

// Esc in either stage, or any other key, ends the picker without touching
// the card; a key other than Esc stays in the key queue for the loop.
TEST_F(DatePickerTest, KeysThatEndWithoutAChange) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> keys;
    KeyCode left;
  };
  const Case cases[] = {
      {"Esc in the date stage", {kRight, kEsc}, kKeyNone},
      {"Esc in the time stage", {kEnter, kRight, kEsc}, kKeyNone},
      {"a letter in the date stage", {kRight, kLetterX}, 'x'},
      {"F2 in the time stage", {kEnter, kF2}, kKeyF2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    write_calendar({{"5-14-85 9:00am", 'a'}});
    start();
    const Bytes before = read_file(c / "calndr.cds");
    press(kKeyAltD, k.keys);
    EXPECT_EQ(key_peek(), k.left);
    EXPECT_EQ(file().modified, 0);
    EXPECT_EQ(text_at(file().text, 0, 30), padded("Tue 5-14-85 9:00am", 30));
    EXPECT_EQ(message(), "");
    EXPECT_EQ(read_file(c / "calndr.cds"), before);
    dos_reset();
  }
}

// A stage left alone for 120 seconds after its last key ends the picker
// without a change, on time: the idle sleep wakes for that moment. While
// it runs, typing goes nowhere and a prompt is active; both come back.
TEST_F(DatePickerTest, IdleEnd) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const auto stage_is = [](const char* text) {
    return [text] {
      EXPECT_EQ(message(), text);
      EXPECT_EQ(g_loop.typing_target, kNoTypingTarget);
      EXPECT_TRUE(g_loop.prompt_active);
    };
  };
  const Case cases[] = {
      {"no key", {{0, stage_is(kDatePickerDateMessage), {}}}},
      {"a key after 100 s", {{0, nullptr, {}}, {100LL * 1000000, stage_is(kDatePickerDateMessage), {kRight}}}},
      {"the time stage", {{0, nullptr, {}}, {50LL * 1000000, nullptr, {kEnter}}, {60LL * 1000000, stage_is(kDatePickerTimeMessage), {}}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    write_calendar({{"5-14-85 9:00am", 'a'}});
    start();
    advance_us(12345678);  // away from whole seconds and minutes
    std::int64_t last_key = clock_monotonic_us();
    g_script = Script{};
    for (Step step : k.steps) {
      const bool types = !step.words.empty();
      auto check = step.check;
      step.check = [check, types, &last_key] {
        if (check) check();
        if (types) last_key = clock_monotonic_us();
      };
      g_script.steps.push_back(step);
    }
    g_loop.typing_target = kCalendar;
    g_loop.prompt_active = false;
    EXPECT_EQ(date_picker(file(), false), kDatePickerUnchanged);
    const std::int64_t idle_us = clock_monotonic_us() - last_key;
    EXPECT_GE(idle_us, 119990000);
    EXPECT_LE(idle_us, 120020000);
    EXPECT_TRUE(g_script.steps.empty());
    EXPECT_EQ(g_loop.typing_target, kCalendar);
    EXPECT_FALSE(g_loop.prompt_active);
    EXPECT_EQ(file().modified, 0);
    EXPECT_EQ(text_at(file().text, 0, 30), padded("Tue 5-14-85 9:00am", 30));
    EXPECT_EQ(message(), "");
    dos_reset();
  }
}

// F7 in the Calendar offers the picker for the new card, starting from the
// date of the card after it (now when there is none); "No" leaves the card
// blank.
TEST_F(DatePickerTest, OfferedAfterInsert) {
  struct Case {
    const char* what;
    std::vector<Card> cards;
    std::vector<std::uint16_t> words;
    const char* written;  // nullptr: the card stays blank
    int position;         // where the new card ends up
  };
  const Case cases[] = {
      {"from the card after it", {{"5-20-85 9:00am", 'a'}, {"5-30-85 9:00am", 'b'}},
       with_offer(kYes, choice({kRight}, {kRight}, kNo)), "Tue 5-21-85 9:10am", 1},
      {"from now", {}, with_offer(kYes, choice({}, {}, kNo)), "Wed 5-15-85 10:00am", 0},
      {"declined", {{"5-20-85 9:00am", 'a'}}, with_offer(kNo, {}), nullptr, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    write_calendar(k.cards);
    start();
    const int records = static_cast<int>(k.cards.size());
    g_script.steps.push_back({0, [&] {
                                EXPECT_EQ(message(), kDatePickerOffer);
                                // The page shows the start date without a time.
                                EXPECT_EQ(g_calendar_page.time.row, -1);
                                EXPECT_NE(g_calendar_page.day.row, -1);
                              },
                              k.words});
    press(kKeyF7);
    EXPECT_TRUE(g_script.steps.empty());
    ASSERT_EQ(card_count(kCalendar), records + 1);
    EXPECT_EQ(entry_record(index_at(kCalendar, k.position)), records);
    CardText blank;
    card_text_new(kCalendar, blank);
    if (k.written == nullptr) {
      EXPECT_EQ(stored(file(), k.position), blank);
      EXPECT_EQ(file().modified, 0);
    } else {
      EXPECT_EQ(saved_date(k.position), padded(k.written, 30));
    }
    EXPECT_EQ(message(), "");
    dos_reset();
  }
}

// Alt-D acts only on a Calendar with cards, F7 offers the picker only in
// the Calendar: elsewhere nothing is asked and no time passes.
TEST_F(DatePickerTest, OnlyInACalendarWithCards) {
  struct Case {
    const char* what;
    CardFileCode code;
    KeyCode key;
  };
  for (const Case& k : {Case{"Alt-D in the Phone Book", kPhoneBook, kKeyAltD},
                        Case{"Alt-D in an empty Calendar", kCalendar, kKeyAltD},
                        Case{"F7 in the Phone Book", kPhoneBook, kKeyF7}}) {
    SCOPED_TRACE(k.what);
    start(k.code);
    const std::int64_t before = clock_monotonic_us();
    press(k.key);
    EXPECT_EQ(clock_monotonic_us(), before);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(g_calendar_page.day.row, -1);
    dos_reset();
  }
}

// F1 in either stage shows the stage's help message of o.msg in the help
// area, which stays there until the next key brings the page back.
TEST_F(DatePickerTest, HelpMessageOfEachStage) {
  // o.msg: a header whose bytes 6-7 give the base of the texts, the offset
  // table, then messages 0 .. 28 of nine lines, "Help message k" first.
  constexpr std::uint32_t kBase = 64;
  Bytes msg(kBase, 0);
  msg[6] = kBase;
  std::string texts;
  for (int k = 0; k <= 28; ++k) {
    const std::uint32_t offset = 4 * 29 + static_cast<std::uint32_t>(texts.size());
    for (int i = 0; i < 4; ++i) msg.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
    texts += "Help message " + std::to_string(k) + "\r\n";
    for (int line = 1; line < 9; ++line) texts += "\r\n";
  }
  msg.insert(msg.end(), texts.begin(), texts.end());
  write_file(c / "o.msg", msg);

  write_calendar({{"5-14-85 9:00am", 'a'}});
  start();  // opens o.msg of the current directory
  ASSERT_FALSE(g_help.messages_missing);
  ASSERT_EQ(g_help.messages_base, kBase);
  const auto help_is = [](const char* first_line) {
    return [first_line] { EXPECT_EQ(screen_text(kRowHelpTop, 0, 15), first_line); };
  };
  const auto page_is = [](const char* day_title) {
    return [day_title] { EXPECT_EQ(screen_text(kCalendarPageRow, 6, 11), day_title); };
  };
  g_script.steps = {
      {0, page_is("Tue 5-14-85"), {kF1}},
      {0, help_is("Help message 27"), {kRight}},
      {0, page_is("Wed 5-15-85"), {kEnter, kF1}},
      {0, help_is("Help message 28"), {kUp}},
      {0, page_is("Wed 5-15-85"), {kEsc}},
  };
  press(kKeyAltD);
  EXPECT_TRUE(g_script.steps.empty());
  EXPECT_EQ(file().modified, 0);
}

// Leaving the Calendar takes the calendar page down and shows the help
// page of the card file switched to; coming back draws the page again.
TEST_F(DatePickerTest, CalendarPageMakesWayForTheHelpPage) {
  write_calendar({{"5-20-85 9:00am", 'a'}});
  start();
  EXPECT_EQ(screen_text(kCalendarPageRow, 6, 11), "Mon 5-20-85");
  card_file_switch(kPhoneBook);
  EXPECT_FALSE(g_card_stack.calendar_shown);
  for (int line = 0; line < kHelpPageLines; ++line) {
    EXPECT_EQ(screen_row(kRowHelpTop + line), padded(kHelpPages[7 * kHelpPageLines + line], 80)) << line;
  }
  card_file_switch(kCalendar);
  EXPECT_EQ(screen_text(kCalendarPageRow, 6, 11), "Mon 5-20-85");
}
