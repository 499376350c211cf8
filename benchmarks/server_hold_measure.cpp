// What the X typist's holds of the server (XGrabServer) cost every other
// client, on a private Xvfb: the long mixed text of the typing tests is
// typed into a plain Xlib window while a timing client, a process of its
// own, does round trips (GetInputFocus) one after another and records each
// one's duration. Every round first records the same client for as long
// with no typing (the baseline: what the client's and the server's own
// scheduling make it wait), then while the text types. The typist's own
// trace (server_hold_trace.h) gives each hold's span, the replies waited
// for inside it and whether the thread was preempted inside it (a hold is
// counted from the grab to the write of the ungrab; the write's own time is
// apart: the kernel may run the X server in the writer's place, after which
// the hold is over but the writer not yet back); each wait
// longer than a frame (16 ms) while typing is matched with the holds it
// overlaps.
//
//   tavik_server_hold_measure [--rounds N] [--busy N] [--timer plain|rt]
//                             [--server plain|rt] [--baseline-ms MS] [--one-session]
//
// --busy N starts N busy loops (stopped by their pids at the end); --timer
// rt runs the timing client at real-time priority (SCHED_FIFO 50), so that
// its own scheduling leaves the figure; --server rt does the same to Xvfb,
// which leaves only the typist's share in what the hold adds. Xvfb, the
// window, the timing client and each busy loop run in a session of their
// own (with the kernel's automatic groups, a build in a terminal is shared
// the processors with apart from the desktop's programs); --one-session
// keeps them all in the typist's, as on a system without such groups. Real-time
// priority needs root or CAP_SYS_NICE. scripts/measure-server-hold.sh runs
// the rows of the report.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/keyboard_typer.h"
#include "platform/linux/keysyms.h"
#include "platform/linux/server_hold_trace.h"
#include "platform/linux/typing_texts.h"
#include "platform/linux/xtest_key_sender.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using tavik::platform::hold_trace::monotonic_ns;

constexpr int64_t kFrameNs = 16'000'000;

// Shared with a forked child: anonymous shared memory, lock-free atomics.
template <typename T>
T* shared_block() {
  void* p = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
  return new (p) T();
}

void end_child(pid_t pid, int signal = SIGKILL) {
  kill(pid, signal);
  waitpid(pid, nullptr, 0);
}

// Whether each other process gets a session of its own (see --one-session).
bool own_sessions = true;

// A child that dies with this process, whatever way it ends; in a session
// of its own unless --one-session: the kernel's automatic groups then share
// the processors between sessions first, as between a desktop's programs
// and a build in a terminal.
pid_t fork_child() {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (own_sessions) setsid();
  }
  return pid;
}

