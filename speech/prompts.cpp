#include "speech/prompts.h"

int prompts_play(std::span<const std::uint16_t>) { return 0; }

int prompt_play(int) { return 0; }
