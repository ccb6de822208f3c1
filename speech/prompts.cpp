/*
 * Turns prompt numbers into lists closed by -1 and hands them to the registered player, batch by
 * batch.
 */
#include "speech/prompts.h"

#include "speech/speech_file.h"

PromptsState g_prompts;

void prompts_reset() { g_prompts = PromptsState{}; }

int prompts_play(std::span<const std::uint16_t> prompts) {
  if (g_prompts.quiet || g_prompts.play_list == nullptr || g_speech.prompts.name[0] == '\0') return 0;
  int list[kPromptListMax + 1];
  int used = 0;
  int result = 0;
  for (std::uint16_t p : prompts) {
    if (p == kPromptEnd) break;
    list[used++] = p;
    // 70 prompts go out as 64 and then 6; a nonzero result drops the rest.
    if (used == kPromptListMax) {
      list[used] = -1;
      if ((result = g_prompts.play_list(g_speech.prompts, list)) != 0) return result;
      used = 0;
    }
  }
  // Empty input, or exactly 64 prompts already sent by the loop, leaves no list to play.
  if (used == 0) return result;
  list[used] = -1;
  return g_prompts.play_list(g_speech.prompts, list);
}

int prompt_play(int number) {
  if (number <= 0) return 0;
  const std::uint16_t list[] = {static_cast<std::uint16_t>(number), kPromptEnd};
  return prompts_play(list);
}