// Xvfb on a display number of its choosing; DISPLAY set to it.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork_child();
    if (pid_ == 0) {
      close(fds[0]);
      int quiet = open("/dev/null", O_WRONLY);  // its probing of display numbers
      if (quiet >= 0) dup2(quiet, STDERR_FILENO);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    for (char c; read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
  }
  ~Xvfb() { end_child(pid_, SIGTERM); }  // it removes its lock and socket
  const std::string& name() const { return name_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

bool make_real_time(pid_t pid) {
  sched_param param{};
  param.sched_priority = 50;
  return sched_setscheduler(pid, SCHED_FIFO, &param) == 0;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The plain Xlib client typed into: a window with the focus that counts each
// key press of a character (modifiers left out) and keeps its keysym.
class Receiver {
 public:
  static constexpr size_t kMostKeys = 1 << 16;
  struct Shared {
    std::atomic<int> ready{0};
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> from{0};  // presses before it belong to earlier rounds
    uint32_t keysyms[kMostKeys];
  };

  explicit Receiver(const std::string& display) : shared_(shared_block<Shared>()) {
    pid_ = fork_child();
    if (pid_ == 0) run(display);
    if (!wait_until([&] { return shared_->ready.load() == 1; }, 20s)) throw std::runtime_error("no receiver window");
  }
  ~Receiver() { end_child(pid_); }

  void restart_count() { shared_->from.store(shared_->received.load()); }
  int64_t count() const { return shared_->received.load() - shared_->from.load(); }
  std::vector<uint32_t> keysyms() const {
    int64_t from = shared_->from.load(), to = shared_->received.load();
    std::vector<uint32_t> out;
    for (int64_t i = from; i < to; ++i) out.push_back(shared_->keysyms[i % kMostKeys]);
    return out;
  }

 private:
  [[noreturn]] void run(const std::string& name) {
    Display* d = XOpenDisplay(name.c_str());
    if (!d) _exit(1);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 400, 100, 0, 0, 0xFFFFFF);
    XSelectInput(d, w, KeyPressMask | StructureNotifyMask);
    XMapWindow(d, w);
    for (XEvent ev; XNextEvent(d, &ev), ev.type != MapNotify;) {
    }
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    shared_->ready.store(1);
    for (XEvent ev;;) {
      XNextEvent(d, &ev);
      if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
      if (ev.type != KeyPress) continue;
      KeySym sym = NoSymbol;
      char text[16];
      XLookupString(&ev.xkey, text, sizeof text, &sym, nullptr);
      if (IsModifierKey(sym)) continue;
      int64_t n = shared_->received.load();
      shared_->keysyms[n % kMostKeys] = static_cast<uint32_t>(sym);
      shared_->received.store(n + 1);
    }
  }

  Shared* shared_;
  pid_t pid_ = -1;
};

struct Wait {
  int64_t start_ns;
  int64_t took_ns;
};

// The other client: round trips back to back while recording, each one's
// start and duration kept.
class TimingClient {
 public:
  static constexpr size_t kMostWaits = 1 << 22;
  struct Shared {
    std::atomic<int> command{0};    // 0 idle, 1 record, 2 end
    std::atomic<int> recording{0};  // the client's answer: 1 inside a recording
    std::atomic<int64_t> count{0};
    std::atomic<int> real_time{0};
    Wait waits[kMostWaits];
  };

  TimingClient(const std::string& display, bool real_time) : shared_(shared_block<Shared>()) {
    pid_ = fork_child();
    if (pid_ == 0) run(display, real_time);
  }
  ~TimingClient() {
    shared_->command.store(2);
    end_child(pid_);
  }
  bool real_time() const { return shared_->real_time.load() == 1; }

  void start() {
    shared_->count.store(0);
    shared_->command.store(1);
    wait_until([&] { return shared_->recording.load() == 1; }, 20s);
  }
  std::vector<Wait> stop() {
    shared_->command.store(0);
    wait_until([&] { return shared_->recording.load() == 0; }, 20s);
    int64_t n = std::min<int64_t>(shared_->count.load(), kMostWaits);
    return {shared_->waits, shared_->waits + n};
  }

 private:
  [[noreturn]] void run(const std::string& name, bool real_time) {
    if (real_time && make_real_time(0)) shared_->real_time.store(1);
    xcb_connection_t* c = xcb_connect(name.c_str(), nullptr);
    if (xcb_connection_has_error(c)) _exit(1);
    for (;;) {
      int command = shared_->command.load();
      if (command == 2) _exit(0);
      if (command == 0) {
        shared_->recording.store(0);
        usleep(1000);
        continue;
      }
      shared_->recording.store(1);
      int64_t start = monotonic_ns();
      free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      int64_t n = shared_->count.load();
      if (n < static_cast<int64_t>(kMostWaits)) shared_->waits[n] = {start, monotonic_ns() - start};
      shared_->count.store(n + 1);
      while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) free(ev);
    }
  }

  Shared* shared_;
  pid_t pid_ = -1;
};

std::mutex holds_mutex;
std::vector<tavik::platform::ServerHoldSpan> holds;

void note_hold(const tavik::platform::ServerHoldSpan& span) {
  std::lock_guard lock(holds_mutex);
  holds.push_back(span);
}

double ms(int64_t ns) { return static_cast<double>(ns) * 1e-6; }

// Nearest rank; `sorted` ascending.
int64_t percentile(const std::vector<int64_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t rank = static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size()));
  return sorted[std::min(rank, sorted.size() - 1)];
}

void print_spread(const char* what, std::vector<int64_t> values) {
  std::sort(values.begin(), values.end());
  int64_t over = std::count_if(values.begin(), values.end(), [](int64_t v) { return v > kFrameNs; });
  std::printf("%-16s %8zu %9.3f %9.3f %9.3f %9.3f %7ld\n", what, values.size(), ms(percentile(values, 50)),
              ms(percentile(values, 99)), ms(percentile(values, 99.9)), values.empty() ? 0.0 : ms(values.back()),
              static_cast<long>(over));
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

struct Options {
  int rounds = 3;
  int busy = 0;
  bool timer_rt = false;
  bool server_rt = false;
  int baseline_ms = 4000;
  bool one_session = false;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--rounds")
      o.rounds = std::stoi(value());
    else if (a == "--busy")
      o.busy = std::stoi(value());
    else if (a == "--timer")
      o.timer_rt = value() == "rt";
    else if (a == "--server")
      o.server_rt = value() == "rt";
    else if (a == "--baseline-ms")
      o.baseline_ms = std::stoi(value());
    else if (a == "--one-session")
      o.one_session = true;
    else
      throw std::runtime_error("unknown argument " + a);
  }
  return o;
}

