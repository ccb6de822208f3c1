// Time billing to o.dif: the file byte for byte, the number fields, and
// files that are damaged, cut short or not Ombrel's, which are refused
// and left exactly as they were. Full disks leave a file a spreadsheet
// still reads.
#include <gtest/gtest.h>

#include <string>

#include "cards/card_index.h"
#include "pc/clock.h"
#include "phone/billing.h"
#include "speech/speech_file.h"
#include "tests/test_card_fixture.h"

namespace {

const std::string kHead =
    "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,5\r\n\"\"\r\nTUPLES\r\n0,";
const std::string kHeadAfterCount =
    "\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n-1,0\r\nBOT\r\n1,0\r\n\"Date and Time\"\r\n1,0\r\n\"Elapsed Min\"\r\n"
    "1,0\r\n\"Account\"\r\n1,0\r\n\"Value\"\r\n";
const std::string kEnd = "-1,0\r\nEOD\r\n";

std::string header(const std::string& count) { return kHead + count + kHeadAfterCount; }

std::string record(const std::string& date, const std::string& elapsed, const std::string& account,
                   const std::string& value) {
  return "-1,0\r\nBOT\r\n1,0\r\n\"" + date + "\"\r\n0," + elapsed + "\r\nV\r\n0," + account + "\r\nV\r\n0," + value +
         "\r\nV\r\n";
}

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The disk takes every write until `g_writes_left` runs out, then `g_takes`
// bytes of the next one.
int g_writes_left = 0;
int g_takes = 0;
int disk_runs_out(int, int count) {
  if (g_writes_left > 0) {
    --g_writes_left;
    return count;
  }
  return g_takes;
}

void advance_minutes(std::int64_t minutes) { clock_advance_us(minutes * 60 * 1000000); }

class BillingTest : public FilesTest {
 protected:
  void TearDown() override {
    g_dos.disk_takes = nullptr;
    FilesTest::TearDown();
  }
  std::filesystem::path dif() const { return c / "o.dif"; }
  std::string file() const { return as_text(read_file(dif())); }
  void put(const std::string& s) const { write_file(dif(), as_bytes(s)); }

  // Two records of Wednesday 15 May 1985: 10:00am (90 minutes) and
  // 11:30am, as two billings write them.
  std::string two_records() const {
    return header("00002") + record("Wed 5-15-85 10:00am ", "0000090", "000000000012034", "-00000000000005") +
           record("Wed 5-15-85 11:30am ", "0000000", "000000000000007", "000000000012.50") + kEnd;
  }

