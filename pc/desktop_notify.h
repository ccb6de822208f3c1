// Desktop notifications: a message in the desktop's notification area
// (org.freedesktop.Notifications on the session bus), for an alarm that
// rings while the terminal window is hidden or in the background.
//
// The bus is reached through sd-bus of libsystemd, loaded with dlopen the
// first time a notification is sent (the program does not link it, as it
// does not link SDL). Everything that can be missing is silent: no
// libsystemd, no session bus, no notification server. The call does not
// wait for an answer; the sending is given at most `kDesktopNotifyWaitUs`,
// so a bus that does not read cannot hold the program up.
//
// Data model. `g_desktop_notify`: whether notifications are wanted (set by
// the start of a run from its options; off after a reset, so tests and
// runs without a desktop send nothing), the library once loaded, and how
// many notifications were handed to the bus (figures, tests).
#pragma once
#include <cstdint>

inline constexpr std::int64_t kDesktopNotifyWaitUs = 1000000;

struct DesktopNotifyState {
  bool enabled = false;
  bool tried_library = false;  // dlopen tried (once per process)
  void* library = nullptr;     // libsystemd, or null
  std::uint32_t sent = 0;
};

extern DesktopNotifyState g_desktop_notify;

// Forgets the wish; keeps the loaded library (a host resource).
void desktop_notify_reset();
// Sends one notification with `summary` and `body` (UTF-8) when enabled.
// 0 handed to the bus, -1 not sent (disabled, no library, no bus).
int desktop_notify(const char* summary, const char* body);
