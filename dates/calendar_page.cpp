// The calendar page: the template, the day and month titles, the month
// cells with their markers, the day page and the two highlights.
#include "dates/calendar_page.h"

#include <array>
#include <cstring>

#include "cards/card_text.h"
#include "core/screen.h"

CalendarPageState g_calendar_page;

namespace {
constexpr int kColumns = 80;
using PageLine = std::array<char, kColumns>;
using Page = std::array<PageLine, kCalendarPageLines>;

constexpr char kCorner[] = {'\xDA', '\xBF', '\xC0', '\xD9'};  // top-left, top-right, bottom-left, bottom-right
constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';
constexpr char kTeeDown = '\xC2';
constexpr char kTeeUp = '\xC1';

constexpr int kDayTitleColumn = 6;
constexpr int kMonthTitleColumn = 44;
constexpr int kMonthFirstCell = 24;
constexpr int kCellWidth = 8;  // 7 characters and the border
constexpr int kCellMarkers = 4;
constexpr int kWeekFirstLine = 2;

// Slot label columns and the first time position of the two slot columns.
constexpr int kLeftLabel = 1, kLeftFirst = 4, kLeftBorder = 11;
constexpr int kRightLabel = 12, kRightFirst = 15, kRightBorder = 22;

constexpr const char* kWeekdayWords = "Mon Tue Wed Thu Fri Sat Sun ";
constexpr const char* kMonthWords =
    "January February March April May June July August September October November December ";
constexpr std::array<const char*, 7> kHeadings = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Labels of the slot lines 1-7: left column, right column.
constexpr std::array<const char*, 7> kLeftLabels = {"AM", " 7", " 8", " 9", "10", "11", "12"};
constexpr std::array<const char*, 7> kRightLabels = {" 1", " 2", " 3", " 4", " 5", " 6", "Ev"};
constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr Page make_template() {
  Page p{};
  for (PageLine& line : p) line.fill(' ');
  // Borders of the two boxes: the day page 0-22, the month 23-79.
  for (int box = 0; box < 2; ++box) {
    const int left = box == 0 ? 0 : 23;
    const int right = box == 0 ? kRightBorder : 79;
    for (int c = left + 1; c < right; ++c) {
      p[0][c] = kHorizontal;
      p[8][c] = kHorizontal;
    }
    p[0][left] = kCorner[0];
    p[0][right] = kCorner[1];
    p[8][left] = kCorner[2];
    p[8][right] = kCorner[3];
    for (int line = 1; line <= 7; ++line) {
      p[line][left] = kVertical;
      p[line][right] = kVertical;
    }
  }
  // Inner lines of the day page: after each label and between the columns.
  for (int c : {kLeftFirst - 1, kLeftBorder, kRightFirst - 1}) {
    p[0][c] = kTeeDown;
    p[8][c] = kTeeUp;
    for (int line = 1; line <= 7; ++line) p[line][c] = kVertical;
  }
  for (int line = 1; line <= 7; ++line) {
    for (int i = 0; i < 2; ++i) {
      p[line][kLeftLabel + i] = kLeftLabels[line - 1][i];
      p[line][kRightLabel + i] = kRightLabels[line - 1][i];
    }
  }
  // Borders between the month cells, and the weekday headings.
  for (int k = 1; k < 7; ++k) {
    const int c = kMonthFirstCell + kCellWidth * k - 1;
    p[0][c] = kTeeDown;
    p[8][c] = kTeeUp;
    for (int line = 1; line <= 7; ++line) p[line][c] = kVertical;
  }
  for (int k = 0; k < 7; ++k) {
    for (int i = 0; i < 3; ++i) p[1][kMonthFirstCell + kCellWidth * k + 2 + i] = kHeadings[k][i];
  }
  return p;
}

constexpr Page kTemplate = make_template();

std::uint8_t attr_normal() { return screen_color() ? 0x17 : 0x07; }
std::uint8_t attr_highlight() { return screen_color() ? 0x1E : 0x0F; }

int month_length(int year, int month) {
  return month == 2 && date_leap_year(year) ? 29 : kMonthDays[static_cast<std::size_t>(month - 1)];
}

bool lower_case(std::uint8_t c) { return c >= 'a' && c <= 'z'; }
bool upper_case(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }

void unhighlight(CalendarPlace& place, int width) {
  if (place.row >= 0) screen_fill_attr(place.row, place.column, attr_normal(), width);
  place = CalendarPlace{};
}

void write_decimal(char* at, int value, int width) {
  char* cursor = at;
  format_decimal(cursor, value, width);
}

// The titles: 'Tue 5-14-85' at column 6, 'May 1985' at column 44.
void write_titles(Page& p, DateTime date, const DateParts& d) {
  char title[16];
  char* cursor = title;
  copy_nth_word(cursor, date_weekday(date), kWeekdayWords);
  format_decimal(cursor, d.month, 0);
  *cursor++ = '-';
  format_decimal(cursor, d.day, 2);
  *cursor++ = '-';
  format_decimal(cursor, d.year % 100, 2);
  std::memcpy(p[0].data() + kDayTitleColumn, title, static_cast<std::size_t>(cursor - title));

  cursor = title;
  copy_nth_word(cursor, d.month, kMonthWords);
  format_decimal(cursor, d.year, 4);
  std::memcpy(p[0].data() + kMonthTitleColumn, title, static_cast<std::size_t>(cursor - title));
}

// Puts `mark` on the day page at the slot position of `minute_of_day`, or
// at the next blank position to its right within the slot; the position
// before the slot's border, when taken, becomes the diamond. Returns the
// page column used.
int day_page_put(Page& p, int minute_of_day, char mark) {
  const CalendarSlot place = calendar_slot_of(minute_of_day);
  PageLine& line = p[static_cast<std::size_t>(calendar_slot_line(place))];
  const int last = (calendar_slot_column(place) < kLeftBorder ? kLeftBorder : kRightBorder) - 1;
  for (int c = calendar_slot_column(place);; ++c) {
    if (line[c] == ' ') {
      line[c] = mark;
      return c;
    }
    if (c == last) {
      line[c] = static_cast<char>(kCalendarDiamond);
      return c;
    }
  }
}

// The month cell of a day, filled in one appointment at a time.
struct Cell {
  int line = 0;
  int column = 0;  // first column: the day number
  int markers = 0;
  bool block = false;
};
}  // namespace

