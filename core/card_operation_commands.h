// The card operation commands of the command loop: insert (F7), remove
// (F8), erase and skip (push buttons 333), undo of the last removal
// (Alt-F1, push buttons 000), copy to another directory (Alt-C) and the
// date change of a Calendar card (Alt-D). The operations themselves are in
// cardui/card_operations.h and cardui/date_picker.h.
#pragma once
#include "core/keys.h"
#include "data/omsg_names.h"

inline constexpr int kSystemErrorUndoKind = 172;

struct CardFile;

// Inserts a blank card in front (card_insert) with WAIT shown, and shows
// the message of a failure. The caller has left the front card. Returns
// card_insert's result.
int insert_card(CardFile& file);

void command_insert(KeyCode key);          // F7, telephone F7
void command_remove(KeyCode key);          // F8, telephone F8
void command_erase_and_skip(KeyCode key);  // "333"
void command_undo(KeyCode key);            // Alt-F1, "000"
void command_copy(KeyCode key);            // Alt-C
void command_date_change(KeyCode key);     // Alt-D
