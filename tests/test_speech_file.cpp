// Speech files on disk: names, the .spc layout, the entry store's block
// growth and shrinking, splits, time sums, walks, copies, the slots and the
// damaged-file path. Every test works on real files in a temporary drive C:.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "core/startup.h"
#include "speech/speech_file.h"
#include "speech/speech_player.h"
#include "system/config.h"
#include "tests/harness.h"
#include "tests/test_card_fixture.h"
#include "tests/test_spc_files.h"

namespace {

class SpeechFileTest : public FilesTest {
 protected:
  SpeechFile& slot0 = g_speech.slot[0];
  SpeechFile& slot1 = g_speech.slot[1];

  std::filesystem::path spc(const char* base) const { return c / (std::string(base) + ".spc"); }

  // Appends `count` entries numbered from `first` (position = 1000 + i).
  void append(SpeechFile& f, int count, int first = 0) {
    for (int i = first; i < first + count; ++i) {
      SpeechEntry* e = speech_insert(f, f.header.live);
      ASSERT_NE(e, nullptr) << i;
      *e = SpeechEntry{1000 + i, 1, 1};
    }
  }
  void create(SpeechFile& f, const char* name) {
    ASSERT_EQ(speech_raw_open(f, name, 2, SpeechRaw::kCreate), SpeechRaw::kCreated);
  }
};

TEST_F(SpeechFileTest, NamesInBaseThirtyTwo) {
  struct Case {
    CardFileCode code;
    int record;
    const char* name;
  } cases[] = {
      {kPhoneBook, 0, "phbook01"}, {kPhoneBook, 31, "phbook10"}, {kPhoneBook, 498, "phbookFJ"},
      {kCalendar, 0, "calndr01"},  {kInMessages, 1023, "inmesg00"},  // m = 1024 wraps both digits
      {kOutMessages, 9, "outmsg0A"},
  };
  for (const Case& k : cases) {
    IndexEntry e;
    entry_set_record(e, k.record);
    char out[9];
    speech_name(e, k.code, out);
    EXPECT_STREQ(out, k.name) << k.record;
  }
}

TEST_F(SpeechFileTest, NewFileLayoutByteByByte) {
  create(slot0, "calndr01");
  append(slot0, 2);
  *speech_entry(slot0, 0) = SpeechEntry{100, 1, 1};  // inside the file: it reads whole
  *speech_entry(slot0, 1) = SpeechEntry{-5, 0x01020304, 7};
  speech_close(slot0);
  Bytes b = read_file(spc("calndr01"));
  ASSERT_EQ(b.size(), 64u + 512u);
  EXPECT_EQ(get16(b, 0), 0);  // compression
  EXPECT_EQ(get16(b, 2), 0);  // erased
  EXPECT_EQ(get16(b, 4), 2);  // live
  EXPECT_EQ(get32(b, 6), 576);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 10)), "calndr01");
  EXPECT_EQ(get32(b, 42), 64);
  EXPECT_EQ(b[46], 2);
  EXPECT_EQ(get32(b, 47), 0);
  EXPECT_EQ(get32(b, 52), 0);
  for (int i = 56; i < 64; ++i) EXPECT_EQ(b[static_cast<std::size_t>(i)], 0) << i;
  EXPECT_EQ(get32(b, 64), 100);
  EXPECT_EQ(get32(b, 76), -5);
  EXPECT_EQ(get32(b, 80), 0x01020304);
  EXPECT_EQ(b[80], 0x04);  // little-endian
  EXPECT_EQ(get32(b, 84), 7);

  // Read back through a fresh open.
  ASSERT_EQ(speech_raw_open(slot1, "calndr01", 2, SpeechRaw::kOpenOnly), SpeechRaw::kExisting);
  EXPECT_EQ(speech_entry(slot1, 1)->bytes, 0x01020304);
  EXPECT_EQ(speech_ticks(slot1, 2, 0), 1);  // the placeholder adds nothing
}

