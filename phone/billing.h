// Time billing: records of work charged to a client, appended to o.dif in
// the current directory, a Data Interchange Format file that spreadsheets
// load directly.
//
// Each record holds its start (the moment it was made), the minutes that
// passed until the next record was made ("Elapsed Min", filled in then),
// an account number and a value. Layout (CR LF ends every line):
//
//   bytes 0-152   header, written once when the file is made:
//                 TABLE 0,1 ""  VECTORS 0,5 ""  TUPLES 0,nnnnn ""  DATA 0,0 ""
//                 then the title tuple: -1,0 BOT and four strings
//                 "Date and Time", "Elapsed Min", "Account", "Value".
//                 Bytes 44-48 are the record count (five digits).
//   record k      98 bytes at 153 + (k - 1) * 98:
//     0-10        -1,0 BOT
//     11-39       1,0 and the start in double quotes: bytes 17-36, the
//                 20-character full date text ("Thu 11-17-83 10:00pm")
//     40-53       0, and the elapsed minutes (bytes 42-48, 7 digits; 0000000
//                 until the next record), then V
//     54-75       0, and the account (bytes 56-70, 15 characters), then V
//     76-97       0, and the value (bytes 78-92, 15 characters), then V
//   end mark      11 bytes after the last record: -1,0 EOD
//
// A file that is not one of Ombrel's billing files, or whose records do
// not stand where its count says, is never written: that is a program
// fault (System Error 167), so the user can look at the file rather than
// lose records a spreadsheet still reads. A record that cannot be written
// whole (a full disk) leaves the file as readable as before: the new
// record's end goes out first, the old end mark is overwritten last, and
// the count only moves on after the record is complete. A new file counts
// 00000 records until its first record is written; one made for a record
// that could not be written is deleted again.
#pragma once

inline constexpr char kBillingFileName[] = "o.dif";
inline constexpr int kBillingHeaderBytes = 153;
inline constexpr int kBillingRecordBytes = 98;
inline constexpr int kBillingEndBytes = 11;
inline constexpr int kBillingCountAt = 44;
inline constexpr int kBillingCountDigits = 5;
inline constexpr int kBillingNumberWidth = 15;
inline constexpr int kBillingRecordsMax = 99999;

// Fatal errors (System Error number / detail).
inline constexpr int kSystemErrorBillingSeek = 165;   // 1 count, 2 previous date, 3 elapsed, 4 new record
inline constexpr int kSystemErrorBillingWrite = 166;  // 1 count, 2 elapsed, 3 reading the previous record
inline constexpr int kSystemErrorBillingDate = 167;   // not a billing file of Ombrel's, or a record's date unreadable
inline constexpr int kSystemErrorBillingClose = 168;

// Appends a record started now with the typed account and value. Both
// card speech files are closed first and the loaded recording is
// forgotten (its play position and marks with it). 0, or
// -1 when o.dif cannot be created, its header cannot be written (the file
// is then deleted again), the record cannot be written whole (the count
// stays as it was), it already holds kBillingRecordsMax records, or it is
// there but cannot be opened for reading and writing (it is then never
// made anew).
int billing_append(const char* account_text, const char* value_text);

// The `width` characters of a number field from a typed answer: leading
// blanks skipped; a leading "-" is written first and leaves one column
// less; the rest, cut to the columns left, is right-aligned behind "0"s,
// with ";" and "*" as "." (a decimal point typed on a telephone keypad),
// "." and digits kept and every other character written as "0"; only the
// first point is one, a later one is written as "0" ('1.2.3' gives
// '00000000001.203'), so the field is always a number. No NUL is written.
void billing_number(const char* text, char* field, int width);
