// The speech status field of the status line: row 14, columns 47-79.
//
//   columns  content
//   47-56    "Recording:", "  Playing:" or "  Stopped:"
//   57-61    play position in seconds, 5 digits
//   62-68    " Marks:"
//   69-73    mark begin in seconds
//   74       "-"
//   75-79    mark end in seconds
//
// Seconds are (ticks + 9) / 18. The shown position is the play position
// plus the pending seek; it is redrawn only when it has moved 9 ticks or
// more from the value last drawn, or when a redraw is forced (the speech
// files' `counters_changed`, set whenever the counters are recomputed).
#pragma once

inline constexpr int kSpeechStatusColumn = 47;
inline constexpr char kStatusRecording[] = "Recording:";
inline constexpr char kStatusPlaying[] = "  Playing:";
inline constexpr char kStatusStopped[] = "  Stopped:";

// Refreshes the three numbers for the loaded recording (nothing without
// one). Called by the input poll and after every recorded or played tick.
void speech_show_counters();
// The input poll's refresh: the same.
void speech_status_refresh();
// Writes one of the three state words at column 47.
void speech_status_word(const char* word);
