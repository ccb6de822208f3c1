// The help and configuration commands of the command loop: F1 and the push
// button "0" (the help cycle), Alt-F4 (the modem's page) and Alt-F6 (the
// settings dialogue).
#pragma once
#include "core/keys.h"
#include "data/omsg_names.h"

void command_help(KeyCode key);        // F1, "0"
void command_modem_help(KeyCode key);  // Alt-F4
void command_settings(KeyCode key);    // Alt-F6
