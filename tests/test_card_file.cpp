// Card files on disk: the byte layout, opening with every recovery rule,
// selecting, flushing, reading and writing slots, a full disk and the lock.
#include <sys/file.h>
#include <sys/resource.h>

#include <csignal>
#include <fcntl.h>

#include "cardui/status_title.h"
#include "core/screen.h"
#include "core/startup.h"
#include "pc/video.h"
#include "tests/test_card_fixture.h"

namespace fs = std::filesystem;

namespace {
bool message_shown() { return screen_row(kRowMessage).rfind(kImproperExitMessage, 0) == 0; }

Bytes header_of(const fs::path& path) {
  Bytes b = read_file(path);
  b.resize(32);
  return b;
}

int open_slots() {
  int n = 0;
  for (const ManagedFile& slot : g_managed.slot) n += slot.handle != kManagedFree;
  return n;
}
// A new card in slot 2 of a file of two slots, as the insertion makes it:
// slot n counted, written at the front, then the index flushed with the
// file kept open.
void insert_card_in_slot_2(CardFile& f) {
  f.slots = 3;
  ASSERT_EQ(index_insert(f.code, 0), 0);
  entry_set_record(index_at(f.code, 0), 2);
  CardText t = test_card(f.code, 2);
  ASSERT_EQ(card_write(f, index_at(f.code, 0), 0, kCardTextSize, t.data()), 0);
  card_file_flush(f, false);
}
}  // namespace

using CardFileTest = FilesTest;

TEST_F(CardFileTest, MissingFileIsCreatedEmpty) {
  ASSERT_EQ(card_files_open_all(), 0);
  for (CardFileCode code : {kPhoneBook, kCalendar, kDictation, kOutMessages, kInMessages}) {
    EXPECT_EQ(read_file(cds_path(code)), Bytes(32, 0)) << code;  // state 0 while open
    EXPECT_TRUE(g_card_files.open[code / 2]);
  }
  CardFile& f = card_file_of(kCalendar);
  EXPECT_EQ(f.slots, 0);
  EXPECT_EQ(f.loaded, kNoCard);
  EXPECT_FALSE(message_shown());
  card_file_select(kSelectCloseAll);
  Bytes clean(32, 0);
  clean[6] = 0xFE;
  clean[7] = 0xFF;
  EXPECT_EQ(read_file(cds_path(kCalendar)), clean);
  EXPECT_EQ(open_slots(), 0);
  // A second open of the clean empty file: opened, not created.
  EXPECT_EQ(card_file_open(kCalendar), kCardFileOpened);
}

TEST_F(CardFileTest, CleanFileLoadsAndClosesByteExact) {
  Bytes original = cds_bytes(kPhoneBook, 3, {{0x736D6974, kIdBlank, 2, true}, {-5, 0x1AAAAAAA, 0, false}},
                             {{7, 8, 1, false}}, kClosedCleanly);
  original.insert(original.end(), {0xDE, 0xAD, 0xBE});  // left over after the index: ignored, kept
  write_file(cds_path(kPhoneBook), original);
  bios_set_cursor(3, 0);
  bios_write_char('X', 10);

  ASSERT_EQ(card_file_open(kPhoneBook), kCardFileOpened);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{2, 0}));
  EXPECT_EQ(list_records(kPhoneBook + 1), (std::vector<int>{1}));
  EXPECT_EQ(index_at(kPhoneBook, 0).key1, 0x736D6974);
  EXPECT_TRUE(entry_speech(index_at(kPhoneBook, 0)));
  EXPECT_EQ(index_at(kPhoneBook, 1).key1, -5);
  EXPECT_EQ(index_at(kPhoneBook, 1).key2, 0x1AAAAAAAu);
  EXPECT_EQ(index_at(kPhoneBook + 1, 0).key2, 8u);
  EXPECT_FALSE(message_shown());
  EXPECT_EQ(screen_text(3, 0, 1), "X");  // a clean open leaves the screen alone

  Bytes while_open = original;
  while_open[6] = while_open[7] = 0;
  EXPECT_EQ(read_file(cds_path(kPhoneBook)), while_open);

  CardText text{};
  card_read(card_file_of(kPhoneBook), index_at(kPhoneBook, 0), 0, kCardTextSize, text.data());
  EXPECT_EQ(text, test_card(kPhoneBook, 2));
  char name[8] = {};
  card_read(card_file_of(kPhoneBook), index_at(kPhoneBook, 1), 0, 6, name);
  EXPECT_STREQ(name, "Card 0");

  card_file_select(kSelectCloseAll);
  EXPECT_EQ(read_file(cds_path(kPhoneBook)), original);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{2, 0}));  // kept in memory
}

