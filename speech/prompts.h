// Spoken prompts: sequences of prompt numbers read out to a caller over the
// telephone line. Prompt number p is relative entry p of the prompts file
// o.msg (the speech files' read-only slot); with no prompts file open
// nothing is heard.
//
// The player polls input while it plays, a floor above this one, so it is
// reached through `g_prompts.play_list`, registered by program_reset
// (speech_play_list); left empty, nothing plays.
#pragma once
#include <cstdint>
#include <span>

struct SpeechFile;

inline constexpr std::uint16_t kPromptEnd = 0xFFFF;
inline constexpr int kPromptListMax = 64;

struct PromptsState {
  int (*play_list)(SpeechFile& file, const int* list) = nullptr;
  // The user's switch (--no-prompts, OMBREL_NO_PROMPTS): no prompt sounds.
  bool quiet = false;
};

extern PromptsState g_prompts;

void prompts_reset();

// Play prompt numbers up to kPromptEnd (or the end of the span). Returns 1
// when a key stopped the playing, else 0.
int prompts_play(std::span<const std::uint16_t> prompts);
// One numbered prompt; 0 or less plays nothing.
int prompt_play(int number);
