// The program in a real window on an X server of the test's own (Xvfb),
// driven by real pointer and key events (XTest) and read back from the X
// screen. The X libraries are loaded at run time, so nothing links them.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <thread>

#include "tests/support/program_run.h"

namespace xsession {

// Called in a forked child before its exec: the child is killed when the test
// process ends, so a test killed by its time limit leaves no X server or
// program behind holding the test's output open.
inline void DieWithParent() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

// The program started on the data tree `root` in a window on `display`,
// with the tree's settings, no sound device and `args`; its process id. The
// program is the probe (the shipped program with the console items of
// program runs, tests/support/probe) unless `program` names another.
inline pid_t StartProgram(const std::string& root, const char* display, const std::vector<std::string>& args,
                          const std::string& program = ztest::ToolPath("zendar4410_probe")) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  DieWithParent();
  if (chdir(root.c_str()) != 0) _exit(127);
  setenv("DISPLAY", display, 1);
  unsetenv("SDL_VIDEODRIVER");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("Z4410_USER_SETTINGS", (root + "/settings/user.ini").c_str(), 1);
  setenv("Z4410_MACHINE_SETTINGS", (root + "/settings/machine.ini").c_str(), 1);
  const std::string exe = program;
  std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  _exit(127);
}

// The few Xlib and XTest calls the tests need.
struct X {
  struct Image {
    int width, height, xoffset, format;
    char* data;
    int byte_order, bitmap_unit, bitmap_bit_order, bitmap_pad, depth, bytes_per_line, bits_per_pixel;
  };
  struct Attributes {
    int x, y, width, height, border_width, depth;
    void* visual;
    unsigned long root;
    int c_class, bit_gravity, win_gravity, backing_store;
    unsigned long backing_planes, backing_pixel;
    int save_under;
    unsigned long colormap;
    int map_installed, map_state;
    long all_event_masks, your_event_mask, do_not_propagate_mask;
    int override_redirect;
    void* screen;
  };
  void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  void* (*open)(const char*) = nullptr;
  int (*close)(void*) = nullptr;
  unsigned long (*root)(void*) = nullptr;
  int (*queryTree)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned int*) = nullptr;
  int (*attributes)(void*, unsigned long, Attributes*) = nullptr;
  Image* (*getImage)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
  int (*destroyImage)(Image*) = nullptr;
  int (*freeList)(void*) = nullptr;
  int (*flush)(void*) = nullptr;
  unsigned long (*keysym)(const char*) = nullptr;
  unsigned char (*keycode)(void*, unsigned long) = nullptr;
  int (*fakeMotion)(void*, int, int, int, unsigned long) = nullptr;
  int (*fakeRelative)(void*, int, int, unsigned long) = nullptr;
  int (*fakeButton)(void*, unsigned, int, unsigned long) = nullptr;
  int (*fakeKey)(void*, unsigned, int, unsigned long) = nullptr;
  using ErrorHandler = int (*)(void*, void*);
  ErrorHandler (*setErrorHandler)(ErrorHandler) = nullptr;
  template <class F>
  void Bind(void* lib, F* f, const char* name) {
    *f = lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
  }
  X() {
    Bind(x11, &open, "XOpenDisplay");
    Bind(x11, &close, "XCloseDisplay");
    Bind(x11, &root, "XDefaultRootWindow");
    Bind(x11, &queryTree, "XQueryTree");
    Bind(x11, &attributes, "XGetWindowAttributes");
    Bind(x11, &getImage, "XGetImage");
    Bind(x11, &destroyImage, "XDestroyImage");
    Bind(x11, &freeList, "XFree");
    Bind(x11, &flush, "XFlush");
    Bind(x11, &keysym, "XStringToKeysym");
    Bind(x11, &keycode, "XKeysymToKeycode");
    Bind(xtst, &fakeMotion, "XTestFakeMotionEvent");
    Bind(xtst, &fakeRelative, "XTestFakeRelativeMotionEvent");
    Bind(xtst, &fakeButton, "XTestFakeButtonEvent");
    Bind(xtst, &fakeKey, "XTestFakeKeyEvent");
    // A window listed by XQueryTree may be gone before its attributes are
    // asked for: the default handler would end the test process.
    Bind(x11, &setErrorHandler, "XSetErrorHandler");
    if (setErrorHandler) setErrorHandler([](void*, void*) { return 0; });
  }
  bool Usable() const {
    return open && close && root && queryTree && attributes && getImage && freeList && flush && keysym && keycode &&
           fakeMotion && fakeRelative && fakeButton && fakeKey;
  }
};

inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits (at most `seconds`) until `done` holds.
inline bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

