// Showing a help page that may end the program: the System Error 193
// detail when it does, -2 for another System Error, -1 when the page was
// shown.
#pragma once
#include "core/help.h"
#include "core/system_error.h"

inline int help_page_failure(int id) {
  g_system_error = SystemErrorState{};
  try {
    show_help_page(kPhoneBook, id);
  } catch (const ProgramExit&) {
    return g_system_error.code == kSystemErrorHelpMessages ? g_system_error.detail : -2;
  }
  return -1;
}
