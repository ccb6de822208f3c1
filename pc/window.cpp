// The window front end: see pc/window.h.
#include "pc/window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/psf_font.h"
#include "pc/window_keys.h"
#include "pc/window_render.h"

#ifdef OMBREL_HAVE_SDL2
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#endif

namespace {

#ifdef OMBREL_HAVE_SDL2
// Entry points looked up at run time. decltype takes each type from the SDL header without calling
// the function, so the program needs no link to the library, yet calls are still type-checked. The
// pointers are usable only after load_sdl has returned true.
struct WindowSdl {
  void* library = nullptr;
  void* x11 = nullptr;
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_SetHint) SetHint = nullptr;
  decltype(&SDL_GetError) GetError = nullptr;
  decltype(&SDL_CreateWindow) CreateWindow = nullptr;
  decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
  decltype(&SDL_CreateRenderer) CreateRenderer = nullptr;
  decltype(&SDL_DestroyRenderer) DestroyRenderer = nullptr;
  decltype(&SDL_CreateTexture) CreateTexture = nullptr;
  decltype(&SDL_DestroyTexture) DestroyTexture = nullptr;
  decltype(&SDL_UpdateTexture) UpdateTexture = nullptr;
  decltype(&SDL_SetRenderDrawColor) SetRenderDrawColor = nullptr;
  decltype(&SDL_RenderClear) RenderClear = nullptr;
  decltype(&SDL_RenderCopy) RenderCopy = nullptr;
  decltype(&SDL_RenderPresent) RenderPresent = nullptr;
  decltype(&SDL_RenderSetLogicalSize) RenderSetLogicalSize = nullptr;
  decltype(&SDL_RenderSetIntegerScale) RenderSetIntegerScale = nullptr;
  decltype(&SDL_PollEvent) PollEvent = nullptr;
  decltype(&SDL_GetModState) GetModState = nullptr;
  decltype(&SDL_GetWindowFlags) GetWindowFlags = nullptr;
  decltype(&SDL_SetWindowFullscreen) SetWindowFullscreen = nullptr;
  decltype(&SDL_SetWindowKeyboardGrab) SetWindowKeyboardGrab = nullptr;
  decltype(&SDL_GetWindowWMInfo) GetWindowWMInfo = nullptr;
  decltype(&SDL_GetVersion) GetVersion = nullptr;
  // Stays null unless the window runs on X11 and the symbol was found.
  int (*XFlush)(Display*) = nullptr;
};
#endif

// The drawn_ fields describe the last presented picture and count only while `drawn` is true;
// clearing that one flag is enough to force a repaint.
struct WindowState {
  bool active = false;
#ifdef OMBREL_HAVE_SDL2
  WindowSdl sdl;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  Display* display = nullptr;
#endif
  int x_fd = -1;  // the X connection; -1: events are polled every 10 ms
  // Read end, then write end. Both are -1 when there is no pipe, and the functions that use it
  // then skip it.
  int wake_pipe[2] = {-1, -1};
  WindowFonts fonts;
  std::string text_font_path;
  std::string graphics_font_path;
  // The picture's 1 MB, allocated when a window starts: as a member it
  // would be cleared page by page at every start, window or not.
  std::unique_ptr<WindowPixels> pixels;
  bool drawn = false;  // something was presented since the last redraw request
  std::uint32_t drawn_generation = 0;
  // Compared by address, since two screens can happen to have the same generation number.
  const VideoState* drawn_source = nullptr;
  bool drawn_blink = true;
  bool drawn_cursor = true;
  bool focused = false;
  // Borrowed, not copied: the screen must outlive its use here, until window_show_program is given
  // another one or null.
  const VideoState* program = nullptr;
  WindowKeysState keys;
  std::array<bool, 256> down{};  // keys held, by HID usage number
};

WindowState g_window;

const VideoState& source() { return g_window.program ? *g_window.program : g_video; }

// The phases as they show now: the cursor blinks only while focused.
void phases(std::int64_t now, bool& blink, bool& cursor) {
  // Without the focus the cursor phase is fixed at true, so it stays steadily visible and asks for
  // no redraw.
  blink = window_blink_phase(now);
  cursor = g_window.focused ? window_cursor_phase(now) : true;
}

#ifdef OMBREL_HAVE_SDL2
template <typename F>
bool sym(F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(g_window.sdl.library, name));
  return slot != nullptr;
}