// Appending past full blocks: block 1 comes without an extension table; the
// third block creates the table first, and the file grows by 512 twice.
TEST_F(SpeechFileTest, AppendGrowsBlocksAndTheExtensionTable) {
  struct Case {
    int entries;
    std::vector<int> counts;
    std::int32_t end_of_file;
    std::int32_t extension;
  } cases[] = {
      {42, {42}, 576, 0},
      {43, {42, 1}, 1088, 0},
      {84, {42, 42}, 1088, 0},
      {85, {42, 42, 1}, 2112, 1088},
  };
  for (const Case& k : cases) {
    create(slot0, "phbook01");
    append(slot0, k.entries);
    speech_close(slot0);
    Bytes b = read_file(spc("phbook01"));
    std::vector<int> counts;
    for (const SpcBlock& blk : disk_blocks(b)) counts.push_back(blk.count);
    EXPECT_EQ(counts, k.counts) << k.entries;
    EXPECT_EQ(get32(b, 6), k.end_of_file) << k.entries;
    EXPECT_EQ(get32(b, 52), k.extension) << k.entries;
    if (k.extension != 0) {
      EXPECT_EQ(disk_blocks(b)[2].position, k.extension + 512);
    }
    std::vector<std::int32_t> want;
    for (int i = 0; i < k.entries; ++i) want.push_back(1000 + i);
    EXPECT_EQ(disk_positions(b), want) << k.entries;
  }
}

// Inserting inside a full block leaves two halves of 21 and goes on in
// whichever half holds the point.
TEST_F(SpeechFileTest, InsertInsideAFullBlockSplitsIt) {
  struct Case {
    int at;
    std::vector<int> counts;
  } cases[] = {{10, {22, 21}}, {30, {21, 22}}, {0, {22, 21}}, {21, {21, 22}}};
  for (const Case& k : cases) {
    create(slot0, "phbook01");
    append(slot0, 42);
    SpeechEntry* e = speech_insert(slot0, k.at);
    ASSERT_NE(e, nullptr);
    *e = SpeechEntry{7, 1, 1};
    speech_close(slot0);
    Bytes b = read_file(spc("phbook01"));
    std::vector<int> counts;
    for (const SpcBlock& blk : disk_blocks(b)) counts.push_back(blk.count);
    EXPECT_EQ(counts, k.counts) << k.at;
    std::vector<std::int32_t> want;
    for (int i = 0; i < 42; ++i) want.push_back(1000 + i);
    want.insert(want.begin() + k.at, 7);
    EXPECT_EQ(disk_positions(b), want) << k.at;
    EXPECT_EQ(get16(b, 4), 43);
  }
}

TEST_F(SpeechFileTest, DeletingTheOnlyEntryOfABlockDropsTheBlock) {
  create(slot0, "phbook01");
  append(slot0, 42);
  speech_insert(slot0, 10)->position = 7;  // 22 + 21
  append(slot0, 21, 100);                  // 22 + 42
  speech_insert(slot0, slot0.header.live)->position = 9;  // 22 + 42 + 1
  speech_insert(slot0, 0)->position = 8;                  // 23 + 42 + 1
  speech_close(slot0);
  std::uintmax_t size = std::filesystem::file_size(spc("phbook01"));

  ASSERT_EQ(speech_raw_open(slot0, "phbook01", 2, SpeechRaw::kOpenOnly), SpeechRaw::kExisting);
  // Now make block 1 a single entry: delete 41 of its 42.
  for (int i = 0; i < 41; ++i) speech_delete(slot0, 23);
  std::vector<std::int32_t> before;
  for (int r = 0; r < slot0.header.live; ++r) before.push_back(speech_entry(slot0, r)->position);
  speech_delete(slot0, 23);  // the only entry of block 1
  before.erase(before.begin() + 23);
  speech_close(slot0);
  Bytes b = read_file(spc("phbook01"));
  std::vector<int> counts;
  for (const SpcBlock& blk : disk_blocks(b)) counts.push_back(blk.count);
  EXPECT_EQ(counts, (std::vector<int>{23, 1}));  // the block after moved down
  EXPECT_EQ(disk_positions(b), before);
  EXPECT_GE(b.size(), size);  // the file does not shrink
}

