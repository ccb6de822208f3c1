// The main-flow side of recording and playback: moving the sound buffers
// between memory and the speech file while the tick routine
// (speech/speech_tick.h) fills or plays them, polling input all the while.
//
// A recording or playback runs entirely inside one of these calls; when
// it returns the tick mode is stopped, the speaker is off and the
// key-release hook is gone. The key that ended it stays in the key queue.
//
// Disk transfers go in pieces of at most kSpeechDiskPiece bytes with the
// due ticks run between them, so a slow disk does not hold up the tick.
#pragma once
#include <cstdint>

#include "speech/speech_file.h"

inline constexpr std::int32_t kSpeechNoLimit = -1;
inline constexpr int kSpeechDiskPiece = 975;
inline constexpr int kReuseMinimumBytes = 256;
inline constexpr int kSystemErrorRecordSeekEnd = 174;
inline constexpr int kSystemErrorRecordSeekRegion = 110;
inline constexpr int kSystemErrorPromptSeek = 113;
inline constexpr int kSystemErrorPromptRead = 114;

// Records typed notes at the play position until a key arrives: 0 when
// stopped normally (also when a key already waited, nothing recorded), -1
// when the file had no room for more sound (what was recorded stays).
// With `reuse` the space of erased entries is taken first.
int speech_record(SpeechFile& file, std::int32_t limit, bool reuse);
// Plays from the play position: 1 when a key stopped it, 0 otherwise. The
// play position ends where playback stopped.
int speech_play(SpeechFile& file, std::int32_t limit);
// Plays the listed relative entries (ending with -1) one after the other:
// 1 when a key stopped it, 0 otherwise. For the prompts file nothing
// happens when it is missing or while the keypad is the caller's own
// dialing.
int speech_play_list(SpeechFile& file, const int* list);
