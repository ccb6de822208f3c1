// The calendar page on the headless screen: the template and titles, the
// month cells with the block and the markers, the day page with its slot
// positions, the two highlights in the three kinds of display, clearing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/card_index.h"
#include "cards/card_text.h"
#include "core/screen.h"
#include "dates/calendar_page.h"
#include "dates/date_value.h"
#include "tests/harness.h"

namespace {
// An appointment of the Calendar's active list: its date and marker.
struct Appointment {
  DateTime date;
  char marker;  // 0: none
};

// Fills the Calendar's active list in the order given.
void calendar(const std::vector<Appointment>& list) {
  for (const Appointment& a : list) {
    const int pos = card_count(kCalendar);
    ASSERT_EQ(index_insert(kCalendar, pos), 0);
    IndexEntry& e = index_at(kCalendar, pos);
    e.key1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint8_t>(a.marker)) << 24);
    e.key2 = a.date;
    entry_set_record(e, pos);
  }
}

std::string page_row(int line) { return screen_row(kCalendarPageRow + line); }
std::string page_text(int line, int column, int count) { return screen_text(kCalendarPageRow + line, column, count); }

const std::string kBlock(1, static_cast<char>(kCalendarBlock));
const std::string kDiamond(1, static_cast<char>(kCalendarDiamond));

DateTime may(int day, int hour, int minute) { return date_make(1985, 5, day, hour, minute); }

// Page line and first column of the month cell of `day` in May 1985 (the
// 1st is a Wednesday).
int may_line(int day) { return 2 + (day + 2) / 7; }
int may_column(int day) { return 24 + 8 * ((day + 2) % 7); }
}  // namespace

// The template with both titles, and the month cells: the 1st in the
// column of its weekday, the days row by row, the length of the month
// (leap years included) and a sixth week row when the month needs it.
TEST(CalendarPage, TitlesAndMonthCells) {
  Harness h;
  calendar_page_draw(nullptr, may(14, 17, 27) | kNoTimeFlag);
  EXPECT_EQ(page_row(0),
            "\xDA\xC4\xC4\xC2\xC4\xC4Tue 5-14-85\xC4\xC4\xC4\xC4\xC4\xBF\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
            "\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4May 1985\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
            "\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(page_row(1),
            "\xB3" "AM\xB3       \xB3 1\xB3       \xB3\xB3  Sun  \xB3  Mon  \xB3  Tue  \xB3  Wed  \xB3  Thu  \xB3  Fri  \xB3  Sat  \xB3");
  EXPECT_EQ(page_row(2).substr(0, 48), "\xB3 7\xB3       \xB3 2\xB3       \xB3\xB3       \xB3       \xB3       \xB3");
  EXPECT_EQ(page_text(2, 48, 7), "01     ");
  EXPECT_EQ(page_text(6, 64, 7), "31     ");
  EXPECT_EQ(page_text(6, 72, 7), "       ");
  EXPECT_EQ(page_row(7).substr(0, 23), "\xB3" "12\xB3       \xB3" "Ev\xB3       \xB3");
  EXPECT_EQ(page_row(8).substr(0, 24), "\xC0\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\xC0");

  struct Case {
    int year, month, day;
    const char* day_title;
    const char* month_title;
    int last_day, last_line, last_column;
  };
  const Case cases[] = {
      {1985, 3, 1, "Fri 3-01-85", "March 1985", 31, 7, 24 + 8 * 0},   // six week rows
      {1984, 2, 29, "Wed 2-29-84", "February 1984", 29, 6, 24 + 8 * 3},
      {1985, 2, 28, "Thu 2-28-85", "February 1985", 28, 6, 24 + 8 * 4},
      {2107, 8, 4, "Fri 8-04-07", "August 2107", 31, 6, 24 + 8 * 4},  // the last days of the dates
      {1980, 1, 1, "Tue 1-01-80", "January 1980", 31, 6, 24 + 8 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day_title);
    calendar_page_draw(nullptr, date_make(c.year, c.month, c.day, 9, 0));
    EXPECT_EQ(page_text(0, 6, static_cast<int>(std::string(c.day_title).size())), c.day_title);
    EXPECT_EQ(page_text(0, 44, static_cast<int>(std::string(c.month_title).size())), c.month_title);
    EXPECT_EQ(page_text(c.last_line, c.last_column, 2), std::to_string(c.last_day));
    // Nothing after the last day.
    const int next = c.last_column == 72 ? 24 : c.last_column + 8;
    const int next_line = c.last_column == 72 ? c.last_line + 1 : c.last_line;
    if (next_line <= 7) {
      EXPECT_EQ(page_text(next_line, next, 2), "  ");
    }
  }
}

