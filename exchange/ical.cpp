// iCalendar files of the Calendar: see exchange/ical.h.
#include "exchange/ical.h"

#include <libical/ical.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "exchange/cp437.h"

namespace {
// Indexed by weekday number, Monday 1 to Sunday 7, the numbering our_weekday also gives. The empty
// entry at 0 keeps the index equal to the number, with no subtraction at the places of use.
constexpr const char* kDays[] = {"", "MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// The 32-bit FNV-1a hash: xor the byte in, then multiply, wrapping modulo 2^32. The cast to an
// unsigned byte keeps characters above 127 from being sign-extended, so the result does not depend
// on whether char is signed. ical_write builds event UIDs from it, so a change here changes the
// UIDs of cards that carry none of their own.
std::uint32_t fnv(const std::string& s) {
  std::uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return h;
}

// nullptr means the zone is unknown, and ical_write then leaves the times floating. The zone
// belongs to libical's built-in table and must not be freed.
icaltimezone* system_zone() {
  std::string name = ical_system_zone();
  return name.empty() ? nullptr : icaltimezone_get_builtin_timezone(name.c_str());
}

std::string notes_text(const CardItem& item) {
  std::string notes;
  // Empty lines at the end are dropped, but those before the last filled line stay, so every note
  // keeps its line position: "", "b", "" gives "\nb". With all lines empty, last ends at -1 and
  // the result is "".
  int last = kNoteLines - 1;
  while (last >= 0 && item.note[static_cast<std::size_t>(last)].empty()) --last;
  for (int l = 0; l <= last; ++l) {
    if (l) notes += '\n';
    notes += cp437_to_utf8(item.note[static_cast<std::size_t>(l)]);
  }
  return notes;
}

// The weekday 1 (Monday) .. 7 of libical's day (1 Sunday .. 7 Saturday).
int our_weekday(int ical_day) { return ical_day == 1 ? 7 : ical_day - 1; }
}  // namespace

std::string ical_system_zone() {
  // TZ goes first, as it does for the C library's local time. An unset or empty TZ falls through
  // to the /etc/localtime link, but a TZ that libical does not know ends in "" below without
  // trying the link.
  const char* tz = std::getenv("TZ");
  std::string name = tz && *tz ? tz : "";
  if (!name.empty() && name[0] == ':') name.erase(0, 1);
  if (name.empty()) {
    char link[512];
    // readlink does not terminate what it writes, so one byte is kept free for the '\0'. When
    // /etc/localtime is not a link the call returns -1 and the name stays empty.
    ssize_t n = ::readlink("/etc/localtime", link, sizeof link - 1);
    if (n > 0) {
      link[n] = '\0';
      const char* at = std::strstr(link, "zoneinfo/");
      // Skips the 9 characters of "zoneinfo/": "/usr/share/zoneinfo/Europe/Paris" gives
      // "Europe/Paris".
      if (at) name = at + 9;
    }
  }
  // Only a name libical can look up is returned, so system_zone can use it directly. A rule string
  // such as "CET-1CEST" is not such a name and counts as unknown.
  if (name.empty() || icaltimezone_get_builtin_timezone(name.c_str()) == nullptr) return "";
  return name;
}

std::string ical_write(const std::vector<CardItem>& items) {
  icalcomponent* cal = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
  icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal, icalproperty_new_prodid("-//Ombrel//Ombrel Linux edition//EN"));
  icaltimezone* zone = system_zone();
  bool zone_used = false;
  const icaltimetype now = icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
  int n = 0;
  for (const CardItem& item : items) {
    ++n;
    icalcomponent* ev = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    // A card that came with a UID keeps it. Otherwise the UID joins the card's position, counted
    // from 1 over all items, to a hash of its text: the position separates identical cards, and
    // the same card at the same place gets the same UID on the next export.
    std::string uid = !item.uid.empty() ? item.uid
                                        : "ombrel-calendar-" + std::to_string(n) + "-" +
                                              std::to_string(fnv(item.field[0] + item.field[1] + item.field[2] + notes_text(item)));
    icalcomponent_add_property(ev, icalproperty_new_uid(uid.c_str()));
    icalcomponent_add_property(ev, icalproperty_new_dtstamp(now));
    const DateTime value = item.date[0];
    if (date_valid(value)) {
      DateParts p = date_split(value);
      icaltimetype t = icaltime_null_time();
      t.year = p.year;
      t.month = p.month;
      t.day = p.day;
      // A date without a time becomes a DATE value. Its hour and minute stay at the zeros of the
      // null time, and it gets no TZID below.
      t.is_date = (value & kNoTimeFlag) != 0 ? 1 : 0;
      if (!t.is_date) {
        t.hour = p.hour;
        t.minute = p.minute;
      }
      icalproperty* start = icalproperty_new_dtstart(t);
      // The numbers in t are the card's own local time and are not converted; the TZID parameter
      // only says which zone they are in. zone_used records that the file now needs the matching
      // VTIMEZONE.
      if (zone && !t.is_date) {
        icalproperty_add_parameter(start, icalparameter_new_tzid(icaltimezone_get_tzid(zone)));
        zone_used = true;
      }
      icalcomponent_add_property(ev, start);
      std::string rule;
      const int weekday = date_weekday(value);
      switch (date_period(value)) {
        case PeriodDaily: rule = "FREQ=DAILY"; break;
        case PeriodWeekly: rule = std::string("FREQ=WEEKLY;BYDAY=") + kDays[weekday]; break;
        case PeriodMonthly: rule = "FREQ=MONTHLY;BYMONTHDAY=" + std::to_string(p.day); break;
        case PeriodMonthlyWeekday:
          // The ordinal of the weekday within its month: days 1 to 7 give 1, days 8 to 14 give 2.
          // For Tuesday the 14th, (14 - 1) / 7 + 1 is 2, so the rule says BYDAY=2TU. period_of
          // makes the same computation when reading and must stay in step.
          rule = "FREQ=MONTHLY;BYDAY=" + std::to_string((p.day - 1) / 7 + 1) + kDays[weekday];
          break;
        case PeriodYearly:
          rule = "FREQ=YEARLY;BYMONTH=" + std::to_string(p.month) + ";BYMONTHDAY=" + std::to_string(p.day);
          break;
        default: break;
      }
      if (!rule.empty()) {
        icalcomponent_add_property(ev, icalproperty_new_rrule(icalrecurrencetype_from_string(rule.c_str())));
      }
    } else if (!item.field[0].empty()) {
      // Text that is no valid date is kept in a private property. The event then has no DTSTART,
      // which is the condition under which ical_read looks at X-OMBREL-DATE.
      icalproperty* x = icalproperty_new_x(cp437_to_utf8(item.field[0]).c_str());
      icalproperty_set_x_name(x, "X-OMBREL-DATE");
      icalcomponent_add_property(ev, x);
    }
    const std::string summary = cp437_to_utf8(item.field[2]);
    icalcomponent_add_property(ev, icalproperty_new_summary(summary.c_str()));
    if (!item.field[1].empty()) {
      icalproperty* x = icalproperty_new_x(cp437_to_utf8(item.field[1]).c_str());
      icalproperty_set_x_name(x, "X-OMBREL-LETTER");
      icalcomponent_add_property(ev, x);
    }
    const std::string notes = notes_text(item);
    if (!notes.empty()) icalcomponent_add_property(ev, icalproperty_new_description(notes.c_str()));
    if (!item.recording.empty()) {
      icalproperty* x = icalproperty_new_x(item.recording.c_str());
      icalproperty_set_x_name(x, "X-OMBREL-RECORDING");
      icalcomponent_add_property(ev, x);
    }
    if (date_valid(value) && (value & kAlarmFlag) != 0) {
      icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
      icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
      // A trigger of zero seconds relative to the event, so the alarm rings at its start.
      icaltriggertype trigger = icaltriggertype_from_int(0);
      icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
      // iCalendar requires a DESCRIPTION in a display alarm, hence the fixed word when the card
      // has no summary.
      icalcomponent_add_property(alarm, icalproperty_new_description(summary.empty() ? "Ombrel" : summary.c_str()));
      icalcomponent_add_component(ev, alarm);
    }
    icalcomponent_add_component(cal, ev);
  }
  // Added once, after the loop, because only then is it known whether an event refers to the zone.
  // It has to be a clone: cal owns what is added to it and is freed below, while the original
  // component belongs to libical's zone table.
  if (zone_used) icalcomponent_add_component(cal, icalcomponent_new_clone(icaltimezone_get_component(zone)));
  // The _r form hands over a buffer that the caller must free. Freeing cal then also releases the
  // events, alarms and properties added to it.
  char* text = icalcomponent_as_ical_string_r(cal);
  std::string out = text ? text : "";
  std::free(text);
  icalcomponent_free(cal);
  return out;
}