TEST_F(SpeechFileTest, FullBlockTableRefusesAndLeavesTheFileAlone) {
  // 104 full blocks written directly: header, extension table, blocks.
  Bytes b(64, 0);
  put16(b, 4, 104 * 42);
  std::memcpy(b.data() + 10, "phbook01", 8);
  const std::int32_t ext = 64;
  put32(b, 52, ext);
  b.resize(64 + 512, 0);
  for (int k = 0; k < 104; ++k) {
    auto pos = static_cast<std::int32_t>(b.size());
    if (k == 0) {
      put32(b, 42, pos);
      b[46] = 42;
    } else if (k == 1) {
      put32(b, 47, pos);
      b[51] = 42;
    } else {
      put32(b, static_cast<std::size_t>(ext + 4 * (k - 2)), pos);
      b[static_cast<std::size_t>(ext + 408 + k - 2)] = 42;
    }
    b.resize(b.size() + 512, 0);
    for (int i = 0; i < 42; ++i) put32(b, static_cast<std::size_t>(pos + 12 * i), k * 100 + i);
  }
  put32(b, 6, static_cast<std::int32_t>(b.size()));
  write_file(spc("phbook01"), b);

  ASSERT_EQ(speech_raw_open(slot0, "phbook01", 2, SpeechRaw::kOpenOnly), SpeechRaw::kExisting);
  EXPECT_EQ(speech_entry(slot0, 50 * 42 + 3)->position, 5003);
  EXPECT_EQ(speech_insert(slot0, 100), nullptr);
  EXPECT_EQ(speech_insert(slot0, slot0.header.live), nullptr);
  EXPECT_EQ(slot0.header.live, 104 * 42);
  speech_close(slot0);
  EXPECT_EQ(read_file(spc("phbook01")), b);
}

TEST_F(SpeechFileTest, EraseListAndMarksFollowInsertAndDelete) {
  create(slot0, "phbook01");
  append(slot0, 4);
  slot0.mark_begin = SpeechPoint{2, 5, 5};
  slot0.mark_end = SpeechPoint{3, 6, 6};
  speech_insert(slot0, 2)->position = 1;  // at mark begin: only mark end moves
  EXPECT_EQ(slot0.mark_begin.entry, 2);
  EXPECT_EQ(slot0.mark_end.entry, 4);
  speech_insert(slot0, 0)->position = 2;  // before both
  EXPECT_EQ(slot0.mark_begin.entry, 3);
  EXPECT_EQ(slot0.mark_end.entry, 5);
  speech_delete(slot0, 3);  // at mark begin: offsets cleared
  EXPECT_EQ(slot0.mark_begin.entry, 3);
  EXPECT_EQ(slot0.mark_begin.byte_offset, 0);
  EXPECT_EQ(slot0.mark_end.entry, 4);
  EXPECT_EQ(slot0.mark_end.byte_offset, 6);

  // Negative numbers work on the erased list's front.
  speech_insert(slot0, -1)->position = 77;
  speech_insert(slot0, -1)->position = 78;
  EXPECT_EQ(slot0.header.erased, 2);
  EXPECT_EQ(slot0.header.live, 5);
  EXPECT_EQ(speech_entry(slot0, -1)->position, 78);
  EXPECT_EQ(speech_entry(slot0, 0)->position, 2);
  EXPECT_EQ(speech_entry(slot0, kLastEntry)->position, 1003);
  speech_delete(slot0, -1);
  EXPECT_EQ(slot0.header.erased, 1);
  EXPECT_EQ(speech_entry(slot0, -1)->position, 77);
  EXPECT_EQ(slot0.mark_end.entry, 4);
}

