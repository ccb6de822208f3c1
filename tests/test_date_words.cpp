// Spoken forms of dates, numbers and typed digit strings.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/system_error.h"
#include "dates/date_words.h"
#include "tests/harness.h"

namespace {
// The list form, as a vector without the terminator; checks that the
// terminator follows the returned count.
template <typename Fn>
std::vector<std::uint16_t> spoken(Fn fn) {
  std::array<std::uint16_t, 32> list{};
  // Zero is a real prompt, so the list starts with a filler value; a forgotten terminator then
  // shows up as 0x7777 at the count.
  list.fill(0x7777);
  const int count = fn(std::span<std::uint16_t>(list));
  EXPECT_GE(count, 0);
  EXPECT_EQ(list[static_cast<std::size_t>(count)], kPromptEnd);
  return std::vector<std::uint16_t>(list.begin(), list.begin() + count);
}

using Prompts = std::vector<std::uint16_t>;

TEST(DateWords, NumbersFromZeroTo999) {
  // Numbers up to 20 have a prompt of their own, the tens go on from there (30 is 21, 90 is 27),
  // and 49 follows the hundreds digit. A zero remainder adds nothing: 100 is 1, 49, while 0 alone
  // is spoken as 0.
  const std::pair<int, Prompts> kCases[] = {
      {0, {0}},          {7, {7}},         {13, {13}},        {19, {19}},          {20, {20}},
      {30, {21}},        {42, {22, 2}},    {99, {27, 9}},     {100, {1, 49}},      {105, {1, 49, 5}},
      {110, {1, 49, 10}}, {120, {1, 49, 20}}, {999, {9, 49, 27, 9}},
  };
  for (const auto& [n, prompts] : kCases) {
    SCOPED_TRACE(n);
    EXPECT_EQ(spoken([number = n](std::span<std::uint16_t> l) { return number_words(number, l); }), prompts);
  }
}

TEST(DateWords, NumberOutOfRangeIsSystemError125) {
  for (const int n : {-1, 1000}) {
    Harness harness;
    std::array<std::uint16_t, 8> list{};
    EXPECT_THROW(number_words(n, list), ProgramExit);
    EXPECT_EQ(g_system_error.code, 125);
    EXPECT_EQ(g_system_error.detail, n);
  }
}

TEST(DateWords, DigitStrings) {
  EXPECT_EQ(spoken([](std::span<std::uint16_t> l) { return digits_words("9,555", l); }), (Prompts{9, 93, 5, 5, 5}));
  EXPECT_EQ(spoken([](std::span<std::uint16_t> l) { return digits_words("1;2.0", l); }), (Prompts{1, 93, 2, 93, 0}));
  EXPECT_EQ(spoken([](std::span<std::uint16_t> l) { return digits_words("a1-2 #*", l); }), (Prompts{1, 2}));
  // The byte 0xB1 ends the string, so 3 and 4 are not spoken. The literal is split because the hex
  // escape would otherwise take in the digits after it.
  EXPECT_EQ(spoken([](std::span<std::uint16_t> l) { return digits_words("12\xB1" "34", l); }), (Prompts{1, 2}));
  EXPECT_EQ(spoken([](std::span<std::uint16_t> l) { return digits_words("", l); }), Prompts{});
}

class DateWordsNow : public ::testing::Test {
 protected:
  Harness harness;  // now = Wednesday 15 May 1985 10:00
};

TEST_F(DateWordsNow, DayTimeAndAlarm) {
  struct Case {
    DateTime value;
    Prompts prompts;
  };
  // 79, 80 and 81 are today, tomorrow and yesterday; other days give 31 plus the month, then the
  // day, without the year. 28 leads into the time: the 12-hour clock's hour, the minutes unless
  // zero, then 29 before noon or 30 from noon, so 14:30 is 28, 2, 21, 30. kNoTimeFlag drops all of
  // that, yet the alarm's 70 still comes last.
  const Case kCases[] = {
      {date_make(1985, 5, 16, 9, 5) | kAlarmFlag, {80, 28, 9, 31, 5, 29, 70}},
      {date_make(1985, 6, 3, 14, 30), {37, 3, 28, 2, 21, 30}},
      {date_make(1985, 5, 15, 0, 0) | kNoTimeFlag, {79}},
      {date_make(1985, 5, 15, 12, 0), {79, 28, 12, 30}},
      {date_make(1985, 5, 14, 0, 0), {81, 28, 12, 29}},
      {date_make(1985, 12, 31, 23, 45), {43, 21, 1, 28, 11, 22, 5, 30}},
      {date_make(1986, 1, 2, 1, 10), {32, 2, 28, 1, 10, 29}},
      {date_make(1985, 5, 13, 0, 0) | kNoTimeFlag | kAlarmFlag, {36, 13, 70}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(spoken([&c](std::span<std::uint16_t> l) { return date_words(c.value, l); }), c.prompts);
  }
}

TEST_F(DateWordsNow, NotADateSaysNothing) {
  for (const DateTime value : {kDateEmpty, kDateBad, kTimeBad, kWeekdayMismatch}) {
    // Nothing is written here, not even a terminator, so spoken() would not fit.
    std::array<std::uint16_t, 4> list{};
    list.fill(0x7777);
    EXPECT_EQ(date_words(value, list), 0);
    EXPECT_EQ(list[0], 0x7777);
    EXPECT_EQ(date_words(value), 0);
  }
}

TEST_F(DateWordsNow, PlayFormCountsTheSameAndShortListsStayTerminated) {
  const DateTime value = date_make(1985, 12, 31, 23, 45) | kAlarmFlag;
  std::array<std::uint16_t, kDateWordsMax> full{};
  const int count = date_words(value, full);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(date_words(value), count);
  // More prompts than the player takes at once.
  EXPECT_EQ(digits_words("0123456789;,.0123456789;,.0123456789;,.0123456789;,.0123456789;,.0123456789"), 75);

  // One of the three entries is kept for the terminator, so the count is the two prompts written,
  // not the nine of the full list.
  std::array<std::uint16_t, 3> small{};
  EXPECT_EQ(date_words(value, small), 2);
  EXPECT_EQ(small[0], 43);
  EXPECT_EQ(small[1], 21);
  EXPECT_EQ(small[2], kPromptEnd);
}
}  // namespace
