#include "speech/speech_player.h"

#include <cstdint>

#include "cards/next_alarm.h"
#include "core/beep.h"
#include "core/help.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/system_error.h"
#include "pc/timer.h"
#include "speech/speech_tick.h"
#include "system/board.h"
#include "system/dos.h"

namespace {
SoundBuffer& buffer(int i) { return g_speech_tick.buffer[static_cast<std::size_t>(i)]; }

// A key waits in the key queue; 0xFEF7 at its front is taken and does not
// count.
bool key_waiting() {
  while (key_peek() == kEventSkipped) key_get();
  return key_peek() != 0;
}

bool seek_to(int handle, std::int32_t position) {
  return position >= 0 && dos_lseek(handle, position, 0) == position;
}

// ---- recording ----

struct Writer {
  SpeechFile* file = nullptr;
  int entry = 0;               // current entry (relative)
  std::int32_t room = 0;       // bytes left in the current region
  std::int32_t region_at = 0;  // file position of the next byte of the region
  bool reused = false;         // the current region is an erased entry's space
  bool appending = false;
  bool reuse = false;
};

// Ticks and size of the item at `p` of a buffer.
int item_size(const SoundBuffer& b, int p) { return (b.data[static_cast<std::size_t>(p)] & 0x80) ? g_speech_tick.frame_size : 1; }
int item_ticks(const SoundBuffer& b, int p) {
  std::uint8_t v = b.data[static_cast<std::size_t>(p)];
  return (v & 0x80) ? 1 : v;
}

// Writes in pieces, running the due ticks between them: the bytes that
// reached the disk (fewer than `count` on a full disk).
int write_pieces(int handle, const std::uint8_t* data, int count) {
  int done = 0;
  while (done < count) {
    int piece = count - done < kSpeechDiskPiece ? count - done : kSpeechDiskPiece;
    int wrote = dos_write(handle, data + done, piece);
    if (wrote > 0) done += wrote;
    if (wrote != piece) break;
    timer_run_due();
  }
  return done;
}

int open_region(Writer& w) {
  SpeechFile& f = *w.file;
  ++w.entry;
  if (speech_insert(f, w.entry) == nullptr) return -1;
  w.reused = false;
  if (w.reuse) {
    while (f.header.erased > 0) {
      const SpeechEntry erased = *speech_entry(f, -1);
      speech_delete(f, -1);
      if (erased.position >= 0 && erased.bytes >= kReuseMinimumBytes) {
        w.region_at = erased.position;
        w.room = erased.bytes;
        w.reused = true;
        break;
      }
    }
  }
  // The new entry's block is the cached one from here on, so no block is
  // written at the end of file while the region grows there.
  SpeechEntry* e = speech_entry(f, w.entry);
  w.appending = !w.reused;
  if (w.appending) {
    w.region_at = f.header.end_of_file;
    w.room = INT32_MAX;
  }
  if (!seek_to(f.handle, w.region_at)) system_error(kSystemErrorRecordSeekRegion, 0);
  *e = SpeechEntry{w.region_at, 0, 0};
  return 0;
}

int write_buffer(Writer& w, SoundBuffer& b) {
  SpeechFile& f = *w.file;
  int at = 0;
  while (at < b.used) {
    if (w.room < g_speech_tick.frame_size && open_region(w) != 0) return -1;
    int take = b.used - at;
    int ticks = 0;
    if (take > w.room) {
      take = 0;
      while (at + take < b.used && take <= w.room - g_speech_tick.frame_size) {
        ticks += item_ticks(b, at + take);
        take += item_size(b, at + take);
      }
    } else {
      for (int p = at; p < b.used; p += item_size(b, p)) ticks += item_ticks(b, p);
    }
    const int wrote = write_pieces(f.handle, b.data.data() + at, take);
    const bool short_write = wrote < take;
    if (short_write) {
      // The disk is full: the whole items that reached it stay recorded.
      take = 0;
      ticks = 0;
      while (at + take < b.used && take + item_size(b, at + take) <= wrote) {
        ticks += item_ticks(b, at + take);
        take += item_size(b, at + take);
      }
    }
    if (w.appending) f.header.end_of_file += take;
    SpeechEntry* e = speech_entry(f, w.entry);
    e->bytes += take;
    e->ticks += ticks;
    f.dirty = true;
    at += take;
    w.room -= take;
    w.region_at += take;
    if (short_write) {
      ++w.entry;
      return -1;
    }
  }
  return 0;
}

void buffers_for_recording(std::int32_t limit) {
  for (SoundBuffer& b : g_speech_tick.buffer) {
    b.full = false;
    b.available = true;
    b.used = 0;
    b.ticks = 0;
    b.start = 0;
  }
  g_speech_tick.current = 0;
  g_speech_tick.pointer = 0;
  buffer(0).limit = kSoundBufferBytes - g_speech_tick.frame_size + 1;
  g_speech_tick.budget = limit;
  g_speech_tick.silence = 0;
  g_speech_tick.silent_run = 0;
  g_speech_tick.leftover = 0;
  g_speech_tick.note = kNoNote;
}

int record_end(int result) {
  speech_tick_set_mode(kTickStopped);
  speech_status_word(kStatusStopped);
  g_loop.recording_owns_keyboard = false;
  return result;
}

// ---- playback ----

struct Loader {
  int fill = 0;          // the buffer being filled
  bool started = false;  // playback has begun
  bool stopped = false;  // a key stopped it
};

// Waits, polling input, until buffer `i` has been played; false when a
// key came first. An alarm that comes due meanwhile rings at once, as it
// does between commands, and the playing goes on.
bool wait_played(int i) {
  while (!buffer(i).full) {
    poll_input();
    next_alarm_ring_if_due();
    if (key_waiting()) return false;
  }
  return true;
}

// Hands the fill buffer to the tick and takes the other one once it has
// been played.
bool hand_over(Loader& l) {
  SoundBuffer& b = buffer(l.fill);
  b.full = false;
  b.available = true;
  if (!l.started) {
    l.started = true;
    speech_tick_set_mode(kTickPlaying);
  }
  l.fill ^= 1;
  if (!wait_played(l.fill)) return false;
  buffer(l.fill).used = 0;
  buffer(l.fill).start = 0;
  return true;
}

// Bytes `count` of the file at its current position into the fill buffers.
// 0, 1 a key stopped playback, -1 a short read.
int load(Loader& l, int handle, std::int32_t count) {
  while (count > 0) {
    SoundBuffer& b = buffer(l.fill);
    int room = kSoundHandOverBytes - b.used;
    if (room <= 0) {
      if (!hand_over(l)) return 1;
      continue;
    }
    int piece = count < room ? static_cast<int>(count) : room;
    if (piece > kSpeechDiskPiece) piece = kSpeechDiskPiece;
    if (dos_read(handle, b.data.data() + b.used, piece) != piece) return -1;
    b.used += piece;
    count -= piece;
    timer_run_due();
  }
  return 0;
}

int load_byte(Loader& l, std::uint8_t v) {
  if (buffer(l.fill).used >= kSoundHandOverBytes && !hand_over(l)) return 1;
  SoundBuffer& b = buffer(l.fill);
  b.data[static_cast<std::size_t>(b.used++)] = v;
  return 0;
}

void buffers_for_playback(SpeechFile& file, std::int32_t limit) {
  g_speech_tick.frame_size = speech_frame_size(file.header.compression);
  for (SoundBuffer& b : g_speech_tick.buffer) {
    b.full = true;
    b.available = false;
    b.used = 0;
    b.start = 0;
  }
  g_speech_tick.current = 0;
  g_speech_tick.pointer = 0;
  g_speech_tick.budget = limit;
  g_speech_tick.silence = 0;
  g_speech_tick.leftover = 0;
}

// The last fill buffer: handed over with what it holds, then played out.
int play_out(Loader& l) {
  SoundBuffer& b = buffer(l.fill);
  b.full = false;
  b.available = true;
  if (!l.started) {
    l.started = true;
    speech_tick_set_mode(kTickPlaying);
  }
  return wait_played(l.fill) ? 0 : 1;
}

int play_stop(int result) {
  speech_tick_set_mode(kTickStopped);
  return result;
}
}  // namespace