TEST_F(SpeechFileTest, SplitAtAPoint) {
  create(slot0, "phbook01");
  *speech_insert(slot0, 0) = SpeechEntry{100, 40, 20};
  *speech_insert(slot0, 1) = SpeechEntry{-1, 40, 20};  // placeholder
  EXPECT_EQ(speech_split(slot0, 0, 0, 0), 0);  // at 0: nothing inserted
  EXPECT_EQ(speech_split(slot0, 1, 10, 5), 1);  // placeholders are never split
  EXPECT_EQ(slot0.header.live, 2);
  EXPECT_EQ(speech_split(slot0, 0, 10, 4), 1);
  ASSERT_EQ(slot0.header.live, 3);
  SpeechEntry a = *speech_entry(slot0, 0);
  SpeechEntry b = *speech_entry(slot0, 1);
  EXPECT_EQ(a.position, 100);
  EXPECT_EQ(a.bytes, 10);
  EXPECT_EQ(a.ticks, 4);
  EXPECT_EQ(b.position, 110);
  EXPECT_EQ(b.bytes, 30);
  EXPECT_EQ(b.ticks, 16);
  EXPECT_EQ(speech_ticks(slot0, 3, 0), 20);
  EXPECT_EQ(speech_ticks(slot0, 2, 1), 16);
}

// The sound stream walked forwards and backwards over frames and silence.
TEST_F(SpeechFileTest, WalkOverFramesAndSilence) {
  // Frame size 2 (code 4): frame, silence 12, frame, silence 0, frame.
  Bytes sound = {0xE1, 0x80, 12, 0xE2, 0x80, 0, 0xE3, 0x80};
  write_file(spc("phbook01"), spc_bytes("phbook01", 4, 0, {{576, 8, 15}}, sound));
  ASSERT_EQ(speech_raw_open(slot0, "phbook01", 2, SpeechRaw::kOpenOnly), SpeechRaw::kExisting);
  struct Case {
    std::int32_t from, ticks, moved, walked;
  } cases[] = {
      {576, 1, 2, 1},      // one frame
      {576, 2, 3, 13},     // a silence run carries past the count
      {576, 14, 5, 14},
      {576, 15, 8, 15},    // a silence byte of 0 covers no tick
      {579, -1, -1, -12},  // backwards over silence 12 in one step
      {584, -1, -2, -1},
      {1, -5, -1, -4},     // the header's first byte (4) walks as silence; the walk stops at 0
  };
  for (const Case& k : cases) {
    std::int32_t walked = 99;
    EXPECT_EQ(speech_walk(slot0, k.from, k.ticks, walked), k.moved) << k.from << " " << k.ticks;
    EXPECT_EQ(walked, k.walked) << k.from << " " << k.ticks;
  }
}

TEST_F(SpeechFileTest, WalkUsesTheFrameSizeOfTheCompressionCode) {
  Bytes sound(31, 0);
  sound[0] = 0x80 + 'a';
  sound[30] = 0x80;
  sound.push_back(5);
  write_file(spc("phbook01"), spc_bytes("phbook01", 0, 0, {{576, 32, 6}}, sound));
  ASSERT_EQ(speech_raw_open(slot0, "phbook01", 2, SpeechRaw::kOpenOnly), SpeechRaw::kExisting);
  std::int32_t walked = 0;
  EXPECT_EQ(speech_walk(slot0, 576, 1, walked), 31);
  EXPECT_EQ(speech_walk(slot0, 608, -6, walked), -32);
  EXPECT_EQ(walked, -6);
}

int g_writes_left = -1;
int disk_fills(int, int count) {
  if (g_writes_left < 0) return count;
  if (g_writes_left == 0) return 0;
  --g_writes_left;
  return count;
}

