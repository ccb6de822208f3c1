// The main flow's scheduling priority while the tick has work: what the
// thread gets under each of the limits that allow it, what a program
// started meanwhile gets, and the way back.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "pc/clock.h"
#include "pc/sched_priority.h"
#include "pc/timer.h"
#include "tests/harness.h"

namespace {
constexpr int kCapSysNice = 23;

bool has_cap_sys_nice() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> kCapSysNice) & 1;
  }
  return false;
}

int policy() { return sched_getscheduler(0) & ~SCHED_RESET_ON_FORK; }
int fifo_priority() {
  sched_param p{};
  sched_getparam(0, &p);
  return p.sched_priority;
}
int nice_value() {
  errno = 0;
  return getpriority(PRIO_PROCESS, 0);
}

// Runs `body` in a child process and returns its exit status (0: every
// check of the child held; the checks report their failure by number).
template <typename Body>
int in_child(Body body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Drops CAP_SYS_NICE from the effective set of the calling process.
bool drop_cap_sys_nice() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[0].effective &= ~(1u << kCapSysNice);
  return syscall(SYS_capset, &header, data) == 0;
}
}  // namespace

// On the host clock: raised while every tick is wanted, in the class the
// machine allows; a child started meanwhile is back in the normal class;
// afterwards the thread is in the normal class with its own nice value.
// The virtual clock leaves the priority alone.
TEST(SchedPriority, RaisedWhileEveryTickIsWantedThenBack) {
  Harness h;
  timer_want_every_tick(true);
  EXPECT_EQ(g_sched_priority.raised, kPriorityNormal) << "the virtual clock raised the priority";
  timer_want_every_tick(false);

  clock_use_host();
  timer_reset();
  const int nice_before = nice_value();
  ASSERT_EQ(policy(), SCHED_OTHER);
  timer_want_every_tick(true);
  const int got = g_sched_priority.raised;
  if (has_cap_sys_nice()) {
    EXPECT_EQ(got, kPriorityRealTime);
  }
  if (got == kPriorityRealTime) {
    EXPECT_EQ(policy(), SCHED_FIFO);
    EXPECT_EQ(fifo_priority(), g_sched_priority.realtime_priority);
  } else if (got == kPriorityNice) {
    EXPECT_EQ(nice_value(), nice_before - kPriorityNiceStep);
  } else {
    EXPECT_EQ(policy(), SCHED_OTHER);
    EXPECT_EQ(nice_value(), nice_before);
  }
  // A second raise changes nothing.
  EXPECT_EQ(sched_priority_raise(), got);
  // Its class is the normal one, and a negative nice value is not passed on.
  const int child = in_child([&] {
    if (policy() != SCHED_OTHER) return 1;
    return nice_value() >= std::min(nice_before, 0) ? 0 : 2;
  });
  EXPECT_EQ(child, 0) << "a program started while raised";
  timer_want_every_tick(false);
  EXPECT_EQ(g_sched_priority.raised, kPriorityNormal);
  EXPECT_EQ(policy(), SCHED_OTHER);
  EXPECT_EQ(nice_value(), nice_before);
}

// Without CAP_SYS_NICE, the limits decide: an RLIMIT_RTPRIO of 5 gives
// SCHED_FIFO at 5; none with room in RLIMIT_NICE gives the nice step; with
// neither, nothing changes. Each in a child that dropped the capability;
// a case whose limit cannot be raised here (that needs CAP_SYS_RESOURCE) is
// left out and named.
TEST(SchedPriority, TheLimitsDecideWithoutTheCapability) {
  constexpr int kLimitNotSet = 99;
  struct Case {
    const char* what;
    rlim_t rtprio;
    rlim_t nice;  // the nice value may go down to 20 - nice
    int expected;
  };
  const Case cases[] = {
      {"RLIMIT_RTPRIO 5", 5, 0, kPriorityRealTime},
      {"RLIMIT_NICE to -15", 0, 35, kPriorityNice},
      {"neither", 0, 0, kPriorityNormal},
  };
  for (const Case& c : cases) {
    const int status = in_child([&] {
      const rlimit rt{c.rtprio, c.rtprio};
      const rlimit ni{c.nice, c.nice};
      if (setrlimit(RLIMIT_RTPRIO, &rt) != 0 || setrlimit(RLIMIT_NICE, &ni) != 0) return kLimitNotSet;
      if (setpriority(PRIO_PROCESS, 0, 0) != 0 || !drop_cap_sys_nice()) return 11;
      g_sched_priority = SchedPriorityState{};
      const int got = sched_priority_raise();
      if (got != c.expected) return 20 + got;
      if (got == kPriorityRealTime && (policy() != SCHED_FIFO || fifo_priority() != 5)) return 30;
      if (got == kPriorityNice && nice_value() != -kPriorityNiceStep) return 31;
      if (got == kPriorityNormal && (policy() != SCHED_OTHER || nice_value() != 0)) return 32;
      sched_priority_restore();
      if (policy() != SCHED_OTHER || nice_value() != 0) return 40;
      return 0;
    });
    if (status == kLimitNotSet) {
      std::printf("left out (the limit cannot be raised here): %s\n", c.what);
      continue;
    }
    EXPECT_EQ(status, 0) << c.what;
  }
}
