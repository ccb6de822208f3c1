#include "speech/speech_status.h"

void speech_status_refresh() {}
