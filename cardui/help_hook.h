// The help message shown by F1 inside a prompt or a menu, and the opening
// of the file that holds them.
//
// Every prompt and menu carries a help number: 2000 and above names
// message number - 2000 of the help-message file o.msg, 0x8001 the
// customization page. The pages are drawn by core/help.h;
// this is the one call the dialogues make.
#pragma once

void show_help_message(int help_number);

inline constexpr char kHelpMessagesMissing[] = "Warning: The disk help messages (o.msg) are missing.";

// At start-up: opens o.msg (core/help.h says where it is looked for); when
// it is nowhere, the warning above is shown as an error message without a
// spoken prompt, and the help messages stay blank for the run.
void help_hook_open_messages();
