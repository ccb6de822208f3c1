// kill -9 at pseudo-random moments of scripted recording sessions on the
// real program (tmux, faketime), run after run on the files the last run
// left.
//
// The sessions work on a Phone Book of four cards: they roll from card to
// card, record notes with F10 (the notes typed, then Esc), record over the
// rest of a recording with push button 777, cut a whole recording (444,
// Alt-F9, 555, Alt-F10, Alt-F7) and paste it into another card (Alt-F8),
// and kill the program with SIGKILL at a moment drawn from a fixed seed
// (during the start-up too). Each step of a run records with a note letter
// of its own.
//
// The recordings are read from their .spc files, independently of the
// program's code: whenever the program stands still (a step's effect is on
// the screen) and after every kill. Each reading must be a whole recording
// (every block and entry inside the file, every entry of the recording made
// of whole sound items that add up to its ticks) that keeps every entry of
// the recording read before it: its sound bytes are still named by an
// entry, of the recording or of the erased list, unchanged. A recording
// ended with Esc is on disk once "Stopped:" shows: the next reading holds
// the earlier notes with the new ones inserted at one place (F10) or put in
// place of the rest (777). After a kill, a card that the cut step recorded
// on holds the recording read before the step or that one changed by the
// step, a card the run did not touch holds exactly what it held before, and
// the next start shows every card whose recording has notes as one with a
// recording.
//
// The runs go in five chains on files of their own, one test each, so that
// they can run side by side. OMBREL_SPEECH_TORTURE_RUNS sets the number of
// runs of all chains together (default 50); OMBREL_SPEECH_TORTURE_SEED the
// seed (default 9).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cards/card_file.h"
#include "tests/phone_book_cards.h"
#include "tests/test_spc_files.h"

namespace {
namespace fs = std::filesystem;

constexpr char kWhen[] = "1985-05-15 10:00:00";
constexpr int kCards = 4;
constexpr int kChains = 5;
constexpr int kWaitMs = 20000;  // generous: sanitizer builds are slow
constexpr char kNotes[] = "abcdefghijklmnopqrst";

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

struct Entry {
  std::int32_t position, bytes, ticks;
};

// One reading of a card's .spc file.
struct Recording {
  Bytes file;  // empty: no file
  int frame = 2;
  std::vector<Entry> erased, live;
  std::string problem;  // empty: whole

  Bytes sound() const {
    Bytes out;
    for (const Entry& e : live)
      if (e.position >= 0) out.insert(out.end(), file.begin() + e.position, file.begin() + e.position + e.bytes);
    return out;
  }
  std::int32_t ticks() const {
    std::int32_t sum = 0;
    for (const Entry& e : live)
      if (e.position >= 0) sum += e.ticks;
    return sum;
  }
  bool operator==(const Recording& o) const { return problem == o.problem && sound() == o.sound() && ticks() == o.ticks(); }
};

int frame_size(int compression) {
  static constexpr std::array<int, 5> sizes = {31, 61, 81, 41, 2};
  return compression >= 0 && compression < 5 ? sizes[static_cast<std::size_t>(compression)] : 81;
}

// The ticks of `bytes` read as sound items (frames with a note in `notes`,
// or any note when `notes` is empty, and silence bytes); -1 when they are
// not whole items of that kind.
int item_ticks(const Bytes& b, std::size_t from, std::size_t to, int frame, const std::string& notes = "") {
  int ticks = 0;
  for (std::size_t at = from; at < to;) {
    std::uint8_t v = b[at];
    if (v & 0x80) {
      if (at + static_cast<std::size_t>(frame) > to || b[at + static_cast<std::size_t>(frame) - 1] != 0x80) return -1;
      for (int i = 1; i < frame - 1; ++i)
        if (b[at + static_cast<std::size_t>(i)] != 0) return -1;
      const char note = static_cast<char>(v & 0x7F);
      if (!notes.empty() && note != 0 && notes.find(note) == std::string::npos) return -1;
      at += static_cast<std::size_t>(frame);
      ticks += 1;
    } else {
      if (v < 1 || v > 12) return -1;
      at += 1;
      ticks += v;
    }
  }
  return ticks;
}

Recording read_recording(const fs::path& path) {
  Recording r;
  if (!fs::exists(path)) return r;
  r.file = read_file(path);
  const Bytes& b = r.file;
  auto fail = [&r](const std::string& why) {
    r.problem = why;
    return r;
  };
  if (b.size() < 64) return fail("header cut short");
  r.frame = frame_size(get16(b, 0));
  const int erased = get16(b, 2), live = get16(b, 4);
  auto whole = [&b](std::int64_t at, std::int64_t size) { return at >= 64 && at + size <= static_cast<std::int64_t>(b.size()); };
  std::vector<SpcBlock> blocks = {{get32(b, 42), b[46]}, {get32(b, 47), b[51]}};
  const std::int32_t ext = get32(b, 52);
  if (ext != 0) {
    if (!whole(ext, 512)) return fail("extension table outside the file");
    for (std::size_t i = 0; i < 102; ++i) blocks.push_back({get32(b, static_cast<std::size_t>(ext) + 4 * i), b[static_cast<std::size_t>(ext) + 408 + i]});
  }
  std::vector<Entry> all;
  for (const SpcBlock& k : blocks) {
    if (k.count == 0) continue;
    if (k.count > 42 || !whole(k.position, 12 * k.count)) return fail("a block outside the file or over-full");
    for (int i = 0; i < k.count; ++i) {
      const auto at = static_cast<std::size_t>(k.position + 12 * i);
      all.push_back({get32(b, at), get32(b, at + 4), get32(b, at + 8)});
    }
  }
  if (static_cast<int>(all.size()) != erased + live) return fail("the blocks hold " + std::to_string(all.size()) + " entries, the header counts " + std::to_string(erased + live));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Entry& e = all[i];
    if (e.position >= 0 && (e.bytes < 0 || !whole(e.position, e.bytes))) return fail("entry " + std::to_string(i) + " outside the file");
    if (static_cast<int>(i) >= erased && e.position >= 0 &&
        item_ticks(b, static_cast<std::size_t>(e.position), static_cast<std::size_t>(e.position + e.bytes), r.frame) != e.ticks) {
      return fail("entry " + std::to_string(i) + " is not whole sound items of its ticks");
    }
    (static_cast<int>(i) < erased ? r.erased : r.live).push_back(e);
  }
  return r;
}