// All or nothing: the chain stops at the first missing symbol, and the library is then closed
// again. SDL_SetWindowKeyboardGrab is the newest entry point here and sets the version named in
// the message.
bool load_sdl(std::string& why) {
  WindowSdl& s = g_window.sdl;
  s.library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (s.library == nullptr) {
    why = "the SDL2 library (libsdl2-2.0-0) is not installed";
    return false;
  }
  bool ok = sym(s.InitSubSystem, "SDL_InitSubSystem") && sym(s.QuitSubSystem, "SDL_QuitSubSystem") &&
            sym(s.SetHint, "SDL_SetHint") && sym(s.GetError, "SDL_GetError") &&
            sym(s.CreateWindow, "SDL_CreateWindow") && sym(s.DestroyWindow, "SDL_DestroyWindow") &&
            sym(s.CreateRenderer, "SDL_CreateRenderer") && sym(s.DestroyRenderer, "SDL_DestroyRenderer") &&
            sym(s.CreateTexture, "SDL_CreateTexture") && sym(s.DestroyTexture, "SDL_DestroyTexture") &&
            sym(s.UpdateTexture, "SDL_UpdateTexture") && sym(s.SetRenderDrawColor, "SDL_SetRenderDrawColor") &&
            sym(s.RenderClear, "SDL_RenderClear") && sym(s.RenderCopy, "SDL_RenderCopy") &&
            sym(s.RenderPresent, "SDL_RenderPresent") && sym(s.RenderSetLogicalSize, "SDL_RenderSetLogicalSize") &&
            sym(s.RenderSetIntegerScale, "SDL_RenderSetIntegerScale") && sym(s.PollEvent, "SDL_PollEvent") &&
            sym(s.GetModState, "SDL_GetModState") && sym(s.GetWindowFlags, "SDL_GetWindowFlags") &&
            sym(s.SetWindowFullscreen, "SDL_SetWindowFullscreen") &&
            sym(s.SetWindowKeyboardGrab, "SDL_SetWindowKeyboardGrab") &&
            sym(s.GetWindowWMInfo, "SDL_GetWindowWMInfo") && sym(s.GetVersion, "SDL_GetVersion");
  if (!ok) {
    why = "the SDL2 library is older than 2.0.16";
    dlclose(s.library);
    // Clears the pointers already found, which would otherwise point into a closed library.
    s = WindowSdl{};
    return false;
  }
  return true;
}