int speech_record(SpeechFile& file, std::int32_t limit, bool reuse) {
  poll_input();
  if (key_waiting()) return 0;
  g_loop.recording_owns_keyboard = true;
  g_loop.keyboard_held_for_record = false;
  key_release_hook_install();
  while (forwarded_key_get() != 0) {
  }
  show_help_page(static_cast<CardFileCode>(g_loop.current_code), kHelpRecording);
  speech_status_word(kStatusRecording);

  if (file.play.entry < file.header.live) {
    int r = speech_split(file, file.play.entry, file.play.byte_offset, file.play.tick_offset);
    if (r < 0) return record_end(-1);
    file.play = SpeechPoint{r, 0, 0};
  }
  // The space it reuses is that of entries erased in the file on disk too.
  if (reuse && file.header.erased > 0) speech_commit(file);
  dos_disk_reset();
  if (dos_lseek(file.handle, file.header.end_of_file, 0) != file.header.end_of_file)
    system_error(kSystemErrorRecordSeekEnd, 0);
  g_speech_tick.frame_size = speech_frame_size(file.header.compression);
  buffers_for_recording(limit);
  beep_console(1);
  speech_tick_set_mode(kTickRecording);

  Writer w;
  w.file = &file;
  w.entry = file.play.entry - 1;
  w.room = 0;
  w.reuse = reuse;
  int result = 0;
  int watch = 0;
  bool stopping = false;
  while (result == 0) {
    while (!buffer(watch).full && !stopping) {
      poll_input();
      if (key_waiting()) {
        speech_tick_set_mode(kTickStopped);
        stopping = true;
      }
    }
    result = write_buffer(w, buffer(watch));
    buffer(watch).used = 0;
    buffer(watch).ticks = 0;
    buffer(watch).full = false;
    buffer(watch).available = true;
    watch ^= 1;
    if (stopping) {
      if (result == 0) result = write_buffer(w, buffer(watch));
      buffer(watch).used = 0;
      break;
    }
  }
  if (result != 0) speech_tick_set_mode(kTickStopped);
  if (result == 0 && w.reused && w.room > 0) {
    SpeechEntry* rest = speech_insert(file, -1);
    if (rest == nullptr) {
      result = -1;
    } else {
      *rest = SpeechEntry{w.region_at, w.room, 0};
    }
  }
  // A stop for want of room has already moved past the last entry written.
  if (result == 0) ++w.entry;
  file.play = SpeechPoint{w.entry, 0, 0};
  speech_commit(file);
  return record_end(result);
}