// A day's cell: the block after the number as soon as it has an
// appointment, then up to four markers in date order; a fifth upper-case
// marker replaces the last lower-case one, other markers beyond four are
// dropped. Appointments of other months and days do not count.
TEST(CalendarPage, MonthCellMarkers) {
  struct Case {
    const char* what;
    std::vector<char> markers;
    const char* cell;
  };
  const Case cases[] = {
      {"none", {}, "14     "},
      {"without marker", {0}, "14\xFE    "},
      {"two, one without", {'a', 0, 'b'}, "14\xFE" "ab  "},
      {"five, the upper-case one last", {'a', 'b', 'c', 'd', 'X'}, "14\xFE" "abcX"},
      {"upper-case among them", {'a', 'B', 'c', 'd', 'X'}, "14\xFE" "aBcX"},
      {"two upper-case beyond four", {'a', 'b', 'c', 'd', 'X', 'Y'}, "14\xFE" "abYX"},
      {"lower-case beyond four", {'a', 'b', 'c', 'd', 'e'}, "14\xFE" "abcd"},
      {"all upper-case", {'A', 'B', 'C', 'D', 'E'}, "14\xFE" "ABCD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    std::vector<Appointment> list = {{date_make(1985, 4, 14, 9, 0), 'z'}, {may(13, 23, 59), 'y'}};
    for (std::size_t i = 0; i < c.markers.size(); ++i) {
      list.push_back({may(14, 8, static_cast<int>(i)) | (i == 0 ? kAlarmFlag : 0), c.markers[i]});
    }
    list.push_back({may(15, 0, 0) | kNoTimeFlag, 'w'});
    list.push_back({date_make(1985, 6, 14, 9, 0), 'v'});
    calendar(list);
    calendar_page_draw(nullptr, may(20, 12, 0));
    EXPECT_EQ(page_text(may_line(14), may_column(14), 7), c.cell);
    EXPECT_EQ(page_text(may_line(13), may_column(13), 7), "13\xFEy   ");
    EXPECT_EQ(page_text(may_line(15), may_column(15), 7), "15\xFEw   ");
  }
}

// A list out of date order (a damaged file) still shows every appointment
// of the month at its day.
TEST(CalendarPage, ListOutOfOrder) {
  Harness h;
  calendar({{date_make(1985, 6, 2, 9, 0), 'z'}, {may(20, 9, 0), 'b'}, {date_make(1985, 4, 30, 9, 0), 'y'},
            {may(3, 9, 0), 'a'}, {may(20, 8, 0), 'c'}});
  calendar_page_draw(nullptr, may(20, 12, 0));
  EXPECT_EQ(page_text(may_line(3), may_column(3), 7), "03\xFE" "a   ");
  EXPECT_EQ(page_text(may_line(20), may_column(20), 7), "20\xFE" "bc  ");
  EXPECT_EQ(page_text(4, 4, 2), "b ");  // 9:00
  EXPECT_EQ(page_text(3, 4, 2), "c ");  // 8:00
}

// The shown day's appointments on the day page: each at the position of
// its time (AM slot 70 minutes a position, hours 10 minutes, Ev 50), or
// the next blank one to its right in the slot, the spare position
// included; the eighth in a full slot turns the spare position into the
// diamond. Appointments without a marker show the diamond.
TEST(CalendarPage, DayPageSlotPositions) {
  struct Case {
    const char* what;
    std::vector<Appointment> list;
    int line;
    int column;
    std::string text;
  };
  std::vector<Appointment> nine;
  for (int i = 0; i < 8; ++i) nine.push_back({may(14, 9, 0), static_cast<char>('1' + i)});
  const Case cases[] = {
      {"eight at 9:00", nine, 4, 4, "123456" + kDiamond},
      {"6:30 in AM at position 5", {{may(14, 6, 30), 'a'}}, 1, 4, "     a "},
      {"22:00 in Ev at position 3", {{may(14, 22, 0), 'e'}}, 7, 15, "   e   "},
      {"0:00 and no time", {{may(14, 0, 0) | kNoTimeFlag, 'n'}, {may(14, 1, 9), 0}}, 1, 4, "n" + kDiamond + "     "},
      {"12:59 at 5, 12:50 moves to the spare", {{may(14, 12, 59), 'p'}, {may(14, 12, 50), 'q'}}, 7, 4, "     pq"},
      {"13:00 on the right of line 1", {{may(14, 13, 0), 'r'}}, 1, 15, "r      "},
      {"18:59 on the right of line 6", {{may(14, 18, 59), 's'}}, 6, 15, "     s "},
      {"19:00 starts Ev", {{may(14, 19, 0), 't'}}, 7, 15, "t      "},
      {"another day is not on the page", {{may(15, 9, 0), 'u'}}, 4, 4, "       "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    calendar(c.list);
    calendar_page_draw(nullptr, may(14, 0, 0) | kNoTimeFlag);
    EXPECT_EQ(page_text(c.line, c.column, 7), c.text);
    EXPECT_EQ(screen_text(kCalendarPageRow + c.line, c.column + 7, 1), "\xB3");
  }
}

// The two highlights: the shown day's number and the shown time's place
// (the entry passed in, or for a bare date its position, which gets the
// diamond when blank). Drawing again gives the old places the normal
// attribute; clearing blanks the page and its highlights. Colour uses
// 0x17 / 0x1E; black and white and monochrome 0x07 / 0x0F.
TEST(CalendarPage, HighlightsInEveryDisplay) {
  struct Kind {
    const char* what;
    bool monochrome;
    bool use_color;
    std::uint8_t normal, highlight;
  };
  for (const Kind& k : {Kind{"colour", false, true, 0x17, 0x1E}, Kind{"black and white", false, false, 0x07, 0x0F},
                        Kind{"monochrome", true, true, 0x07, 0x0F}}) {
    SCOPED_TRACE(k.what);
    Harness h(k.monochrome);
    g_screen.use_color = k.use_color;
    for (int row = kCalendarPageRow; row < kCalendarPageRow + kCalendarPageLines; ++row) {
      screen_fill_attr(row, 0, attr_lower_area(), 80);
    }
    calendar({{may(14, 9, 0), 'a'}, {may(14, 9, 5), 'b'}, {may(20, 15, 0), 0}});

    // The second 9:00 appointment moved on to column 5.
    calendar_page_draw(&index_at(kCalendar, 1), 0);
    const int row14 = kCalendarPageRow + may_line(14);
    EXPECT_EQ(screen_attr(row14, may_column(14)), k.highlight);
    EXPECT_EQ(screen_attr(row14, may_column(14) + 1), k.highlight);
    EXPECT_EQ(screen_attr(row14, may_column(14) + 2), k.normal);
    EXPECT_EQ(screen_attr(kCalendarPageRow + 4, 5), k.highlight);
    EXPECT_EQ(screen_attr(kCalendarPageRow + 4, 4), k.normal);
    EXPECT_EQ(page_text(4, 4, 3), "ab ");

    // A bare date: the diamond at its time and the highlight there.
    calendar_page_draw(nullptr, may(20, 16, 40));
    EXPECT_EQ(screen_attr(row14, may_column(14)), k.normal);
    EXPECT_EQ(screen_attr(kCalendarPageRow + 4, 5), k.normal);
    const int row20 = kCalendarPageRow + may_line(20);
    EXPECT_EQ(screen_attr(row20, may_column(20)), k.highlight);
    EXPECT_EQ(page_text(3, 15, 7), kDiamond + "      ");  // the appointment at 15:00
    EXPECT_EQ(page_text(4, 15, 7), "    " + kDiamond + "  ");
    EXPECT_EQ(screen_attr(kCalendarPageRow + 4, 19), k.highlight);
    EXPECT_EQ(screen_attr(kCalendarPageRow + 3, 15), k.normal);

    // Its time on a taken place: the place keeps its marker.
    calendar_page_draw(nullptr, may(14, 9, 0));
    EXPECT_EQ(page_text(4, 4, 2), "ab");
    EXPECT_EQ(screen_attr(kCalendarPageRow + 4, 4), k.highlight);
    EXPECT_EQ(screen_attr(kCalendarPageRow + 4, 19), k.normal);

    // No time of day: no time highlight.
    calendar_page_draw(nullptr, may(20, 16, 40) | kNoTimeFlag);
    EXPECT_EQ(screen_attr(kCalendarPageRow + 4, 4), k.normal);
    EXPECT_EQ(page_text(4, 15, 7), "       ");
    EXPECT_EQ(screen_attr(row20, may_column(20)), k.highlight);

    calendar_page_draw(nullptr, kCalendarPageClear);
    EXPECT_EQ(screen_attr(row20, may_column(20)), k.normal);
    for (int line = 0; line < kCalendarPageLines; ++line) EXPECT_EQ(page_row(line), std::string(80, ' ')) << line;
    EXPECT_EQ(g_calendar_page.day.row, -1);
    EXPECT_EQ(g_calendar_page.time.row, -1);
  }
}
