// The speech status field of the status line (row 14, columns 47-79). The
// recording and playback code refreshes its counters from the input poll;
// until that code exists there is nothing to refresh.
#pragma once

void speech_status_refresh();
