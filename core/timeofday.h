// Clock times of the day as the DOS clock gives them.
//
// `TimeOfDay` packs hours in bits 24-31, minutes 16-23, seconds 8-15 and
// hundredths 0-7. 0 means "no timer"; a live time is never 0 (time_add
// turns 00:00:00.00 into 00:00:00.01). Every time-out of the program is a
// TimeOfDay deadline tested with `time_reached`, which stays right across
// midnight.
#pragma once
#include <cstdint>

using TimeOfDay = std::int32_t;

constexpr TimeOfDay time_pack(int hours, int minutes, int seconds, int hundredths) {
  return static_cast<TimeOfDay>((static_cast<std::uint32_t>(hours) << 24) |
                                (static_cast<std::uint32_t>(minutes) << 16) |
                                (static_cast<std::uint32_t>(seconds) << 8) |
                                static_cast<std::uint32_t>(hundredths));
}
constexpr int time_hours(TimeOfDay t) { return (static_cast<std::uint32_t>(t) >> 24) & 0xFF; }
constexpr int time_minutes(TimeOfDay t) { return (static_cast<std::uint32_t>(t) >> 16) & 0xFF; }
constexpr int time_seconds(TimeOfDay t) { return (static_cast<std::uint32_t>(t) >> 8) & 0xFF; }
constexpr int time_hundredths(TimeOfDay t) { return static_cast<std::uint32_t>(t) & 0xFF; }

TimeOfDay time_now();
TimeOfDay time_add(TimeOfDay t, int hundredths);
bool time_reached(TimeOfDay start, TimeOfDay now, TimeOfDay deadline);
// Waits (sleeping, not spinning) until n hundredths have passed.
void delay_hundredths(int n);
// Tell the idle sleep that `deadline` matters to the caller.
void time_wake_at(TimeOfDay deadline);