// The recovery rules, one row each (Out Messages: not sorted, so the order
// after a rebuild is the reverse of the slots).
TEST_F(CardFileTest, RecoveryTable) {
  struct Row {
    const char* what;
    Bytes bytes;
    int result;
    std::vector<int> active;
    std::vector<int> removed;
    bool message;
    int slots;  // n afterwards, in memory and on disk
  };
  const CardFileCode code = kOutMessages;
  Bytes five_no_index = cds_bytes(code, 5, {}, {}, kClosedCleanly);
  put16(five_no_index, 2, 5);  // five active entries, none written
  Bytes longer_header = cds_bytes(code, 4, {}, {}, 0);
  put16(longer_header, 0, 9);  // says nine slots, four are there
  put16(longer_header, 2, 9);
  Bytes no_count = cds_bytes(code, 3, {}, {}, 0);
  put16(no_count, 2, 400);  // slot count 0 in the header: the estimate
  put16(no_count, 0, 0);
  const std::vector<CdsEntry> two = {{1, 1, 1, false}, {0, 0, 0, false}};
  const std::vector<CdsEntry> one = {{2, 2, 2, false}};
  const Row rows[] = {
      {"empty file", {}, kCardFileCreated, {}, {}, false, 0},
      {"1 byte", Bytes(1, 0xFF), kCardFileCreated, {}, {}, false, 0},
      {"31 bytes", Bytes(31, 0x11), kCardFileCreated, {}, {}, false, 0},
      {"index missing", five_no_index, kCardFileOpened, {4, 3, 2, 1, 0}, {}, true, 5},
      {"header counts more slots than there are", longer_header, kCardFileOpened, {3, 2, 1, 0}, {}, true, 4},
      {"no slot count", no_count, kCardFileOpened, {1, 0}, {}, true, 2},
      {"record not below n", cds_bytes(code, 7, {{0, 0, 7, false}, {0, 0, 1, false}}, {{0, 0, 3, false}}, kClosedCleanly),
       kCardFileOpened, {6, 5, 4, 3, 2, 1, 0}, {}, true, 7},
      {"state 0, index right", cds_bytes(code, 3, two, one, 0), kCardFileOpened, {1, 0}, {2}, true, 3},
      {"state other", cds_bytes(code, 3, two, one, 0x1234), kCardFileOpened, {1, 0}, {2}, true, 3},
      {"re-check silently", cds_bytes(code, 3, two, one, kRecheckSilently), kCardFileOpened, {1, 0}, {2}, false, 3},
      {"no index entries, state 0", cds_bytes(code, 3, {}, {}, 0), kCardFileOpened, {}, {}, false, 3},
      {"clean", cds_bytes(code, 3, two, one, kClosedCleanly), kCardFileOpened, {1, 0}, {2}, false, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    dos_reset();
    managed_reset();
    index_reset();
    card_files_reset();
    card_file_hooks_register();
    video_reset(false);
    bios_set_cursor(3, 0);
    bios_write_char('X', 10);
    write_file(cds_path(code), row.bytes);

    EXPECT_EQ(card_file_open(code), row.result);
    EXPECT_EQ(list_records(code), row.active);
    EXPECT_EQ(list_records(code + 1), row.removed);
    EXPECT_EQ(message_shown(), row.message);
    if (row.message) {
      EXPECT_EQ(screen_text(3, 0, 1), " ");  // cleared except the message line
      EXPECT_EQ(screen_attr(3, 0), 0x07);
      EXPECT_EQ(screen_attr(kRowMessage, 0), attr_message());
    }
    CardFile& f = card_file_of(code);
    EXPECT_EQ(f.slots, row.slots);
    EXPECT_EQ(f.front, 0);
    EXPECT_EQ(f.loaded, kNoCard);
    EXPECT_EQ(f.modified, 0);
    EXPECT_TRUE(g_card_files.open[code / 2]);
    Bytes header = header_of(cds_path(code));
    EXPECT_EQ(get16(header, 0), row.slots);
    EXPECT_EQ(get16(header, 6), 0);  // open
    // Every slot that came back holds its own card text.
    for (int i = 0; i < card_count(code); ++i) {
      CardText t{};
      card_read(f, index_at(code, i), 0, kCardTextSize, t.data());
      EXPECT_EQ(t, test_card(code, entry_record(index_at(code, i))));
    }
    card_file_select(kSelectCloseAll);
    header = header_of(cds_path(code));
    EXPECT_EQ(get16(header, 2), row.active.size());
    EXPECT_EQ(get16(header, 4), row.removed.size());
    EXPECT_EQ(get16(header, 6), kClosedCleanly);
    EXPECT_EQ(open_slots(), 0);
  }
}

TEST_F(CardFileTest, RebuiltFileMarksEveryCardAsHavingSpeech) {
  write_file(cds_path(kInMessages), cds_bytes(kInMessages, 2, {{0, 0, 5, false}}, {}, kClosedCleanly));
  ASSERT_EQ(card_file_open(kInMessages), kCardFileOpened);
  ASSERT_EQ(card_count(kInMessages), 2);
  EXPECT_TRUE(entry_speech(index_at(kInMessages, 0)));
  EXPECT_TRUE(entry_speech(index_at(kInMessages, 1)));
}

// A seek or read that fails while the index is read or the size recovered
// is a failed open: the file keeps its slots, counts and index.
TEST_F(CardFileTest, IoErrorWhileRecoveringFailsTheOpenAndKeepsTheFile) {
  Bytes index_missing = cds_bytes(kDictation, 3, {}, {}, kClosedCleanly);
  put16(index_missing, 2, 3);
  struct Row {
    CardFault point;
    Bytes bytes;
  };
  const Row rows[] = {
      {CardFault::kRecoverySeek, index_missing},
      {CardFault::kIndexRead, cds_bytes(kDictation, 3, {{0, 0, 1, false}, {0, 0, 0, false}}, {{0, 0, 2, false}}, kClosedCleanly)},
  };
  static CardFault g_point;
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.point));
    write_file(cds_path(kDictation), row.bytes);
    g_point = row.point;
    g_card_files.faults.fail = [](CardFault point, CardFileCode) { return point == g_point; };
    EXPECT_EQ(card_file_open(kDictation), kCardFileCannotOpen);
    EXPECT_FALSE(g_card_files.open[2]);
    EXPECT_EQ(card_count(kDictation), 0);
    EXPECT_EQ(open_slots(), 0);
    Bytes after = read_file(cds_path(kDictation));
    ASSERT_EQ(after.size(), row.bytes.size());
    after[6] = row.bytes[6];  // the state word may say the file was opened
    after[7] = row.bytes[7];
    EXPECT_EQ(after, row.bytes);
  }
}