std::string describe(const Recording& r) {
  std::ostringstream os;
  if (!r.problem.empty()) os << "[" << r.problem << "] ";
  os << r.live.size() << " entries, " << r.erased.size() << " erased, " << r.ticks() << " ticks:";
  for (std::uint8_t v : r.sound()) os << (v & 0x80 ? (v == 0x80 ? '.' : static_cast<char>(v & 0x7F)) : '_');
  return os.str();
}

// `now` is whole and keeps every entry of the recording `before`: its
// bytes are named by entries of `now` (of the recording or erased) and
// unchanged. The problems found (empty: none).
std::string keeps(const Recording& before, const Recording& now) {
  if (!now.problem.empty()) return "damaged: " + now.problem;
  std::vector<std::pair<std::int64_t, std::int64_t>> named;
  for (const auto* list : {&now.live, &now.erased})
    for (const Entry& e : *list)
      if (e.position >= 0) named.emplace_back(e.position, static_cast<std::int64_t>(e.position) + e.bytes);
  std::sort(named.begin(), named.end());
  for (const Entry& e : before.live) {
    if (e.position < 0 || e.bytes == 0) continue;
    std::int64_t from = e.position;
    const std::int64_t to = static_cast<std::int64_t>(e.position) + e.bytes;
    for (const auto& [a, z] : named)
      if (a <= from && z > from) from = z;
    if (from < to) return "an entry of the recording before (at " + std::to_string(e.position) + ") is no longer named whole";
    if (!std::equal(before.file.begin() + e.position, before.file.begin() + to, now.file.begin() + e.position))
      return "the sound of an entry of the recording before (at " + std::to_string(e.position) + ") changed";
  }
  return "";
}

// The sound of `now` is that of `before` with notes of `letter` (and
// rests) inserted at one place (`over` false) or put in place of
// everything from one place on (`over` true).
bool recorded_into(const Recording& before, const Recording& now, char letter, bool over) {
  const Bytes a = before.sound(), b = now.sound();
  const std::string notes(1, letter);
  auto has_letter = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (b[i] == (0x80 | letter)) return true;
    return false;
  };
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  if (over) {
    for (std::size_t p = 0; p <= prefix; ++p)
      if (item_ticks(b, p, b.size(), now.frame, notes) >= 0 && has_letter(p, b.size())) return true;
    return false;
  }
  if (b.size() <= a.size()) return false;
  const std::size_t added = b.size() - a.size();
  std::size_t suffix = 0;
  while (suffix < a.size() && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
  for (std::size_t p = a.size() - suffix; p <= prefix; ++p)
    if (item_ticks(b, p, p + added, now.frame, notes) >= 0 && has_letter(p, p + added)) return true;
  return false;
}

