// Ctrl-F1, the quick common operations: a new Standard Message or a
// personal Out Message ready for recording, a Phone Book card asked for
// by name, number and id code, the In Messages for listening, or Exit.
//
// `quick_menu` switches the card file where its answer needs one and
// stores the new card file's code in `code_out` (left at -1 otherwise).
// Its result is the command the loop runs next: the record command (push
// buttons * 0 7, so that the message is recorded at once), the play
// command F9, the exit command, or 0 for none. A prompt cancelled with Esc
// or by a key left waiting ends the dialogue with the card as far as it
// was filled, the message line blank and the cursor on the card.
#pragma once
#include "core/keys.h"
#include "data/omsg_names.h"

inline constexpr char kQuickMenu[] = "Do?  New.Std.Out.Msg  Personal.Out.Msg  Listen.In.Msgs  Add.to.Phone.Book  Exit";
inline constexpr char kAddresseePrompt[] = "Addressee name? ";
inline constexpr char kNamePrompt[] = "Name? ";
inline constexpr char kPhoneNumberPrompt[] = "Phone number? ";
inline constexpr char kIdCodePrompt[] = "Id code? ";
inline constexpr char kNotUniquePrompt[] = "Not unique.  Id code? ";
inline constexpr char kStandardMessageName[] = " Standard Message";

// Its help messages are kHelpQuickMenu and kHelpQuickName; the number
// and id code prompts share theirs with the push-button entry
// (cardui/phone_entry.h).

// The record command a new Out Message card hands on.
inline constexpr KeyCode kQuickRecord = push_button(1, '7');

KeyCode quick_menu(int& code_out);

// The Ctrl-F1 command of the loop: the front card is left first (a card
// in error stays and nothing is asked); a switch made by the menu becomes
// the current card file, the one before it the last card file of Alt-F2;
// the menu's result is the next key.
void command_quick_menu(KeyCode key);