int speech_play(SpeechFile& file, std::int32_t limit) {
  const int n = file.header.live;
  if (file.play.entry >= n) return 0;
  show_help_page(static_cast<CardFileCode>(g_loop.current_code), kHelpPlaying);
  speech_status_word(kStatusPlaying);
  buffers_for_playback(file, limit);
  g_speech_tick.reached = file.play;
  Loader l;
  int result = 0;
  for (int r = file.play.entry; r < n && result == 0; ++r) {
    const SpeechEntry e = *speech_entry(file, r);
    if (e.position < 0) break;
    if (r != file.play.entry) result = load_byte(l, kEntryBoundary);
    if (result != 0) break;
    std::int32_t from = r == file.play.entry ? file.play.byte_offset : 0;
    if (from < 0 || from > e.bytes) from = e.bytes;
    const std::int64_t at = static_cast<std::int64_t>(e.position) + from;
    if (at > INT32_MAX || !seek_to(file.handle, static_cast<std::int32_t>(at))) {
      play_stop(0);
      speech_damaged(file, kSpeechPositionError);
    }
    result = load(l, file.handle, e.bytes - from);
    if (result < 0) {
      play_stop(0);
      speech_damaged(file, kSpeechReadError);
    }
  }
  if (result == 0) result = play_out(l);
  play_stop(result);
  SpeechPoint p = g_speech_tick.reached;
  if (p.entry < file.header.live) {
    const SpeechEntry e = *speech_entry(file, p.entry);
    if (p.byte_offset >= e.bytes) p = SpeechPoint{p.entry + 1, 0, 0};
  }
  file.play = p;
  speech_status_word(kStatusStopped);
  return result;
}

int speech_play_list(SpeechFile& file, const int* list) {
  // The sound buffers and the tick are a recording's or a playback's while
  // one runs (an alarm that rings during a playback speaks nothing).
  if (g_board.tick_mode != kTickStopped) return 0;
  if (&file == &g_speech.prompts) {
    if (file.name[0] == '\0') return 0;
    if (g_loop.call_connected && g_loop.phone_state == 1 && g_loop.dial_entry_mode == 0 &&
        !g_loop.push_button_command_mode)
      return 0;
  }
  SpeechFile* loaded = g_speech_tick.loaded;
  g_speech_tick.loaded = nullptr;
  const NoteStripSaved strip = note_strip_save();
  buffers_for_playback(file, kSpeechNoLimit);
  g_speech_tick.reached = SpeechPoint{};
  Loader l;
  int result = 0;
  for (const int* p = list; *p >= 0 && result == 0; ++p) {
    if (*p >= file.header.live) continue;
    const SpeechEntry e = *speech_entry(file, *p);
    if (e.position < 0) continue;
    if (!seek_to(file.handle, e.position)) system_error(kSystemErrorPromptSeek, 0);
    result = load(l, file.handle, e.bytes);
    if (result < 0) system_error(kSystemErrorPromptRead, 0);
  }
  if (result == 0) result = play_out(l);
  play_stop(result);
  note_strip_restore(strip);
  g_speech_tick.loaded = loaded;
  if (key_peek() == kKeyEsc) key_mark_prompt_esc();
  return result;
}
