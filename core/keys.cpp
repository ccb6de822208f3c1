#include "core/keys.h"

KeyQueues g_queues;

namespace {
template <typename T, int Slots>
void ring_put(Ring<T, Slots>& ring, T value) {
  ring.slots[ring.write] = value;
  ring.write = (ring.write + 1) % Slots;
  if (ring.write == ring.read) ring.read = (ring.read + 1) % Slots;  // full: drop the oldest
}

template <typename T, int Slots>
T ring_get(Ring<T, Slots>& ring) {
  if (ring.read == ring.write) return T{};
  T value = ring.slots[ring.read];
  ring.read = (ring.read + 1) % Slots;
  return value;
}
}  // namespace

void key_queues_reset() { g_queues = KeyQueues{}; }

void key_put(KeyCode code) {
  KeyQueue& q = g_queues.keys;
  const int front = q.read;
  ring_put(q, code);
  if (q.read != front) g_queues.front_esc_ended_prompt = false;  // the front key was dropped
}

KeyCode key_get() {
  if (g_queues.keys.read != g_queues.keys.write) g_queues.front_esc_ended_prompt = false;
  return ring_get(g_queues.keys);
}

KeyCode key_peek() {
  const KeyQueue& q = g_queues.keys;
  return q.read == q.write ? kKeyNone : q.slots[q.read];
}

int key_find(KeyCode code, int remove) {
  // Rotate the whole queue once through the marker; every code goes back in
  // order except, when asked, the first one equal to `code`.
  // The front key keeps its mark unless it is the one removed.
  const bool mark = g_queues.front_esc_ended_prompt;
  bool front_removed = false;
  bool first = true;
  key_put(kKeyFindMarker);
  int seen = 0;
  for (;;) {
    KeyCode k = key_get();
    if (k == kKeyFindMarker || k == kKeyNone) break;
    if (k == code && !seen) {
      seen = 1;
      if (remove) {
        front_removed = first;
        first = false;
        continue;
      }
    }
    first = false;
    key_put(k);
  }
  g_queues.front_esc_ended_prompt = mark && !front_removed && key_peek() == kKeyEsc;
  return seen;
}

void key_mark_prompt_esc() { g_queues.front_esc_ended_prompt = key_peek() == kKeyEsc; }

bool key_front_ended_prompt() { return g_queues.front_esc_ended_prompt && key_peek() == kKeyEsc; }

void line_event_put(std::uint8_t event) { ring_put(g_queues.line_events, event); }

void line_event_put_pair(std::uint8_t first, std::uint8_t second) {
  // One update: nothing else in the program can post between the two bytes.
  ring_put(g_queues.line_events, first);
  ring_put(g_queues.line_events, second);
}

std::uint8_t line_event_get() { return ring_get(g_queues.line_events); }

void forwarded_key_put(std::uint16_t word) { ring_put(g_queues.forwarded, word); }

std::uint16_t forwarded_key_get() { return ring_get(g_queues.forwarded); }

KeyCode key_from_bios(std::uint16_t word) {
  auto character = static_cast<std::uint8_t>(word & 0xFF);
  if (character != 0) return static_cast<KeyCode>(character);
  return extended_key(static_cast<std::uint8_t>(word >> 8));
}
