// Desktop notifications through sd-bus: see pc/desktop_notify.h.
#include "pc/desktop_notify.h"

#include <dlfcn.h>

#include <chrono>

DesktopNotifyState g_desktop_notify;

namespace {
// The host's own monotonic time: the bus is real even under the virtual
// clock of the tests.
std::int64_t host_monotonic_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The few sd-bus entry points used, as libsystemd exports them.
struct SdBus;
using OpenUser = int (*)(SdBus**);
using CallMethodAsync = int (*)(SdBus*, void**, const char*, const char*, const char*, const char*, void*, void*,
                                const char*, ...);
using QueuedWrite = int (*)(SdBus*, std::uint64_t*);
using Process = int (*)(SdBus*, void**);
using Wait = int (*)(SdBus*, std::uint64_t);
using CloseUnref = SdBus* (*)(SdBus*);

struct SdBusCalls {
  OpenUser open_user = nullptr;
  CallMethodAsync call_method_async = nullptr;
  QueuedWrite queued_write = nullptr;
  Process process = nullptr;
  Wait wait = nullptr;
  CloseUnref close_unref = nullptr;
};

SdBusCalls g_calls;

template <typename T>
bool find(void* library, const char* name, T& out) {
  out = reinterpret_cast<T>(dlsym(library, name));
  return out != nullptr;
}

bool load_library() {
  if (g_desktop_notify.tried_library) return g_desktop_notify.library != nullptr;
  g_desktop_notify.tried_library = true;
  void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  SdBusCalls c;
  if (!find(library, "sd_bus_open_user", c.open_user) ||
      !find(library, "sd_bus_call_method_async", c.call_method_async) ||
      !find(library, "sd_bus_get_n_queued_write", c.queued_write) || !find(library, "sd_bus_process", c.process) ||
      !find(library, "sd_bus_wait", c.wait) || !find(library, "sd_bus_close_unref", c.close_unref)) {
    dlclose(library);
    return false;
  }
  g_calls = c;
  g_desktop_notify.library = library;
  return true;
}
}  // namespace

void desktop_notify_reset() { g_desktop_notify.enabled = false; }

int desktop_notify(const char* summary, const char* body) {
  if (!g_desktop_notify.enabled || !load_library()) return -1;
  SdBus* bus = nullptr;
  if (g_calls.open_user(&bus) < 0 || bus == nullptr) return -1;
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
  // expire_timeout). Without a reply handler the call goes out as one
  // that expects no reply.
  int result = g_calls.call_method_async(bus, nullptr, "org.freedesktop.Notifications",
                                         "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                         "Notify", nullptr, nullptr, "susssasa{sv}i", "Ombrel", 0u, "", summary,
                                         body, 0, 0, -1);
  bool sent = false;
  if (result >= 0) {
    // The connection's greeting and the call leave as the bus takes them.
    const std::int64_t deadline = host_monotonic_us() + kDesktopNotifyWaitUs;
    for (;;) {
      std::uint64_t queued = 0;
      if (g_calls.queued_write(bus, &queued) < 0) break;
      if (queued == 0) {
        sent = true;
        break;
      }
      const std::int64_t left = deadline - host_monotonic_us();
      if (left <= 0) break;
      int processed = g_calls.process(bus, nullptr);
      if (processed < 0) break;
      if (processed == 0 && g_calls.wait(bus, static_cast<std::uint64_t>(left)) < 0) break;
    }
  }
  g_calls.close_unref(bus);
  if (!sent) return -1;
  ++g_desktop_notify.sent;
  return 0;
}
