// kill -9 at pseudo-random moments of a scripted session on the real
// program (tmux, faketime), run after run on the files the last run left.
//
// The script works on a Phone Book of cards named "P nnnnn" (five digits,
// so that the names sort as the numbers do): it types notes on the front
// card and rolls on, saves every card file with Alt-B, inserts a card
// with F7 and names it so that it stands in order, removes the front card
// with F8 and brings it back with Alt-F1, and kills the program with
// SIGKILL at a moment drawn from a fixed seed (during the start-up and its
// restore too). A step counts as saved once the screen shows its effect:
// the card that followed (or, after an undo, the card brought back) is in
// front.
//
// After every kill the files are checked with the program's own card-file
// code, in-process on a copy: the Phone Book opens (with its restore),
// every saved card is there once with its saved text (the step the kill
// cut may have happened or not), the cards are sorted and keyed by their
// names, and any other card is one the script removed (or the card of a
// cut insertion, blank or named). The next run is the next start on those files: it must reach
// the card screen without a System Error, with the improper-exit notice
// whenever the files ask for a restore.
//
// OMBREL_TORTURE_RUNS sets the number of runs (default 50);
// OMBREL_TORTURE_SEED the seed (default 9).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/phone_book_cards.h"

namespace {
namespace fs = std::filesystem;

constexpr char kWhen[] = "1985-05-15 10:00:00";
constexpr int kFirstCards = 12;
constexpr int kWaitMs = 20000;  // generous: sanitizer builds are slow

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// What the next start does with a Phone Book, read from its bytes as the
// opening reads them.
enum class Restore { kClean, kEmpty, kRecheck, kRebuild, kRecreate };
const char* restore_name(Restore r) {
  switch (r) {
    case Restore::kClean: return "clean";
    case Restore::kEmpty: return "empty index";
    case Restore::kRecheck: return "re-check";
    case Restore::kRebuild: return "rebuild";
    case Restore::kRecreate: return "created anew";
  }
  return "?";
}

Restore classify(const Bytes& b) {
  if (b.size() < 32) return Restore::kRecreate;
  std::size_t slots = get16(b, 0), active = get16(b, 2), removed = get16(b, 4);
  std::size_t index = 32 + slots * 304;
  if (b.size() < index) return Restore::kRebuild;  // size recovery, then rebuild
  if (active + removed == 0) return Restore::kEmpty;
  if (b.size() < index + (active + removed) * 10) return Restore::kRebuild;
  for (std::size_t i = 0; i < active + removed; ++i) {
    if (get16(b, index + i * 10 + 8) >> 1 >= slots) return Restore::kRebuild;
  }
  return get16(b, 6) == kClosedCleanly ? Restore::kClean : Restore::kRecheck;
}

// The script's knowledge: the saved cards, the cards it removed (which a
// restore may bring back: the index on disk is the one of the last flush,
// and a rebuild makes every slot a card), and the step the kill may have
// cut: an edit (`before` may have become `after`), an insertion (`before`
// empty: a blank card or `after` may have come) or a removal (`after`
// empty: `before` may be gone).
struct Model {
  std::vector<Text> live;
  std::vector<Text> removed;
  bool pending = false;
  Text before, after;

