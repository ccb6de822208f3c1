// Another program on a pseudo-terminal of ours.
//
// The program runs in a session of its own on the slave side of a
// pseudo-terminal; this side keeps the real terminal in our modes, reads
// its keys through our decoder and passes them on, encoded as a terminal
// would send them in the modes the program set, and keeps the program's
// screen in a terminal emulator (libvterm's parser and terminal state over
// rows of cells of our own), from which the real terminal is drawn. So the program can be stopped at any moment (the hot key) and its
// screen, cursor and modes shown again exactly when it continues, and
// nothing the program sends can change our terminal's modes.
//
// Data model. `g_pty_program` (pc/pty_program.cpp) is one record: the program's process (the
// leader of its process group, -1 when none), the master side (non-
// blocking), the pipe on which its command processor reports its last
// directory, the emulator with the main and the alternate screen's cells
// and the pen, the cells last drawn on the real terminal and the keys that
// wait for the program to read them. `suspended` is set
// while the program is stopped by the hot key or Ctrl-\, and
// `enter_on_resume` when it was the hot key, whose Enter the program gets
// when it continues. `group` is read by signal
// handlers (pty_program_signal_async).
//
// Sleeping: while the program runs we wait in poll(2) on the terminal, the
// master side and the signal pipe, with no time-out except the key
// decoder's own (a lone Esc); a quiet program costs nothing.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>

// Results of pty_program_start and pty_program_resume.
inline constexpr int kPtyEnded = 0;        // the program ended
inline constexpr int kPtySuspended = -1;   // the hot key stopped it
inline constexpr int kPtyStopRequest = -2; // stop_requested said so (the program goes on)
inline constexpr int kPtyNotStarted = -3;  // it could not be started (the DOS error code says why)

struct PtyProgramOptions {
  bool hot_key = false;          // Ctrl + Right Shift + Enter, or Ctrl-\, suspends the program
  bool report_directory = false; // descriptor 9 of the program is a pipe for its last directory
  // Asked after every wake: true ends the wait with kPtyStopRequest.
  bool (*stop_requested)() = nullptr;
};

// Starts `argv[0]` (looked up on PATH when it has no '/') with `argv` in
// the host directory `host_dir` on a new pseudo-terminal the size of our
// terminal, whose first picture is our screen as the terminal shows it now
// with the cursor at row 16, column 0, and runs it in the foreground (as
// pty_program_resume). A program that cannot be started gives
// kPtyNotStarted, with `dos_error` set to its DOS error code: 8 not enough
// memory (fork, or ENOMEM from exec), else the code drives_dos_error gives
// its errno (2 file not found, 3 path not found, 5 access denied, ... 31
// other).
int pty_program_start(const char* const* argv, const char* host_dir, const PtyProgramOptions& options,
                      int& dos_error);
// Continues the suspended program: its screen, cursor and modes are drawn
// again, it is continued and receives the Enter of the hot key (nothing
// after Ctrl-\), and runs in
// the foreground until it ends, the hot key or a stop request.
int pty_program_resume(const PtyProgramOptions& options);
bool pty_program_suspended();
// After kPtyEnded with report_directory: the directory the program
// reported ("" when it reported none).
const std::string& pty_program_directory();
// Ends a running or suspended program (hang-up, continue, then kill after
// a moment) and frees everything. Used on the way out of the run.
void pty_program_end();
// Async-signal-safe, for a crash: ends a running or suspended program as
// pty_program_end does (hang-up, continue, killed when it has not ended
// after half a second) without freeing anything.
void pty_program_end_async();
// Async-signal-safe: sends `sig` to the program's process groups when it
// runs in the foreground. True when there was one to send it to.
bool pty_program_signal_async(int sig);
