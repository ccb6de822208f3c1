// Placeholder until the speaker backends land: ports are kept, no sound.
#include "pc/speaker.h"

SpeakerState g_speaker;

void speaker_open(const char*) {}
void speaker_close() {}

void port_out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x61: g_speaker.port61 = value; break;
    case 0x43: g_speaker.mode = value; g_speaker.latch_high = false; break;
    case 0x42:
      if (g_speaker.latch_high) g_speaker.divisor = static_cast<std::uint16_t>((g_speaker.divisor & 0x00FF) | (value << 8));
      else g_speaker.divisor = static_cast<std::uint16_t>((g_speaker.divisor & 0xFF00) | value);
      g_speaker.latch_high = !g_speaker.latch_high;
      break;
    default: break;
  }
}

std::uint8_t port_in(std::uint16_t port) { return port == 0x61 ? g_speaker.port61 : 0xFF; }

void speaker_toggle_cycles(int, std::int64_t) {}
