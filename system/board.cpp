// The simulated telephone board: see system/board.h.
#include "system/board.h"

#include "core/keys.h"
#include "core/loop_state.h"
#include "pc/speaker.h"

// Holds the tick mode and silences the speaker on a stop; a reset stops first, then drains the
// line events.
BoardState g_board;

namespace {
constexpr std::uint16_t kPortSpeaker = 0x61;
constexpr std::uint8_t kSpeakerGateAndData = 0x03;
}  // namespace

void board_set_tick_mode(int mode) {
  // Only bits 0 and 1 are cleared, so 0x33 becomes 0x30. The divisor kept by tone_play goes stale,
  // but it rereads this port and so restarts even the same note.
  if (mode == kTickStopped) port_out(kPortSpeaker, static_cast<std::uint8_t>(port_in(kPortSpeaker) & ~kSpeakerGateAndData));
  g_board.tick_mode = mode;
}

void board_reset() {
  board_set_tick_mode(kTickStopped);
  LineEventQueue& events = g_queues.line_events;
  while (events.read != events.write) line_event_get();
}