TEST_F(CardFileTest, SharedIndexFullGivesMinus2AndLeavesTheFileAlone) {
  for (int i = 0; i < kIndexCapacity - 5; ++i) ASSERT_EQ(index_insert(kInMessages + 1, 0), 0);
  Bytes six = cds_bytes(kPhoneBook, 6, {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 2, 0}, {0, 0, 3, 0}, {0, 0, 4, 0}, {0, 0, 5, 0}},
                        {}, kClosedCleanly);
  write_file(cds_path(kPhoneBook), six);
  EXPECT_EQ(card_file_open(kPhoneBook), kCardFileIndexFull);
  EXPECT_EQ(card_count(kPhoneBook), 0);
  EXPECT_EQ(index_length(kInMessages + 1), kIndexCapacity - 5);
  EXPECT_FALSE(g_card_files.open[0]);
  EXPECT_EQ(open_slots(), 0);
  EXPECT_EQ(read_file(cds_path(kPhoneBook)), six);  // the state word is given back

  // The same while rebuilding: the rebuild stops, the header it rewrote is
  // given back.
  Bytes lost_index = cds_bytes(kPhoneBook, 6, {}, {}, kClosedCleanly);
  put16(lost_index, 2, 6);
  write_file(cds_path(kPhoneBook), lost_index);
  EXPECT_EQ(card_file_open(kPhoneBook), kCardFileIndexFull);
  EXPECT_EQ(card_count(kPhoneBook), 0);
  EXPECT_EQ(open_slots(), 0);
  EXPECT_EQ(read_file(cds_path(kPhoneBook)), lost_index);
  EXPECT_EQ(card_files_open_all(), kCardFileIndexFull);
}