namespace {
// Whether a recurrence array (terminated by ICAL_RECURRENCE_ARRAY_MAX) is
// empty, and its length.
int count_of(const short* a, int size) {
  // The size bound matters when the array is full, since it may then hold no terminator.
  int n = 0;
  while (n < size && a[n] != ICAL_RECURRENCE_ARRAY_MAX) ++n;
  return n;
}

// The period of an RRULE for the start `parts` (weekday `weekday`), or -1
// when a card cannot say it.
int period_of(const icalrecurrencetype& r, const DateParts& parts, int weekday) {
  // A card repeats without end and at every step of its period, so an interval above 1, a COUNT or
  // an UNTIL cannot be kept.
  if (r.interval > 1 || r.count != 0 || !icaltime_is_null_time(r.until)) return -1;
  if (count_of(r.by_second, ICAL_BY_SECOND_SIZE) || count_of(r.by_minute, ICAL_BY_MINUTE_SIZE) ||
      count_of(r.by_hour, ICAL_BY_HOUR_SIZE) || count_of(r.by_year_day, ICAL_BY_YEARDAY_SIZE) ||
      count_of(r.by_week_no, ICAL_BY_WEEKNO_SIZE) || count_of(r.by_set_pos, ICAL_BY_SETPOS_SIZE)) {
    return -1;
  }
  const int days = count_of(r.by_day, ICAL_BY_DAY_SIZE);
  const int month_days = count_of(r.by_month_day, ICAL_BY_MONTHDAY_SIZE);
  const int months = count_of(r.by_month, ICAL_BY_MONTH_SIZE);
  // by_day packs a weekday and a position into one short; this compares the weekday part only,
  // after changing it from libical's numbering to ours.
  auto day_is_start = [&](short d) {
    return our_weekday(icalrecurrencetype_day_day_of_week(d)) == weekday;
  };
  switch (r.freq) {
    case ICAL_DAILY_RECURRENCE: return days || month_days || months ? -1 : static_cast<int>(PeriodDaily);
    case ICAL_WEEKLY_RECURRENCE:
      if (month_days || months || days > 1) return -1;
      // Without BYDAY the start's own weekday is implied. With one it must name that weekday and
      // carry no position: for a start on a Tuesday, BYDAY=TU is accepted, BYDAY=WE gives -1.
      if (days == 1 && (!day_is_start(r.by_day[0]) || icalrecurrencetype_day_position(r.by_day[0]) != 0)) return -1;
      return static_cast<int>(PeriodWeekly);
    case ICAL_MONTHLY_RECURRENCE:
      if (months) return -1;
      // The day must be the start's own, given as a positive number. BYMONTHDAY=-1 is refused even
      // when the start is the last day of its month, because the card would repeat on a fixed day.
      if (days == 0) return month_days == 0 || (month_days == 1 && r.by_month_day[0] == parts.day) ? static_cast<int>(PeriodMonthly) : -1;
      // For a start on Tuesday the 14th only BYDAY=2TU fits. Plain TU has position 0 and means
      // every Tuesday, and -1TU counts from the month's end; both give -1.
      if (days == 1 && month_days == 0 && day_is_start(r.by_day[0]) &&
          icalrecurrencetype_day_position(r.by_day[0]) == (parts.day - 1) / 7 + 1) {
        return static_cast<int>(PeriodMonthlyWeekday);
      }
      return -1;
    case ICAL_YEARLY_RECURRENCE:
      if (days || months > 1 || month_days > 1) return -1;
      if (months == 1 && r.by_month[0] != parts.month) return -1;
      if (month_days == 1 && r.by_month_day[0] != parts.day) return -1;
      return static_cast<int>(PeriodYearly);
    default: return -1;
  }
}

// The DateTime of an event's start, or kDateBad with the reason.
DateTime start_of(icalcomponent* cal, icalcomponent* ev, std::string& why) {
  icalproperty* prop = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
  if (prop == nullptr) {
    why = "no DTSTART";
    return kDateBad;
  }
  icaltimetype t = icalproperty_get_dtstart(prop);
  if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) {
    why = "a DTSTART that is not a date";
    return kDateBad;
  }
  int year = t.year, month = t.month, day = t.day, hour = t.hour, minute = t.minute;
  // A DATE has no zone and is taken as it stands; converting it could move it to the day before or
  // after.
  if (!t.is_date) {
    const icaltimezone* zone = nullptr;
    icalparameter* tzid = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
    if (tzid != nullptr) {
      const char* name = icalparameter_get_tzid(tzid);
      // The file's own VTIMEZONE has precedence, then libical's zones by their TZID, then by plain
      // name such as "Europe/Paris". An unknown zone refuses the event, since its time cannot be
      // turned into local time.
      zone = icalcomponent_get_timezone(cal, name);
      if (zone == nullptr) zone = icaltimezone_get_builtin_timezone_from_tzid(name);
      if (zone == nullptr) zone = icaltimezone_get_builtin_timezone(name);
      if (zone == nullptr) {
        why = std::string("the time zone '") + name + "' is not described";
        return kDateBad;
      }
    } else if (icaltime_is_utc(t)) {
      zone = icaltimezone_get_utc_timezone();
    }
    // With no zone the time is floating and its numbers are already local. Otherwise it goes
    // through a time_t into the system's local time: 10:00 UTC on a summer day in Paris becomes
    // 12:00. Day, month and year are taken from the result too, as the shift can cross midnight.
    if (zone != nullptr) {
      std::time_t seconds = icaltime_as_timet_with_zone(t, zone);
      std::tm local{};
      localtime_r(&seconds, &local);
      year = local.tm_year + 1900;
      month = local.tm_mon + 1;
      day = local.tm_mday;
      hour = local.tm_hour;
      minute = local.tm_min;
    }
  }
  std::int64_t minutes = date_make_minutes(year, month, day, t.is_date ? 0 : hour, t.is_date ? 0 : minute);
  // The minute count shares the DateTime with flags such as kNoTimeFlag, so it must fit within
  // kMinutesMask before a flag is added.
  if (minutes < 0 || minutes > static_cast<std::int64_t>(kMinutesMask)) {
    why = "a date outside 1980-2107";
    return kDateBad;
  }
  DateTime value = static_cast<DateTime>(minutes) | (t.is_date ? kNoTimeFlag : 0);
  if (!date_valid(value)) value |= 0;  // midnight 1 January 1980 exactly
  return value;
}