void calendar_page_reset() { g_calendar_page = CalendarPageState{}; }

CalendarSlot calendar_slot_of(int m) {
  if (m < 420) return {kCalendarSlotAm, m / 70};
  if (m < 1140) return {m / 60 - 6, (m % 60) / 10};
  return {kCalendarSlotEvening, (m - 1140) / 50};
}

int calendar_slot_minute(CalendarSlot place) {
  if (place.slot == kCalendarSlotAm) return place.position * 70;
  if (place.slot == kCalendarSlotEvening) return 1140 + place.position * 50;
  return (place.slot + 6) * 60 + place.position * 10;
}

int calendar_slot_line(CalendarSlot place) {
  if (place.slot == kCalendarSlotAm) return 1;
  if (place.slot == kCalendarSlotEvening) return 7;
  const int hour = place.slot + 6;
  return hour <= 12 ? hour - 5 : hour - 12;
}

int calendar_slot_column(CalendarSlot place) {
  const bool left = place.slot == kCalendarSlotAm || (place.slot != kCalendarSlotEvening && place.slot + 6 <= 12);
  return (left ? kLeftFirst : kRightFirst) + place.position;
}

void calendar_page_draw(const IndexEntry* entry, DateTime date) {
  if (entry != nullptr) date = entry->key2;
  if (date == kCalendarPageClear) {
    unhighlight(g_calendar_page.day, 2);
    unhighlight(g_calendar_page.time, 1);
    PageLine blank;
    blank.fill(' ');
    for (int line = 0; line < kCalendarPageLines; ++line) screen_write(kCalendarPageRow + line, 0, blank.data(), kColumns);
    return;
  }

  Page p = kTemplate;
  const DateTime minutes = date_minutes(date);
  const DateParts shown = date_split(minutes);
  write_titles(p, minutes, shown);

  // The month's days: cell places and numbers.
  const DateTime month_start = date_make(shown.year, shown.month, 1, 0, 0);
  const int days = month_length(shown.year, shown.month);
  const int first_column = date_weekday(month_start) % 7;  // Sunday first
  std::array<Cell, 31> cells{};
  for (int d = 1; d <= days; ++d) {
    Cell& cell = cells[static_cast<std::size_t>(d - 1)];
    const int at = first_column + d - 1;
    cell.line = kWeekFirstLine + at / 7;
    cell.column = kMonthFirstCell + kCellWidth * (at % 7);
    write_decimal(p[static_cast<std::size_t>(cell.line)].data() + cell.column, d, 2);
  }

  // The appointments of the month, in list order (the list is ordered by
  // date, so each cell and the day page fill in the order of the times).
  CalendarPlace time_place;
  const int base = index_position(kCalendar, 0);
  const int count = index_length(kCalendar);
  const DateTime month_end = month_start + static_cast<DateTime>(days) * kMinutesPerDay;
  for (int i = 0; i < count; ++i) {
    const IndexEntry& e = g_index.entries[static_cast<std::size_t>(base + i)];
    const DateTime m = date_minutes(e.key2);
    if (m < month_start || m >= month_end) continue;
    const int day = static_cast<int>((m - month_start) / kMinutesPerDay) + 1;
    Cell& cell = cells[static_cast<std::size_t>(day - 1)];
    PageLine& line = p[static_cast<std::size_t>(cell.line)];
    const auto marker = static_cast<std::uint8_t>(static_cast<std::uint32_t>(e.key1) >> 24);
    if (!cell.block) {
      line[cell.column + 2] = static_cast<char>(kCalendarBlock);
      cell.block = true;
    }
    if (marker != 0) {
      if (cell.markers < kCellMarkers) {
        line[cell.column + 3 + cell.markers++] = static_cast<char>(marker);
      } else if (upper_case(marker)) {
        for (int k = kCellMarkers - 1; k >= 0; --k) {
          if (lower_case(static_cast<std::uint8_t>(line[cell.column + 3 + k]))) {
            line[cell.column + 3 + k] = static_cast<char>(marker);
            break;
          }
        }
      }
    }
    if (day == shown.day) {
      const int minute_of_day = static_cast<int>((m - month_start) % kMinutesPerDay);
      const char mark = static_cast<char>(marker != 0 ? marker : kCalendarDiamond);
      const int column = day_page_put(p, minute_of_day, mark);
      if (&e == entry) time_place = {kCalendarPageRow + calendar_slot_line(calendar_slot_of(minute_of_day)), column};
    }
  }

  if (entry == nullptr && (date & kNoTimeFlag) == 0) {
    const CalendarSlot place = calendar_slot_of(shown.hour * 60 + shown.minute);
    const int line = calendar_slot_line(place);
    const int column = calendar_slot_column(place);
    char& c = p[static_cast<std::size_t>(line)][column];
    if (c == ' ') c = static_cast<char>(kCalendarDiamond);
    time_place = {kCalendarPageRow + line, column};
  }

  unhighlight(g_calendar_page.day, 2);
  unhighlight(g_calendar_page.time, 1);
  const Cell& today = cells[static_cast<std::size_t>(shown.day - 1)];
  g_calendar_page.day = {kCalendarPageRow + today.line, today.column};
  screen_fill_attr(g_calendar_page.day.row, g_calendar_page.day.column, attr_highlight(), 2);
  if (time_place.row >= 0) {
    g_calendar_page.time = time_place;
    screen_fill_attr(time_place.row, time_place.column, attr_highlight(), 1);
  }
  for (int line = 0; line < kCalendarPageLines; ++line) {
    screen_write(kCalendarPageRow + line, 0, p[static_cast<std::size_t>(line)].data(), kColumns);
  }
}
