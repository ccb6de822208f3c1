// Time billing to o.dif: see phone/billing.h.
#include "phone/billing.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/system_error.h"
#include "dates/date_format.h"
#include "dates/date_parse.h"
#include "dates/date_value.h"
#include "speech/speech_file.h"
#include "speech/speech_line.h"
#include "system/dos.h"

namespace {

constexpr std::string_view kHeader =
    "TABLE\r\n0,1\r\n\"\"\r\n"
    "VECTORS\r\n0,5\r\n\"\"\r\n"
    "TUPLES\r\n0,00000\r\n\"\"\r\n"
    "DATA\r\n0,0\r\n\"\"\r\n"
    "-1,0\r\nBOT\r\n"
    "1,0\r\n\"Date and Time\"\r\n"
    "1,0\r\n\"Elapsed Min\"\r\n"
    "1,0\r\n\"Account\"\r\n"
    "1,0\r\n\"Value\"\r\n";
static_assert(kHeader.size() == kBillingHeaderBytes);
// A new file counts no record until its first one is written whole.
static_assert(kHeader.substr(kBillingCountAt, kBillingCountDigits) == "00000");

// The record template with its end mark; the dashes are filled in.
constexpr std::string_view kRecord =
    "-1,0\r\nBOT\r\n"
    "1,0\r\n\"--------------------\"\r\n"
    "0,-------\r\nV\r\n"
    "0,---------------\r\nV\r\n"
    "0,---------------\r\nV\r\n"
    "-1,0\r\nEOD\r\n";
static_assert(kRecord.size() == kBillingRecordBytes + kBillingEndBytes);

constexpr int kDateAt = 17, kDateWidth = 20;
constexpr int kElapsedAt = 42, kElapsedDigits = 7;
constexpr int kAccountAt = 56, kValueAt = 78;
constexpr std::string_view kEndMark = kRecord.substr(kBillingRecordBytes);
constexpr std::string_view kRecordStart = kRecord.substr(0, kBillingEndBytes);

using RecordBytes = std::array<char, kBillingRecordBytes + kBillingEndBytes>;

std::int32_t record_offset(int record) { return kBillingHeaderBytes + (record - 1) * kBillingRecordBytes; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Every byte of a record but its four fields is the template's.
bool record_frame_ok(const char* r) {
  auto same = [&](int from, int to) {
    return std::memcmp(r + from, kRecord.data() + from, static_cast<std::size_t>(to - from)) == 0;
  };
  return same(0, kDateAt) && same(kDateAt + kDateWidth, kElapsedAt) &&
         same(kElapsedAt + kElapsedDigits, kAccountAt) && same(kAccountAt + kBillingNumberWidth, kValueAt) &&
         same(kValueAt + kBillingNumberWidth, kBillingRecordBytes);
}

DateTime record_date(const char* r) {
  char text[kDateWidth + 1];
  std::memcpy(text, r + kDateAt, kDateWidth);
  text[kDateWidth] = '\0';
  return date_parse(text);
}

// Reads up to `count` bytes at `offset`; the bytes read, or -1.
int read_at(int handle, std::int32_t offset, char* buffer, int count, int seek_detail) {
  if (dos_lseek(handle, offset, 0) < 0) {
    dos_close(handle);
    system_error(kSystemErrorBillingSeek, seek_detail);
  }
  int total = 0;
  while (total < count) {
    const int n = dos_read(handle, buffer + total, count - total);
    if (n < 0) return -1;
    if (n == 0) break;
    total += n;
  }
  return total;
}

// Writes `count` bytes at `offset`: true when all were written.
bool write_at(int handle, std::int32_t offset, const char* buffer, int count, int seek_detail) {
  if (dos_lseek(handle, offset, 0) < 0) {
    dos_close(handle);
    system_error(kSystemErrorBillingSeek, seek_detail);
  }
  return dos_write(handle, buffer, count) == count;
}

[[noreturn]] void fault(int handle, int code, int detail) {
  dos_close(handle);
  system_error(code, detail);
}

void digits(char* out, std::int64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// A new o.dif with its header: the handle, or -1 (nothing left behind).
int create_with_header() {
  const int handle = dos_creat(kBillingFileName);
  if (handle < 0) return -1;
  if (dos_write(handle, kHeader.data(), kBillingHeaderBytes) != kBillingHeaderBytes) {
    dos_close(handle);
    dos_unlink(kBillingFileName);
    return -1;
  }
  return handle;
}

// The number of the record to write into a file of Ombrel's whose head
// (`length` bytes) has been read; a file that is not one ends the program.
// `end_mark` tells whether the end mark stands at the record's place.
int next_record(int handle, const char* head, int length, bool& end_mark) {
  const char* count = head + kBillingCountAt;
  for (int i = 0; i < kBillingCountDigits; ++i) {
    if (!is_digit(count[i])) fault(handle, kSystemErrorBillingDate, 1);
  }
  int counted = 0;
  for (int i = 0; i < kBillingCountDigits; ++i) counted = counted * 10 + (count[i] - '0');
  int record = counted + 1;
  // The title tuple and the rest of the header are Ombrel's.
  if (length < kBillingHeaderBytes ||
      std::memcmp(head, kHeader.data(), kBillingCountAt) != 0 ||
      std::memcmp(head + kBillingCountAt + kBillingCountDigits, kHeader.data() + kBillingCountAt + kBillingCountDigits,
                  kBillingHeaderBytes - kBillingCountAt - kBillingCountDigits) != 0) {
    fault(handle, kSystemErrorBillingDate, 2);
  }
  // The place of the new record holds the end mark, or the beginning of a
  // record left unfinished (overwritten), or the file ends there (the end
  // mark was lost). A whole record that the count does not include yet
  // (the count was not written) is counted rather than overwritten.
  for (;;) {
    RecordBytes place{};
    const int n = read_at(handle, record_offset(record), place.data(), kBillingRecordBytes, 4);
    if (n < 0) fault(handle, kSystemErrorBillingWrite, 3);
    if (n == kBillingRecordBytes && record_frame_ok(place.data()) && date_valid(record_date(place.data()))) {
      ++record;
      continue;
    }
    const std::size_t seen = n < kBillingEndBytes ? static_cast<std::size_t>(n) : kBillingEndBytes;
    if (std::memcmp(place.data(), kEndMark.data(), seen) != 0 &&
        std::memcmp(place.data(), kRecordStart.data(), seen) != 0) {
      fault(handle, kSystemErrorBillingDate, 3);
    }
    end_mark = n >= kBillingEndBytes && std::memcmp(place.data(), kEndMark.data(), kBillingEndBytes) == 0;
    return record;
  }
}

}  // namespace

void billing_number(const char* text, char* field, int width) {
  while (*text == ' ') ++text;
  if (*text == '-') {
    *field++ = '-';
    ++text;
    --width;
  }
  int length = 0;
  while (text[length] != '\0' && length < width) ++length;
  const int pad = width - length;
  for (int i = 0; i < pad; ++i) field[i] = '0';
  // One decimal point at most, so that the field stays a number: a later
  // one is written as "0", as any other character is.
  bool point = false;
  for (int i = 0; i < length; ++i) {
    const char c = text[i];
    char out = '0';
    if ((c == ';' || c == '*' || c == '.') && !point) {
      out = '.';
      point = true;
    } else if (is_digit(c)) {
      out = c;
    }
    field[pad + i] = out;
  }
}

namespace {

// Where the next record goes: o.dif opened (or made anew when it is
// missing or too short to hold a count), the number of the record to
// write, whether the file was made for it and whether an end mark stands
// where it goes. The handle, or -1 when the file cannot be opened or made.
int open_for_record(int& record, bool& created, bool& end_mark) {
  record = 1;
  created = false;
  end_mark = false;
  int handle = dos_open(kBillingFileName, 2);
  if (handle < 0) {
    // Only a missing file is made anew: one that is there but cannot be
    // opened is never replaced.
    if (dos_error() != 2) return -1;
    created = true;
    return create_with_header();
  }
  char head[kBillingHeaderBytes];
  const int length = read_at(handle, 0, head, kBillingHeaderBytes, 1);
  if (length < 0) fault(handle, kSystemErrorBillingWrite, 3);
  if (length < kBillingCountAt + kBillingCountDigits) {
    // Too short to hold a count, let alone a record: made anew.
    dos_close(handle);
    created = true;
    return create_with_header();
  }
  record = next_record(handle, head, length, end_mark);
  return handle;
}

// The minutes from the start of record `previous` to `now`: its elapsed
// time. A clock set back gives no time rather than a negative one; only
// the last seven digits fit.
std::int64_t minutes_since(int handle, int previous, DateTime now) {
  char bytes[kBillingRecordBytes];
  if (read_at(handle, record_offset(previous), bytes, kBillingRecordBytes, 2) != kBillingRecordBytes) {
    fault(handle, kSystemErrorBillingWrite, 3);
  }
  if (!record_frame_ok(bytes)) fault(handle, kSystemErrorBillingDate, 4);
  const DateTime start = record_date(bytes);
  if (!date_valid(start)) fault(handle, kSystemErrorBillingDate, 0);
  std::int64_t elapsed = static_cast<std::int64_t>(date_minutes(now)) - static_cast<std::int64_t>(date_minutes(start));
  if (elapsed < 0) elapsed = 0;
  return elapsed % 10000000;
}

// Writes record `record`. Over an end mark: the record's tail and new end
// mark first, then its beginning over the old end mark, so that a write
// cut short leaves the old end mark standing. Elsewhere (a new file, a
// lost end mark, an unfinished record) the record goes out in one piece.
bool write_record(int handle, int record, const RecordBytes& r, bool end_mark) {
  const std::int32_t at = record_offset(record);
  const int tail = static_cast<int>(r.size()) - kBillingEndBytes;
  if (!end_mark) return write_at(handle, at, r.data(), static_cast<int>(r.size()), 4);
  return write_at(handle, at + kBillingEndBytes, r.data() + kBillingEndBytes, tail, 4) &&
         write_at(handle, at, r.data(), kBillingEndBytes, 4);
}

}  // namespace

int billing_append(const char* account_text, const char* value_text) {
  const DateTime now = date_now();
  // Both speech slots are written back and closed first; the loaded
  // recording was one of them, so it is loaded no more.
  speech_close_all();
  speech_unload();

  int record = 1;
  bool created = false;
  bool end_mark = false;
  const int handle = open_for_record(record, created, end_mark);
  if (handle < 0) return -1;
  // The previous record: its frame and its start.
  const std::int64_t elapsed = record > 1 ? minutes_since(handle, record - 1, now) : 0;

  // Five digits count at most 99999 records: the file is full.
  if (record > kBillingRecordsMax) {
    dos_close(handle);
    return -1;
  }

  RecordBytes r{};
  std::memcpy(r.data(), kRecord.data(), r.size());
  date_format(now, r.data() + kDateAt, kDateWidth, FormatFull);
  digits(r.data() + kElapsedAt, 0, kElapsedDigits);
  billing_number(account_text, r.data() + kAccountAt, kBillingNumberWidth);
  billing_number(value_text, r.data() + kValueAt, kBillingNumberWidth);
  if (!write_record(handle, record, r, end_mark)) {
    dos_close(handle);
    // A file made for this record holds nothing else: it goes again.
    if (created) dos_unlink(kBillingFileName);
    return -1;
  }

  if (record > 1) {
    char minutes[kElapsedDigits];
    digits(minutes, elapsed, kElapsedDigits);
    if (!write_at(handle, record_offset(record - 1) + kElapsedAt, minutes, kElapsedDigits, 3)) {
      fault(handle, kSystemErrorBillingWrite, 2);
    }
  }

  char count[kBillingCountDigits];
  digits(count, record, kBillingCountDigits);
  if (!write_at(handle, kBillingCountAt, count, kBillingCountDigits, 1)) fault(handle, kSystemErrorBillingWrite, 1);
  if (dos_close(handle) < 0) system_error(kSystemErrorBillingClose, 0);
  return 0;
}
