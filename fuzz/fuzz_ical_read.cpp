// Fuzz target of the iCalendar import: any bytes as an .ics file of the
// Calendar, read through libical. Checked: no crash or sanitizer report;
// every item's date is either a date or refused, and an accepted date has
// a period the cards know.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exchange/ical.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  ExchangeRead r = ical_read(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const CardItem& item : r.items) {
    if (date_valid(item.date[0]) && !date_period_known(item.date[0])) std::abort();
  }
  return 0;
}