TEST_F(SpeechFileTest, CopyAppendsTheSoundAsOneEntry) {
  Bytes sound;
  for (int i = 0; i < 30000; ++i) sound.push_back(static_cast<std::uint8_t>(i * 7));
  // Live: [0,10000) [placeholder] [10000,30000); erased before them:
  // most recent first: [20000,30000) erased after [0,5000).
  write_file(spc("phbook01"),
             spc_bytes("phbook01", 4, 2,
                       {{576 + 20000, 10000, 3}, {576, 5000, 2}, {576, 10000, 5}, {-1, 9, 9}, {10576, 20000, 7}},
                       sound));
  ASSERT_EQ(speech_raw_open(slot0, "phbook01", 2, SpeechRaw::kOpenOnly), SpeechRaw::kExisting);
  create(slot1, "phbook02");
  *speech_insert(slot1, 0) = SpeechEntry{64, 0, 0};

  EXPECT_EQ(speech_copy(slot0, 0, slot1, 1, 3), 0);
  EXPECT_EQ(speech_copy(slot0, -1, slot1, 2, 2), 0);  // the erased list, in its old order
  EXPECT_EQ(speech_copy(slot0, 0, slot1, 3, 0), 0);   // nothing
  EXPECT_EQ(slot0.header.erased, 2);
  EXPECT_EQ(slot0.header.live, 3);
  ASSERT_EQ(slot1.header.live, 3);
  SpeechEntry pasted = *speech_entry(slot1, 1);
  SpeechEntry restored = *speech_entry(slot1, 2);
  EXPECT_EQ(pasted.bytes, 30000);
  EXPECT_EQ(pasted.ticks, 12);
  EXPECT_EQ(restored.bytes, 15000);
  EXPECT_EQ(restored.ticks, 5);
  speech_close(slot1);
  Bytes b = read_file(spc("phbook02"));
  ASSERT_EQ(b.size(), static_cast<std::size_t>(576 + 30000 + 15000));
  EXPECT_EQ(get32(b, 6), 576 + 45000);
  EXPECT_TRUE(std::equal(sound.begin(), sound.end(), b.begin() + pasted.position));
  EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + 5000, b.begin() + restored.position));
  EXPECT_TRUE(std::equal(sound.begin() + 20000, sound.end(), b.begin() + restored.position + 5000));
}

TEST_F(SpeechFileTest, CopyOnAFullDiskFails) {
  Bytes sound(20000, 3);
  write_file(spc("phbook01"), spc_bytes("phbook01", 4, 0, {{576, 20000, 9}}, sound));
  ASSERT_EQ(speech_raw_open(slot0, "phbook01", 2, SpeechRaw::kOpenOnly), SpeechRaw::kExisting);
  create(slot1, "phbook02");
  g_dos.disk_takes = disk_fills;
  g_writes_left = 2;  // the new block and one piece
  EXPECT_EQ(speech_copy(slot0, 0, slot1, 0, 1), -1);
  // The piece that went out counts in the end of file, not in the entry,
  // whose sound is not all there.
  EXPECT_EQ(slot1.header.end_of_file, 576 + kSpeechPieceBytes);
  EXPECT_EQ(speech_entry(slot1, 0)->bytes, 0);
  EXPECT_EQ(speech_entry(slot1, 0)->position, 576);
  // No room for a block at all: the insertion returns none.
  speech_close(slot0);
  g_writes_left = -1;
  create(slot0, "phbook03");
  g_writes_left = 0;
  EXPECT_EQ(speech_insert(slot0, 0), nullptr);
  g_dos.disk_takes = nullptr;
  g_writes_left = -1;
}

TEST_F(SpeechFileTest, CopyStopsAtEsc) {
  Bytes sound(20000, 3);
  write_file(spc("phbook01"), spc_bytes("phbook01", 4, 0, {{576, 10000, 4}, {10576, 10000, 4}}, sound));
  ASSERT_EQ(speech_raw_open(slot0, "phbook01", 2, SpeechRaw::kOpenOnly), SpeechRaw::kExisting);
  create(slot1, "phbook02");
  g_speech.esc_waiting = [] { return true; };
  EXPECT_EQ(speech_copy(slot0, 0, slot1, 0, 2), 0);
  // Stopped between the pieces of the first entry: nothing counted.
  EXPECT_EQ(speech_entry(slot1, 0)->bytes, 0);
  g_speech.esc_waiting = nullptr;
}

