// Calendar alarms on the real program: in tmux under faketime, an
// appointment typed as '10:01am alarm' at 10:00 rings at 10:01 with its
// message and one terminal bell; on a pseudo-terminal, a ringing alarm
// raises a desktop notification on a private session bus, and each of the
// two additions can be turned off.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cards/card_text.h"
#include "tests/harness.h"
#include "tests/phone_book_cards.h"
#include "tests/program_pty.h"
#include "tests/test_card_cards.h"
#include "tests/tmux_pane.h"

namespace fs = std::filesystem;

namespace {
constexpr int kWaitMs = 30000;

}  // namespace

TEST(AlarmEndToEnd, AppointmentTypedAtTenRingsAtTenOhOneWithOneBell) {
  if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  if (!have_tool("tmux") || !have_tool("faketime")) GTEST_SKIP() << "tmux and faketime are needed";
  const fs::path dir = fs::temp_directory_path() / ("ombrel-alarm-e2e-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  write_calendar_cards(dir, {{"", "Dentist"}});
  const fs::path transcript = dir / "transcript";
  {
    TmuxServer tmux;
    // The run is about the alarm: without o.msg, its spoken prompt does not
    // take the Esc typed after the bell.
    // Its clock runs ten times as fast: the minute to the alarm takes six
    // seconds.
    tmux.start("alarm", dir, program_copy_without_omsg(dir), "1985-05-15 10:00:00 x10");
    tmux.tmux("pipe-pane -o -t alarm 'cat >> " + transcript.string() + "'");
    auto seen = [&](const std::string& what) {
      return tmux.wait("alarm", [&](const std::vector<std::string>& r) { return shows(r, what); }, 2 * kWaitMs);
    };
    ASSERT_TRUE(seen("Phone Book")) << screen_dump(tmux.capture("alarm"));
    tmux.keys("alarm", "F2");
    tmux.literal("alarm", "c");
    ASSERT_TRUE(seen("Dentist")) << screen_dump(tmux.capture("alarm"));
    tmux.keys("alarm", "Home Home");
    tmux.literal("alarm", "10:01am alarm");
    tmux.keys("alarm", "Down");
    // The field check has saved it: the date in its full form, the alarm
    // word in columns 24-29.
    ASSERT_TRUE(seen("Wed 5-15-85 10:01am")) << screen_dump(tmux.capture("alarm"));
    std::vector<std::string> rows = tmux.capture("alarm");
    EXPECT_EQ(pane_text(rows[9], 1 + kCalendarAlarm, 6), " Alarm") << screen_dump(rows);
    EXPECT_EQ(rows[15].find("Calendar Alarm."), std::string::npos) << "rang before its minute: " << rows[14];
    ASSERT_TRUE(seen("Calendar Alarm.")) << screen_dump(tmux.capture("alarm"));
    rows = tmux.capture("alarm");
    EXPECT_NE(rows[14].find("10:01am"), std::string::npos) << rows[14];
    EXPECT_EQ(trim(rows[15]), "Calendar Alarm.");
    ASSERT_TRUE(wait_until([&] { return bells(slurp(transcript)) >= 1; }, kWaitMs));
    tmux.keys("alarm", "Escape");
    ASSERT_TRUE(seen("Exit to DOS:  Are you sure?")) << screen_dump(tmux.capture("alarm"));
    tmux.literal("alarm", "y");
    ASSERT_TRUE(seen(kProgramEnded)) << screen_dump(tmux.capture("alarm"));
    EXPECT_EQ(bells(slurp(transcript)), 1u);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Started at 10:20 with the greeting and a 10:00 alarm, which is due at
// once: the banner stays until a key, the introduction page until the
// next, and the alarm rings on the first card screen.
TEST(AlarmEndToEnd, AlarmDueAtTheStartRingsAfterTheBannerAndTheIntroduction) {
  if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  if (!have_tool("tmux") || !have_tool("faketime")) GTEST_SKIP() << "tmux and faketime are needed";
  const fs::path dir = fs::temp_directory_path() / ("ombrel-alarm-start-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  write_calendar_cards(dir, {{"5-15-85 10:00am alarm", "Dentist"}});
  {
    TmuxServer tmux;
    // The greeting on (the panes start without it); without o.msg, no
    // spoken prompt follows the alarm.
    tmux.start("start", dir, "env OMBREL_NO_BANNER=0 " + program_copy_without_omsg(dir), "1985-05-15 10:20:00");
    auto seen = [&](const std::string& what) {
      return tmux.wait("start", [&](const std::vector<std::string>& r) { return shows(r, what); }, 2 * kWaitMs);
    };
    ASSERT_TRUE(seen("Press any key to continue.")) << screen_dump(tmux.capture("start"));
    // Left alone, the banner stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::vector<std::string> rows = tmux.capture("start");
    EXPECT_FALSE(shows(rows, "PRESS ANY KEY TO CONTINUE")) << screen_dump(rows);
    EXPECT_FALSE(shows(rows, "Calendar Alarm.")) << screen_dump(rows);
    tmux.literal("start", "x");
    ASSERT_TRUE(seen("PRESS ANY KEY TO CONTINUE")) << screen_dump(tmux.capture("start"));
    EXPECT_FALSE(shows(tmux.capture("start"), "Calendar Alarm."));
    tmux.literal("start", "y");
    ASSERT_TRUE(seen("No Phone Book Entries")) << screen_dump(tmux.capture("start"));
    ASSERT_TRUE(seen("Calendar Alarm.  Switch to calendar (F2 C) for appointment.")) << screen_dump(tmux.capture("start"));
    tmux.keys("start", "Escape");
    ASSERT_TRUE(seen("Exit to DOS:  Are you sure?")) << screen_dump(tmux.capture("start"));
    tmux.literal("start", "y");
    ASSERT_TRUE(seen(kProgramEnded)) << screen_dump(tmux.capture("start"));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

namespace {
// A private session bus and a monitor of the notification calls on it.
struct PrivateBus {
  std::string address;
  pid_t daemon = -1;
  pid_t monitor = -1;
  fs::path log;

  explicit PrivateBus(const fs::path& dir) : log(dir / "monitor.txt") {
    std::string out = shell_output("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
    std::istringstream in(out);
    std::string pid;
    std::getline(in, address);
    std::getline(in, pid);
    daemon = address.empty() ? -1 : static_cast<pid_t>(std::atoi(pid.c_str()));
    if (daemon <= 0) return;
    monitor = fork();
    if (monitor == 0) {
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      execlp("dbus-monitor", "dbus-monitor", "--address", address.c_str(),
             "interface='org.freedesktop.Notifications'", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~PrivateBus() {
    if (monitor > 0) {
      kill(monitor, SIGTERM);
      waitpid(monitor, nullptr, 0);
    }
    if (daemon > 0) kill(daemon, SIGTERM);
  }
  // The monitor is in place once the bus has taken its name from it (it
  // then sees every call).
  bool ready() const {
    return daemon > 0 && monitor > 0 &&
           wait_until([&] { return seen().find("member=NameLost") != std::string::npos; }, kWaitMs);
  }
  std::string seen() const { return slurp(log); }
  // A notification of the test's own: once the monitor shows it, it has
  // shown every call sent before it.
  bool marker(const std::string& text) const {
    shell_output("dbus-send --bus='" + address +
                 "' --type=method_call --dest=org.freedesktop.Notifications /org/freedesktop/Notifications "
                 "org.freedesktop.Notifications.Notify string:marker uint32:0 string: string:'" +
                 text + "' string: array:string: dict:string:string: int32:-1");
    return wait_until([&] { return seen().find(text) != std::string::npos; }, kWaitMs);
  }
};

std::size_t notifications(const std::string& log) { return count_of(log, "member=Notify"); }
}  // namespace

// Started at 10:20 with a 10:00 alarm, the program rings at once: the
// notification carries the appointment's first line, and one bell goes to
// the terminal. --no-alarm-notify and OMBREL_NO_ALARM_BELL=1 turn the two
// off; a bus that is not there changes nothing.
TEST(AlarmEndToEnd, DesktopNotificationOnASessionBusAndBothSwitches) {
  if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  if (!have_tool("dbus-daemon") || !have_tool("dbus-monitor") || !have_tool("dbus-send")) {
    GTEST_SKIP() << "dbus-daemon, dbus-monitor and dbus-send are needed (apt-get install dbus-daemon dbus-bin)";
  }
  if (!fs::exists(kLibFaketime)) GTEST_SKIP() << "libfaketime is needed (apt-get install faketime)";
  if (void* sd = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL)) {
    dlclose(sd);
  } else {
    GTEST_SKIP() << "libsystemd.so.0 is not installed: the program sends no notifications here";
  }
  ProgramPty first;
  PrivateBus bus(first.dir);
  ASSERT_TRUE(bus.ready()) << "no private session bus";
  ASSERT_TRUE(bus.marker("bus up"));

  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
  auto run = [&](ProgramPty& p, const std::vector<std::string>& args, const std::string& bus_address,
                 const std::vector<std::string>& more_env) {
    write_calendar_cards(p.dir, {{"5-15-85 10:00am alarm", "Dentist (Dr. Wu)"}});
    std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + bus_address, "XDG_RUNTIME_DIR",
                                    std::string("LD_PRELOAD=") + kLibFaketime, "FAKETIME=@1985-05-15 10:20:00",
                                    asan_options, "OMBREL_NO_ALARM_BELL", "OMBREL_NO_ALARM_NOTIFY"};
    env.insert(env.end(), more_env.begin(), more_env.end());
    // Without o.msg: the alarm's spoken prompt would take the Esc below.
    p.binary = program_copy_without_omsg(p.dir);
    p.start(args, env);
    ASSERT_TRUE(p.reach_card_screen());
    ASSERT_TRUE(p.read_until("Calendar Alarm."));
    // Esc waits until the ringing is over; then the exit question.
    const std::size_t asked_from = p.output.size();
    p.type("\x1b");
    ASSERT_TRUE(p.read_until("Are you sure?", asked_from));
    p.type("y");
    ASSERT_TRUE(exited_with(p.wait_exit(), 0));
  };

  run(first, {}, bus.address, {});
  ASSERT_TRUE(bus.marker("after the first run"));
  const std::string log = bus.seen();
  EXPECT_EQ(notifications(log), 3u) << log;  // the two markers and the alarm's
  EXPECT_NE(log.find("string \"Calendar Alarm.\""), std::string::npos) << log;
  EXPECT_NE(log.find("string \"5-15-85 10:00am alarm Dentist (Dr. Wu)\""), std::string::npos) << log;
  EXPECT_EQ(bells(first.output), 1u);

  ProgramPty quiet;
  run(quiet, {"--no-alarm-notify"}, bus.address, {"OMBREL_NO_ALARM_BELL=1"});
  ASSERT_TRUE(bus.marker("after the quiet run"));
  EXPECT_EQ(notifications(bus.seen()), 4u) << bus.seen();  // one more marker only
  EXPECT_EQ(bells(quiet.output), 0u);

  ProgramPty no_bus;
  run(no_bus, {}, "unix:path=" + (no_bus.dir / "no-bus").string(), {});
  EXPECT_EQ(bells(no_bus.output), 1u);
}
