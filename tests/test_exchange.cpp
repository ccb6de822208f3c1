// ombrel export and import on the real binary: card files in a temporary
// directory, files written and read as another program would, and the card
// files compared byte by byte where nothing may change.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What one run of the binary left behind. The status stays -1 when no binary is set or the process
// did not exit normally; since the tests expect 0, 1 or 2, such a run cannot pass for an expected
// result. Only stderr is kept, as the summaries, warnings and refusals are looked for there.
struct Outcome {
  int status = -1;
  std::string err;
};

// Binary mode keeps the "\r\n" line ends and the card file bytes as they are on disk. A file that
// cannot be opened gives an empty string rather than an error, so a missing file shows up as a
// failed search or comparison in the caller.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held. The stream closes when the function returns, so the text is on disk
// before a following run of the binary reads it.
void write_all(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Asks the shell, whose "command -v" ends with 0 when the name can be run from PATH; the program
// itself is not started.
bool installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// gtest makes a new fixture object for each test, so each one works in its own temporary directory
// and no card file passes from one test to another.
struct ExchangeTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array, not a
    // pointer to a literal. The path is copied to dir only after the call succeeded.
    char tmpl[] = "/tmp/ombrel_exchange_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  // Makes a directory for card files and returns its full path for the test's own reads. The
  // command lines name it as plain "a" or "b", which works because ombrel() changes to dir first.
  fs::path cards(const char* name) {
    fs::path p = dir / name;
    fs::create_directories(p);
    return p;
  }
  // Runs the binary with `args` (shell words) in the temporary directory.
  Outcome ombrel(const std::string& args) {
    const char* binary = std::getenv("OMBREL_BINARY");
    Outcome r;
    if (binary == nullptr) return r;
    fs::path err = dir / "stderr.txt";
    // The arguments are left unquoted so that the shell splits them and obeys a redirection among
    // them, such as "> o.csv". Relative names in them resolve in dir because of the cd; for the
    // same reason a relative OMBREL_BINARY would be looked up from there. Each run overwrites
    // stderr.txt, so it is read back before the next one.
    std::string command = "cd '" + dir.string() + "' && '" + binary + "' " + args + " 2>'" + err.string() + "'";
    int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: it must be unpacked before it can be
    // compared with 0, 1 or 2.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = read_all(err);
    return r;
  }
  // The cards of a card file as the program shows them: for each entry of
  // the active list its keys and its card's text (slots not named).
  std::string active_cards(const fs::path& file) {
    // Walks the file as 32 header bytes, n card slots of 304 bytes, then index entries of 10
    // bytes: 8 of keys and a word with the slot. With n = 3, entry 1 starts at 32 + 912 + 10 = 954
    // and its slot word is at 962. The slot number is left out of the result, so two files with
    // the same cards in the same order compare equal even if the cards lie in different slots.
    std::string b = read_all(file);
    // Words are stored low byte first: the bytes FE FF give 0xFFFE. The casts to unsigned char
    // matter where char is signed, as FE would otherwise extend to a negative number and spoil the
    // upper bits.
    auto word = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8); };
    if (b.size() < 32) return "short";
    // The first word counts the card slots, which fixes where the index begins; the second counts
    // the active entries, which come first in the index. The size check has to come before these
    // reads.
    const unsigned n = word(0), active = word(2);
    std::string out;
    for (unsigned i = 0; i < active; ++i) {
      std::size_t at = 32 + n * 304 + i * 10;
      if (at + 10 > b.size()) return "short index";
      // The slot number sits above the lowest bit, which is dropped here: a word of 4 or 5 names
      // slot 2 either way.
      unsigned record = word(at + 8) >> 1;
      out += b.substr(at, 8) + b.substr(32 + record * 304, 304);
    }
    return out;
  }
  // The five card files of a directory.
  std::string card_bytes(const fs::path& d) {
    // Raw bytes, unlike active_cards: headers, slot order and whatever follows the active entries
    // count too. That makes it the strict test for "nothing changed". A card file that does not
    // exist adds nothing, so one that a refused run newly created with content would also show as
    // a difference.
    std::string all;
    for (const char* f : {"phbook.cds", "calndr.cds", "dictat.cds", "outmsg.cds", "inmesg.cds"}) all += read_all(d / f);
    return all;
  }
};