// Opening a card's recording from its card file's front card.
class SpeechOpenTest : public SpeechFileTest {
 protected:
  void SetUp() override {
    SpeechFileTest::SetUp();
    for (int r = 0; r < 3; ++r) {
      ASSERT_EQ(index_insert(kPhoneBook, r), 0);
      entry_set_record(index_at(kPhoneBook, r), r);
    }
  }
  CardFile& book() { return card_file_of(kPhoneBook); }
  SpeechFile* open_front(int front, int request) {
    book().front = static_cast<std::int16_t>(front);
    return speech_open(&book(), request);
  }
};

TEST_F(SpeechOpenTest, RequestsAndTheSpeechBit) {
  EXPECT_EQ(open_front(0, kSpeechOpenPlay), nullptr);  // no bit: no recording
  EXPECT_FALSE(std::filesystem::exists(spc("phbook01")));
  SpeechFile* f = open_front(0, kSpeechOpenRecord);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(entry_speech(index_at(kPhoneBook, 0)));
  EXPECT_EQ(f->header.compression, 4);  // every compression bit set without o.cnf
  EXPECT_EQ(screen_text(14, 47, 33), "  Stopped:00000 Marks:00000-00000");
  append(*f, 2);
  EXPECT_EQ(open_front(0, kSpeechCloseCard), nullptr);  // closed unwritten
  EXPECT_EQ(g_speech.slot[0].name[0], '\0');
  EXPECT_EQ(get16(read_file(spc("phbook01")), 4), 0);

  // The bit set but no file: opened for playing, the bit is cleared.
  entry_set_speech(index_at(kPhoneBook, 1), true);
  EXPECT_EQ(open_front(1, kSpeechOpenPlay), nullptr);
  EXPECT_FALSE(entry_speech(index_at(kPhoneBook, 1)));

  // A clear compression bit gives code 0; a newly set bit replaces an old file.
  g_config.compression_bits = 0x1E;
  write_file(spc("phbook03"), Bytes(700, 0x55));
  f = open_front(2, kSpeechOpenRecord);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->header.compression, 0);
  EXPECT_EQ(f->header.live, 0);
  speech_close_all();
  EXPECT_EQ(std::filesystem::file_size(spc("phbook03")), 64u);
}

TEST_F(SpeechOpenTest, SlotsAlternateAndTheRecentOneSurvives) {
  SpeechFile* a = open_front(0, kSpeechOpenRecord);
  SpeechFile* b = open_front(1, kSpeechOpenRecord);
  ASSERT_NE(a, b);
  append(*a, 1);
  EXPECT_EQ(open_front(0, kSpeechOpenPlay), a);  // already open: the same slot
  a->play = SpeechPoint{1, 2, 3};
  EXPECT_EQ(open_front(0, kSpeechOpenPlay), a);
  EXPECT_EQ(a->play.entry, 0);  // the play position starts again
  speech_make_recent(*a);       // a survives the next open
  SpeechFile* third = open_front(2, kSpeechOpenRecord);
  EXPECT_EQ(third, b);
  EXPECT_STREQ(a->name, "phbook01");
  EXPECT_STREQ(third->name, "phbook03");
  // A dirty file pushed out of its slot is written back.
  SpeechFile* again = open_front(1, kSpeechOpenPlay);
  EXPECT_EQ(again, a);
  EXPECT_EQ(get16(read_file(spc("phbook01")), 4), 1);
}

TEST_F(SpeechOpenTest, MarkEndStartsAtTheFirstPlaceholder) {
  write_file(spc("phbook01"), spc_bytes("phbook01", 4, 0, {{600, 1, 1}, {600, 1, 2}, {-1, 0, 0}, {600, 1, 4}}, Bytes(30, 1)));
  entry_set_speech(index_at(kPhoneBook, 0), true);
  SpeechFile* f = open_front(0, kSpeechOpenPlay);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->mark_end.entry, 2);
  EXPECT_EQ(f->total_ticks, 7);
  EXPECT_EQ(f->mark_end_ticks, 3);
  EXPECT_TRUE(g_speech.counters_changed);
}

