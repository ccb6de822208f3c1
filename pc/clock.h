// The clock of our PC: DOS date and time, a monotonic microsecond count for
// timers and sleeps, and a virtual clock that tests drive by hand.
//
// Data model. `g_clock` selects the source. With the host clock, the DOS
// date and time are the host's local wall time (hundredths), and the
// monotonic count is CLOCK_MONOTONIC. With the virtual clock both come from
// two counters that only `clock_advance_us` moves, so a scenario is exactly
// repeatable. Nothing in the program knows which one runs.
#pragma once
#include <cstdint>

struct DosDate {
  std::uint16_t year = 1980;
  std::uint8_t month = 1;    // 1-12
  std::uint8_t day = 1;      // 1-31
  std::uint8_t weekday = 2;  // 0 Sunday .. 6 Saturday
};

struct DosTime {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredths = 0;
};

struct ClockState {
  bool virtual_clock = false;
  std::int64_t virtual_local_us = 0;  // local wall time, us since 1970-01-01 00:00
  std::int64_t virtual_mono_us = 0;
};

extern ClockState g_clock;

void clock_use_host();
void clock_use_virtual(int year, int month, int day, int hour, int minute, int second);
void clock_advance_us(std::int64_t us);

std::int64_t clock_monotonic_us();
void clock_get_date(DosDate& date);  // INT 21h 2Ah
void clock_get_time(DosTime& time);  // INT 21h 2Ch