  // Expects billing_append to end the program with `code`/`detail` and
  // to leave o.dif as it was.
  void expect_refused(int code, int detail) {
    const std::string before = file();
    SystemErrorState e = expect_program_end([] { billing_append("1", "2"); });
    EXPECT_EQ(e.code, code);
    EXPECT_EQ(e.detail, detail);
    EXPECT_EQ(file(), before);
  }
};

TEST_F(BillingTest, FirstAndSecondBillingByteForByte) {
  ASSERT_EQ(billing_append("12-34", "-5"), 0);
  const std::string first = record("Wed 5-15-85 10:00am ", "0000000", "000000000012034", "-00000000000005");
  EXPECT_EQ(file(), header("00001") + first + kEnd);

  advance_minutes(90);
  ASSERT_EQ(billing_append("7", "12*50"), 0);
  const std::string now = file();
  EXPECT_EQ(now, two_records());
  EXPECT_EQ(now.substr(251, 11), "-1,0\r\nBOT\r\n");
  EXPECT_EQ(now.substr(44, 5), "00002");
}

TEST_F(BillingTest, NumberFields) {
  struct Row {
    const char* text;
    const char* field;
  };
  const Row rows[] = {
      {"12-34", "000000000012034"},   {"-5", "-00000000000005"},   {"12*50", "000000000012.50"},
      {"  3;5", "0000000000003.5"},   {"1.25", "000000000001.25"}, {"1234567890123456789", "123456789012345"},
      {"-1234567890123456", "-12345678901234"}, {"", "000000000000000"}, {"-", "-00000000000000"},
      {"ab", "000000000000000"},      {"9 ", "000000000000090"},
      // One decimal point at most: a later one is a "0".
      {"1.2.3", "00000000001.203"},   {"1*2;3", "00000000001.203"}, {"-.5.", "-00000000000.50"},
  };
  for (const Row& row : rows) {
    std::string field(17, '#');
    billing_number(row.text, field.data(), kBillingNumberWidth);
    EXPECT_EQ(field, std::string(row.field) + "##") << row.text;
  }
}

TEST_F(BillingTest, ElapsedKeepsItsLastSevenDigits) {
  ASSERT_EQ(billing_append("1", "1"), 0);
  advance_minutes(10000123);
  ASSERT_EQ(billing_append("1", "1"), 0);
  EXPECT_EQ(file().substr(153 + 42, 7), "0000123");
}

TEST_F(BillingTest, ShortFileIsMadeAnew) {
  put("TABLE\r\n0,1\r\n");
  ASSERT_EQ(billing_append("1", "2"), 0);
  EXPECT_EQ(file(), header("00001") + record("Wed 5-15-85 10:00am ", "0000000", "000000000000001", "000000000000002") +
                        kEnd);
}

// Files a spreadsheet wrote, damaged files and cut files: nothing is
// written to them.
TEST_F(BillingTest, FileNotOmbrelsIsRefusedUntouched) {
  put("TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,4\r\n\"\"\r\nTUPLES\r\n0,3\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n-1,0\r\nBOT\r\n"
      "1,0\r\n\"Name\"\r\n-1,0\r\nEOD\r\n");
  expect_refused(kSystemErrorBillingDate, 1);  // no count at bytes 44-48
  std::string other = header("00001");
  other.replace(60, 3, "0,1");  // "DATA 0,0" changed
  put(other + record("Wed 5-15-85 10:00am ", "0000000", "000000000000001", "000000000000002") + kEnd);
  expect_refused(kSystemErrorBillingDate, 2);
}

TEST_F(BillingTest, DamagedOrCutRecordsAreRefusedUntouched) {
  const std::string two = two_records();
  // The last record cut short: its start cannot be read.
  put(two.substr(0, 153 + 98 + 40));
  expect_refused(kSystemErrorBillingWrite, 3);
  // The previous record's start is not a date.
  std::string bad = two;
  bad.replace(153 + 98 + 17, 20, "Xyz 99-99-99 99:99zz");
  put(bad);
  expect_refused(kSystemErrorBillingDate, 0);
  // Its frame is not a record's.
  bad = two;
  bad.replace(153 + 98 + 51, 1, "S");
  put(bad);
  expect_refused(kSystemErrorBillingDate, 4);
  // Something else where the new record would go: the count is behind
  // what the file holds.
  bad = two;
  bad.replace(44, 5, "00001");
  bad.replace(153 + 98, 11, "-1,0\r\nXYZ\r\n");
  put(bad);
  expect_refused(kSystemErrorBillingDate, 3);
  // Only the header, but a count of one record.
  put(header("00001"));
  expect_refused(kSystemErrorBillingWrite, 3);
  // A header cut short after its count.
  put(header("00000").substr(0, 100));
  expect_refused(kSystemErrorBillingDate, 2);
}

TEST_F(BillingTest, RecordsTheCountMissedAreKeptAndCounted) {
  // The count was not written after the second record.
  std::string missed = two_records();
  missed.replace(44, 5, "00001");
  missed.replace(153 + 42, 7, "0000000");
  put(missed);
  advance_minutes(150);  // 12:30pm, an hour after the second record
  ASSERT_EQ(billing_append("3", "4"), 0);
  std::string expected = two_records();
  expected.replace(44, 5, "00003");
  expected.replace(153 + 98 + 42, 7, "0000060");
  expected.replace(expected.size() - kEnd.size(), kEnd.size(),
                   record("Wed 5-15-85 12:30pm ", "0000000", "000000000000003", "000000000000004") + kEnd);
  // The first record's elapsed time stays unknown: its next record's
  // billing never finished.
  EXPECT_EQ(file(), expected.replace(153 + 42, 7, "0000000"));
}

TEST_F(BillingTest, FirstRecordWithoutItsCountIsCounted) {
  put(header("00000") + record("Wed 5-15-85 9:00am  ", "0000000", "000000000000001", "000000000000002") + kEnd);
  ASSERT_EQ(billing_append("3", "4"), 0);
  EXPECT_EQ(file(), header("00002") +
                        record("Wed 5-15-85 9:00am  ", "0000060", "000000000000001", "000000000000002") +
                        record("Wed 5-15-85 10:00am ", "0000000", "000000000000003", "000000000000004") + kEnd);
}

TEST_F(BillingTest, LostEndMarkIsWrittenAgain) {
  const std::string two = two_records();
  put(two.substr(0, two.size() - kEnd.size()));
  advance_minutes(150);
  ASSERT_EQ(billing_append("3", "4"), 0);
  const std::string now = file();
  EXPECT_EQ(now.substr(44, 5), "00003");
  EXPECT_EQ(now.substr(153 + 98 + 42, 7), "0000060");
  EXPECT_EQ(now.substr(now.size() - kEnd.size()), kEnd);
  EXPECT_EQ(now.size(), 153u + 3 * 98 + 11);
}

TEST_F(BillingTest, FullDiskLeavesTheFileReadable) {
  // No room for the header: nothing is left behind.
  g_dos.disk_takes = disk_runs_out;
  g_writes_left = 0;
  g_takes = 100;
  EXPECT_EQ(billing_append("1", "2"), -1);
  EXPECT_FALSE(std::filesystem::exists(dif()));
  // Room for the header, not for the record: nothing either.
  g_writes_left = 1;
  g_takes = 50;
  EXPECT_EQ(billing_append("1", "2"), -1);
  EXPECT_FALSE(std::filesystem::exists(dif()));

  // No room for the whole record: the old end mark still ends the file's
  // records and the count stays; the next billing with room is whole.
  g_dos.disk_takes = nullptr;
  ASSERT_EQ(billing_append("12-34", "-5"), 0);
  const std::string one = file();
  advance_minutes(90);
  for (int takes : {0, 50}) {
    g_dos.disk_takes = disk_runs_out;
    g_writes_left = 0;
    g_takes = takes;
    EXPECT_EQ(billing_append("7", "12*50"), -1);
    const std::string after = file();
    EXPECT_EQ(after.substr(0, one.size()), one) << takes;
  }
  g_dos.disk_takes = nullptr;
  ASSERT_EQ(billing_append("7", "12*50"), 0);
  EXPECT_EQ(file(), two_records());
}

TEST_F(BillingTest, WriteFaultsAfterTheRecordAreFatal) {
  struct Row {
    int writes_before;  // writes of the append that go through
    int detail;
  };
  // An append to a file of one record writes the record's tail, its
  // beginning, the previous elapsed field, then the count.
  const Row rows[] = {{2, 2}, {3, 1}};
  for (const Row& row : rows) {
    g_dos.disk_takes = nullptr;
    std::filesystem::remove(dif());
    ASSERT_EQ(billing_append("1", "2"), 0);
    g_dos.disk_takes = disk_runs_out;
    g_writes_left = row.writes_before;
    g_takes = 0;
    SystemErrorState e = expect_program_end([] { billing_append("3", "4"); });
    EXPECT_EQ(e.code, kSystemErrorBillingWrite);
    EXPECT_EQ(e.detail, row.detail);
  }
}

// The recordings are closed before the file is written.
TEST_F(BillingTest, SpeechSlotsAreClosedFirst) {
  ASSERT_EQ(index_insert(kPhoneBook, 0), 0);
  ASSERT_NE(speech_open(&card_file_of(kPhoneBook), kSpeechOpenRecord), nullptr);
  ASSERT_NE(g_speech.slot[0].name[0], '\0');
  ASSERT_EQ(billing_append("1", "2"), 0);
  EXPECT_EQ(g_speech.slot[0].name[0], '\0');
  EXPECT_EQ(g_speech.slot[0].handle, -1);
}

}  // namespace
