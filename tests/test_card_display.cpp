// The card stack on screen, with real card files on a temporary drive C:
// the empty file, one to seven cards in colour and monochrome, the behind
// cache when rolling by one, the quick roll of a held PgDn (counting the
// bytes this thread reads from disk), the 32000 rule, Alt-U and the field
// labels.

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cardui/card_display.h"
#include "cardui/card_editor.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/screen.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/video.h"
#include "tests/card_fixtures.h"
#include "tests/test_card_fixture.h"

namespace {
// Bytes and read calls of this thread, from /proc/thread-self/io: rchar
// and syscr count every read(2), so a difference between two samples is
// what the program read in between, less what taking the first sample
// read itself.
struct Reads {
  long long bytes;
  long long calls;
};

struct ReadCounter {
  ReadSample start = read_sample();
  Reads since() const {
    ReadSample now = read_sample();
    return {read_bytes_between(start, now), read_calls_between(start, now)};
  }
};

// Line 0 of test card `record`, as the screen shows it (74 columns).
std::string first_line(CardFileCode code, int record) {
  CardText t = test_card(code, record);
  return std::string(reinterpret_cast<const char*>(t.data()), 74);
}

std::string notes(int record) {
  std::string s = "Notes of card " + std::to_string(record);
  return s + std::string(74 - s.size(), ' ');
}

// A held key: each poll that finds nothing else to read is where the
// keyboard's repeat delivers the next code of the script.
std::deque<KeyCode> g_script;
void script_wait(std::int64_t) {
  if (!g_script.empty()) {
    key_put(g_script.front());
    g_script.pop_front();
  }
}
}  // namespace

class CardDisplayTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    card_stack_reset();
    g_script.clear();
  }

  // A clean card file whose active list shows the records in `order`; each
  // slot r has "Card r" on line 0 and "Notes of card r" on line 1.
  CardFile& make_file(CardFileCode code, const std::vector<int>& order) {
    int slots = 0;
    std::vector<CdsEntry> active;
    for (int r : order) {
      active.push_back({0, kIdBlank, r, false});
      slots = std::max(slots, r + 1);
    }
    Bytes b = cds_bytes(code, slots, active, {}, kClosedCleanly);
    for (int r = 0; r < slots; ++r) {
      std::string n = "Notes of card " + std::to_string(r);
      std::memcpy(b.data() + 32 + r * kCardTextSize + kCardLineSize, n.data(), n.size());
    }
    write_file(cds_path(code), b);
    EXPECT_EQ(card_file_open(code), kCardFileOpened);
    return card_file_of(code);
  }

  static std::vector<int> in_order(int n) {
    std::vector<int> v;
    for (int r = 0; r < n; ++r) v.push_back(r);
    return v;
  }

  // The stack shows the cards of `order` from `front` on, and the front
  // card's notes.
  static void expect_stack(const CardFile& f, const std::vector<int>& order, int front) {
    int n = static_cast<int>(order.size());
    int v = std::min(n, 5);
    EXPECT_EQ(f.front, front);
    EXPECT_EQ(f.loaded, front);
    for (int k = 0; k < 5; ++k) {
      std::string want = k < v ? first_line(f.code, order[static_cast<std::size_t>((front + k) % n)])
                               : std::string(74, ' ');
      EXPECT_EQ(screen_text(9 - 2 * k, k + 1, 74), want) << "level " << k;
    }
    EXPECT_EQ(screen_text(10, 1, 74), notes(order[static_cast<std::size_t>(front)]));
    EXPECT_EQ(screen_text(11, 1, 74), std::string(74, ' '));
  }

  // Runs one display with the held key script and returns the reads.
  static Reads display_counting(CardFile& f) {
    g_idle.headless_wait = script_wait;
    ReadCounter counter;
    card_display(f, true);
    Reads r = counter.since();
    g_idle.headless_wait = nullptr;
    return r;
  }
};

TEST_F(CardDisplayTest, ReadCounterSeesOneLine) {
  CardFile& f = make_file(kPhoneBook, {0, 1});
  ReadCounter counter;
  if (counter.start.bytes < 0) GTEST_SKIP() << "no /proc/thread-self/io";
  std::uint8_t line[kCardLineSize];
  Reads none = counter.since();
  EXPECT_EQ(none.bytes, 0);
  EXPECT_EQ(none.calls, 0);
  ReadCounter again;
  card_read(f, index_at(kPhoneBook, 1), 0, kCardLineSize, line);
  Reads one = again.since();
  EXPECT_EQ(one.bytes, kCardLineSize);
  EXPECT_EQ(one.calls, 1);
}

