// The billing file as spreadsheets read it: four billings written by the
// program, then gnumeric's ssconvert and LibreOffice turn o.dif into CSV,
// which must give the title row and the four records. A consumer that is
// not installed is skipped with a message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "phone/billing.h"
#include "tests/test_card_fixture.h"

namespace {

bool installed(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The CSV as rows of cells, quotes removed and trailing blanks of each
// cell dropped (the date text is blank-padded to its 20 columns).
std::vector<std::vector<std::string>> csv_rows(const std::filesystem::path& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    auto finish = [&] {
      while (!cell.empty() && cell.back() == ' ') cell.pop_back();
      cells.push_back(cell);
      cell.clear();
    };
    for (char ch : line) {
      if (ch == '"') {
        quoted = !quoted;
      } else if (ch == ',' && !quoted) {
        finish();
      } else {
        cell += ch;
      }
    }
    finish();
    rows.push_back(cells);
  }
  return rows;
}

const std::vector<std::vector<std::string>> kExpected = {
    {"Date and Time", "Elapsed Min", "Account", "Value"},
    {"Wed 5-15-85 10:00am", "45", "12034", "-5"},
    {"Wed 5-15-85 10:45am", "75", "7", "12.5"},
    {"Wed 5-15-85 12:00pm", "0", "42", "100"},
    {"Wed 5-15-85 12:00pm", "0", "1.203", "2.5"},
};

class BillingConsumersTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    ASSERT_EQ(billing_append("12-34", "-5"), 0);
    clock_advance_us(45LL * 60 * 1000000);
    ASSERT_EQ(billing_append("7", "12*50"), 0);
    clock_advance_us(75LL * 60 * 1000000);
    ASSERT_EQ(billing_append("42", "100"), 0);
    // A second decimal point typed: the field must still be a number.
    ASSERT_EQ(billing_append("1.2.3", "2;5"), 0);
  }
  std::string quoted(const std::filesystem::path& p) const { return "'" + p.string() + "'"; }
};

TEST_F(BillingConsumersTest, GnumericReadsTheRecords) {
  if (!installed("ssconvert")) GTEST_SKIP() << "gnumeric's ssconvert is not installed";
  const std::filesystem::path out = c / "gnumeric.csv";
  const std::string command =
      "timeout 120 ssconvert " + quoted(c / "o.dif") + " " + quoted(out) + " >" + quoted(c / "ssconvert.log") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(csv_rows(out), kExpected);
}

TEST_F(BillingConsumersTest, LibreOfficeReadsTheRecords) {
  if (!installed("soffice")) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // A profile of its own, so that runs side by side do not share one.
  const std::filesystem::path profile = c / "profile";
  const std::filesystem::path outdir = c / "lo";
  const std::string command = "HOME=" + quoted(c) + " timeout 240 soffice -env:UserInstallation=file://" +
                              profile.string() + " --headless --convert-to csv --outdir " + quoted(outdir) + " " +
                              quoted(c / "o.dif") + " >" + quoted(c / "soffice.log") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(csv_rows(outdir / "o.csv"), kExpected);
}

}  // namespace
