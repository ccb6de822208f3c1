// The card editor: the key table on every kind of field, the modified
// state, insert mode, the lock and typing through the input poll.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardui/card_display.h"
#include "cardui/card_editor.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_text.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "pc/video.h"
#include "tests/harness.h"

namespace {
constexpr KeyCode kHome = kKeyHome, kEnd = kKeyEnd, kUp = kKeyUp, kDown = kKeyDown, kLeft = kKeyLeft,
                  kRight = kKeyRight, kIns = kKeyIns, kDel = kKeyDel, kShiftTab = kKeyShiftTab;
constexpr KeyCode kTab = kKeyTab, kBackspace = kKeyBackspace, kCtrlBackspace = kKeyCtrlBackspace;
// The field mark as a one-byte string, so that it can be joined into expected texts such as a full
// field followed by its mark.
const std::string kMark = "\xB1";

// Each test starts from an empty index, reset card files and a reset stack. The cards exist in
// memory alone: one_card fills the edit buffer directly and no card file is written to disk.
class CardEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    index_reset();
    card_files_reset();
    card_stack_reset();
  }

  // One card in `code`, loaded in front, its lines drawn on the screen as
  // the display leaves them.
  CardFile& one_card(CardFileCode code) {
    // The index entry makes position 0 a real card; the editor ignores typing in a card file that
    // has none. The cursor is not set here, so it stays at 0 after a reset until a test calls
    // at().
    index_insert(code, 0);
    CardFile& f = card_file_of(code);
    f.slots = 1;
    card_text_new(code, f.text);
    f.front = 0;
    // Loaded equals front, which tells the editor that the buffer holds the card on top. With
    // kNoCard here typing would be ignored.
    f.loaded = 0;
    f.modified = 0;
    return f;
  }

  // Copies without a bounds check or regard for marks, so the text must fit its field: 20
  // characters at column 0 of a Phone Book card end just before the mark at column 20.
  static void put(CardFile& f, int line, int column, const std::string& text) {
    std::memcpy(f.text.data() + line * kCardLineSize + column, text.data(), text.size());
  }

  // Puts the buffer on rows 9 to 12 from screen column 1. KeyTable compares whole lines with the
  // screen even after keys that change nothing, so both must agree before the first key.
  static void draw(const CardFile& f) {
    for (int line = 0; line < kCardLines; ++line) {
      screen_write(9 + line, 1, reinterpret_cast<const char*>(f.text.data() + line * kCardLineSize), kCardColumns);
    }
  }

  static std::string text(const CardFile& f, int line, int column, int count) {
    return std::string(reinterpret_cast<const char*>(f.text.data() + line * kCardLineSize + column),
                       static_cast<std::size_t>(count));
  }

  static void at(CardFile& f, int line, int column) { f.cursor = line * kCardLineSize + column; }
  static int line_of(const CardFile& f) { return f.cursor / kCardLineSize; }
  static int column_of(const CardFile& f) { return f.cursor % kCardLineSize; }

  Harness harness;
};

struct EditCase {
  const char* name;
  CardFileCode code;
  bool insert;
  int line, column;       // cursor before
  int text_column;        // where `before` stands on the cursor's line
  const char* before;     // nullptr: a new card
  std::vector<KeyCode> keys;
  int want_line, want_column;
  // When this is empty and want_modified is 0, KeyTable compares the whole card with its text
  // before the keys, so a key that should do nothing is still checked in full.
  std::string after;      // the text from text_column afterwards; empty: not looked at
  int want_modified;
};

// A 20-column field holding `s`, with the mark after it.
std::string field(const std::string& s) { return s + std::string(20 - s.size(), ' ') + kMark; }