TEST_F(CardDisplayTest, EmptyFileShowsItsTextAndHint) {
  const char* texts[] = {"No Phone Book Entries", "No Calendar Entries  ", "No Dictated Notes    ",
                         "No Outgoing Messages ", "No Incoming Messages "};
  ASSERT_EQ(card_files_open_all(), 0);
  for (CardFileCode code : {kPhoneBook, kCalendar, kDictation, kOutMessages, kInMessages}) {
    SCOPED_TRACE(code);
    // Leftovers of a file shown before: cards behind, notes, speech status.
    for (int row = 0; row <= 14; ++row) screen_write(row, 0, std::string(80, '#').c_str(), 80);
    for (int row = 0; row <= 13; ++row) screen_fill_attr(row, 0, 0x45, 80);
    card_display(card_file_of(code), true);
    EXPECT_EQ(g_card_stack.frame_levels, 1);
    EXPECT_EQ(screen_text(9, 1, 74), texts[code / 2] + std::string(53, ' '));
    EXPECT_EQ(screen_text(10, 1, 74),
              code == kInMessages ? std::string(74, ' ') : "(use F7 to insert cards)" + std::string(50, ' '));
    for (int k = 1; k < 5; ++k) EXPECT_EQ(screen_text(9 - 2 * k, k + 1, 74), std::string(74, ' ')) << k;
    EXPECT_EQ(screen_text(kRowStatus, 47, 33), std::string(33, ' '));
    EXPECT_EQ(screen_text(kRowStatus, 0, 47), std::string(47, '#'));  // the rest of row 14 is not touched
    for (int row = 0; row <= 13; ++row) {
      for (int col = 0; col < 80; ++col) {
        std::uint8_t want = row >= 9 && row <= 12 && col <= 75 ? 0x70 : 0x07;
        ASSERT_EQ(screen_attr(row, col), want) << row << "," << col;
      }
    }
    EXPECT_FALSE(g_card_stack.calendar_shown);
  }
}

TEST_F(CardDisplayTest, StackOfOneThreeFiveAndSevenCardsInColour) {
  // Records out of position order: the colour follows the record number.
  const std::vector<std::vector<int>> files = {{4}, {2, 0, 1}, {5, 3, 1, 0, 2}, {6, 5, 4, 3, 2, 1, 0}};
  for (const auto& order : files) {
    SCOPED_TRACE(order.size());
    dos_reset();
    managed_reset();
    index_reset();
    card_files_reset();
    CardFile& f = make_file(kDictation, order);
    card_display(f, true);
    int n = static_cast<int>(order.size());
    int v = std::min(n, 5);
    EXPECT_EQ(g_card_stack.frame_levels, v);
    expect_stack(f, order, 0);
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE(k);
      int want = k < v ? 0x20 + 16 * (order[static_cast<std::size_t>(k)] % 6) : 0x07;
      int top = 9 - 2 * k;
      EXPECT_EQ(screen_attr(top, k), want);
      EXPECT_EQ(screen_attr(top, k + 40), want);
      EXPECT_EQ(screen_attr(top + 1, k + 75), want);
      if (k == 0) {
        EXPECT_EQ(screen_attr(12, 0), want);
        EXPECT_EQ(screen_attr(12, 75), want);
      } else {
        // Hidden by the card in front: only the right edge column.
        EXPECT_EQ(screen_attr(top + 2, k + 75), want);
        EXPECT_EQ(screen_attr(top + 3, k + 75), want);
      }
    }
    EXPECT_EQ(screen_attr(12, 77), 0x07);  // outside every box
  }
}

TEST_F(CardDisplayTest, MonochromeMarksTheMarkerLevels) {
  g_screen.display_flags |= kMonochrome;
  CardFile& f = make_file(kPhoneBook, in_order(6));
  card_display(f, true);
  auto marks_at = [](int level) {
    std::string line = screen_text(9 - 2 * level, level + 1, 74);
    return std::make_pair(static_cast<std::uint8_t>(line[20]), static_cast<std::uint8_t>(line[73]));
  };
  auto expect_marker = [&](int marker) {
    EXPECT_EQ(g_card_stack.marker, marker);
    for (int k = 0; k < 5; ++k) {
      std::uint8_t want = k == marker || k == marker + 4 ? 0xB2 : 0xB1;
      EXPECT_EQ(marks_at(k), std::make_pair(want, want)) << "level " << k;
    }
  };
  expect_marker(0);
  // The marker stays with its card: one forward moves it a level down.
  f.front = 1;
  card_display(f, true);
  expect_marker(3);
  f.front = 2;
  card_display(f, true);
  expect_marker(2);
  f.front = 1;
  card_display(f, true);
  expect_marker(3);
  f.front = 0;
  card_display(f, true);
  expect_marker(0);
  // No colours on a monochrome screen.
  for (int row = 0; row <= 13; ++row) EXPECT_EQ(screen_attr(row, 10), 0x07) << row;
  // The buffer keeps the real marks.
  EXPECT_EQ(f.text[20], kFieldMark);
}