TEST_F(CardFileTest, CannotOpenOrCreate) {
  std::strcpy(g_start.card_directory, "C:\\NOPE");
  EXPECT_EQ(card_file_open(kPhoneBook), kCardFileCannotOpen);
  EXPECT_EQ(card_files_open_all(), kCardFileCannotOpen);
  EXPECT_FALSE(fs::exists(c / "NOPE"));
  // A name that exists but is no file is not replaced.
  g_start.card_directory[0] = '\0';
  fs::create_directories(cds_path(kDictation));
  EXPECT_EQ(card_file_open(kDictation), kCardFileCannotOpen);
  EXPECT_TRUE(fs::is_directory(cds_path(kDictation)));
  EXPECT_EQ(open_slots(), 0);
}

TEST_F(CardFileTest, CardDirectoryElsewhereIsUsedByFullPath) {
  fs::create_directories(c / "Cards");
  std::strcpy(g_start.card_directory, "C:\\CARDS");
  ASSERT_EQ(card_file_open(kPhoneBook), kCardFileCreated);
  EXPECT_TRUE(fs::exists(c / "Cards" / "phbook.cds"));
  EXPECT_STREQ(g_managed.slot[0].path, "C:\\CARDS\\phbook.cds");
}

TEST_F(CardFileTest, SelectOpensQuietlyAndNeverFor200) {
  write_file(cds_path(kPhoneBook), cds_bytes(kPhoneBook, 1, {{0, 0, 0, false}}, {}, kClosedCleanly));
  ASSERT_EQ(card_files_open_all(), 0);
  card_file_select(kSelectCloseAll);
  for (CardFileCode code : {kPhoneBook, kCalendar, kDictation, kOutMessages, kInMessages}) {
    EXPECT_FALSE(g_card_files.open[code / 2]);
    EXPECT_EQ(get16(header_of(cds_path(code)), 6), kClosedCleanly);
  }
  EXPECT_EQ(card_count(kPhoneBook), 1);

  CardFile* f = card_file_select(kSelectNoOpen + kPhoneBook);
  EXPECT_EQ(f, &card_file_of(kPhoneBook));
  EXPECT_FALSE(g_card_files.open[0]);
  EXPECT_EQ(f->handle, -1);
  EXPECT_EQ(open_slots(), 0);

  status_title_reset();
  f = card_file_select(kPhoneBook);
  EXPECT_EQ(f, &card_file_of(kPhoneBook));
  EXPECT_EQ(std::string(g_status_title.name, 12), "            ");  // nothing drawn
  EXPECT_TRUE(g_card_files.open[0]);
  EXPECT_GE(f->handle, 0);
  EXPECT_EQ(get16(header_of(cds_path(kPhoneBook)), 6), 0);
  EXPECT_FALSE(g_card_files.open[1]);  // the others stay closed
  EXPECT_EQ(card_file_select(kPhoneBook), f);  // already open: nothing changes
  EXPECT_EQ(open_slots(), 1);
  EXPECT_EQ(card_file_select(kCalendar), &card_file_of(kCalendar));
  EXPECT_TRUE(g_card_files.open[1]);
  EXPECT_EQ(std::string(g_status_title.name, 12), "            ");  // the callers name it

  SystemErrorState seen = expect_program_end([] { card_file_select(kSelectNoOpen + 3); });
  EXPECT_EQ(seen.code, kSystemErrorBadCode);

  // A card file that cannot be reopened is fatal System Error 153.
  card_file_select(kSelectCloseAll);
  fs::remove(cds_path(kDictation));
  seen = expect_program_end([] { card_file_select(kDictation); });
  EXPECT_EQ(seen.code, kSystemErrorReopen);
}

