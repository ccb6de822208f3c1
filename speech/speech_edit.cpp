#include "speech/speech_edit.h"

#include "core/screen.h"

namespace {
// Ticks of an entry as the time sums count them (a placeholder has none).
std::int32_t entry_ticks(const SpeechEntry& e) { return e.position >= 0 ? e.ticks : 0; }

bool after(const SpeechPoint& p, const SpeechPoint& q) {
  return p.entry > q.entry || (p.entry == q.entry && p.byte_offset > q.byte_offset);
}

// The erased entry `depth` places behind the front of the erased list, and
// its removal. The entry store reaches only the front of the erased list by
// relative number, so behind it the erased list is seen for a moment as the
// start of the recording (no erased entries), as a copy from the erased
// list sees it; the marks are kept as they were.
SpeechEntry erased_entry(SpeechFile& file, int depth) {
  if (depth == 0) return *speech_entry(file, -1);
  SpeechHeader& h = file.header;
  const std::uint16_t erased = h.erased;
  const std::uint16_t live = h.live;
  h.live = static_cast<std::uint16_t>(erased + live);
  h.erased = 0;
  const SpeechEntry e = *speech_entry(file, depth);
  h.erased = erased;
  h.live = live;
  return e;
}

void erased_delete(SpeechFile& file, int depth) {
  if (depth == 0) {
    speech_delete(file, -1);
    return;
  }
  SpeechHeader& h = file.header;
  const std::uint16_t erased = h.erased;
  const std::uint16_t live = h.live;
  const SpeechPoint begin = file.mark_begin;
  const SpeechPoint end = file.mark_end;
  h.live = static_cast<std::uint16_t>(erased + live);
  h.erased = 0;
  speech_delete(file, depth);
  h.erased = static_cast<std::uint16_t>(erased - 1);
  h.live = live;
  file.mark_begin = begin;
  file.mark_end = end;
}
}  // namespace

std::int32_t speech_seek(SpeechFile& file, std::int32_t ticks) {
  const int n = file.header.live;
  if (n == 0) return 0;
  SpeechPoint& p = file.play;
  if (p.entry >= n) {
    if (ticks >= 0) return 0;
    const SpeechEntry last = *speech_entry(file, n - 1);
    p = SpeechPoint{n - 1, last.bytes, entry_ticks(last)};
  }
  std::int64_t remaining = ticks;
  // Each pass uses up the ticks before the play point and steps to the end of the entry before.
  // From tick 10 of entry 2, -30 leaves -20 to walk back from the end of entry 1.
  if (remaining < 0) {
    while (p.tick_offset + remaining < 0) {
      remaining += p.tick_offset;
      if (p.entry == 0) {
        p.byte_offset = 0;
        p.tick_offset = 0;
        return static_cast<std::int32_t>(ticks - remaining);
      }
      --p.entry;
      const SpeechEntry e = *speech_entry(file, p.entry);
      p.byte_offset = e.position >= 0 ? e.bytes : 0;
      p.tick_offset = entry_ticks(e);
    }
  } else {
    for (;;) {
      const SpeechEntry e = *speech_entry(file, p.entry);
      std::int64_t rest = entry_ticks(e) - p.tick_offset;
      // An entry used up exactly is left for the start of the next one, unless it is the last.
      if (rest > remaining) break;
      if (p.entry == n - 1) {
        // The end of the recording: the position goes to the end of the
        // last entry.
        p.byte_offset = e.position >= 0 ? e.bytes : 0;
        p.tick_offset = entry_ticks(e);
        return static_cast<std::int32_t>(ticks - (remaining - rest));
      }
      remaining -= rest;
      ++p.entry;
      p.byte_offset = 0;
      p.tick_offset = 0;
    }
  }
  std::int32_t walked = 0;
  if (remaining != 0) {
    const SpeechEntry e = *speech_entry(file, p.entry);
    if (e.position >= 0) {
      std::int32_t bytes = speech_walk(file, e.position + p.byte_offset, static_cast<std::int32_t>(remaining), walked);
      p.byte_offset += bytes;
      p.tick_offset += walked;
      // A silence byte can carry the walk over the entry's end.
      if (p.byte_offset > e.bytes) p.byte_offset = e.bytes;
      if (p.tick_offset > e.ticks) p.tick_offset = e.ticks;
      if (p.byte_offset < 0) p.byte_offset = 0;
      if (p.tick_offset < 0) p.tick_offset = 0;
    }
  }
  return static_cast<std::int32_t>(ticks - remaining + walked);
}

int speech_erase(SpeechFile& file, SpeechPoint p1, SpeechPoint p2) {
  if (after(p1, p2)) {
    SpeechPoint swap = p1;
    p1 = p2;
    p2 = swap;
  }
  const int n = file.header.live;
  if (p2.entry >= n) p2 = SpeechPoint{n, 0, 0};
  if (p1.entry >= n) p1 = SpeechPoint{n, 0, 0};
  int first = p1.entry < n ? speech_split(file, p1.entry, p1.byte_offset, p1.tick_offset) : n;
  if (first < 0) return -1;
  const int moved = first - p1.entry;
  int second;
  if (p2.entry < n) {
    // The first cut made the bytes before p1 an entry of their own, so offsets in the same entry
    // now count from p1: with cuts at bytes 100 and 250, the second falls at byte 150 of the next
    // entry.
    if (p2.entry == p1.entry) {
      p2.byte_offset -= p1.byte_offset;
      p2.tick_offset -= p1.tick_offset;
    }
    p2.entry += moved;
    second = speech_split(file, p2.entry, p2.byte_offset, p2.tick_offset);
  } else {
    second = file.header.live;
  }
  if (second < 0) return -1;
  file.play.byte_offset = 0;
  file.play.tick_offset = 0;
  file.erased_by_last_erase = 0;
  show_wait();
  // r only counts the passes, as deleting entry first brings the next one to the same number. The
  // copy is inserted before the original is deleted, so a failed insert loses nothing.
  for (int r = first; r < second; ++r) {
    const SpeechEntry copy = *speech_entry(file, first);
    SpeechEntry* slot = speech_insert(file, -1);
    if (slot == nullptr) {
      clear_wait();
      return -1;
    }
    *slot = copy;
    ++file.erased_by_last_erase;
    speech_delete(file, first);
  }
  file.play.entry = first;
  clear_wait();
  return 0;
}

int speech_unerase(SpeechFile& file, int depth) {
  if (file.erased_by_last_erase <= 0) return 0;
  SpeechPoint& p = file.play;
  if (p.entry > file.header.live) p = SpeechPoint{file.header.live, 0, 0};
  int at = p.entry < file.header.live ? speech_split(file, p.entry, p.byte_offset, p.tick_offset) : p.entry;
  if (at < 0) return -1;
  p = SpeechPoint{at, 0, 0};
  show_wait();
  while (file.erased_by_last_erase != 0) {
    if (file.header.erased <= depth) break;  // a file that lost its erased entries
    const SpeechEntry copy = erased_entry(file, depth);
    SpeechEntry* slot = speech_insert(file, at);
    if (slot == nullptr) {
      clear_wait();
      return -1;
    }
    *slot = copy;
    erased_delete(file, depth);
    --file.erased_by_last_erase;
  }
  file.erased_by_last_erase = 0;
  clear_wait();
  return 1;
}

int speech_undo(SpeechFile& file, int entry, std::int32_t byte_offset, std::int32_t tick_offset, int count) {
  file.play = SpeechPoint{entry, byte_offset, tick_offset};
  file.erased_by_last_erase = count;
  return speech_unerase(file);
}