// The X connection, so the wait can be one poll(2) with everything else.
void find_x_connection() {
  WindowSdl& s = g_window.sdl;
  SDL_SysWMinfo info{};
  // SDL_GetWindowWMInfo reads the version field to learn which structure layout the caller was
  // built with, so it must be filled in first.
  s.GetVersion(&info.version);
  g_window.x_fd = -1;
  if (s.GetWindowWMInfo(g_window.window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  // RTLD_NOLOAD yields a handle only if libX11 is already in the process, so this finds the copy
  // SDL uses and does not bring in another.
  s.x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (s.x11 != nullptr) s.XFlush = reinterpret_cast<int (*)(Display*)>(dlsym(s.x11, "XFlush"));
  // Drawing requests must be pushed out before sleeping on the descriptor. Without XFlush, x_fd
  // therefore stays -1 and the wait falls back to its 10 ms polling.
  if (s.XFlush == nullptr) return;
  g_window.display = info.info.x11.display;
  g_window.x_fd = ConnectionNumber(g_window.display);
}

std::uint8_t lock_bits() {
  SDL_Keymod mod = g_window.sdl.GetModState();
  std::uint8_t locks = 0;
  if (mod & KMOD_CAPS) locks |= kShiftCapsLock;
  if (mod & KMOD_NUM) locks |= kShiftNumLock;
  if (mod & KMOD_SCROLL) locks |= kShiftScrollLock;
  return locks;
}

// Sends a release for each key still marked as down, then resets the modifier record. The order
// matters: the individual releases are still translated with the modifiers as they were held.
void release_all_keys() {
  for (int hid = 0; hid < 256; ++hid) {
    if (!g_window.down[static_cast<std::size_t>(hid)]) continue;
    g_window.down[static_cast<std::size_t>(hid)] = false;
    keyboard_deliver(window_key_event(g_window.keys, hid, false, false, lock_bits()));
  }
  window_keys_release_all(g_window.keys);
}

void toggle_full_screen() {
  Uint32 flags = g_window.sdl.GetWindowFlags(g_window.window);
  // SDL_WINDOW_FULLSCREEN_DESKTOP is more than one bit, so the test is for any of them; either
  // kind of full screen counts as on.
  bool full = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  g_window.sdl.SetWindowFullscreen(g_window.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  g_window.drawn = false;
}

void key_event(const SDL_KeyboardEvent& k, bool down) {
  int hid = static_cast<int>(k.keysym.scancode);
  // SDL scan codes follow the USB HID usage numbers, but SDL adds its own above 255. Those would
  // index past the end of `down`.
  if (hid < 0 || hid >= 256) return;
  // Alt-Enter is the window's: full screen on and off.
  if (down && hid == kHidEnter && (g_window.keys.left_alt || g_window.keys.right_alt) && !k.repeat) {
    // Auto-repeat does not get here, so holding the keys does not flip the mode back and forth.
    // This press is neither marked as down nor delivered to the program.
    toggle_full_screen();
    return;
  }
  // A release whose press was not recorded is dropped if the key has no make code; with a make
  // code it still goes through.
  if (!down && !g_window.down[static_cast<std::size_t>(hid)] && window_key_make_code(hid) == 0) return;
  g_window.down[static_cast<std::size_t>(hid)] = down;
  keyboard_deliver(window_key_event(g_window.keys, hid, down, k.repeat != 0, lock_bits()));
  keyboard_note_input();
}

// Empties SDL's queue completely. Presses and releases go straight to the keyboard, while changes
// to the window itself only clear `drawn` and leave the painting to the next window_present.
void handle_events() {
  SDL_Event e;
  while (g_window.sdl.PollEvent(&e)) {
    switch (e.type) {
      case SDL_KEYDOWN: key_event(e.key, true); break;
      case SDL_KEYUP: key_event(e.key, false); break;
      case SDL_QUIT:
        // Closing the window: the program's own termination request.
        kill(getpid(), SIGTERM);
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            g_window.focused = true;
            // The lock keys may have changed while another window had the focus. Usage number -1
            // stands for no key, so only the lock state is passed on.
            keyboard_deliver(window_key_event(g_window.keys, -1, false, false, lock_bits()));
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            g_window.focused = false;
            release_all_keys();
            break;
          // The window's content may be lost or resized although the video generation is
          // unchanged, so window_present would otherwise skip the repaint.
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_SHOWN:
            g_window.drawn = false;
            break;
          default: break;
        }
        break;
      default: break;
    }
  }
}
#endif

// The read end is non-blocking, so the loop ends when the pipe is empty. Several wake-ups that
// piled up are thus taken as one.
void drain_wake_pipe() {
  if (g_window.wake_pipe[0] < 0) return;
  char drain[64];
  while (read(g_window.wake_pipe[0], drain, sizeof drain) > 0) {
  }
}

}  // namespace

// Goes from the fonts to the library, then the video subsystem, window, renderer and texture, and
// sets `active` only once they all exist. A call while the window is up succeeds and changes
// nothing.
int window_start(std::string& why) {
  if (g_window.active) return 0;
#ifndef OMBREL_HAVE_SDL2
  why = "this build has no SDL2";
  return -1;
#else
  if (psf_find(16, g_window.fonts.text, g_window.text_font_path) != 0 ||
      psf_find(8, g_window.fonts.graphics, g_window.graphics_font_path) != 0) {
    why = "no console font found (Uni2-VGA16 and Uni2-VGA8 of the console-setup-linux package, in ";
    std::vector<std::string> dirs = psf_font_directories();
    for (std::size_t i = 0; i < dirs.size(); ++i) why += (i ? ", " : "") + dirs[i];
    why += ")";
    return -1;
  }
  psf_fill_from_taller(g_window.fonts.graphics, g_window.fonts.text);
  if (!load_sdl(why)) return -1;
  if (!g_window.pixels) g_window.pixels = std::make_unique<WindowPixels>();
  WindowSdl& s = g_window.sdl;
  // These hints must come before the subsystem starts. With its own handlers, SDL would turn
  // SIGTERM into SDL_QUIT, which handle_events answers with SIGTERM again, so the request would
  // not reach the program's handler.
  s.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Nearest-pixel scaling, which keeps the edges of the glyphs sharp.
  s.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  // The picture is one 640 x 400 texture: the software renderer draws it
  // without the threads and wake-ups of a GL driver.
  s.SetHint(SDL_HINT_RENDER_DRIVER, "software");
  s.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  s.SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  s.SetHint("SDL_ALLOW_ALT_TAB_WHILE_GRABBED", "1");
  if (s.InitSubSystem(SDL_INIT_VIDEO) != 0) {
    why = std::string("no display for a window (") + s.GetError() + ")";
    return -1;
  }
  g_window.window = s.CreateWindow("Ombrel", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWindowWidth,
                                   kWindowHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  // Each step runs only if the one before succeeded, so the single test of the texture below
  // covers all three.
  if (g_window.window != nullptr) g_window.renderer = s.CreateRenderer(g_window.window, -1, 0);
  if (g_window.renderer != nullptr)
    g_window.texture = s.CreateTexture(g_window.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                       kWindowWidth, kWindowHeight);
  if (g_window.texture == nullptr) {
    // The error text is copied before the clean-up, whose own SDL calls could replace it.
    why = std::string("the window cannot be opened (") + s.GetError() + ")";
    if (g_window.renderer) s.DestroyRenderer(g_window.renderer);
    if (g_window.window) s.DestroyWindow(g_window.window);
    g_window.renderer = nullptr;
    g_window.window = nullptr;
    s.QuitSubSystem(SDL_INIT_VIDEO);
    return -1;
  }
  // A window of 1500 x 900 gets a factor of 2: the picture takes 1280 x 800, with 110 black pixels
  // at each side and 50 above and below.
  s.RenderSetLogicalSize(g_window.renderer, kWindowWidth, kWindowHeight);
  s.RenderSetIntegerScale(g_window.renderer, SDL_TRUE);
  s.SetWindowKeyboardGrab(g_window.window, SDL_TRUE);
  find_x_connection();
  if (pipe(g_window.wake_pipe) == 0) {
    for (int fd : g_window.wake_pipe) {
      // Non-blocking at both ends: a signal handler must not hang on a full pipe, and draining
      // must stop at an empty one. Close-on-exec keeps the pipe out of programs started from here.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  } else {
    g_window.wake_pipe[0] = g_window.wake_pipe[1] = -1;
  }
  // g_window outlives a stop, so what an earlier window left behind is cleared before this one
  // becomes active.
  g_window.keys = WindowKeysState{};
  g_window.down.fill(false);
  g_window.program = nullptr;
  g_window.drawn = false;
  g_window.focused = false;
  g_window.active = true;
  // The lock lights as the keyboard has them now.
  keyboard_deliver(window_key_event(g_window.keys, -1, false, false, lock_bits()));
  return 0;
#endif
}

// Clears `active` first, then destroys things in the reverse order of their creation. The pixel
// buffer and the fonts stay in memory.
void window_stop() {
  if (!g_window.active) return;
  g_window.active = false;
#ifdef OMBREL_HAVE_SDL2
  WindowSdl& s = g_window.sdl;
  s.DestroyTexture(g_window.texture);
  s.DestroyRenderer(g_window.renderer);
  s.DestroyWindow(g_window.window);
  s.QuitSubSystem(SDL_INIT_VIDEO);
  g_window.texture = nullptr;
  g_window.renderer = nullptr;
  g_window.window = nullptr;
  g_window.display = nullptr;
  g_window.x_fd = -1;
#endif
  for (int& fd : g_window.wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

bool window_active() { return g_window.active; }

void window_redraw() { g_window.drawn = false; }

// The repaint is forced here, and later changes to that screen are noticed only through its
// generation number.
void window_show_program(const VideoState* screen) {
  g_window.program = screen;
  g_window.drawn = false;
}

const std::string& window_text_font_path() { return g_window.text_font_path; }
const std::string& window_graphics_font_path() { return g_window.graphics_font_path; }

// Paints only if something visible differs from the last picture. A blink or cursor phase counts
// only when the screen has something that shows it, so a plain screen with a hidden cursor is not
// repainted for a phase change.
void window_present() {
  if (!g_window.active) return;
#ifdef OMBREL_HAVE_SDL2
  const VideoState& video = source();
  bool blink = true, cursor = true;
  phases(clock_monotonic_us(), blink, cursor);
  bool shows_blink = window_has_blink(video);
  bool shows_cursor = window_cursor_visible(video);
  if (g_window.drawn && g_window.drawn_source == &video && g_window.drawn_generation == video.generation &&
      (!shows_blink || g_window.drawn_blink == blink) && (!shows_cursor || g_window.drawn_cursor == cursor)) {
    return;
  }
  window_render(video, g_window.fonts, blink, cursor, *g_window.pixels);
  WindowSdl& s = g_window.sdl;
  // The last argument is the length of one row in bytes: 640 pixels of 4 bytes make 2560.
  s.UpdateTexture(g_window.texture, nullptr, g_window.pixels->data(), kWindowWidth * 4);
  s.SetRenderDrawColor(g_window.renderer, 0, 0, 0, 255);
  // Also blackens the margins around the scaled picture, which the copy does not cover.
  s.RenderClear(g_window.renderer);
  s.RenderCopy(g_window.renderer, g_window.texture, nullptr, nullptr);
  s.RenderPresent(g_window.renderer);
  // Xlib buffers its requests. Left there, the picture could stay unseen while the program sleeps
  // in poll.
  if (g_window.display != nullptr) s.XFlush(g_window.display);
  g_window.drawn = true;
  g_window.drawn_source = &video;
  g_window.drawn_generation = video.generation;
  g_window.drawn_blink = blink;
  g_window.drawn_cursor = cursor;
#endif
}

std::int64_t window_deadline_us() {
  if (!g_window.active) return INT64_MAX;
  const VideoState& video = source();
  std::int64_t now = clock_monotonic_us();
  std::int64_t next = INT64_MAX;
  // The next multiple of the half period strictly after now. With a half period of 100, a time of
  // 250 gives 300, and 300 itself gives 400, so the deadline is not already past when computed.
  if (window_has_blink(video)) next = (now / kWindowBlinkHalfUs + 1) * kWindowBlinkHalfUs;
  if (g_window.focused && window_cursor_visible(video)) {
    std::int64_t c = (now / kWindowCursorHalfUs + 1) * kWindowCursorHalfUs;
    if (c < next) next = c;
  }
  return next;
}

// Uses only write, which a signal handler may call, and restores errno for the code it
// interrupted. A full pipe makes the write fail harmlessly, because bytes already waiting there
// will end the wait.
void window_wake_async() {
  int saved_errno = errno;
  if (g_window.wake_pipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(g_window.wake_pipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

short window_wait_with(int fd, short events, std::int64_t timeout_us) {
  if (!g_window.active) return 0;
#ifdef OMBREL_HAVE_SDL2
  // SDL may already have read events from the connection into its own queue, where poll cannot see
  // them. Handling them and painting first avoids sleeping on input that has arrived.
  handle_events();
  window_present();
  std::int64_t deadline = window_deadline_us();
  std::int64_t now = clock_monotonic_us();
  // The next visible phase change shortens the wait: no limit with a change due in 200000 us
  // becomes 200000, and a change already due becomes 0.
  if (deadline != INT64_MAX && (timeout_us < 0 || deadline - now < timeout_us)) timeout_us = deadline > now ? deadline - now : 0;
  // Without the X connection's descriptor, events are looked at every 10 ms.
  if (g_window.x_fd < 0 && (timeout_us < 0 || timeout_us > 10'000)) timeout_us = 10'000;
  int timeout_ms = -1;
  if (timeout_us >= 0) {
    // Rounds up, so 1 us waits 1 ms and 1001 us waits 2 ms. Rounding down would give 0 and spin
    // until the deadline.
    std::int64_t ms = (timeout_us + 999) / 1000;
    timeout_ms = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  }
  pollfd fds[3];
  nfds_t count = 0;
  if (g_window.x_fd >= 0) fds[count++] = {g_window.x_fd, POLLIN, 0};
  if (g_window.wake_pipe[0] >= 0) fds[count++] = {g_window.wake_pipe[0], POLLIN, 0};
  // The caller's descriptor has no fixed slot, since either entry before it may be absent.
  int fd_index = -1;
  if (fd >= 0) {
    fd_index = static_cast<int>(count);
    fds[count++] = {fd, events, 0};
  }
  int ready = poll(fds, count, timeout_ms);
  // Emptied after the poll, or the old bytes would make the next wait return at once. What the
  // second round of events changes is painted by the next call.
  drain_wake_pipe();
  handle_events();
  // After a timeout or an interrupting signal, `ready` is 0 or -1 and the result is 0, as it is
  // when no descriptor was given.
  return ready > 0 && fd_index >= 0 ? fds[fd_index].revents : 0;
#else
  (void)fd;
  (void)events;
  (void)timeout_us;
  return 0;
#endif
}