  void cut(const Text& b, const Text& a) {
    pending = true;
    before = b;
    after = a;
  }
};

// The number of a card name "P nnnnn"; 0 for any other name.
int number_of(const std::string& name) {
  return name.size() == 7 && name.rfind("P ", 0) == 0 ? std::atoi(name.c_str() + 2) : 0;
}

// Checks the restored cards against the model; the problems found, one
// per line (empty: none).
std::string check(const Model& m, const std::vector<Text>& restored) {
  std::ostringstream problems;
  std::vector<Text> left = restored;
  auto take = [&left](const Text& t) {
    auto at = std::find(left.begin(), left.end(), t);
    if (at == left.end()) return false;
    left.erase(at);
    return true;
  };
  for (const Text& t : m.live) {
    if (take(t)) continue;
    if (m.pending && !m.before.empty() && t == m.before && (m.after.empty() || take(m.after))) continue;
    problems << "saved card '" << name_of(t) << "' lost or damaged\n";
  }
  // The Phone Book stays sorted by name: the restore re-keys and sorts.
  for (std::size_t i = 1; i < restored.size(); ++i) {
    if (number_of(name_of(restored[i - 1])) > number_of(name_of(restored[i]))) {
      problems << "out of order: '" << name_of(restored[i - 1]) << "' before '" << name_of(restored[i]) << "'\n";
    }
  }
  const Text blank = card_named("");
  for (const Text& t : left) {
    bool known = std::find(m.removed.begin(), m.removed.end(), t) != m.removed.end() ||
                 (m.pending && m.before.empty() && (t == m.after || t == blank));
    if (!known) {
      problems << "unknown card '" << name_of(t) << "':";
      for (int line = 0; line < 4; ++line) problems << " |" << t.substr(static_cast<std::size_t>(line * kCardLineSize), 74) << "|";
      problems << "\n";
    }
  }
  return problems.str();
}


// Eight letters that number the step.
std::string token(int n) {
  std::string s = "Ed";
  for (int i = 0; i < 6; ++i) {
    s.push_back(static_cast<char>('a' + n % 26));
    n /= 26;
  }
  return s;
}

class KillTorture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
    if (!have_tool("tmux") || !have_tool("faketime")) {
      GTEST_SKIP() << "tmux and faketime are needed (apt-get install tmux faketime)";
    }
    dir = fs::temp_directory_path() / ("ombrel-torture-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  std::string program_binary() const { return env_or("OMBREL_BINARY", ""); }

  fs::path dir;
};

TEST_F(KillTorture, SavedCardsSurviveEveryKill) {
  const int runs = std::atoi(env_or("OMBREL_TORTURE_RUNS", "50").c_str());
  std::mt19937 rng(static_cast<std::uint32_t>(std::atoi(env_or("OMBREL_TORTURE_SEED", "9").c_str())));
  auto draw = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  const std::string binary = program_binary();

  Model model;
  for (int i = 0; i < kFirstCards; ++i) model.live.push_back(card_named(numbered((i + 1) * 1000)));
  write_file(dir / "phbook.cds", phone_book_bytes(model.live));

  TmuxServer tmux;
  std::map<Restore, int> restores;
  int start_kills = 0, steps_saved = 0, notices = 0, inserts = 0, removals = 0, undos = 0;
  int counter = 0;
  Restore expect = Restore::kClean;

  for (int run = 0; run <= runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const bool last = run == runs;  // one more start after the last kill: it checks and exits
    const std::string session = "run" + std::to_string(run);
    tmux.start(session, dir, binary, kWhen);
    pid_t pid = 0;
    ASSERT_TRUE(tmux.wait(session, [&](const std::vector<std::string>&) {
      pid = tmux.program_pid(session, binary);
      return pid > 0;
    }, kWaitMs)) << "the program did not start\n" << screen_dump(tmux.capture(session));

    const bool kill_at_start = !last && draw(8) == 0;
    if (kill_at_start) {
      // During the start-up, which may be restoring the files.
      std::this_thread::sleep_for(std::chrono::milliseconds(draw(40)));
      ++start_kills;
    } else {
      bool notice = false;
      std::vector<std::string> rows;
      ASSERT_TRUE(tmux.wait(session, [&](const std::vector<std::string>& r) {
        rows = r;
        notice = notice || shows(r, kImproperExitMessage);
        return shows(r, "System Error") || phone_book_shown(r);
      }, kWaitMs)) << screen_dump(rows);
      ASSERT_FALSE(shows(rows, "System Error")) << screen_dump(rows);
      if (expect == Restore::kRecheck || expect == Restore::kRebuild) {
        // The notice stays on the first card screen.
        notice = notice || tmux.wait(session, [](const std::vector<std::string>& r) {
          return shows(r, kImproperExitMessage);
        }, kWaitMs);
        EXPECT_TRUE(notice) << "no improper-exit notice after a " << restore_name(expect);
        notices += notice ? 1 : 0;
      }

      // Waits until the card named `name` is in front; false when the
      // kill is due now instead (the step is cut there).
      auto shown = [&](const std::string& name, const std::string& what) {
        bool seen = tmux.wait(session, [&](const std::vector<std::string>& r) {
          rows = r;
          return front_name(r) == name && phone_book_shown(r);
        }, kWaitMs);
        EXPECT_TRUE(seen) << what << ": '" << name << "' did not come in front\n" << screen_dump(rows);
        return seen;
      };
      // The saved card the screen shows in front: its name and its notes
      // (rows 10 to 12), so that two cards of the same name are told apart.
      auto find_front = [&model](const std::vector<std::string>& r) {
        return std::find_if(model.live.begin(), model.live.end(), [&r](const Text& t) {
          if (name_of(t) != front_name(r)) return false;
          for (int line = 1; line < 4; ++line) {
            if (trim(pane_text(r[static_cast<std::size_t>(9 + line)], 1, 74)) !=
                trim(t.substr(static_cast<std::size_t>(line * kCardLineSize), 74))) {
              return false;
            }
          }
          return true;
        });
      };

      // Alt-B saves every card file and shows the banner until a key. The
      // key is typed once the banner shows: typed earlier, it would go into
      // the card. A step that the kill cuts sends no key at all.
      auto alt_b = [&](bool cut_now) {
        tmux.keys(session, "M-b");
        if (cut_now) return;
        EXPECT_TRUE(tmux.wait(session, [&](const std::vector<std::string>& r) {
          rows = r;
          return shows(r, "Press any key to continue.");
        }, kWaitMs)) << "no banner after Alt-B\n" << screen_dump(rows);
        tmux.keys(session, "Space");
      };

      const int steps = last ? 3 : 1 + draw(6);
      bool cut = false;
      for (int step = 0; step < steps && !cut; ++step) {
        cut = !last && step == steps - 1;  // the kill comes during this step
        // The notes of the front card are drawn last.
        ASSERT_TRUE(tmux.wait(session, [&](const std::vector<std::string>& r) {
          rows = r;
          return find_front(r) != model.live.end();
        }, kWaitMs)) << "the front card is not a saved card\n" << screen_dump(rows);
        const std::string front = front_name(rows);
        const std::string next = next_name(rows);
        auto at = find_front(rows);
        if (next == front) {
          // Two cards that read the same (blank cards a cut insertion
          // left): the roll cannot be seen, so it is only waited for.
          tmux.keys(session, "PageDown");
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          rows = tmux.capture(session);
          continue;
        }
        int kind = draw(20);
        // The name of a card inserted before the front card, between it
        // and the card before it: it is in order as it is typed.
        int below = 0;
        for (const Text& t : model.live) {
          int n = number_of(name_of(t));
          if (n < number_of(front) && n > below) below = n;
        }
        const int middle = (below + number_of(front)) / 2;
        if (kind >= 14 && kind < 17 && (model.live.size() >= 30 || middle <= below)) kind = 0;
        if (kind >= 17 && model.live.size() <= 6) kind = 0;
        if (kind == 19 && number_of(next) < number_of(front)) kind = 17;  // the undo puts it back in order

        // A blank card that a cut insertion left is named when it is the
        // last of the blank cards (they sort first): below every named
        // card, so that it stays in order.
        int lowest = 0;
        for (const Text& t : model.live) {
          int n = number_of(name_of(t));
          if (n > 0 && (lowest == 0 || n < lowest)) lowest = n;
        }
        if (front.empty() && lowest >= 2) kind = -1;

        if (kind == -1) {
          const std::string name = numbered(lowest / 2);
          Text after = *at;
          after.replace(0, name.size(), name);
          tmux.keys(session, "Home Home");
          tmux.literal(session, name);
          tmux.keys(session, "PageDown");
          model.cut(*at, after);
          if (cut || !shown(next, "naming a blank card")) break;
          *at = after;
        } else if (kind <= 10) {
          // Notes typed on line 1, 2 or 3 of the front card, then a roll
          // (with an Alt-B save in between now and then).
          const int line = 1 + draw(3);
          const std::string word = token(counter++);
          Text after = *at;
          after.replace(static_cast<std::size_t>(line * kCardLineSize), word.size(), word);
          tmux.keys(session, "Home Home");
          for (int i = 0; i < line; ++i) tmux.keys(session, "Down");
          tmux.literal(session, word);
          if (kind == 10) alt_b(cut);
          tmux.keys(session, "PageDown");
          model.cut(*at, after);
          if (cut || !shown(next, "edit and roll")) break;
          *at = after;
        } else if (kind <= 12) {
          tmux.keys(session, "PageDown");
          if (cut || !shown(next, "roll")) break;
        } else if (kind == 13) {
          // Alt-B: the files are saved and the current one opened again.
          alt_b(cut);
          tmux.keys(session, "PageDown");
          if (cut || !shown(next, "Alt-B and roll")) break;
        } else if (kind <= 16) {
          // F7: a blank card in front, named, then rolled away from.
          const Text added = card_named(numbered(middle));
          model.cut("", added);
          tmux.keys(session, "F7");
          if (cut && draw(2) == 0) break;
          if (!tmux.wait(session, [&](const std::vector<std::string>& r) {
                rows = r;
                return front_name(r).empty() && next_name(r) == front;
              }, kWaitMs)) {
            ADD_FAILURE() << "no blank card in front of '" << front << "' after F7\n" << screen_dump(rows);
            break;
          }
          tmux.keys(session, "Home Home");
          tmux.literal(session, numbered(middle));
          tmux.keys(session, "PageDown");
          if (cut || !shown(front, "insert, name and roll")) break;
          model.live.push_back(added);
          ++inserts;
        } else {
          // F8 and "y": the front card is removed; once in a while it is
          // brought back at once with Alt-F1.
          const Text removed = *at;
          model.cut(removed, "");
          tmux.keys(session, "F8");
          if (!tmux.wait(session, [](const std::vector<std::string>& r) {
                return shows(r, "Remove front card:  Are you sure?");
              }, kWaitMs)) {
            ADD_FAILURE() << "no question after F8\n" << screen_dump(tmux.capture(session));
            break;
          }
          tmux.keys(session, "y");
          if ((cut && kind == 17) || !shown(next, "removal")) break;
          model.live.erase(at);
          model.removed.push_back(removed);
          model.pending = false;
          ++removals;
          if (kind == 19) {
            tmux.keys(session, "M-F1");
            if (cut || !shown(name_of(removed), "undo")) break;
            model.live.push_back(removed);
            model.removed.erase(std::find(model.removed.begin(), model.removed.end(), removed));
            ++undos;
          }
        }
        model.pending = false;
        ++steps_saved;
      }
      if (::testing::Test::HasFailure()) return;
      if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(draw(30)));
    }

    if (last) {
      tmux.keys(session, "Escape");
      ASSERT_TRUE(tmux.wait(session, [](const std::vector<std::string>& r) {
        return shows(r, "Exit to DOS:  Are you sure?");
      }, kWaitMs));
      tmux.keys(session, "y");
      ASSERT_TRUE(tmux.wait(session, [](const std::vector<std::string>& r) {
        return shows(r, std::string(kProgramEnded) + "0");
      }, kWaitMs)) << screen_dump(tmux.capture(session));
      tmux.end(session);
      EXPECT_EQ(get16(read_file(dir / "phbook.cds"), 6), kClosedCleanly);
      Opened opened = open_copy(dir);
      ASSERT_EQ(opened.result, kCardFileOpened);
      EXPECT_EQ(check(model, opened.cards), "");
      break;
    }

    ASSERT_EQ(kill(pid, SIGKILL), 0) << "the program ended before the kill\n" << screen_dump(tmux.capture(session));
    ASSERT_TRUE(tmux.wait(session, [](const std::vector<std::string>& r) {
      return shows(r, std::string(kProgramEnded) + "-9") || shows(r, std::string(kProgramEnded) + "137");
    }, kWaitMs)) << screen_dump(tmux.capture(session));
    tmux.end(session);
    // What libfaketime keeps for the process, which a killed one cannot
    // take away itself.
    for (const char* name : {"/dev/shm/sem.faketime_sem_", "/dev/shm/faketime_shm_"}) {
      std::error_code ec;
      fs::remove(name + std::to_string(pid), ec);
    }

    Bytes left = read_file(dir / "phbook.cds");
    expect = classify(left);
    ++restores[expect];
    Opened opened = open_copy(dir);
    ASSERT_GE(opened.result, 0) << "the Phone Book does not open after the kill (" << restore_name(expect) << ")";
    std::string problems = check(model, opened.cards);
    if (opened.stale_keys != 0) problems += std::to_string(opened.stale_keys) + " cards keep a stale name key\n";
    ASSERT_EQ(problems, "") << "after the kill of run " << run << " (" << restore_name(expect) << ")";
    // The next start sees what the check saw.
    model.live = opened.cards;
    model.pending = false;
  }

  std::ostringstream summary;
  summary << runs << " runs killed (" << start_kills << " during the start-up), " << steps_saved
          << " saved steps (" << inserts << " insertions, " << removals << " removals, " << undos
          << " undone); the next start found:";
  for (const auto& [kind, n] : restores) summary << " " << restore_name(kind) << " " << n << ",";
  summary << " improper-exit notices seen " << notices;
  std::cout << summary.str() << std::endl;
  RecordProperty("summary", summary.str());
}
}  // namespace