// A case may hold several keys, each acting where the one before left the cursor. In
// OnMarkOnlyMovesPast, x replaces the T at column 19, y meets the mark at column 20 and is dropped
// while the cursor moves on, and z lands at column 21, leaving the cursor at 22.
const std::vector<EditCase>& edit_cases() {
  // Static and declared before the table because several cases keep a pointer from its c_str();
  // the pointers must stay valid as long as the cases do.
  static const std::string full = "ABCDEFGHIJKLMNOPQRST";
  static const std::vector<EditCase> cases = {
      // Cursor keys.
      {"HomeToColumn0", kPhoneBook, false, 2, 5, 0, nullptr, {kHome}, 2, 0, "", 0},
      {"HomeTwiceToCardStart", kPhoneBook, false, 2, 5, 0, nullptr, {kHome, kHome}, 0, 0, "", 0},
      {"EndToColumn73", kPhoneBook, false, 1, 5, 0, nullptr, {kEnd}, 1, 73, "", 0},
      {"EndTwiceToCardEnd", kPhoneBook, false, 1, 5, 0, nullptr, {kEnd, kEnd}, 3, 73, "", 0},
      {"UpOnLine0Stays", kPhoneBook, false, 0, 5, 0, nullptr, {kUp}, 0, 5, "", 0},
      {"UpOneLine", kPhoneBook, false, 2, 5, 0, nullptr, {kUp}, 1, 5, "", 0},
      {"DownOnLine3Stays", kPhoneBook, false, 3, 5, 0, nullptr, {kDown}, 3, 5, "", 0},
      {"LeftAt0Stays", kPhoneBook, false, 1, 0, 0, nullptr, {kLeft}, 1, 0, "", 0},
      {"RightAt73Stays", kPhoneBook, false, 1, 73, 0, nullptr, {kRight}, 1, 73, "", 0},
      {"EnterToNextLineStart", kPhoneBook, false, 1, 5, 0, nullptr, {kKeyEnter}, 2, 0, "", 0},
      {"EnterOnLine3Stays", kPhoneBook, false, 3, 5, 0, nullptr, {kKeyEnter}, 3, 5, "", 0},
      // Tab and Shift-Tab on line 0 follow the field marks.
      {"TabToNextField", kPhoneBook, false, 0, 0, 0, nullptr, {kTab}, 0, 21, "", 0},
      {"TabFromMarkPassesIt", kPhoneBook, false, 0, 20, 0, nullptr, {kTab}, 0, 21, "", 0},
      {"TabToOneCharacterField", kPhoneBook, false, 0, 65, 0, nullptr, {kTab}, 0, 72, "", 0},
      {"TabPastLastMarkToColumn0", kPhoneBook, false, 0, 72, 0, nullptr, {kTab}, 0, 0, "", 0},
      {"TabCalendarLetterField", kCalendar, false, 0, 3, 0, nullptr, {kTab}, 0, 31, "", 0},
      {"TabCalendarNoMarkAfter", kCalendar, false, 0, 40, 0, nullptr, {kTab}, 0, 0, "", 0},
      {"ShiftTabToFieldStart", kPhoneBook, false, 0, 25, 0, nullptr, {kShiftTab}, 0, 21, "", 0},
      {"ShiftTabAtStartToFieldBefore", kPhoneBook, false, 0, 21, 0, nullptr, {kShiftTab}, 0, 0, "", 0},
      {"ShiftTabFrom0ToLastField", kPhoneBook, false, 0, 0, 0, nullptr, {kShiftTab}, 0, 72, "", 0},
      {"ShiftTabFromLastMark", kPhoneBook, false, 0, 73, 0, nullptr, {kShiftTab}, 0, 72, "", 0},
      {"ShiftTabFromMark", kPhoneBook, false, 0, 20, 0, nullptr, {kShiftTab}, 0, 0, "", 0},
      {"ShiftTabCalendarFrom0", kCalendar, false, 0, 0, 0, nullptr, {kShiftTab}, 0, 33, "", 0},
      {"ShiftTabDictationFrom0", kDictation, false, 0, 0, 0, nullptr, {kShiftTab}, 0, 51, "", 0},
      // Tab stops of the note lines.
      {"TabNotesNextStop", kPhoneBook, false, 1, 5, 0, nullptr, {kTab}, 1, 8, "", 0},
      {"TabNotesFromStop", kPhoneBook, false, 1, 8, 0, nullptr, {kTab}, 1, 16, "", 0},
      {"TabNotesAtMost73", kPhoneBook, false, 2, 72, 0, nullptr, {kTab}, 2, 73, "", 0},
      {"ShiftTabNotesPreviousStop", kPhoneBook, false, 1, 9, 0, nullptr, {kShiftTab}, 1, 8, "", 0},
      {"ShiftTabNotesFromStop", kPhoneBook, false, 1, 8, 0, nullptr, {kShiftTab}, 1, 0, "", 0},
      {"ShiftTabNotesColumn0Stays", kPhoneBook, false, 1, 0, 0, nullptr, {kShiftTab}, 1, 0, "", 0},
      // Typing.
      {"Overwrite", kPhoneBook, false, 0, 2, 0, "Smith", {'x'}, 0, 3, "Smxth", 1},
      {"SameCharacterChangesNothing", kPhoneBook, false, 0, 0, 0, "Smith", {'S'}, 0, 1, "", 0},
      {"OnMarkOnlyMovesPast", kPhoneBook, false, 0, 19, 0, full.c_str(), {'x', 'y', 'z'}, 0, 22,
       "ABCDEFGHIJKLMNOPQRSx" + kMark + "z", 1},
      {"Column73TypedOverRepeatedly", kCalendar, false, 0, 72, 33, "Meeting", {'a', 'b', 'c'}, 0, 73, "", 1},
      {"InsertFullFieldDropsLast", kPhoneBook, true, 0, 0, 0, full.c_str(), {'x'}, 0, 1,
       field("xABCDEFGHIJKLMNOPQRS"), 1},
      {"InsertNotes", kPhoneBook, true, 1, 1, 0, "abc", {'Z'}, 1, 2, "aZbc", 1},
      {"InsertAt73", kCalendar, true, 0, 73, 33, nullptr, {'q'}, 0, 73, "", 1},
      {"DelClosesField", kPhoneBook, false, 0, 1, 0, "Smith", {kDel}, 0, 1, field("Sith"), 1},
      {"DelLastColumnOfField", kPhoneBook, false, 0, 19, 0, full.c_str(), {kDel}, 0, 19,
       field("ABCDEFGHIJKLMNOPQRS"), 1},
      {"DelOnMarkNothing", kPhoneBook, false, 0, 20, 0, full.c_str(), {kDel}, 0, 20, "", 0},
      {"DelNotesToLineEnd", kPhoneBook, false, 2, 0, 0, "xabc", {kDel}, 2, 0, "abc ", 1},
      {"CtrlBackspaceClearsRestOfField", kPhoneBook, false, 0, 6, 0, "Smith John", {kCtrlBackspace}, 0, 6,
       field("Smith"), 1},
      {"CtrlBackspaceOnMarkNothing", kPhoneBook, false, 0, 41, 21, "555-1234", {kCtrlBackspace}, 0, 41, "", 0},
      {"BackspaceDeletesBefore", kPhoneBook, false, 0, 3, 0, "Smith", {kBackspace}, 0, 2, "Smth ", 1},
      {"BackspaceAtColumn0BlanksUnder", kPhoneBook, false, 1, 0, 0, "Note", {kBackspace}, 1, 0, " ote", 1},
      {"BackspaceAfterMarkBlanksUnder", kPhoneBook, false, 0, 21, 21, "555-1234", {kBackspace}, 0, 21,
       " 55-1234", 1},
      {"BackspaceOnMarkBlanksBefore", kPhoneBook, false, 0, 20, 0, full.c_str(), {kBackspace}, 0, 19,
       field("ABCDEFGHIJKLMNOPQRS"), 1},
      {"BackspaceNotesClosesLine", kPhoneBook, false, 3, 2, 0, "abcd", {kBackspace}, 3, 1, "acd ", 1},
      // Keys the editor does not use.
      {"F1Ignored", kPhoneBook, false, 0, 2, 0, "Smith", {kKeyF1}, 0, 2, "", 0},
      {"CtrlAIgnored", kPhoneBook, false, 0, 2, 0, "Smith", {0x01}, 0, 2, "", 0},
      {"NonAsciiIgnored", kPhoneBook, false, 0, 2, 0, "Smith", {0x00B1}, 0, 2, "", 0},
  };
  return cases;
}
}  // namespace