std::u32string characters(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

int run(const Options& o) {
  tavik::test::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);  // the record of borrowed keycodes
  own_sessions = !o.one_session;
  Xvfb display;
  bool server_rt = o.server_rt && make_real_time(display.pid());
  const std::string load_before = load_average();

  std::vector<pid_t> busy;
  for (int i = 0; i < o.busy; ++i) {
    pid_t pid = fork_child();
    if (pid == 0) {
      for (;;) asm volatile("" ::: "memory");
    }
    busy.push_back(pid);
  }
  // The children are forked before the typist starts a thread.
  Receiver receiver(display.name());
  TimingClient timer(display.name(), o.timer_rt);

  const std::string text = tavik::test::long_mix();
  std::vector<uint32_t> expected;
  for (char32_t c : characters(text)) expected.push_back(tavik::platform::keysym_for_char(c));

  auto sender = tavik::platform::create_xtest_key_sender();
  if (!sender) throw std::runtime_error(sender.error());
  tavik::KeyboardTyper typer(std::move(*sender));
  tavik::platform::observe_server_holds(note_hold);
  std::vector<int64_t> baseline, typing, hold_spans;
  std::vector<tavik::platform::ServerHoldSpan> all_holds;
  std::vector<Wait> long_waits;
  int exact = 0;
  double typing_seconds = 0;
  for (int round = 0; round < o.rounds; ++round) {
    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(o.baseline_ms));
    for (const Wait& w : timer.stop()) baseline.push_back(w.took_ns);

    receiver.restart_count();
    {
      std::lock_guard lock(holds_mutex);
      holds.clear();
    }
    timer.start();
    int64_t start = monotonic_ns();
    auto typed = typer.type_text(text, {});
    if (!typed) throw std::runtime_error(typed.error().describe());
    bool whole = wait_until([&] { return receiver.count() >= static_cast<int64_t>(expected.size()); }, 60s);
    typing_seconds += ms(monotonic_ns() - start) * 1e-3;
    auto waits = timer.stop();
    auto got = receiver.keysyms();
    if (whole && got == expected) ++exact;
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
      if (got[i] == expected[i]) continue;
      std::printf("round %d: character %zu typed as keysym 0x%X, not 0x%X\n", round + 1, i, got[i], expected[i]);
      break;
    }
    for (const Wait& w : waits) {
      typing.push_back(w.took_ns);
      if (w.took_ns > kFrameNs) long_waits.push_back(w);
    }
    std::lock_guard lock(holds_mutex);
    for (const auto& h : holds) hold_spans.push_back(h.ungrab_ns - h.taken_ns);
    all_holds.insert(all_holds.end(), holds.begin(), holds.end());
  }
  tavik::platform::observe_server_holds(nullptr);
  for (pid_t pid : busy) end_child(pid);

  std::printf("busy loops %d; %s; timing client %s%s; X server %s%s; %d rounds of %zu characters; load %s -> %s\n",
              o.busy, o.one_session ? "one session" : "a session each", o.timer_rt ? "real-time" : "plain",
              o.timer_rt && !timer.real_time() ? " (REFUSED)" : "", o.server_rt ? "real-time" : "plain",
              o.server_rt && !server_rt ? " (REFUSED)" : "", o.rounds, expected.size(), load_before.c_str(),
              load_average().c_str());
  std::printf("%-16s %8s %9s %9s %9s %9s %7s\n", "ms", "count", "median", "p99", "p99.9", "longest", ">16ms");
  print_spread("baseline waits", baseline);
  print_spread("typing waits", typing);
  print_spread("holds", hold_spans);
  int64_t most_trips = 0, preempted = 0;
  std::vector<int64_t> to_reply, to_ungrab, flush;
  for (const auto& h : all_holds) {
    most_trips = std::max(most_trips, h.round_trips);
    preempted += h.preempted > 0;
    if (h.replied_ns) to_reply.push_back(h.replied_ns - h.taken_ns);
    if (h.replied_ns) to_ungrab.push_back(h.ungrab_ns - h.replied_ns);
    flush.push_back(h.released_ns - h.ungrab_ns);
  }
  print_spread(" grab to reply", to_reply);
  print_spread(" reply to ungrab", to_ungrab);
  print_spread(" its flush", flush);
  // A long wait overlapped by holds: how much of it they cover. The five
  // longest are shown.
  std::sort(long_waits.begin(), long_waits.end(), [](const Wait& a, const Wait& b) { return a.took_ns > b.took_ns; });
  int mostly_held = 0;
  for (size_t i = 0; i < long_waits.size(); ++i) {
    const Wait& w = long_waits[i];
    int64_t covered = 0, longest = 0;
    for (const auto& h : all_holds) {
      int64_t from = std::max(w.start_ns, h.taken_ns), to = std::min(w.start_ns + w.took_ns, h.ungrab_ns);
      if (to > from) {
        covered += to - from;
        longest = std::max(longest, h.ungrab_ns - h.taken_ns);
      }
    }
    mostly_held += covered * 2 > w.took_ns;
    if (i < 5) {
      std::printf("  wait of %.1f ms while typing: %.1f ms of it inside holds (longest %.1f ms)\n", ms(w.took_ns),
                  ms(covered), ms(longest));
    }
  }
  std::printf("waits over 16 ms while typing: %zu, %d of them mostly inside holds\n", long_waits.size(), mostly_held);
  std::printf("typed exactly: %d of %d rounds; %.0f characters a second\n\n", exact, o.rounds,
              static_cast<double>(expected.size() * o.rounds) / typing_seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavik_server_hold_measure: %s\n", e.what());
    return 1;
  }
}