TEST_F(CardDisplayTest, RollingByOneReadsOneLineAndKeepsTheCacheRight) {
  const std::vector<int> order = {3, 0, 6, 1, 5, 2, 4};
  CardFile& f = make_file(kOutMessages, order);
  card_display(f, true);
  expect_stack(f, order, 0);
  if (read_sample().bytes < 0) GTEST_SKIP() << "no /proc/thread-self/io";
  struct Step {
    int front;
    long long bytes;
  };
  // Forward and back by one read one line 0 and lines 1-3; a jump reads
  // the five first lines; the same front reads only lines 1-3.
  const Step steps[] = {{1, 76 + 228}, {2, 76 + 228}, {1, 76 + 228}, {0, 76 + 228}, {6, 76 + 228},
                        {5, 76 + 228}, {6, 76 + 228}, {0, 76 + 228}, {3, 5 * 76 + 228}, {3, 228},
                        {4, 76 + 228}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.front);
    f.front = static_cast<std::int16_t>(s.front);
    Reads r = display_counting(f);
    EXPECT_EQ(r.bytes, s.bytes);
    expect_stack(f, order, s.front);
  }
  // A card file of two cards rolls by one both ways.
  const std::vector<int> two = {1, 0};
  CardFile& d = make_file(kDictation, two);
  card_display(d, true);
  for (int front : {1, 0, 1, 1, 0}) {
    d.front = static_cast<std::int16_t>(front);
    card_display(d, true);
    expect_stack(d, two, front);
  }
}

TEST_F(CardDisplayTest, HeldPgDnRollsWithoutReadingLines1To3) {
  const int n = 200;
  CardFile& f = make_file(kPhoneBook, in_order(n));
  card_display(f, true);
  if (read_sample().bytes < 0) GTEST_SKIP() << "no /proc/thread-self/io";
  g_script.assign(n - 1, kKeyPgDn);
  // The main loop took the first PgDn and moved the front; the display
  // follows the 199 more that the held key delivers.
  f.front = 1;
  Reads r = display_counting(f);
  EXPECT_EQ(r.bytes, n * 76 + 228);
  EXPECT_EQ(r.calls, n + 1);
  expect_stack(f, in_order(n), 0);  // 200 steps from card 0 come back to it
  EXPECT_EQ(key_peek(), kKeyNone);

  // Held PgUp the other way round, stopped by the next key that is not a
  // roll; that key stays for the command loop.
  g_script.assign(9, kKeyPgUp);
  g_script.push_back(kKeyF8);
  f.front = n - 1;
  r = display_counting(f);
  EXPECT_EQ(r.bytes, 10 * 76 + 228);
  expect_stack(f, in_order(n), n - 10);
  EXPECT_EQ(key_get(), kKeyF8);
}

TEST_F(CardDisplayTest, MoreThan32000OfOneKeyRollTwoCardsAStep) {
  const int n = 7;
  CardFile& f = make_file(kPhoneBook, in_order(n));
  card_display(f, true);
  struct Case {
    const char* name;
    std::vector<std::pair<KeyCode, int>> keys;  // key, how many
    int moved;
  };
  const Case cases[] = {
      {"then by two", {{kKeyPgDn, 32003}}, 32000 + 3 * 2},
      // Exactly 32000 still step by one: the PgUp comes back one card.
      {"a PgUp starts the count again", {{kKeyPgDn, 32000}, {kKeyPgUp, 1}, {kKeyPgDn, 2}}, 32000 - 1 + 2},
      {"PgUp by two as well", {{kKeyPgUp, 32001}}, -(32000 + 2)},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    f.front = 0;
    card_display(f, true);
    g_script.clear();
    for (const auto& [key, count] : one.keys) g_script.insert(g_script.end(), static_cast<std::size_t>(count), key);
    display_counting(f);
    expect_stack(f, in_order(n), ((one.moved % n) + n) % n);
  }
}