TEST_F(CardEditorTest, KeyTable) {
  for (const EditCase& c : edit_cases()) {
    SCOPED_TRACE(c.name);
    // The cases share one test, so the card of the case before must go first; otherwise the index
    // would gain another entry with every case.
    index_reset();
    card_files_reset();
    CardFile& f = one_card(c.code);
    if (c.before) put(f, c.line, c.text_column, c.before);
    at(f, c.line, c.column);
    draw(f);
    // Ignored keys such as F1 need not move the screen cursor, yet its position is checked for
    // every case, so it has to start in the right place.
    card_cursor_to_screen(f);
    // Set for every case, on or off, because the mode is global and would carry over from the case
    // before.
    g_screen.insert_mode = c.insert;
    const CardText original = f.text;

    for (KeyCode key : c.keys) card_edit_key(c.code, key);

    EXPECT_EQ(line_of(f), c.want_line);
    EXPECT_EQ(column_of(f), c.want_column);
    if (!c.after.empty()) {
      // Looks at the line the cursor started on, since that is where `before` was put.
      EXPECT_EQ(text(f, c.line, c.text_column, static_cast<int>(c.after.size())), c.after);
    } else if (c.want_modified == 0) {
      EXPECT_EQ(f.text, original);
    }
    EXPECT_EQ(f.modified, c.want_modified);
    // Marks and line ends never move, and the screen shows the buffer.
    CardText fresh;
    // A new card of the same card file is the pattern: whatever is not blank in it is a mark or a
    // line end, and must be at the same offset after the keys. A deletion that pulled a mark to
    // the left would show here.
    card_text_new(c.code, fresh);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      if (fresh[i] != ' ') {
        EXPECT_EQ(f.text[i], fresh[i]) << i;
      }
    }
    for (int line = 0; line < kCardLines; ++line) {
      EXPECT_EQ(screen_text(9 + line, 1, 74), text(f, line, 0, 74)) << line;
    }
    EXPECT_EQ(g_video.cursor_row, 9 + c.want_line);
    EXPECT_EQ(g_video.cursor_column, 1 + c.want_column);
  }
}