TEST_F(CardFileTest, FlushKeepsTheStateOpenUntilTheClose) {
  write_file(cds_path(kDictation), cds_bytes(kDictation, 2, {{0, 0, 0, false}}, {}, kClosedCleanly));
  ASSERT_EQ(card_file_open(kDictation), kCardFileOpened);
  CardFile& f = card_file_of(kDictation);
  insert_card_in_slot_2(f);
  Bytes b = read_file(cds_path(kDictation));
  EXPECT_EQ(get16(b, 0), 3);
  EXPECT_EQ(get16(b, 2), 2);
  EXPECT_EQ(get16(b, 6), kStateOpen);  // a crash now is still found
  EXPECT_EQ(get16(b, 32 + 3 * 304 + 8), 2 << 1);
  EXPECT_EQ(get16(b, 32 + 3 * 304 + 18), 0 << 1);
  EXPECT_TRUE(g_card_files.open[2]);
  card_file_flush(f, true);
  EXPECT_EQ(get16(header_of(cds_path(kDictation)), 6), kClosedCleanly);
  EXPECT_FALSE(g_card_files.open[2]);
  EXPECT_EQ(f.handle, -1);
}

// A close stopped between the index and the header (a kill) leaves the
// file saying it was not closed cleanly: the next start re-checks it and
// finds the card inserted since the file was opened.
TEST_F(CardFileTest, CloseStoppedAfterTheIndexIsNotTakenForClean) {
  write_file(cds_path(kOutMessages), cds_bytes(kOutMessages, 2, {{0, 0, 0, false}, {0, 0, 1, false}}, {}, kClosedCleanly));
  ASSERT_EQ(card_file_open(kOutMessages), kCardFileOpened);
  CardFile& f = card_file_of(kOutMessages);
  insert_card_in_slot_2(f);
  g_card_files.faults.fail = [](CardFault point, CardFileCode) { return point == CardFault::kCloseIndexWritten; };
  card_file_flush(f, true);
  Bytes stopped = read_file(cds_path(kOutMessages));
  EXPECT_EQ(get16(stopped, 6), kStateOpen);
  EXPECT_EQ(get16(stopped, 32 + 3 * 304 + 8), 2 << 1);  // the index is there

  dos_reset();
  managed_reset();
  index_reset();
  card_files_reset();
  card_file_hooks_register();
  ASSERT_EQ(card_file_open(kOutMessages), kCardFileOpened);
  EXPECT_TRUE(message_shown());
  EXPECT_EQ(list_records(kOutMessages), (std::vector<int>{2, 0, 1}));
}

