// Editing a recording by its entries: seeking the play position, erasing a
// segment to the erased list and bringing it back. Sound bytes are never
// moved or rewritten; an erased segment stays in the file at the front of
// the erased list until a later recording reuses its space.
//
// Points (SpeechPoint) are compared by entry, then by byte offset.
#pragma once
#include <cstdint>

#include "speech/speech_file.h"

// Moves the play position by a signed number of ticks; returns the ticks
// actually moved (a silence byte may carry it a few ticks past the
// target). A position before the start stops at the start of entry 0.
std::int32_t speech_seek(SpeechFile& file, std::int32_t ticks);
// Moves the entries between the two points (either order; a point at or
// after the end is the end) to the front of the erased list; the play
// position becomes the entry after the segment and the erase count the
// number of entries moved. 0, or -1 when no entry could be inserted.
int speech_erase(SpeechFile& file, SpeechPoint point1, SpeechPoint point2);
// Brings back the entries of the last erase at the play position: 1 done,
// 0 nothing to restore, -1 no room. They are taken from the front of the
// erased list, or from `depth` entries behind it (entries erased after
// them stay erased, in their order).
int speech_unerase(SpeechFile& file, int depth = 0);
// The undo command's part: play position and erase count as saved, then
// speech_unerase.
int speech_undo(SpeechFile& file, int entry, std::int32_t byte_offset, std::int32_t tick_offset, int count);