// The table case for typing at column 73 leaves the resulting text unchecked; this test looks at
// the bytes themselves.
TEST_F(CardEditorTest, Column73KeepsTheLastCharacterTyped) {
  CardFile& f = one_card(kCalendar);
  at(f, 0, 73);
  for (char ch : std::string("abc")) card_edit_key(kCalendar, ch);
  EXPECT_EQ(f.text[73], 'c');
  // A blank here shows that a and b were replaced in place and not pushed left; the carriage
  // return at 74 shows that typing did not run into the line end.
  EXPECT_EQ(f.text[72], ' ');
  EXPECT_EQ(f.text[74], '\r');
  EXPECT_EQ(screen_text(9, 74, 1), "c");
}

TEST_F(CardEditorTest, LeavingLine0OfAChangedCardAsksForTheCheck) {
  struct Case {
    int modified_before, line;
    KeyCode key;
    int modified_after;
  };
  const Case cases[] = {
      {1, 0, kDown, -1},      {1, 0, kKeyEnter, -1}, {-1, 0, kDown, -1}, {0, 0, kDown, 0},
      {0, 0, kKeyEnter, 0},   {1, 1, kDown, 1},      {1, 0, kRight, 1},  {1, 0, kUp, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.modified_before << " line " << c.line << " key " << c.key);
    index_reset();
    card_files_reset();
    CardFile& f = one_card(kPhoneBook);
    f.modified = static_cast<std::int16_t>(c.modified_before);
    at(f, c.line, 4);
    card_edit_key(kPhoneBook, c.key);
    EXPECT_EQ(f.modified, c.modified_after);
  }
  // A change keeps -1: the check is still due.
  CardFile& f = card_file_of(kPhoneBook);
  // Uses the card left by the last case. Typing normally sets 1, which here would lose the pending
  // check.
  f.modified = -1;
  at(f, 1, 0);
  card_edit_key(kPhoneBook, 'q');
  EXPECT_EQ(f.modified, -1);
}