TEST_F(CardDisplayTest, TypedKeysWaitWhileTheStackIsDrawn) {
  CardFile& f = make_file(kPhoneBook, in_order(3));
  card_display(f, true);
  g_loop.typing_target = kPhoneBook;
  type_text("y");  // reaches the keyboard while the display runs
  key_put(kKeyPgDn);
  card_display(f, true);
  expect_stack(f, in_order(3), 1);
  EXPECT_EQ(key_get(), 'y');  // queued, not typed on the card
  EXPECT_EQ(f.text[0], 'C');
  EXPECT_EQ(f.modified, 0);
  EXPECT_EQ(g_loop.typing_target, kPhoneBook);
}

TEST_F(CardDisplayTest, FrameIsDrawnOnlyWhenTheLevelsChange) {
  CardFile& three = make_file(kPhoneBook, in_order(3));
  CardFile& four = make_file(kDictation, in_order(4));
  CardFile& one = make_file(kCalendar, in_order(1));
  card_display(three, true);
  screen_write(0, 79, "Z", 1);
  card_display(three, true);
  EXPECT_EQ(screen_text(0, 79, 1), "Z");
  card_display(four, true);
  EXPECT_EQ(screen_text(0, 79, 1), " ");
  EXPECT_EQ(g_card_stack.frame_levels, 4);
  EXPECT_FALSE(g_card_stack.calendar_shown);
  card_display(one, true);
  EXPECT_EQ(g_card_stack.frame_levels, 1);
  EXPECT_TRUE(g_card_stack.calendar_shown);
  card_display(three, true);
  EXPECT_FALSE(g_card_stack.calendar_shown);
  // Forgetting the frame (after a screen restore) draws it again.
  screen_write(0, 79, "Z", 1);
  g_card_stack.frame_levels = 0;
  card_display(three, true);
  EXPECT_EQ(screen_text(0, 79, 1), " ");
}

TEST_F(CardDisplayTest, AltUReadsTheCardAgain) {
  // In name order, so that the field check of the redraw leaves the card
  // in place.
  CardFile& f = make_file(kPhoneBook, {0, 1, 2});
  for (int i = 0; i < 3; ++i) index_at(kPhoneBook, i).key1 = kCardNameKey;
  card_display(f, true);
  // Not changed: nothing is read, nothing moves.
  ReadCounter counter;
  card_undo_text(f);
  if (counter.start.bytes >= 0) {
    EXPECT_EQ(counter.since().bytes, 0);
  }
  EXPECT_EQ(f.modified, 0);

  g_loop.typing_target = kPhoneBook;
  f.cursor = kCardLineSize + 3;
  for (char ch : std::string("typed")) card_edit_key(kPhoneBook, ch);
  EXPECT_EQ(f.modified, 1);
  EXPECT_EQ(screen_text(10, 4, 5), "typed");
  card_undo_text(f);
  EXPECT_EQ(f.modified, 0);
  expect_stack(f, {0, 1, 2}, 0);
  CardText disk;
  card_read(f, index_at(kPhoneBook, 0), 0, kCardTextSize, disk.data());
  EXPECT_EQ(f.text, disk);
  EXPECT_EQ(g_video.cursor_row, 10);
  EXPECT_EQ(g_video.cursor_column, 1 + 3 + 5);
}

TEST_F(CardDisplayTest, FieldLabelsStandAboveTheFields) {
  for (CardFileCode code : {kPhoneBook, kCalendar, kDictation, kOutMessages, kInMessages}) {
    SCOPED_TRACE(code);
    ASSERT_EQ(std::strlen(kCardFieldLabels[static_cast<std::size_t>(code / 2)]), 80u);
    card_stack_labels(code);
    CardText t;
    card_text_new(code, t);
    for (int col = 0; col < 80; ++col) {
      bool mark = col >= 1 && col <= 74 && t[static_cast<std::size_t>(col - 1)] == kFieldMark;
      EXPECT_EQ(video_char_at(17, col) == kFieldMark, mark) << col;
    }
  }
  card_stack_labels(kCalendar);
  EXPECT_EQ(screen_text(17, 0, 31), "  Date & Time & Optional Alarm ");
}

TEST_F(CardDisplayTest, DisplayDoesNotWaitForInput) {
  // The quick roll's poll must not sleep: with the virtual clock a sleep
  // would show as time passing.
  CardFile& f = make_file(kPhoneBook, in_order(3));
  card_display(f, true);
  std::int64_t before = clock_monotonic_us();
  f.front = 1;
  card_display(f, true);
  EXPECT_EQ(clock_monotonic_us(), before);
}
