// The front card's speech line. Empty until the speech subsystem is written
// (see speech/speech_line.h).
#include "speech/speech_line.h"

void speech_card_notice(CardFile&) {}
