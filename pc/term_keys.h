// The terminal key decoder: bytes from a terminal in, PC keyboard events out.
//
// It understands the legacy xterm encodings (CSI and SS3 sequences with
// modifier parameters, ESC-prefixed Alt, a lone Esc after a short timeout),
// takes the terminal's answers to its queries (CSI replies and APC strings)
// without typing any of their bytes,
// the Linux console's own function keys, and the kitty keyboard protocol
// (press, repeat and release of every key, left and right Shift, lock
// states). Each key becomes the BIOS key word (scan code << 8 | character)
// that a PC keyboard would give for it, delivered with `keyboard_deliver`.
// An unknown or malformed sequence is dropped whole, never typed.
//
// The full record layout lives with its implementation; callers only use the
// functions below. docs/keys.md lists every key and every fallback.
#pragma once
#include <cstddef>
#include <cstdint>

struct TermKeysState;

// Timing of the decoder, in microseconds of the monotonic clock.
inline constexpr std::int64_t kTermKeysEscTimeoutUs = 50'000;       // lone Esc
inline constexpr std::int64_t kTermKeysPartialTimeoutUs = 500'000;  // cut-off sequence
inline constexpr std::int64_t kTermKeysReleaseUs = 110'000;         // synthesized release
inline constexpr std::int64_t kTermKeysPrefixTimeoutUs = 2'000'000; // F11/F12/Ctrl-Space prefix
inline constexpr std::int64_t kTermKeysPasteIdleUs = 2'000'000;     // paste without its end
// The longest escape sequence kept; a longer one is read to its end and
// dropped.
inline constexpr std::size_t kTermKeysMaxSequence = 64;

// The decoder of the running terminal front end (one per program).
TermKeysState& term_keys_state();
// Start afresh; `term` is $TERM (may be null), which picks the Linux
// console's variants of some sequences.
void term_keys_reset(TermKeysState& state, const char* term);
void term_keys_feed(TermKeysState& state, const std::uint8_t* data, std::size_t length, std::int64_t now_us);
// Let time pass: a lone Esc whose timeout ran out is delivered now, a
// synthesized key release is made, a cut-off sequence is dropped.
void term_keys_timeout(TermKeysState& state, std::int64_t now_us);
// Monotonic time at which term_keys_timeout has work, or INT64_MAX.
std::int64_t term_keys_deadline(const TermKeysState& state);
// The terminal answered the kitty keyboard protocol query (CSI ? flags u).
bool term_keys_kitty_answered(const TermKeysState& state);
// The terminal answered the kitty graphics query (image id 31) with OK: it
// shows images sent with the kitty graphics protocol. An error answer, or
// none, leaves this false.
bool term_keys_graphics_answered(const TermKeysState& state);
// The kitty protocol is in use (the front end pushed its flags): tells the
// decoder that releases and lock states come from the terminal.
void term_keys_set_kitty(TermKeysState& state, bool on);

// Optional settings for the front end.
// The byte the terminal sends for Backspace (terminfo kbs): 0x7F (the
// default) or 0x08. The other one of the two is Ctrl-Backspace.
void term_keys_set_backspace(TermKeysState& state, std::uint8_t byte);
// Lock states learned outside the byte stream (the Linux console's LED
// ioctl): bits 0x10 Scroll Lock, 0x20 Num Lock, 0x40 Caps Lock of `locks`
// replace the decoder's; a Shift event carries the new shift byte.
void term_keys_set_locks(TermKeysState& state, std::uint8_t locks);
// Bytes of an unfinished sequence the decoder holds now (at most
// kTermKeysMaxSequence).
std::size_t term_keys_held_bytes(const TermKeysState& state);