TEST_F(CardFileTest, ReadAndWriteSlots) {
  write_file(cds_path(kPhoneBook), cds_bytes(kPhoneBook, 3, {{0, 0, 1, false}}, {}, kClosedCleanly));
  ASSERT_EQ(card_file_open(kPhoneBook), kCardFileOpened);
  CardFile& f = card_file_of(kPhoneBook);
  const IndexEntry& e = index_at(kPhoneBook, 0);
  ASSERT_EQ(card_write(f, e, 63, 8, "5551212 "), 0);
  char id[9] = {};
  card_read(f, e, 63, 8, id);
  EXPECT_STREQ(id, "5551212 ");
  Bytes b = read_file(cds_path(kPhoneBook));
  EXPECT_EQ(std::string(b.begin() + 32 + 304 + 63, b.begin() + 32 + 304 + 71), "5551212 ");
  CardText neighbour{};
  std::copy(b.begin() + 32 + 2 * 304, b.begin() + 32 + 3 * 304, neighbour.begin());
  EXPECT_EQ(neighbour, test_card(kPhoneBook, 2));

  // Outside the card or outside the file's slots: System Error 166.
  IndexEntry beyond;
  entry_set_record(beyond, 3);
  SystemErrorState seen = expect_program_end([&] { card_read(f, beyond, 0, 1, id); });
  EXPECT_EQ(seen.code, kSystemErrorSlotRange);
  seen = expect_program_end([&] { card_write(f, e, 300, 8, id); });
  EXPECT_EQ(seen.code, kSystemErrorSlotRange);
}

TEST_F(CardFileTest, ReadRetriesOnceThroughSuspendAndResume) {
  write_file(cds_path(kPhoneBook), cds_bytes(kPhoneBook, 2, {{0, 0, 1, false}}, {}, kClosedCleanly));
  ASSERT_EQ(card_file_open(kPhoneBook), kCardFileOpened);
  CardFile& f = card_file_of(kPhoneBook);
  int old = f.handle;
  dos_close(old);  // the handle goes bad behind the table's back
  char name[7] = {};
  card_read(f, index_at(kPhoneBook, 0), 0, 6, name);
  EXPECT_STREQ(name, "Card 1");
  EXPECT_GE(f.handle, 0);  // reopened by its path, the new handle stored
  EXPECT_EQ(g_managed.slot[0].handle, f.handle);

  // Twice: the program ends with the read message; a failing write seek
  // with the write message.
  dos_close(f.handle);
  fs::remove(cds_path(kPhoneBook));
  SystemErrorState seen = expect_program_end([&] { card_read(f, index_at(kPhoneBook, 0), 0, 6, name); });
  EXPECT_STREQ(seen.text, "Disk Read Error in card file.  Please try again.");
  seen = expect_program_end([&] { card_write(f, index_at(kPhoneBook, 0), 0, 6, name); });
  EXPECT_STREQ(seen.text, "Disk Write Error in card file.  Please try again.");
}

TEST_F(CardFileTest, ShortReadOfASlotIsFatalAfterOneRetry) {
  Bytes b = cds_bytes(kPhoneBook, 2, {{0, 0, 1, false}}, {}, kClosedCleanly);
  write_file(cds_path(kPhoneBook), b);
  ASSERT_EQ(card_file_open(kPhoneBook), kCardFileOpened);
  fs::resize_file(cds_path(kPhoneBook), 32 + 304 + 100);  // cut inside slot 1
  char text[304];
  SystemErrorState seen = expect_program_end([&] { card_read(card_file_of(kPhoneBook), index_at(kPhoneBook, 0), 0, 304, text); });
  EXPECT_STREQ(seen.text, "Disk Read Error in card file.  Please try again.");
}