TEST_F(CardEditorTest, InsTogglesModeAndCursorShape) {
  one_card(kPhoneBook);
  card_edit_key(kPhoneBook, kIns);
  EXPECT_TRUE(g_screen.insert_mode);
  EXPECT_EQ(g_video.cursor_start, 1);
  EXPECT_EQ(g_video.cursor_end, 7);
  card_edit_key(kPhoneBook, kIns);
  EXPECT_FALSE(g_screen.insert_mode);
  EXPECT_EQ(g_video.cursor_start, 6);
  EXPECT_EQ(g_video.cursor_end, 7);
}

TEST_F(CardEditorTest, NothingHappensWithoutACardOrWhenLocked) {
  // No cards in the Dictation.
  CardFile& empty = card_file_of(kDictation);
  // Gives the buffer known contents, so that a typed x would show in the comparison; the Right key
  // would show in the cursor.
  card_text_new(kDictation, empty.text);
  CardText before = empty.text;
  card_edit_key(kDictation, 'x');
  card_edit_key(kDictation, kRight);
  EXPECT_EQ(empty.text, before);
  EXPECT_EQ(empty.cursor, 0);

  // A card whose buffer is not loaded (kNoCard) is not typed on.
  CardFile& f = one_card(kPhoneBook);
  f.loaded = kNoCard;
  card_edit_key(kPhoneBook, 'x');
  EXPECT_EQ(f.text[0], ' ');
  // Loaded again, so that the lock is the one reason left for the keys below to be ignored.
  f.loaded = 0;

  // Locked: not even the cursor moves; other card files are not locked.
  at(f, 0, 3);
  // Parks the screen cursor outside the card. Had a locked key placed it, it would be on row 9 or
  // below.
  bios_set_cursor(0, 0);
  // The mask has one bit per card file, numbered by half the file's code.
  g_loop.lock_mask = 1u << (kPhoneBook / 2);
  for (KeyCode key : {KeyCode{'x'}, kRight, kDown, kIns, kDel, kBackspace}) card_edit_key(kPhoneBook, key);
  EXPECT_EQ(f.text[3], ' ');
  EXPECT_EQ(f.cursor, 3);
  EXPECT_EQ(f.modified, 0);
  EXPECT_FALSE(g_screen.insert_mode);
  EXPECT_EQ(g_video.cursor_row, 0);

  // The Phone Book lock is still set while this card is typed on.
  CardFile& calendar = one_card(kCalendar);
  card_edit_key(kCalendar, 'x');
  EXPECT_EQ(calendar.text[0], 'x');
}

TEST_F(CardEditorTest, AltLTogglesTheTypingTargetsLockAndTheIndicator) {
  CardFile& f = one_card(kOutMessages);
  // Without a typing target nothing is locked.
  g_loop.typing_target = kNoTypingTarget;
  card_lock_text();
  EXPECT_EQ(g_loop.lock_mask, 0);

  g_loop.typing_target = kOutMessages;
  // The indicator is drawn by the poll, not by card_lock_text, so each change of the lock is
  // followed by a poll before the screen is read.
  poll_input();  // indicators drawn once
  EXPECT_EQ(screen_text(kRowStatus, 6, 1), " ");
  card_lock_text();
  EXPECT_EQ(g_loop.lock_mask, 1u << (kOutMessages / 2));
  poll_input();
  EXPECT_EQ(screen_text(kRowStatus, 6, 1), "L");

  // Typed through the input poll: the locked card does not change.
  at(f, 0, 21);
  type_text("Bob");
  // The poll takes the keys from the keyboard even though the card is locked. Had they stayed
  // queued, the later poll would type them too, and the cursor would end at 27 instead of 24.
  poll_input();
  EXPECT_EQ(text(f, 0, 21, 3), "   ");
  EXPECT_EQ(f.cursor, 21);

  // The same call unlocks, as the target's bit is now set.
  card_lock_text();
  EXPECT_EQ(g_loop.lock_mask, 0);
  poll_input();
  EXPECT_EQ(screen_text(kRowStatus, 6, 1), " ");
  type_text("Bob");
  poll_input();
  EXPECT_EQ(text(f, 0, 21, 3), "Bob");
  EXPECT_EQ(f.cursor, 24);
  EXPECT_EQ(screen_text(9, 22, 3), "Bob");
}
