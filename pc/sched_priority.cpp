#include "pc/sched_priority.h"

#include <sched.h>
#include <sys/resource.h>

#include <cerrno>

SchedPriorityState g_sched_priority;

namespace {
// The priority SCHED_FIFO may be asked for: the wanted one, or less when
// the RLIMIT_RTPRIO limit is lower (root and CAP_SYS_NICE are not bound by
// it, so the wanted one is tried first).
int realtime_fallback_priority() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  if (limit.rlim_cur >= static_cast<rlim_t>(kPriorityRealTimeWanted)) return 0;
  return static_cast<int>(limit.rlim_cur);
}

bool set_realtime(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}
}  // namespace

int sched_priority_raise() {
  SchedPriorityState& s = g_sched_priority;
  if (s.raised != kPriorityNormal) return s.raised;
  int priority = kPriorityRealTimeWanted;
  bool realtime = set_realtime(priority);
  if (!realtime) {
    priority = realtime_fallback_priority();
    realtime = priority > 0 && set_realtime(priority);
  }
  if (realtime) {
    s.raised = kPriorityRealTime;
    s.realtime_priority = priority;
    return s.raised;
  }
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  if (errno != 0) return kPriorityNormal;
  if (setpriority(PRIO_PROCESS, 0, nice - kPriorityNiceStep) == 0) {
    // A program started meanwhile begins with the nice value of 0, not ours.
    sched_param param{};
    sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
    s.raised = kPriorityNice;
    s.saved_nice = nice;
  }
  return s.raised;
}

void sched_priority_restore() {
  SchedPriorityState& s = g_sched_priority;
  if (s.raised == kPriorityRealTime) {
    // The reset-on-fork flag stays: only CAP_SYS_NICE may clear it.
    sched_param param{};
    sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
  } else if (s.raised == kPriorityNice) {
    setpriority(PRIO_PROCESS, 0, s.saved_nice);
  }
  s = SchedPriorityState{};
}