// A file whose header cannot be read is deleted when it is only to be
// played and begun anew for recording; the prompts file is never deleted.
TEST_F(SpeechFileTest, UnreadableHeaderIsDeletedForPlayAndRenewedForRecording) {
  write_file(spc("phbook01"), Bytes(10, 1));
  EXPECT_EQ(speech_raw_open(slot0, "phbook01", 2, SpeechRaw::kOpenOnly), SpeechRaw::kMissing);
  EXPECT_FALSE(std::filesystem::exists(spc("phbook01")));
  write_file(spc("phbook01"), Bytes(10, 1));
  EXPECT_EQ(speech_raw_open(slot0, "phbook01", 2, SpeechRaw::kOpenOrCreate), SpeechRaw::kCreated);
  EXPECT_EQ(slot0.header.live, 0);
  speech_close(slot0);
  Bytes b = read_file(spc("phbook01"));
  EXPECT_EQ(get32(b, 6), 64);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 10)), "phbook01");
  write_file(c / "o.msg", Bytes(10, 1));
  EXPECT_EQ(speech_raw_open(g_speech.prompts, "o.msg", 0, SpeechRaw::kOpenOnly), SpeechRaw::kMissing);
  EXPECT_TRUE(std::filesystem::exists(c / "o.msg"));
}

// A damaged recording keeps every entry that reads whole, for playing and
// for recording alike, and the repair is written down: the next open finds
// the same entries. Entries of 10 bytes at 576, 586, ...; `sound` bytes of
// sound follow the first block.
TEST_F(SpeechFileTest, DamagedRecordingKeepsEveryEntryThatReadsWhole) {
  auto file_of = [](int entries, int sound) {
    std::vector<SpcEntry> list;
    for (int i = 0; i < entries; ++i) list.push_back({576 + 10 * i, 10, 5});
    return spc_bytes("phbook01", 4, 0, list, Bytes(static_cast<std::size_t>(sound), 0x81));
  };
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::int32_t> kept;
  } cases[] = {
      {"last 25 bytes missing", [&] {
         Bytes b = file_of(6, 60);
         b.resize(b.size() - 25);
         return b;
       }(), {576, 586, 596}},
      {"more entries counted than stored", [&] {
         Bytes b = file_of(3, 30);
         put16(b, 4, 9);
         return b;
       }(), {576, 586, 596}},
      {"entry ends past the file", [&] {
         Bytes b = file_of(3, 30);
         put32(b, 64 + 12 + 4, 5000);
         return b;
       }(), {576, 596}},
      {"block past the end", [&] {
         Bytes b = file_of(2, 20);
         put32(b, 42, 90000);
         return b;
       }(), {}},
      {"count beyond a block", [&] {
         Bytes b = file_of(2, 20);
         b[46] = 200;
         return b;
       }(), {}},
      {"extension table past the end", [&] {
         Bytes b = file_of(2, 20);
         put32(b, 52, 5000);
         return b;
       }(), {576, 586}},
      {"end of file named far past the file", [&] {
         Bytes b = file_of(6, 60);
         b.resize(b.size() - 25);
         put32(b, kSpcEndOfFile, 0x70000000);
         return b;
       }(), {576, 586, 596}},
  };
  for (const Case& k : cases) {
    for (int mode : {SpeechRaw::kOpenOnly, SpeechRaw::kOpenOrCreate}) {
      SCOPED_TRACE(std::string(k.what) + (mode == SpeechRaw::kOpenOnly ? ", to play" : ", to record"));
      write_file(spc("phbook01"), k.bytes);
      ASSERT_EQ(speech_raw_open(slot0, "phbook01", 2, mode), SpeechRaw::kExisting);
      std::vector<std::int32_t> positions;
      for (int r = 0; r < slot0.header.live; ++r) positions.push_back(speech_entry(slot0, r)->position);
      EXPECT_EQ(positions, k.kept);
      speech_close(slot0);
      const Bytes b = read_file(spc("phbook01"));
      EXPECT_EQ(disk_positions(b), k.kept);
      EXPECT_EQ(get16(b, 4), static_cast<int>(k.kept.size()));
      // The kept entries are written at the file's real end, not where a
      // damaged header says it is.
      EXPECT_LT(std::filesystem::file_size(spc("phbook01")), 4096u);
      dos_reset();
      managed_reset();
    }
  }
}