// A card file that grows on a full disk: the short write is reported, the
// bytes already in the file stay as they were; a short index write at the
// flush is System Error 187, 2.
TEST_F(CardFileTest, FullDiskWhileTheFileGrows) {
  Bytes original = cds_bytes(kCalendar, 2, {{0, 0, 0, false}, {0, 0, 1, false}}, {}, kClosedCleanly);
  write_file(cds_path(kCalendar), original);
  int status = run_in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    if (card_file_open(kCalendar) != kCardFileOpened) return 90;
    CardFile& f = card_file_of(kCalendar);
    rlimit limit{static_cast<rlim_t>(original.size() + 100), static_cast<rlim_t>(original.size() + 100)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 91;
    f.slots = 3;
    if (index_insert(kCalendar, 2) != 0) return 92;
    entry_set_record(index_at(kCalendar, 2), 2);
    CardText t = test_card(kCalendar, 2);
    if (card_write(f, index_at(kCalendar, 2), 0, kCardTextSize, t.data()) != -1) return 93;
    card_file_flush(f, false);  // the index lies beyond the limit
    return 94;
  });
  ASSERT_EQ(child_exit_code(status), 100 + kExitSystemError);
  Bytes after = read_file(cds_path(kCalendar));
  ASSERT_EQ(after.size(), original.size() + 100);
  // The two cards' slots are untouched; the old index bytes were written
  // over by the new slot, which the next start recovers by size.
  EXPECT_TRUE(std::equal(original.begin() + 32, original.begin() + 32 + 2 * 304, after.begin() + 32));
  dos_reset();
  managed_reset();
  index_reset();
  card_files_reset();
  card_file_hooks_register();
  EXPECT_EQ(card_file_open(kCalendar), kCardFileOpened);
  EXPECT_EQ(card_count(kCalendar), 2);
  EXPECT_TRUE(message_shown());
}

TEST_F(CardFileTest, SecondCopyIsRefusedByTheLock) {
  write_file(cds_path(kPhoneBook), cds_bytes(kPhoneBook, 1, {{0, 0, 0, false}}, {}, kClosedCleanly));
  ASSERT_EQ(card_files_open_all(), 0);
  Bytes before = read_file(cds_path(kPhoneBook));

  // Another copy of the program, in its own process.
  auto second_copy = [] {
    return run_in_child([] {
      managed_reset();  // the table of a fresh program (the parent's descriptors stay untouched)
      g_dos.host_fd = dos_all_free<kDosHandleCount>();
      g_dos.lock_fd = dos_all_free<kDosLockCount>();
      index_reset();
      card_files_reset();
      int result = card_files_open_all();
      if (result != kCardFileInUse) return 10 + result;
      char message[81];
      card_file_in_use_message(message);
      return std::strcmp(message, "Card file in use by another Ombrel: C:\\phbook.cds") == 0 ? 0 : 1;
    });
  };
  EXPECT_EQ(child_exit_code(second_copy()), 0);
  EXPECT_EQ(read_file(cds_path(kPhoneBook)), before);  // the second copy wrote nothing

  // The lock stays while the files are closed around another program.
  files_suspend();
  EXPECT_EQ(child_exit_code(second_copy()), 0);
  ASSERT_EQ(files_resume(), 0);

  // Closed (the idle save) and reopened, the file keeps its lock.
  card_file_select(kSelectCloseAll);
  before = read_file(cds_path(kPhoneBook));
  EXPECT_EQ(child_exit_code(second_copy()), 0);
  EXPECT_EQ(read_file(cds_path(kPhoneBook)), before);
  card_file_select(kPhoneBook);
  EXPECT_EQ(child_exit_code(second_copy()), 0);
  card_file_select(kSelectCloseAll);

  // A file put in its place by another copy, which holds its lock: this
  // copy is now the second, and reopening on select ends the program with
  // the message naming the file.
  write_file(c / "other.cds", before);
  int fd = ::open((c / "other.cds").c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  fs::rename(c / "other.cds", cds_path(kPhoneBook));
  SystemErrorState seen = expect_program_end([] { card_file_select(kPhoneBook); });
  EXPECT_EQ(seen.code, kSystemErrorMessage);
  EXPECT_STREQ(seen.text, "Card file in use by another Ombrel: C:\\phbook.cds");
  ::close(fd);
}
