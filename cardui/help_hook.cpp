// F1 inside a prompt or a menu. The o.msg reader and the help pages are
// not in the program yet; until they are, the help area stays as it is.
#include "cardui/help_hook.h"

void show_help_message(int) {}
