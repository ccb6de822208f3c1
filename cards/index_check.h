// The card index's invariants, checked as a whole.
//
// The shared index (cards/card_index.h) and the card files' slot counts
// (cards/card_file.h) must agree at every point between two commands:
//
//   kShape       0 = start[0] <= start[1] <= ... <= start[10] = count <= 750
//   kReference   undo and clipboard are -1 or a position below count
//   kSlotRange   every entry of a card file's two lists names one of its
//                slots (record < slots)
//   kSlotTwice   no slot is named twice in a card file's lists; only the
//                occurrences of a periodic appointment in the Calendar's
//                active list share theirs (its removed list never does)
//   kKeyOrder    the active lists of the sorted card files are in key
//                order: Phone Book and Dictation by key1, Calendar by the
//                date of key2 (cards/card_search.h). The loaded card is
//                passed over: it takes its place when it is left.
//
// `index_check` finds the first broken one. With `g_index_checks.enabled`
// (the harness turns it on for every test; a build without NDEBUG starts
// with it on) the index primitives check the shape after each change, and
// the command loop checks everything after each command
// (`index_check_assert`): a broken invariant is System Error 165 with the
// negative fault number as its detail, before the broken index reaches
// the disk.
#pragma once

enum class IndexFault {
  kNone = 0,
  kShape = 1,
  kReference = 2,
  kSlotRange = 3,
  kSlotTwice = 4,
  kKeyOrder = 5,
};

// The first broken invariant, or kNone.
IndexFault index_check();

// With checks on, System Error 165 (detail -fault) when index_check finds
// a fault; nothing otherwise.
void index_check_assert();