// The first property of that name wins, compared without regard to case. An absent property and an
// empty one both give "".
std::string x_value(icalcomponent* ev, const char* name) {
  for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_X_PROPERTY); p;
       p = icalcomponent_get_next_property(ev, ICAL_X_PROPERTY)) {
    const char* x = icalproperty_get_x_name(p);
    if (x && strcasecmp(x, name) == 0) {
      const char* v = icalproperty_get_x(p);
      return v ? v : "";
    }
  }
  return "";
}
}  // namespace

ExchangeRead ical_read(std::string_view text) {
  ExchangeRead r;
  // The line of each BEGIN:VEVENT, in order, for the items' lines.
  std::vector<int> event_lines;
  int line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a BEGIN:VEVENT at the start of a line counts, so the same words inside a value do not
    // shift the numbering.
    if ((i == 0 || text[i - 1] == '\n') && text.substr(i, 12) == "BEGIN:VEVENT") event_lines.push_back(line);
    if (text[i] == '\n') ++line;
  }
  std::string copy(text);
  // The parser gets a C string, which would end at an embedded '\0' and silently lose the rest, so
  // such text is refused first.
  if (copy.find('\0') != std::string::npos || copy.find("BEGIN:VCALENDAR") == std::string::npos) {
    r.error_line = 1;
    r.error = "no BEGIN:VCALENDAR";
    return r;
  }
  icalcomponent* root = icalparser_parse_string(copy.c_str());
  if (root == nullptr) {
    r.error_line = 1;
    r.error = "libical cannot read it";
    return r;
  }
  // libical may return a wrapper component around the calendar. cal then points inside root, so
  // root is the one to free on every path.
  icalcomponent* cal = root;
  if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) {
    cal = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
  }
  if (cal == nullptr) {
    icalcomponent_free(root);
    r.error_line = 1;
    r.error = "no VCALENDAR";
    return r;
  }
  std::size_t k = 0;
  for (icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); ev;
       ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT), ++k) {
    CardItem item;
    item.code = kCalendar;
    // The k-th event is paired with the k-th line found above; 0 stands for an event that the scan
    // did not find.
    item.line = k < event_lines.size() ? event_lines[k] : 0;
    int left_out = 0;
    auto to_cp437 = [&left_out](const char* utf8) {
      std::string out;
      if (utf8) left_out += utf8_to_cp437(utf8, out);
      return out;
    };
    std::string why;
    DateTime value = kDateBad;
    std::string typed = x_value(ev, "X-OMBREL-DATE");
    if (icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY) == nullptr && !typed.empty()) {
      value = date_from_text(typed);
      // The reason is set in advance and is used only if date_from_text gives no valid date.
      why = "the date '" + typed + "'";
    } else {
      value = start_of(cal, ev, why);
    }
    if (date_valid(value)) {
      // The rule is compared with the start after its conversion to local time. If a UTC start on
      // Tuesday falls on Wednesday here, BYDAY=TU no longer matches and the item is refused.
      DateParts parts = date_split(value);
      int rules = icalcomponent_count_properties(ev, ICAL_RRULE_PROPERTY);
      if (rules > 1 || icalcomponent_count_properties(ev, ICAL_RDATE_PROPERTY) ||
          icalcomponent_count_properties(ev, ICAL_EXDATE_PROPERTY)) {
        value = kDateBad;
        why = "more than one repeat rule, or RDATE or EXDATE";
      } else if (rules == 1) {
        icalproperty* rp = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
        icalrecurrencetype rule = icalproperty_get_rrule(rp);
        int period = period_of(rule, parts, date_weekday(value));
        // Written out before the branch because the refusal quotes it. The string is allocated by
        // libical and is freed after both outcomes.
        char* text_rule = icalrecurrencetype_as_string_r(&rule);
        if (period < 0) {
          why = std::string("the repeat rule ") + (text_rule ? text_rule : "?");
          value = kDateBad;
        } else {
          value = date_with_period(value, static_cast<std::uint32_t>(period));
        }
        std::free(text_rule);
      }
    }
    if (date_valid(value) && icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT) != nullptr) {
      // A date without a time gives the alarm no moment to ring at, so the whole date is made bad
      // rather than the alarm dropped.
      if ((value & kNoTimeFlag) != 0) {
        value = kDateBad;
        why = "an alarm on a date without a time";
      } else {
        value |= kAlarmFlag;
      }
    }
    item.date[0] = value;
    // For a bad date the text field carries the reason, so it can be shown with the refused item.
    item.field[0] = date_valid(value) ? "" : to_cp437(why.c_str());
    if (date_valid(value)) item.field[0] = "-";  // a date is given: its text is written from the value
    item.field[1] = to_cp437(x_value(ev, "X-OMBREL-LETTER").c_str());
    item.field[2] = to_cp437(icalcomponent_get_summary(ev));
    std::string notes = to_cp437(icalcomponent_get_description(ev));
    std::size_t at = 0;
    for (std::size_t l = 0; l < kNoteLines; ++l) {
      std::size_t nl = notes.find('\n', at);
      // The last note slot takes all the text that is left, with its line breaks turned into
      // spaces. With three slots, "a\nb\nc\nd" gives "a", "b" and "c d".
      if (l + 1 == kNoteLines || nl == std::string::npos) {
        std::string rest = notes.substr(at);
        for (char& c : rest) c = c == '\n' ? ' ' : c;
        item.note[l] = rest;
        break;
      }
      item.note[l] = notes.substr(at, nl - at);
      at = nl + 1;
    }
    item.recording = x_value(ev, "X-OMBREL-RECORDING");
    if (const char* uid = icalcomponent_get_uid(ev)) item.uid = uid;
    if (left_out > 0) {
      r.warnings.push_back("line " + std::to_string(item.line) + ": " + std::to_string(left_out) +
                           " character(s) left out (not in code page 437)");
    }
    r.items.push_back(std::move(item));
  }
  // Frees the events as well. The items hold their own copies of the text, so nothing in r points
  // into the tree.
  icalcomponent_free(root);
  return r;
}