// Cards of every card file: typed text in every field, a cut name, a
// periodic date of each form, an alarm.
const char* const kPhoneCsv =
    "name,number,date,id_code,flag,note1,note2,note3\r\n"
    "\"Smith, John\",555-1234,,JOHN,x,\"first, note\",\"a \"\"quote\"\"\",third\r\n"
    "Doe Jane,(555) 9876,2025-03-04,12,,,,\r\n"
    "Zo\xC3\xAB M\xC3\xBCller,1-800-FLOWERS,,,,caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D,,\r\n";
// Seven rows. The number counts in two places: in the 13 cards of the round trip and in the 7
// events that the iCalendar check expects, so a row added here changes both.
const char* const kCalendarCsv =
    "date,alarm,letter,description,note1\r\n"
    "2030-05-14T17:27,yes,M,Meeting with the bank,bring papers\r\n"
    "2030-06-01,,,All-day thing,\r\n"
    "daily 9am,,,Daily stand-up,\r\n"
    "weekly tue 5pm,,C,Club,\r\n"
    "monthly 14 8pm,,,Rent,\r\n"
    "monthly 2nd tue 7pm,,,Board,\r\n"
    "yearly 5-14 10am,yes,B,Birthday,\r\n";
const char* const kDictationCsv = "name,changed,id_code,free,note1\r\nLetter to Bob,,77,draft,Dear Bob\r\n";
// Number and id code are left empty on purpose: the round trip expects them filled from the
// "Smith, John" row of kPhoneCsv, so the names in the two must stay the same.
const char* const kOutCsv = "date,name,number,id_code,delivery\r\n2030-01-02T09:00,\"Smith, John\",,,d\r\n";
const char* const kInCsv = "received,name,number,id_code,flag\r\n2024-12-24T08:15,Doe Jane,555 9876,,\r\n";