class SpeechKillTorture : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    binary_source = env_or("OMBREL_BINARY", "");
    if (binary_source.empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
    if (!have_tool("tmux") || !have_tool("faketime")) {
      GTEST_SKIP() << "tmux and faketime are needed (apt-get install tmux faketime)";
    }
    dir = fs::temp_directory_path() / ("ombrel-speech-torture-" + std::to_string(getpid()) + "-" + std::to_string(GetParam()));
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    // A copy without o.msg beside it: a spoken prompt would take the keys
    // typed after a message.
    binary = (dir / "bin" / "ombrel").string();
    fs::copy_file(fs::absolute(binary_source), binary);
    std::vector<CdsEntry> active;
    for (int r = 0; r < kCards; ++r) active.push_back(CdsEntry{kCardNameKey, 0xAAAAAAAA, r, false});
    write_file(dir / "phbook.cds", cds_bytes(kPhoneBook, kCards, active, {}, kClosedCleanly));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path spc(int card) const { return dir / ("phbook0" + std::to_string(card + 1) + ".spc"); }

  std::string binary_source, binary;
  fs::path dir;
};

std::string card_label(int card) { return "Card " + std::to_string(card); }
std::string status_of(const std::vector<std::string>& rows) { return pane_text(rows[14], 47, 33); }

