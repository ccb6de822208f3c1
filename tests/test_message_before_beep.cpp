// The real program on a pseudo-terminal, its speaker captured in a WAV
// file: a message reaches the terminal before the beep that goes with it
// sounds out, not once the beep is over.
#include <gtest/gtest.h>

#include <csignal>

#include "pc/speaker.h"
#include "tests/program_pty.h"

namespace {
// Samples of the WAV file (after its 44-byte header) that are not silent.
std::size_t sounding_samples(const std::filesystem::path& wav) {
  Bytes b = read_file(wav);
  std::size_t n = 0;
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) n += b[i] != 0 || b[i + 1] != 0;
  return n;
}

TEST(MessageBeforeBeep, TheMessageIsOnTheTerminalBeforeItsBeepEnds) {
  if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  ProgramPty p;
  p.binary = program_copy_without_omsg(p.dir);
  const std::filesystem::path wav = p.dir / "beep.wav";
  p.start({"--wav", wav.string()});
  ASSERT_TRUE(p.reach_card_screen()) << p.output;
  const std::size_t mark = p.output.size();
  const std::size_t before = sounding_samples(wav);  // the start's own sounds
  p.type("\x1b[17~");  // F6 in the empty Phone Book: an error message and its beep
  ASSERT_TRUE(p.read_until("Cannot find.", mark)) << p.output.substr(mark);
  // Frozen the moment the message arrives: the beep's two bursts (57.6 ms
  // and 90 ms) are written to the WAV file as each begins, so a message
  // drawn only after its beep finds both there.
  ASSERT_EQ(kill(p.pid, SIGSTOP), 0);
  const std::size_t sounding = sounding_samples(wav) - before;
  ASSERT_EQ(kill(p.pid, SIGCONT), 0);
  const auto whole_beep = static_cast<std::size_t>(0.1476 * kSpeakerRateHz);
  EXPECT_LT(sounding, whole_beep * 9 / 10) << "the beep had sounded out before the message was sent";
  const std::size_t asked = p.output.size();
  p.type("\x1b");
  ASSERT_TRUE(p.read_until("Exit to DOS:", asked)) << p.output.substr(asked);
  p.type("y");
  EXPECT_TRUE(exited_with(p.wait_exit(), 0)) << p.output.substr(mark);
  // The beep did sound, whole.
  EXPECT_GE(sounding_samples(wav) - before, whole_beep * 9 / 10);
}
}  // namespace
