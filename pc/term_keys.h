// The terminal key decoder: bytes from a terminal in, PC keyboard events out.
//
// It understands the legacy xterm encodings (CSI and SS3 sequences with
// modifier parameters, ESC-prefixed Alt, a lone Esc after a short timeout),
// the Linux console's own function keys, and the kitty keyboard protocol
// (press, repeat and release of every key, left and right Shift, lock
// states). Each key becomes the BIOS key word (scan code << 8 | character)
// that a PC keyboard would give for it, delivered with `keyboard_deliver`.
// An unknown or malformed sequence is dropped whole, never typed.
//
// The full record layout lives with its implementation; callers only use the
// functions below.
#pragma once
#include <cstddef>
#include <cstdint>

struct TermKeysState;

// The decoder of the running terminal front end (one per program).
TermKeysState& term_keys_state();
// Start afresh; `term` is $TERM (may be null), which picks the Linux
// console's variants of some sequences.
void term_keys_reset(TermKeysState& state, const char* term);
void term_keys_feed(TermKeysState& state, const std::uint8_t* data, std::size_t length, std::int64_t now_us);
// Let time pass: a lone Esc (or a dangling prefix) whose timeout ran out is
// delivered now.
void term_keys_timeout(TermKeysState& state, std::int64_t now_us);
// Monotonic time at which term_keys_timeout has work, or INT64_MAX.
std::int64_t term_keys_deadline(const TermKeysState& state);
// The terminal answered the kitty keyboard protocol query (CSI ? flags u).
bool term_keys_kitty_answered(const TermKeysState& state);
// The kitty protocol is in use (the front end pushed its flags): tells the
// decoder that releases and lock states come from the terminal.
void term_keys_set_kitty(TermKeysState& state, bool on);
