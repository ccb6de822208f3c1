// The card screen's part of opening and closing the card files: the field
// check of every loaded card before the files are closed, the start-up
// re-check of a recovery, and the screen of a recovery with the
// improper-exit notice. The card files reach them through the hooks of
// cards/card_file.h, which `card_file_hooks_register` sets; the start-up
// checks register them before the card files are opened.
//
// Data model. `g_card_file_notice` keeps the improper-exit notice while
// there is no card screen to show it on: from `card_file_notice_hold` (the
// start of the command loop, before the card files are opened) until
// `card_file_notice_show` (the first card screen is drawn), a recovery only
// sets `pending`; the notice then goes on the first card screen's message
// line with its beep, and stays there as any message does. Outside that
// span a recovery shows it at once. Without a notice, a first card screen
// after a start that created a card file says where: kNewCardFilesMessage
// and the card directory's host path (its end, when it is long).
#pragma once

inline constexpr char kNewCardFilesMessage[] = "New card files in ";

struct CardFileNoticeState {
  bool hold = false;
  bool pending = false;
};

extern CardFileNoticeState g_card_file_notice;

void card_file_notice_reset();
void card_file_hooks_register();
void card_file_notice_hold();
// Shows the kept notice, if any (else the new card files' directory), and
// stops keeping notices.
void card_file_notice_show();