TEST_P(SpeechKillTorture, SavedRecordingsSurviveEveryKill) {
  const int chain = GetParam();
  const int total = std::atoi(env_or("OMBREL_SPEECH_TORTURE_RUNS", "50").c_str());
  const int runs = total / kChains + (chain < total % kChains ? 1 : 0);
  std::seed_seq seeds{std::atoi(env_or("OMBREL_SPEECH_TORTURE_SEED", "9").c_str()), chain};
  std::mt19937 rng(seeds);
  auto draw = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };

  TmuxServer tmux;
  std::array<Recording, kCards> known;  // the last reading of each card
  int start_kills = 0, records = 0, overwrites = 0, cuts = 0, pastes = 0, killed_changed = 0, killed_kept = 0;
  int letter_at = 0;

  for (int run = 0; run <= runs; ++run) {
    SCOPED_TRACE("chain " + std::to_string(chain) + ", run " + std::to_string(run));
    const bool last = run == runs;  // one more start after the last kill: it checks and exits
    const std::string session = "run" + std::to_string(run);
    tmux.start(session, dir, binary, kWhen);
    pid_t pid = 0;
    std::vector<std::string> rows;
    ASSERT_TRUE(tmux.wait(session, [&](const std::vector<std::string>&) {
      pid = tmux.program_pid(session, binary);
      return pid > 0;
    }, kWaitMs)) << "the program did not start\n" << screen_dump(tmux.capture(session));

    // What the run did, for the check after the kill.
    std::array<bool, kCards> touched{};
    std::array<bool, kCards> edited{};  // a cut or paste not yet known to be on disk
    bool cut_this_run = false;
    int cut_card = -1;  // the card the cut step records on, when it does
    char cut_letter = 0;
    bool cut_over = false;

    const bool kill_at_start = !last && draw(8) == 0;
    if (kill_at_start) {
      std::this_thread::sleep_for(std::chrono::milliseconds(draw(40)));
      ++start_kills;
    } else {
      auto wait_for = [&](auto ready, const std::string& what) {
        bool seen = tmux.wait(session, [&](const std::vector<std::string>& r) {
          rows = r;
          return ready(r);
        }, kWaitMs);
        EXPECT_TRUE(seen) << what << "\n" << screen_dump(rows);
        return seen;
      };
      auto at_row = [](int row, int column, const std::string& text) {
        return [=](const std::vector<std::string>& r) {
          return pane_text(r[static_cast<std::size_t>(row)], column, static_cast<int>(text.size())) == text;
        };
      };
      // The card screen, past the improper-exit notice a kill leaves.
      if (!wait_for([](const std::vector<std::string>& r) {
            return shows(r, "System Error") || (phone_book_shown(r) && pane_text(r[9], 1, 6) == "Card 0");
          }, "no card screen after the start")) {
        return;
      }
      ASSERT_FALSE(shows(rows, "System Error")) << screen_dump(rows);
      int front = 0;
      // A card whose recording has notes is shown as one with a recording.
      auto check_front = [&]() {
        // (A card without notes may show either: a kill during its first
        // recording leaves it marked, with an empty file.)
        const bool has = known[static_cast<std::size_t>(front)].ticks() > 0;
        const std::string want = " Press Play (F9) to hear message.";
        const bool any = edited[static_cast<std::size_t>(front)] || !has;
        return wait_for([&](const std::vector<std::string>& r) {
          return status_of(r) == want || (any && status_of(r) == " No spoken message for this card.");
        }, card_label(front) + " does not show '" + want + "': " + describe(known[static_cast<std::size_t>(front)]));
      };
      if (!check_front()) return;
      // Every card's recording as the program left it standing still: whole,
      // and keeping the entries of the reading before.
      auto observe = [&]() {
        for (int card = 0; card < kCards; ++card) {
          Recording now = read_recording(spc(card));
          std::string problem = keeps(known[static_cast<std::size_t>(card)], now);
          EXPECT_EQ(problem, "") << card_label(card) << "\nbefore: " << describe(known[static_cast<std::size_t>(card)])
                                 << "\nnow:    " << describe(now);
          if (!problem.empty()) return false;
          // A new header: what was edited is on disk now.
          const Bytes& was = known[static_cast<std::size_t>(card)].file;
          if (now.file.size() >= 64 && (was.size() < 64 || !std::equal(was.begin(), was.begin() + 64, now.file.begin())))
            edited[static_cast<std::size_t>(card)] = false;
          known[static_cast<std::size_t>(card)] = now;
        }
        return true;
      };

      const int steps = last ? 4 : 1 + draw(5);
      for (int step = 0; step < steps; ++step) {
        const bool cut = !last && step == steps - 1;  // the kill comes during this step
        const auto f = static_cast<std::size_t>(front);
        int kind = draw(10);  // 0-2 roll, 3-5 record, 6-7 overwrite, 8 cut, 9 paste
        if (kind == 8 && (cut_this_run || known[f].ticks() < 9 || edited[f])) kind = 3;
        if (cut_this_run && kind >= 3 && draw(2) == 0) kind = 9;  // the cut segment pasted somewhere
        if (kind == 9 && !cut_this_run) kind = 0;
        if (last && step == steps - 1) kind = 3;

        if (kind <= 2) {
          tmux.keys(session, "PageDown");
          if (cut) break;
          front = (front + 1) % kCards;
          if (!wait_for(at_row(9, 1, card_label(front)), "the next card did not come") || !check_front()) return;
        } else if (kind <= 7) {
          // F10 at the play position, or 777 over the rest of the
          // recording; the notes, then Esc.
          const bool over = kind >= 6;
          const char letter = kNotes[letter_at++ % (sizeof kNotes - 1)];
          const Recording before = known[f];
          const bool pending = edited[f];  // the recording's commit writes that edit too
          touched[f] = true;
          if (cut && !pending) {
            cut_card = front;
            cut_letter = letter;
            cut_over = over;
          }
          tmux.keys(session, over ? "M-7 M-7 M-7" : "F10");
          if (cut && draw(4) == 0) break;
          if (!wait_for(at_row(14, 47, "Recording:"), "no recording")) return;
          tmux.literal(session, std::string(2, letter));
          if (cut && draw(3) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(draw(300)));
            break;
          }
          if (!wait_for(at_row(24, 59, std::string(1, letter)), "the note did not show")) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(draw(500)));
          tmux.keys(session, "Escape");
          if (cut) {
            // Before, during or after the writes of its end.
            std::this_thread::sleep_for(std::chrono::milliseconds(draw(80)));
            break;
          }
          if (!wait_for(at_row(14, 47, "  Stopped:"), "the recording did not stop") || !observe()) return;
          if (!pending) {
            EXPECT_TRUE(recorded_into(before, known[f], letter, over))
                << (over ? "777" : "F10") << " with '" << letter << "' on " << card_label(front) << "\nbefore: " << describe(before)
                << "\nnow:    " << describe(known[f]);
          }
          edited[f] = false;
          ++(over ? overwrites : records);
        } else if (kind == 8) {
          // The whole recording marked and cut: written when the file is
          // closed.
          touched[f] = true;
          cut_this_run = true;
          edited[f] = true;
          tmux.keys(session, "M-4 M-4 M-4");
          if (!wait_for([](const std::vector<std::string>& r) { return status_of(r).substr(0, 15) == "  Stopped:00000"; }, "444")) return;
          tmux.keys(session, "M-F9 M-5 M-5 M-5");
          if (!wait_for([](const std::vector<std::string>& r) {
                std::string s = status_of(r);
                return s.size() == 33 && s.substr(10, 5) != "00000" && s.substr(10, 5) == s.substr(28, 5);
              }, "555")) {
            return;
          }
          tmux.keys(session, "M-F10 M-F7");
          if (cut) break;
          if (!wait_for([](const std::vector<std::string>& r) { return status_of(r) == "  Stopped:00000 Marks:00000-00000"; }, "the cut") ||
              !observe()) {
            return;
          }
          ++cuts;
        } else {
          // The segment cut last, pasted at the play position.
          touched[f] = true;
          edited[f] = true;
          const std::string shown = status_of(rows);
          tmux.keys(session, "M-F8");
          if (cut) break;
          if (!wait_for([&](const std::vector<std::string>& r) {
                std::string s = status_of(r);
                return s.rfind("  Stopped:", 0) == 0 && s != shown && s.substr(28, 5) != "00000";
              }, "the paste")) {
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          if (!observe()) return;
          ++pastes;
        }
      }
      if (::testing::Test::HasFailure()) return;
      if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(draw(30)));
    }

    if (last) {
      tmux.keys(session, "Escape");
      ASSERT_TRUE(tmux.wait(session, [](const std::vector<std::string>& r) {
        return shows(r, "Exit to DOS:  Are you sure?");
      }, kWaitMs)) << screen_dump(tmux.capture(session));
      tmux.keys(session, "y");
      ASSERT_TRUE(tmux.wait(session, [](const std::vector<std::string>& r) {
        return shows(r, std::string(kProgramEnded) + "0");
      }, kWaitMs)) << screen_dump(tmux.capture(session));
      tmux.end(session);
      for (int card = 0; card < kCards; ++card) {
        Recording now = read_recording(spc(card));
        EXPECT_EQ(keeps(known[static_cast<std::size_t>(card)], now), "") << card_label(card) << " after the exit";
      }
      break;
    }

    ASSERT_EQ(kill(pid, SIGKILL), 0) << "the program ended before the kill\n" << screen_dump(tmux.capture(session));
    ASSERT_TRUE(tmux.wait(session, [](const std::vector<std::string>& r) {
      return shows(r, std::string(kProgramEnded) + "-9") || shows(r, std::string(kProgramEnded) + "137");
    }, kWaitMs)) << screen_dump(tmux.capture(session));
    tmux.end(session);
    for (const char* name : {"/dev/shm/sem.faketime_sem_", "/dev/shm/faketime_shm_"}) {
      std::error_code ec;
      fs::remove(name + std::to_string(pid), ec);
    }

    for (int card = 0; card < kCards; ++card) {
      SCOPED_TRACE(card_label(card) + " after the kill");
      const auto c = static_cast<std::size_t>(card);
      Recording now = read_recording(spc(card));
      ASSERT_EQ(keeps(known[c], now), "") << "before: " << describe(known[c]) << "\nnow:    " << describe(now);
      if (!touched[c]) {
        EXPECT_EQ(now, known[c]) << "before: " << describe(known[c]) << "\nnow:    " << describe(now);
      } else if (card == cut_card) {
        // The old recording, or the new one whole.
        const bool kept = now == known[c];
        EXPECT_TRUE(kept || recorded_into(known[c], now, cut_letter, cut_over))
            << (cut_over ? "777" : "F10") << " with '" << cut_letter << "'\nbefore: " << describe(known[c]) << "\nnow:    " << describe(now);
        ++(kept ? killed_kept : killed_changed);
      }
      if (::testing::Test::HasFailure()) return;
      known[c] = now;
    }
  }

  std::ostringstream summary;
  summary << "chain " << chain << ": " << runs << " runs killed (" << start_kills << " during the start-up), " << records
          << " recordings, " << overwrites << " overwrites, " << cuts << " cuts, " << pastes
          << " pastes seen through; a kill during a recording left the old one " << killed_kept << " times, the new one "
          << killed_changed << " times";
  std::cout << summary.str() << std::endl;
  RecordProperty("summary", summary.str());
}

INSTANTIATE_TEST_SUITE_P(Chains, SpeechKillTorture, ::testing::Range(0, kChains));
}  // namespace