TEST_F(ExchangeTest, CsvRoundTripKeepsEveryCardFile) {
  // GTEST_SKIP returns from the test body. Without it each run would give status -1 and the test
  // would fail instead of being skipped.
  if (!std::getenv("OMBREL_BINARY")) GTEST_SKIP() << "OMBREL_BINARY not set";
  fs::path a = cards("a"), b = cards("b");
  write_all(dir / "pb.csv", kPhoneCsv);
  write_all(dir / "cal.csv", kCalendarCsv);
  write_all(dir / "dic.csv", kDictationCsv);
  write_all(dir / "out.csv", kOutCsv);
  write_all(dir / "in.csv", kInCsv);
  Outcome in = ombrel("--cards a import --phone-book pb.csv --calendar cal.csv --dictation dic.csv --out-messages out.csv "
                  "--in-messages in.csv");
  ASSERT_EQ(in.status, 0) << in.err;
  // 13 is 3 Phone Book rows, 7 Calendar rows and one each for Dictation, Out Messages and In
  // Messages.
  EXPECT_NE(in.err.find("ombrel import: 13 cards read, 0 refused, 0 cut"), std::string::npos) << in.err;
  // The same options serve the export from "a" and the import into "b", so the second run reads
  // exactly the files that the first one wrote.
  const std::string all = "--phone-book pb1.csv --calendar cal1.csv --dictation dic1.csv --out-messages out1.csv "
                          "--in-messages in1.csv";
  ASSERT_EQ(ombrel("--cards a export " + all).status, 0);
  std::string phone = read_all(dir / "pb1.csv");
  // Keyed and written back as typed: the id code in keypad digits, the
  // characters through code page 437 and back, the typographic quotes
  // transliterated.
  EXPECT_NE(phone.find("\"Smith, John\",555-1234,,5646,x,\"first, note\",\"a \"\"quote\"\"\",third"), std::string::npos)
      << phone;
  // The curly quotes were no CSV quotes on the way in, so the field needed no quoting there. As
  // plain quotes they must be doubled and the field quoted: café "quoted" is written as "café
  // ""quoted""".
  EXPECT_NE(phone.find("Zo\xC3\xAB M\xC3\xBCller,1-800-FLOWERS,,,,\"caf\xC3\xA9 \"\"quoted\"\"\""), std::string::npos) << phone;
  EXPECT_NE(phone.find("Doe Jane,(555) 9876,2025-03-04,12,"), std::string::npos) << phone;
  std::string calendar = read_all(dir / "cal1.csv");
  // One-time dates come back in ISO form, without a time if none was given, while periodic ones
  // come back in the program's own wording: "monthly 14 8pm" turns into "Monthly 14th 8:00pm".
  for (const char* row : {"2030-05-14T17:27,yes,M,Meeting with the bank,bring papers", "2030-06-01,,,All-day thing",
                          "Daily 9:00am,,,Daily stand-up", "Weekly Tue 5:00pm,,C,Club", "Monthly 14th 8:00pm,,,Rent",
                          "Monthly 2nd Tue 7:00pm,,,Board", "Yearly 5-14 10:00am,yes,B,Birthday"}) {
    EXPECT_NE(calendar.find(row), std::string::npos) << row << "\n" << calendar;
  }
  // An Out Message is completed from the Phone Book as a typed one is.
  EXPECT_NE(read_all(dir / "out1.csv").find("2030-01-02T09:00,\"Smith, John\",555-1234,5646,d"), std::string::npos)
      << read_all(dir / "out1.csv");

  // The second generation gives the same cards (text, keys, order,
  // occurrences), except the Dictation's time of change.
  Outcome again = ombrel("--cards b import " + all);
  ASSERT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(ombrel("--cards b export --phone-book pb2.csv --calendar cal2.csv --out-messages out2.csv "
                   "--in-messages in2.csv").status, 0);
  EXPECT_EQ(read_all(dir / "pb2.csv"), phone);
  EXPECT_EQ(read_all(dir / "cal2.csv"), calendar);
  for (const char* f : {"phbook.cds", "calndr.cds", "outmsg.cds", "inmesg.cds"}) {
    EXPECT_EQ(active_cards(a / f), active_cards(b / f)) << f;
  }
}

TEST_F(ExchangeTest, RefusedImportChangesNothing) {
  if (!std::getenv("OMBREL_BINARY")) GTEST_SKIP() << "OMBREL_BINARY not set";
  fs::path a = cards("a");
  write_all(dir / "pb.csv", kPhoneCsv);
  // These three cards must be in place before the cases run: the id code JOHN already belongs to
  // "Smith, John", and the case of too many cards counts on the three slots taken.
  ASSERT_EQ(ombrel("--cards a import --phone-book pb.csv").status, 0);
  const std::string before = card_bytes(a);

  struct Case {
    const char* name;
    const char* args;
    std::string file;
    const char* says;
  };
  std::string many = "name\r\n";
  // 497 new names on top of the 3 cards already there make 500, one more than the 499 slots. If
  // kPhoneCsv gains or loses a row, this count has to follow.
  for (int i = 0; i < 497; ++i) many += "P" + std::to_string(i) + "\r\n";
  const Case cases[] = {
      {"bad date", "import --calendar x.csv", "date,description\r\n2030-01-01,ok\r\nnext blursday,bad\r\n",
       "x.csv:3: refused: the date 'next blursday'"},
      {"another name's id code", "import --phone-book x.csv", "name,id_code\r\nSomeone Else,JOHN\r\n",
       "x.csv:2: refused: the id code 'JOHN' is another card's"},
      {"id code twice", "import --phone-book x.csv", "name,id_code\r\nAl,9\r\nBo,9\r\n",
       "x.csv:3: refused: the id code '9' is the card's of line 2"},
      {"not CSV of the card file", "import --phone-book x.csv", "foo,bar\r\n1,2\r\n", "x.csv:1: not a CSV file"},
      {"quote left open", "import --phone-book x.csv", "name\r\n\"open\r\n", "x.csv:2: not a CSV file"},
      {"499 slots passed", "import --phone-book x.csv", many, "Cannot insert.  Too many cards in this card file."},
      {"second file bad", "import --dictation y.csv --phone-book x.csv", "name,id_code\r\nAl,9\r\nBo,9\r\n",
       "nothing imported"},
  };
  write_all(dir / "y.csv", kDictationCsv);
  for (const Case& c : cases) {
    write_all(dir / "x.csv", c.file);
    Outcome r = ombrel(std::string("--cards a ") + c.args);
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << "\n" << r.err;
    // One snapshot serves the whole loop, because each case must leave the card files as it found
    // them; a case that changes them makes the later ones fail too.
    EXPECT_EQ(card_bytes(a), before) << c.name;
  }

  // With --skip-bad the good items come in and the bad one is named.
  write_all(dir / "x.csv", "date,description\r\n2030-01-01,ok\r\nnext blursday,bad\r\n");
  Outcome skip = ombrel("--cards a import --calendar x.csv --skip-bad");
  // The status is still 1 although a card was imported, so a caller can tell that something was
  // refused.
  EXPECT_EQ(skip.status, 1);
  EXPECT_NE(skip.err.find("1 cards read, 1 refused"), std::string::npos) << skip.err;
  ASSERT_EQ(ombrel("--cards a export --calendar c.csv").status, 0);
  EXPECT_NE(read_all(dir / "c.csv").find("2030-01-01,,,ok"), std::string::npos);
}