// A file that is damaged while it is open (cut short under the player)
// ends the program with its message; the file is not deleted but kept with
// every entry that still reads whole, by the name the program opened it
// by (never the header's), and the other slot is written back first.
TEST_F(SpeechFileTest, DamagedFileWhileOpenIsRepairedNotDeleted) {
  std::filesystem::create_directory(c / "SPEECH");
  std::strcpy(g_start.speech_directory, "C:\\SPEECH");
  for (const char* header_name : {"phbook02", "..\\x", "../x"}) {
    SCOPED_TRACE(header_name);
    write_file(c / "x.spc", Bytes(100, 9));
    const Bytes second = spc_bytes("phbook02", 4, 0, {});
    write_file(c / "SPEECH" / "phbook02.spc", second);
    write_file(c / "SPEECH" / "phbook01.spc",
               spc_bytes(header_name, 4, 0, {{576, 10, 5}, {586, 10, 5}, {596, 10, 5}}, Bytes(30, 0x81)));
    create(slot1, "phbook03");
    append(slot1, 3);  // dirty: written back before the end
    ASSERT_EQ(speech_raw_open(slot0, "phbook01", 2, SpeechRaw::kOpenOnly), SpeechRaw::kExisting);
    std::filesystem::resize_file(c / "SPEECH" / "phbook01.spc", 576 + 25);
    SystemErrorState seen = expect_program_end([&] {
      slot0.play = SpeechPoint{};
      speech_play(slot0, kSpeechNoLimit);
    });
    EXPECT_STREQ(seen.text, kSpeechReadError);
    const Bytes b = read_file(c / "SPEECH" / "phbook01.spc");
    EXPECT_EQ(disk_positions(b), (std::vector<std::int32_t>{576, 586}));
    EXPECT_EQ(read_file(c / "SPEECH" / "phbook02.spc"), second);
    EXPECT_EQ(read_file(c / "x.spc"), Bytes(100, 9));
    EXPECT_EQ(get16(read_file(c / "SPEECH" / "phbook03.spc"), 4), 3);
    dos_reset();
    managed_reset();
    g_system_error = SystemErrorState{};
  }
}

// A recording killed in the middle of its writes leaves every other card's
// recording as it was.
TEST_F(SpeechFileTest, KillDuringASpeechWriteLeavesOtherRecordings) {
  create(slot0, "phbook01");
  append(slot0, 50);
  speech_close(slot0);
  Bytes other = read_file(spc("phbook01"));
  int status = run_in_child([] {
    SpeechFile& a = g_speech.slot[0];
    SpeechFile& b = g_speech.slot[1];
    speech_raw_open(a, "phbook01", 2, SpeechRaw::kOpenOnly);
    speech_entry(a, 10);  // open and read, not changed
    speech_raw_open(b, "phbook02", 2, SpeechRaw::kCreate);
    g_dos.disk_takes = [](int, int count) {
      static int writes = 0;
      if (++writes == 7) kill(getpid(), SIGKILL);
      return count;
    };
    for (int i = 0; i < 200; ++i) *speech_insert(b, b.header.live) = SpeechEntry{i, 1, 1};
    speech_close(b);
    return 0;
  });
  EXPECT_EQ(child_exit_code(status), -SIGKILL);
  EXPECT_EQ(read_file(spc("phbook01")), other);
  ASSERT_EQ(speech_raw_open(slot0, "phbook01", 2, SpeechRaw::kOpenOnly), SpeechRaw::kExisting);
  EXPECT_EQ(speech_ticks(slot0, 50, 0), 50);
}

}  // namespace