// An Xvfb of 1024 x 768 (or the screen given, "WxHxD") on a free display
// number; `connection` is null when it did not start. The number is ours
// only once the server has written it to the pipe (-displayfd): two tests
// that chose the same free number at once cannot share a server, the
// second one's fails and it tries the next number.
struct Server {
  X& x;
  pid_t pid = -1;
  void* connection = nullptr;
  char display[32] = {};

  explicit Server(X& lib, const char* screen = "1024x768x24") : x(lib) {
    const int first = 500 + int(getpid() % 400);
    // Numbers whose socket or lock a dead server left behind are refused:
    // a long-lived machine gathers many.
    for (int attempt = 0; attempt < 40 && pid < 0; ++attempt) Start(first + attempt * 37, screen);
    // A loaded machine may keep a server that is up from answering for
    // many seconds.
    for (int i = 0; i < 2400 && pid > 0 && !connection; ++i) {
      connection = x.open(display);
      if (!connection) Sleep(25);
    }
  }
  void Start(int number, const char* screen) {
    char socket[64];
    std::snprintf(socket, sizeof socket, "/tmp/.X11-unix/X%d", number);
    if (std::filesystem::exists(socket)) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::snprintf(display, sizeof display, ":%d", number);
    const std::string fd = std::to_string(fds[1]);
    pid = fork();
    if (pid == 0) {
      DieWithParent();
      fcntl(fds[1], F_SETFD, 0);
      execl("/usr/bin/Xvfb", "Xvfb", display, "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
            nullptr);
      _exit(127);
    }
    close(fds[1]);
    // The number and then the line end, in two writes; the pipe closes
    // without them when the server could not take the number.
    std::string written;
    char c = 0;
    while (pid > 0 && written.size() < 16) {
      pollfd ready = {fds[0], POLLIN, 0};
      const int r = poll(&ready, 1, 20000);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      const ssize_t n = read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
      written += c;
    }
    close(fds[0]);
    if (pid > 0 && written == display + 1) return;
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  ~Server() {
    if (connection) x.close(connection);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// The program's window of width x height on the X screen, the pointer and
// the keyboard.
struct Session {
  X& x;
  void* display;
  int width = 640, height = 480;
  int left = -1, top = -1;

  // The window, once it is shown (never without a server).
  bool FindWindow() {
    if (!display) return false;
    unsigned long rootWindow = x.root(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    x.queryTree(display, rootWindow, &rootWindow, &parent, &children, &count);
    for (unsigned int c = 0; c < count; ++c) {
      X::Attributes a{};
      if (!x.attributes(display, children[c], &a) || a.map_state != 2) continue;
      if (a.width == width && a.height == height) left = a.x, top = a.y;
    }
    if (children) x.freeList(children);
    return left >= 0;
  }
  // What the window shows, as BGRA pixels.
  program_run::Frame Grab() {
    program_run::Frame f;
    if (!display) return f;
    X::Image* image = x.getImage(display, x.root(display), left, top, width, height, ~0ul, 2 /* ZPixmap */);
    if (!image) return f;
    f.width = width, f.height = height;
    f.bgra.resize(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
      std::memcpy(&f.bgra[size_t(y) * width * 4], image->data + size_t(y) * image->bytes_per_line, width * 4);
    x.destroyImage(image);
    for (size_t i = 3; i < f.bgra.size(); i += 4) f.bgra[i] = 0xFF;
    return f;
  }
  // Window pixel (px, py), moved to in a few steps as a hand would.
  void MoveTo(int px, int py) {
    if (!display) return;
    for (int i = 1; i <= 4; ++i) {
      x.fakeMotion(display, -1, left + px - (4 - i) * 7, top + py - (4 - i) * 3, 0);
      x.flush(display);
      Sleep(15);
    }
    Sleep(60);
  }
  // A relative motion of the pointing device by (dx, dy) counts, as a mouse
  // gives it: what moves the program's own cursor in full screen.
  void MoveBy(int dx, int dy) {
    if (!display) return;
    x.fakeRelative(display, dx, dy, 0);
    x.flush(display);
    Sleep(60);
  }
  void Button(unsigned button, bool down) {
    if (!display) return;
    x.fakeButton(display, button, down, 0);
    x.flush(display);
  }
  void Click(int px, int py, unsigned button = 1) {
    MoveTo(px, py);
    Button(button, true);
    Sleep(60);
    Button(button, false);
    Sleep(150);
  }
  void Key(const char* name) {
    if (!display) return;
    const unsigned code = x.keycode(display, x.keysym(name));
    x.fakeKey(display, code, 1, 0);
    x.flush(display);
    Sleep(40);
    x.fakeKey(display, code, 0, 0);
    x.flush(display);
    Sleep(40);
  }
};

}  // namespace xsession