TEST_F(ExchangeTest, CutFieldsAreNamedAndCardsFilledToTheirWidth) {
  if (!std::getenv("OMBREL_BINARY")) GTEST_SKIP() << "OMBREL_BINARY not set";
  cards("a");
  write_all(dir / "x.csv", "name,number\r\nA name far longer than twenty,1\r\n");
  Outcome r = ombrel("--cards a import --phone-book x.csv");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("x.csv:2: warning: the name is cut"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 cards read, 0 refused, 1 cut"), std::string::npos) << r.err;
  // "-" sends the export to standard output, which the shell puts in o.csv. There is no file
  // extension to choose the format by, so --format has to be given.
  ASSERT_EQ(ombrel("--cards a export --phone-book - --format csv > o.csv").status, 0);
  // The name field holds 20 characters, so the text ends inside "than". The leading line end in
  // the search pins the name to the start of its row.
  EXPECT_NE(read_all(dir / "o.csv").find("\r\nA name far longer th,1,"), std::string::npos) << read_all(dir / "o.csv");
}

TEST_F(ExchangeTest, CardFilesInUseAreRefusedWithStatusTwo) {
  if (!std::getenv("OMBREL_BINARY")) GTEST_SKIP() << "OMBREL_BINARY not set";
  fs::path a = cards("a");
  // This export prepares both things that the rest needs: phbook.cds, which is opened below
  // without O_CREAT, and p.csv as input for the import.
  ASSERT_EQ(ombrel("--cards a export --phone-book p.csv").status, 0);
  int fd = ::open((a / "phbook.cds").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // flock ties the lock to this open file description, so another open of the same file conflicts
  // with it, even from a child process. It is held until fd is closed at the end of the test.
  // LOCK_NB makes a lock that cannot be had fail at once instead of hanging the test.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string before = card_bytes(a);
  for (const char* args : {"--cards a export --phone-book p.csv", "--cards a import --phone-book p.csv"}) {
    Outcome r = ombrel(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("Card file in use by another Ombrel: "), std::string::npos) << r.err;
  }
  EXPECT_EQ(card_bytes(a), before);
  ::close(fd);
}

TEST_F(ExchangeTest, UsageErrors) {
  if (!std::getenv("OMBREL_BINARY")) GTEST_SKIP() << "OMBREL_BINARY not set";
  cards("a");
  // Status 2 stands for a command line that cannot be carried out as written, 1 for a sound
  // command whose input file cannot be read. An empty says matches any output, so the two help
  // rows check the status alone.
  struct Case {
    const char* args;
    int status;
    const char* says;
  } const cases[] = {
      {"export --help", 0, ""},
      {"import --help", 0, ""},
      {"export", 2, "nothing to do"},
      {"export --phone-book", 2, "--phone-book needs a value"},
      {"export --phone-book p.txt", 2, "none of .vcf, .ics, .csv"},
      {"export --phone-book -", 2, "needs --format"},
      {"export --calendar p.vcf", 2, "vCard is for the Phone Book"},
      {"export --phone-book p.ics", 2, "iCalendar is for the Calendar"},
      {"export --phone-book p.csv --skip-bad", 2, "unknown option '--skip-bad'"},
      {"import --phone-book missing.csv", 1, "cannot read 'missing.csv'"},
  };
  for (const Case& c : cases) {
    Outcome r = ombrel(std::string("--cards a ") + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
  }
}

// gnumeric's ssconvert reads every CSV the export writes: the rows and
// cells come back as written.
TEST_F(ExchangeTest, SpreadsheetReadsEveryCsv) {
  if (!std::getenv("OMBREL_BINARY")) GTEST_SKIP() << "OMBREL_BINARY not set";
  if (!installed("ssconvert")) GTEST_SKIP() << "ssconvert (gnumeric) is not installed";
  cards("a");
  write_all(dir / "pb.csv", kPhoneCsv);
  write_all(dir / "cal.csv", kCalendarCsv);
  ASSERT_EQ(ombrel("--cards a import --phone-book pb.csv --calendar cal.csv").status, 0);
  ASSERT_EQ(ombrel("--cards a export --phone-book p.csv --calendar c.csv --dictation d.csv --out-messages o.csv "
                   "--in-messages i.csv").status, 0);
  for (const char* f : {"p.csv", "c.csv", "d.csv", "o.csv", "i.csv"}) {
    // Writing the cells with "|" between them and no quoting shows how ssconvert split the rows:
    // "first, note" has to come back as one cell, with its comma, and the doubled quotes as single
    // ones.
    std::string command = "cd '" + dir.string() + "' && ssconvert -O 'separator=| format=raw quoting-mode=never' " + f +
              " back.txt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << f;
    std::string back = read_all(dir / "back.txt");
    // Only the Phone Book and the Calendar were imported, so for the other three files the check
    // is on the end of the header row. The "||" in the Phone Book row is its empty date cell.
    EXPECT_NE(back.find(std::string(f) == "p.csv" ? "Smith, John|555-1234||5646|x|first, note|a \"quote\"|third"
                        : std::string(f) == "c.csv" ? "Monthly 2nd Tue 7:00pm|||Board"
                                                    : "note1|note2|note3|recording"),
              std::string::npos)
        << f << "\n" << back;
  }
}

// The Phone Book through vCard and the Calendar through iCalendar, every
// period form among them, come back as the same cards; the readers of
// those formats on the system read the files.
TEST_F(ExchangeTest, VcardAndIcalRoundTrips) {
  if (!std::getenv("OMBREL_BINARY")) GTEST_SKIP() << "OMBREL_BINARY not set";
  fs::path a = cards("a"), b = cards("b");
  write_all(dir / "pb.csv", kPhoneCsv);
  write_all(dir / "cal.csv", kCalendarCsv);
  ASSERT_EQ(ombrel("--cards a import --phone-book pb.csv --calendar cal.csv").status, 0);
  ASSERT_EQ(ombrel("--cards a export --phone-book p.vcf --calendar c.ics").status, 0);
  const std::string vcf = read_all(dir / "p.vcf");
  // The card's name is split at its comma: "Smith, John" gives family name Smith and given name
  // John in N, and FN has them in spoken order. The id code goes out as its keypad digits, JOHN as
  // 5646.
  EXPECT_NE(vcf.find("FN:John Smith\r\nN:Smith;John;;;\r\nTEL;VALUE=text:555-1234\r\nX-OMBREL-ID:5646\r\n"),
            std::string::npos) << vcf;
  const std::string ics = read_all(dir / "c.ics");
  // Each periodic row of kCalendarCsv has its rule here: "monthly 2nd tue" becomes BYDAY=2TU and
  // "yearly 5-14" has BYMONTH=5. The parts of the yearly rule are searched separately, so their
  // order does not matter.
  for (const char* rule : {"RRULE:FREQ=DAILY", "RRULE:FREQ=WEEKLY;BYDAY=TU", "RRULE:FREQ=MONTHLY;BYMONTHDAY=14",
                           "RRULE:FREQ=MONTHLY;BYDAY=2TU", "RRULE:FREQ=YEARLY;", "BYMONTH=5", "BEGIN:VALARM"}) {
    EXPECT_NE(ics.find(rule), std::string::npos) << rule;
  }
  Outcome in = ombrel("--cards b import --phone-book p.vcf --calendar c.ics");
  ASSERT_EQ(in.status, 0) << in.err;
  for (const char* f : {"phbook.cds", "calndr.cds"}) EXPECT_EQ(active_cards(a / f), active_cards(b / f)) << f;

  // A missing reader leads to a printed line, not GTEST_SKIP, which would report the whole test as
  // skipped although the round trip above has been checked.
  if (std::system("/usr/bin/python3 -c 'import icalendar' 2>/dev/null") == 0) {
    std::string check = "cd '" + dir.string() + "' && /usr/bin/python3 -c \"import icalendar; c = icalendar.Calendar."
                        "from_ical(open('c.ics','rb').read()); print(len(c.walk('VEVENT')))\" > n.txt";
    ASSERT_EQ(std::system(check.c_str()), 0);
    // One event for each row of kCalendarCsv: a periodic card is one VEVENT with a rule, not one
    // event for each day it falls on.
    EXPECT_EQ(read_all(dir / "n.txt"), "7\n");
  } else {
    std::printf("python3-icalendar is not installed: the .ics reader check is skipped\n");
  }
  if (installed("abook")) {
    std::string check = "cd '" + dir.string() +
                        "' && abook --convert --informat vcard --infile p.vcf --outformat csv --outfile ab.csv";
    ASSERT_EQ(std::system(check.c_str()), 0);
    std::string back = read_all(dir / "ab.csv");
    EXPECT_NE(back.find("\"John Smith\""), std::string::npos) << back;
    EXPECT_NE(back.find("\"first"), std::string::npos) << back;
  } else {
    std::printf("abook is not installed: the .vcf reader check is skipped\n");
  }
}

// What a card cannot say is refused with the line of its item.
TEST_F(ExchangeTest, IcalRulesACardCannotSayAreRefused) {
  if (!std::getenv("OMBREL_BINARY")) GTEST_SKIP() << "OMBREL_BINARY not set";
  fs::path a = cards("a");
  ASSERT_EQ(ombrel("--cards a export --calendar c.csv").status, 0);
  const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
  const std::string ok = "BEGIN:VEVENT\r\nUID:1\r\nDTSTART:20300105T170000\r\nSUMMARY:fine\r\nEND:VEVENT\r\n";
  for (const char* bad : {"RRULE:FREQ=MONTHLY;BYDAY=TU;BYSETPOS=2", "RRULE:FREQ=WEEKLY;INTERVAL=2",
                          "RRULE:FREQ=DAILY;COUNT=3", "RRULE:FREQ=WEEKLY;BYDAY=MO,TU", "EXDATE:20300112T170000"}) {
    write_all(dir / "x.ics", head + ok + "BEGIN:VEVENT\r\nUID:2\r\nDTSTART:20300105T170000\r\n" + bad +
                                 "\r\nSUMMARY:bad\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const std::string before = card_bytes(a);
    Outcome r = ombrel("--cards a import --calendar x.ics");
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("x.ics:9: refused"), std::string::npos) << bad << "\n" << r.err;
    EXPECT_EQ(card_bytes(a), before) << bad;
  }
  write_all(dir / "x.ics", "BEGIN:VCARD\r\nEND:VCARD\r\n");
  EXPECT_NE(ombrel("--cards a import --calendar x.ics").err.find("not a iCalendar file"), std::string::npos);
}

}  // namespace

// A vdir kept with the cards: each card's file stays named by its UID, a
// second export writes only what changed, an import takes the server's
// changes, new items and (with --delete) deletions, and a change on both
// sides keeps both. Names in the vdir never become paths.
TEST_F(ExchangeTest, VdirFollowsChangesOnBothSides) {
  if (!std::getenv("OMBREL_BINARY")) GTEST_SKIP() << "OMBREL_BINARY not set";
  cards("c");
  write_all(dir / "pb.csv", "name,number\r\n\"Smith, John\",555-1234\r\nDoe Jane,555-9876\r\nBrown Bob,111\r\nGray Ann,222\r\n");
  ASSERT_EQ(ombrel("--cards c import --phone-book pb.csv").status, 0);
  Outcome first = ombrel("--cards c export --phone-book --vdir v");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("v: 4 written, 0 unchanged"), std::string::npos) << first.err;
  ASSERT_TRUE(fs::exists(dir / "c" / "phbook.uid"));
  // Finds a card's file by its content, since the UID that names it is not known beforehand. The
  // paths are taken before the files are edited and stay valid after the text searched for has
  // changed.
  auto file_of = [&](const std::string& text) {
    for (const auto& e : fs::directory_iterator(dir / "v")) {
      if (read_all(e.path()).find(text) != std::string::npos) return e.path();
    }
    return fs::path();
  };
  const fs::path smith = file_of("Smith"), doe = file_of("Doe"), brown = file_of("Brown"), gray = file_of("Gray");
  ASSERT_FALSE(smith.empty() || doe.empty() || brown.empty() || gray.empty());
  // The file is named by the UID inside it.
  EXPECT_NE(read_all(smith).find("UID:" + smith.stem().string()), std::string::npos);

  // Unchanged cards are not written again.
  Outcome second = ombrel("--cards c export --phone-book --vdir v");
  EXPECT_NE(second.err.find("v: 0 written, 4 unchanged"), std::string::npos) << second.err;

  // The server: Doe changed, Brown deleted, Gray changed, a new item, a
  // file whose name is not plain, a link out of the vdir.
  std::string d = read_all(doe);
  // Both numbers are 8 characters long. If the old one were not in the file, find would give npos
  // and replace would throw, ending the test there.
  d.replace(d.find("555-9876"), 8, "555-0000");
  write_all(doe, d);
  fs::remove(brown);
  std::string g = read_all(gray);
  // The number only: the UID, drawn at random, may hold "222" too.
  g.replace(g.find(":222\r\n") + 1, 3, "333");
  write_all(gray, g);
  write_all(dir / "v" / "new-1.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:../../escape\r\nFN:New Person\r\nTEL:999\r\nEND:VCARD\r\n");
  write_all(dir / "v" / "bad name;.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Hidden\r\nEND:VCARD\r\n");
  write_all(dir / "outside.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Outside\r\nEND:VCARD\r\n");
  // Together with "bad name;.vcf" this link makes the "2 file(s) left out" expected below. The UID
  // with a path in new-1.vcf does not keep that item out, as its file name is plain.
  fs::create_symlink(dir / "outside.vcf", dir / "v" / "link.vcf");
  // Gray changed here too: its card no longer hashes as the map says,
  // as after an edit on the card screen.
  std::string map = read_all(dir / "c" / "phbook.uid");
  const std::string gray_name = gray.filename().string();
  std::size_t at = map.find(" " + gray_name);
  ASSERT_NE(at, std::string::npos);
  // Steps back from the file name to the start of its line, then past the first space to the
  // second field, the 16-character hash. Writing the same number of characters over it leaves the
  // rest of the line intact, so the map still reads as a sound one.
  at = map.rfind('\n', at) + 1;
  std::size_t hash = map.find(' ', at) + 1;
  map.replace(hash, 16, "0000000000000000");
  write_all(dir / "c" / "phbook.uid", map);

  Outcome kept = ombrel("--cards c import --phone-book --vdir v");
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.err.find("the server deleted the card 'Brown Bob': kept"), std::string::npos) << kept.err;
  EXPECT_NE(kept.err.find("conflict: the card 'Gray Ann'"), std::string::npos) << kept.err;
  EXPECT_NE(kept.err.find("2 file(s) left out"), std::string::npos) << kept.err;
  ASSERT_EQ(ombrel("--cards c export --phone-book list.csv").status, 0);
  std::string list = read_all(dir / "list.csv");
  // Six cards by now: Gray Ann stands twice, with the number from each side, and Brown Bob is
  // still there because --delete was not given. Smith is looked up by number, as the comma puts
  // the name in quotes.
  for (const char* want : {"Doe Jane,555-0000", "Brown Bob,111", "Gray Ann,222", "Gray Ann,333", "New Person,999", "555-1234"}) {
    EXPECT_NE(list.find(want), std::string::npos) << want << "\n" << list;
  }
  for (const char* never : {"555-9876", "Hidden", "Outside"}) EXPECT_EQ(list.find(never), std::string::npos) << never;
  EXPECT_FALSE(fs::exists(dir / "escape.vcf"));
  EXPECT_FALSE(fs::exists(dir / "escape"));

  // The vdir is the same as before, so the deletion of Brown Bob has to be still known after the
  // import that kept the card.
  Outcome gone = ombrel("--cards c import --phone-book --vdir v --delete");
  ASSERT_EQ(gone.status, 0) << gone.err;
  ASSERT_EQ(ombrel("--cards c export --phone-book list.csv").status, 0);
  list = read_all(dir / "list.csv");
  EXPECT_EQ(list.find("Brown Bob"), std::string::npos) << list;
  EXPECT_NE(list.find("Doe Jane,555-0000"), std::string::npos) << list;

  // The card that was kept in the conflict goes out under a new UID; the
  // server's item keeps its file. A removed card's file goes.
  Outcome after = ombrel("--cards c export --phone-book --vdir v");
  // Five cards are left. Written is the Gray Ann with 222; unchanged are Smith, Doe, the Gray Ann
  // with 333 and New Person. None is removed, since Brown's file was already gone from the vdir.
  EXPECT_NE(after.err.find("v: 1 written, 4 unchanged, 0 removed"), std::string::npos) << after.err;
  EXPECT_TRUE(fs::exists(gray));
  EXPECT_TRUE(fs::exists(dir / "outside.vcf"));

  // A damaged map stops the run; nothing changes.
  const std::string before = card_bytes(dir / "c");
  // The first line is kept in form and the entry below it is malformed, so the run has to reject
  // the map for its contents.
  write_all(dir / "c" / "phbook.uid", "ombrel vdir map 1\n0 zz 00 ../x y\n");
  Outcome damaged = ombrel("--cards c import --phone-book --vdir v");
  EXPECT_NE(damaged.status, 0);
  EXPECT_NE(damaged.err.find("is damaged"), std::string::npos) << damaged.err;
  EXPECT_EQ(card_bytes(dir / "c"), before);
}

// Radicale and vdirsyncer between the cards and a second device.
TEST_F(ExchangeTest, VdirSyncsWithACardDavServer) {
  const char* binary = std::getenv("OMBREL_BINARY");
  if (!binary) GTEST_SKIP() << "OMBREL_BINARY not set";
  const std::string script = std::string(OMBREL_SOURCE_DIR) + "/tests/vdir_sync_server.sh";
  fs::path log = dir / "sync.log";
  int raw = std::system(("'" + script + "' '" + binary + "' '" + dir.string() + "' >'" + log.string() + "' 2>&1").c_str());
  int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // The script reports with status 77 that it could not run its check; its log then becomes the
  // reason for the skip. Any other status but 0 is a failure, with the log as its message.
  if (status == 77) GTEST_SKIP() << read_all(log);
  EXPECT_EQ(status, 0) << read_all(log);
}
