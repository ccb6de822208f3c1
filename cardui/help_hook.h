// The help message shown by F1 inside a prompt or a menu.
//
// Every prompt and menu carries a help number: 2000 and above names
// message number - 2000 of the help-message file o.msg, 0x8001 the
// customization page. The pages are drawn by core/help.h;
// this is the one call the dialogues make.
#pragma once

void show_help_message(int help_number);
