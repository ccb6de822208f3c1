// Recording and playback on the timer tick: the tick modes, the two sound
// buffers, the note map and pitch table, the speaker tone, the note strip
// and the speech status field that the tick keeps up to date.
//
// The tick routine `speech_tick` produces (recording) or consumes
// (playback) one sound frame per timer tick, 18.2 times a second. It runs
// from the main flow's polling (pc/timer.h), never while the main flow is
// inside one of its own steps, and never calls the DOS layer. It shares with
// the main-flow side (speech/speech_player.h) only this record.
//
// Data model. `g_speech_tick`:
// The tick mode is the board's (system/board.h g_board.tick_mode):
// kTickStopped (8), kTickRecording (9), kTickPlaying (10).
//
//   buffer[2]    sound buffers A and B (SoundBuffer below); each belongs to
//                one side at a time, handed over through `full` and
//                `available`
//   current      the buffer the tick works on (0 A, 1 B)
//   pointer      its write (recording) or read (playback) position
//   budget       ticks still to record or play; -1 no limit
//   frame_size   bytes of one sound frame of the file in use
//   silence      recording: ticks packed into the current silence byte
//                (0-11); playback: extra silent ticks still to play
//   silent_run   consecutive silent ticks recorded (at most 150 stored)
//   leftover     bytes of an item left unplayed because the next buffer
//                was not ready (skipped once it is)
//   reached      playback: entry number, byte and tick offset reached
//   note         the note being recorded (a letter, ' ' a rest), or 1
//                when no key is held
//   released     the key-release hook: the last scan code seen was a
//                release (starts true)
//   loaded       the loaded recording (the front card's open speech file)
//                or nullptr; its tick counters move with the tick
//   shown_code   last note code given to tone_play (the strip scrolls when
//                it changes to 32 or more)
//   divisor      last timer divisor sent to the speaker (0 silent)
//   strip        the note strip's two rows (sharps, letters)
//   strip_shown  the strip's field has its shown attribute
//   last_shown   status counter value last drawn (seconds x 18), -1 none
#pragma once
#include <array>
#include <cstdint>

#include "speech/speech_file.h"
#include "system/board.h"

inline constexpr int kSoundBufferBytes = 9750;
inline constexpr int kSoundHandOverBytes = 4875;
inline constexpr int kSilentTicksStored = 150;
inline constexpr int kSilenceByteMax = 12;
inline constexpr std::uint8_t kEntryBoundary = 0x7F;
inline constexpr std::uint8_t kNoNote = 1;
inline constexpr std::uint32_t kToneClockHz = 1193180;

// The note strip: rows 23 (sharps) and 24 (letters), columns 20-59, in a
// field of 42 cells (columns 19-60).
inline constexpr int kStripRowSharps = 23;
inline constexpr int kStripRowLetters = 24;
inline constexpr int kStripColumn = 20;
inline constexpr int kStripWidth = 40;
inline constexpr int kStripFieldColumn = 19;
inline constexpr int kStripFieldWidth = 42;
inline constexpr std::uint8_t kStripAttr = 0x70;

struct SoundBuffer {
  std::array<std::uint8_t, kSoundBufferBytes> data{};
  bool full = false;       // recording: waits to be written; playback: played, waits to be refilled
  bool available = false;  // the tick may fill (recording) or play (playback) it
  int used = 0;            // bytes stored / bytes still to play
  int ticks = 0;           // recording: ticks stored
  int limit = 0;           // recording: bytes at which the tick switches buffers
  int start = 0;           // playback: where the bytes still to play begin
};

struct SpeechTickState {
  std::array<SoundBuffer, 2> buffer{};
  int current = 0;
  int pointer = 0;
  std::int32_t budget = -1;
  int frame_size = 31;
  int silence = 0;
  int silent_run = 0;
  int leftover = 0;
  SpeechPoint reached;
  std::uint8_t note = kNoNote;
  bool released = true;
  SpeechFile* loaded = nullptr;
  int shown_code = 0;
  std::uint16_t divisor = 0;
  std::array<char, kStripWidth> strip_sharps{};
  std::array<char, kStripWidth> strip_letters{};
  bool strip_shown = false;
  std::int32_t last_shown = -1;
  std::uint64_t frames_dropped = 0;  // recording frames no buffer could take
  std::uint64_t late_frames = 0;     // playback ticks the loader was late for
};

extern SpeechTickState g_speech_tick;

// Stopped, silent, both buffers empty, no recording loaded.
void speech_tick_reset();

// The timer-tick routine.
void speech_tick();

// Note code of a typed character (BIOS key word): a letter, ' ' for a rest,
// or 0 when the key is not a note (it is forwarded to the program).
std::uint8_t note_of_key(std::uint16_t word);
// Tone frequency of a note code in Hz, 0 for silence.
int note_frequency(int code);
// Sounds a note (0 or 1: silence), scrolling the note strip when the note
// changes.
void tone_play(int code);

// The note strip.
void note_strip_clear();

// What the strip's field of rows 23-24 (columns 19-60) held, and the
// strip's own state: a spoken prompt draws its notes there and gives the
// cells back when it ends (the help page, the calendar page's last week, or
// the strip of the card's recording).
struct NoteStripSaved {
  std::array<std::uint8_t, 2 * kStripFieldWidth * 2> cells{};  // character, attribute
  std::array<char, kStripWidth> sharps{};
  std::array<char, kStripWidth> letters{};
  bool shown = false;
  int shown_code = 0;
};
NoteStripSaved note_strip_save();
void note_strip_restore(const NoteStripSaved& saved);

// The key-release hook, put in place for a recording: the scan codes
// waiting are dropped and no key counts as held.
void key_release_hook_install();

// Sets the board's tick mode; stopping also silences the speaker. The
// timer is asked for every tick while the mode is not stopped.
void speech_tick_set_mode(int mode);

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
