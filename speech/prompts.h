// Spoken prompts: sequences of prompt numbers read out to a caller over the
// telephone line. The player itself comes with the recording and playback
// code; until then a sequence is accepted and nothing is heard.
#pragma once
#include <cstdint>
#include <span>

inline constexpr std::uint16_t kPromptEnd = 0xFFFF;

// Play prompt numbers up to kPromptEnd (or the end of the span). Returns 1
// when a key stopped the playing, else 0.
int prompts_play(std::span<const std::uint16_t> prompts);
// One numbered prompt; 0 or less plays nothing.
int prompt_play(int number);
