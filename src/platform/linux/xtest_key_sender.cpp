#include "platform/linux/xtest_key_sender.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <algorithm>
#include <bitset>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/linux/borrowed_keycodes.h"
#include "platform/linux/focused_client.h"
#include "platform/linux/hold_stop_signals.h"
#include "platform/linux/keysyms.h"
#include "platform/linux/log_targets.h"
#include "platform/linux/owners.h"
#include "platform/linux/process_idle.h"
#include "platform/linux/server_hold_trace.h"
#include "platform/linux/spare_keycodes.h"
#include "platform/thread_name.h"
#include "platform/virtual_keys.h"

namespace tavik::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Past this many unconfirmed requests a send waits for their verdict.
constexpr size_t kMostUnconfirmed = 256;

// The focused client's answer to a ping sent after the keys or the keymap
// change shows it has read them; a client that does not answer in this time
// is taken as hung, and typing goes on (Firefox with 60 runnable processes
// on 8 cores took more than 2 s) (what it reads later may
// then be translated with a later binding).
constexpr auto kPingPatience = 5000ms;
// A client that answers no ping (xterm, urxvt) re-reads the keymap when
// it translates a key: a keycode it may not have translated yet is rebound
// once its process is idle (asleep, its CPU time still, its sockets
// drained) or at most kUnpingedPatience after that key; when its sockets
// cannot be seen (not this machine's, or another user's), also no sooner
// than kUnpingedRead after that key. Under load xterm lost characters
// rebound 109-165 ms after their key, and once some rebound 500 ms after it
// (xterm drawing CJK text falls behind), before the idle check.
constexpr auto kUnpingedRead = 500ms;
constexpr auto kUnpingedPatience = 5000ms;
// Chromium applies a keymap change a little after it has read the notice
// (and answered a ping sent after it): a key pressed 0-10 ms after the
// binding was translated with the old keymap, one 30 ms after it was right.
constexpr auto kAfterChange = 30ms;
// Binding, then finding a new keymap dropped the binding: tried this often.
constexpr int kMostBindRounds = 4;

struct Key {
  uint8_t keycode;
  bool shifted;
};

// A request whose error decides how many events of the group got in.
struct Pending {
  size_t event_index;
  xcb_void_cookie_t cookie;
};

// The X server held for one group of keys: no other client's request (a new
// keymap, a group lock, a binding) runs between reading the layout in force
// and the keys chosen by it, and the server takes an XTest key in as its
// request runs, with the layout of that moment. Never held across a sleep, nor
// across the record of a binding: the exit gives keycodes back through the
// server under that record's lock.
class ServerHold {
 public:
  ServerHold(Display* display, xcb_connection_t* conn) : display_(display), conn_(conn) {}
  ~ServerHold() { release(); }
  ServerHold(const ServerHold&) = delete;
  ServerHold& operator=(const ServerHold&) = delete;

  bool held() const { return held_; }
  void take() {
    if (held_) return;
    observer_ = server_hold_observer.load(std::memory_order_relaxed);
    if (observer_) {
      span_ = {};
      span_.taken_ns = hold_trace::monotonic_ns();
      span_.preempted = hold_trace::involuntary_switches();
    }
    enter_server_hold();  // before the grab can reach the server
    XGrabServer(display_);
    held_ = true;
  }
  void release() {
    if (!held_) return;
    XUngrabServer(display_);
    if (observer_) span_.ungrab_ns = hold_trace::monotonic_ns();
    XFlush(display_);
    xcb_flush(conn_);
    held_ = false;
    leave_server_hold();  // a stop signal that came meanwhile stops us here
    if (observer_) {
      span_.released_ns = hold_trace::monotonic_ns();
      span_.preempted = hold_trace::involuntary_switches() - span_.preempted;
      observer_(span_);
    }
  }
  // A reply waited for while held (server_hold_trace.h).
  void note_round_trip() {
    if (!held_ || !observer_) return;
    if (span_.round_trips++ == 0) span_.replied_ns = hold_trace::monotonic_ns();
  }

 private:
  Display* display_;
  xcb_connection_t* conn_;
  bool held_ = false;
  ServerHoldObserver observer_ = nullptr;
  ServerHoldSpan span_;
};

class XTestKeySender final : public KeySender {
 public:
  XTestKeySender(XDisplay display, std::string display_name, int xkb_event, XkbDescOwned xkb)
      : owned_display_(std::move(display)),
        owned_xkb_(std::move(xkb)),
        display_(owned_display_.get()),
        display_name_(std::move(display_name)),
        xkb_event_(xkb_event),
        xkb_(owned_xkb_.get()) {
    conn_ = XGetXCBConnection(display_);
    guard_stop_signals();
    hold_.emplace(display_, conn_);
    root_ = DefaultRootWindow(display_);
    atoms_ = intern_client_atoms(conn_);
    std::vector<uint8_t> empty;
    for (int k = xkb_->min_key_code; k <= xkb_->max_key_code; ++k) {
      if (is_empty(k)) empty.push_back(static_cast<uint8_t>(k));
    }
    // The highest empty keycode carries the masking key; every sender picks
    // the same one, and none ever binds a symbol to it.
    if (!empty.empty()) {
      masking_keycode_ = empty.back();
      empty.pop_back();
      excluded_.set(masking_keycode_);
    }
    for (uint8_t k : empty) excluded_.set(k);
    pool_.emplace(std::move(empty));
    find_shift_key();
    XkbSelectEvents(display_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    // Answers to pings go to the root window, for clients that select
    // SubstructureRedirect (the window manager) and SubstructureNotify (GTK,
    // Chromium, Tk) or StructureNotify (Qt) there.
    XSelectInput(display_, root_, SubstructureNotifyMask | StructureNotifyMask);
    XFlush(display_);
  }

  ~XTestKeySender() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (restorer_.joinable()) restorer_.join();
    // Clients may not have read the last keys yet: give each borrowed
    // keycode back only once it has settled (at most the settle delay).
    XFlush(display_);
    while (auto next = pool_->next_settle()) {
      std::this_thread::sleep_until(*next);
      for (uint8_t k : pool_->take_settled(Clock::now())) unbind(k);
    }
    sync();
  }

  void upcoming_text(std::u32string_view characters) override {
    std::lock_guard lock(mutex_);
    upcoming_.assign(characters);
    cursor_ = 0;
  }

  size_t send(std::span<const KeyStroke> group) override {
    std::lock_guard lock(mutex_);
    error_.clear();
    held_back_ = false;
    if (xcb_connection_has_error(conn_)) return fail(0, "the connection to the X server was lost");
    bool masking_only =
        std::all_of(group.begin(), group.end(), [](const KeyStroke& k) { return !k.unicode && k.vk == kMaskingVk; });
    // Every key of the group is chosen and sent under the hold, by the layout
    // in force; the masking key's keycode carries no symbol in any layout
    // and needs neither. The hold ends with the send, whichever way it ends.
    struct LetGo {
      ServerHold& hold;
      ~LetGo() { hold.release(); }
    } let_go{*hold_};
    if (masking_only) {
      read_events();
      if (map_stale_) refresh_map();
    } else {
      hold_->take();
      read_layout();
    }
    resolve_unconfirmed(false);
    if (!refused_.empty()) return refuse_known();
    // Binding waits for clients with the hold let go; the state is read
    // again under the new hold, the user's held modifiers included.
    for (int round = 0; !masking_only; ++round) {
      if (state_.base_mods != 0) {
        held_back_ = true;
        return fail(0, "a modifier key is held down");
      }
      auto missing = first_unbound(group);
      if (!missing) break;
      if (pool_->empty()) return fail(0, "no free keycode to type a character the keymap lacks");
      if (round == kMostBindRounds) return fail(0, "the keymap kept changing while characters were bound");
      hold_->release();
      std::string problem = bind_ahead(*missing);
      if (!problem.empty()) return fail(0, std::move(problem));
      hold_->take();
      read_layout();
    }
    XFlush(display_);  // our xcb requests must follow anything Xlib still buffers

    std::vector<Pending> pending;
    uint16_t high = 0;  // a high surrogate waiting for its low half
    for (size_t i = 0; i < group.size(); ++i) {
      std::string problem = apply(group[i], high, i, pending);
      if (!problem.empty()) {
        size_t done = settle(pending, i);
        release_everything();
        if (error_.empty()) error_ = std::move(problem);
        return done;
      }
    }
    // The server's verdict comes later (see confirm): waiting for it here
    // would cost a second round trip per character.
    unconfirmed_.insert(unconfirmed_.end(), pending.begin(), pending.end());
    hold_->release();
    xcb_flush(conn_);
    if (unconfirmed_.size() > kMostUnconfirmed) resolve_unconfirmed(true);
    if (!refused_.empty()) return refuse_known();
    return group.size();
  }

  bool confirm() override {
    std::lock_guard lock(mutex_);
    error_.clear();
    resolve_unconfirmed(true);
    if (refused_.empty()) return true;
    refuse_known();
    return false;
  }

  std::string last_error_text() override {
    std::lock_guard lock(mutex_);
    return error_;
  }

  bool held_back_for_modifiers() override {
    std::lock_guard lock(mutex_);
    return held_back_;
  }

 private:
  bool is_empty(int k) const {
    int n = XkbKeyNumSyms(xkb_, k);
    KeySym* syms = XkbKeySymsPtr(xkb_, k);
    return std::all_of(syms, syms + n, [](KeySym s) { return s == NoSymbol; });
  }

  size_t fail(size_t done, std::string text) {
    error_ = std::move(text);
    return done;
  }

  // The keysym that keycode k gives in `group` with modifiers `mods`.
  KeySym keysym_at(int k, int group, unsigned mods) const {
    int groups = XkbKeyNumGroups(xkb_, k);
    if (groups == 0) return NoSymbol;
    int g = group;
    if (g >= groups) {
      unsigned info = XkbKeyGroupInfo(xkb_, k);
      switch (XkbOutOfRangeGroupAction(info)) {
        case XkbRedirectIntoRange:
          g = XkbOutOfRangeGroupNumber(info);
          if (g >= groups) g = 0;
          break;
        case XkbClampIntoRange: g = groups - 1; break;
        default: g %= groups;
      }
    }
    XkbKeyTypePtr type = XkbKeyKeyType(xkb_, k, g);
    unsigned masked = mods & type->mods.mask;
    int level = 0;
    for (int i = 0; i < type->map_count; ++i) {
      if (type->map[i].active && type->map[i].mods.mask == masked) {
        level = type->map[i].level;
        break;
      }
    }
    if (level >= XkbKeyGroupWidth(xkb_, k, g)) return NoSymbol;
    return XkbKeySymEntry(xkb_, k, level, g);
  }

  // A keycode of the current layout giving `keysym`, without Shift if it can.
  // Remembered until the keymap is read again: a text repeats its characters,
  // and the search walks every keycode.
  std::optional<Key> find_on_keymap(uint32_t keysym, const XkbStateRec& state) {
    const uint64_t lookup = (uint64_t{keysym} << 16) | (uint64_t{state.group} << 8) | state.mods;
    if (auto known = found_.find(lookup); known != found_.end()) return known->second;
    std::optional<Key> key;
    for (int shifted = 0; shifted < 2 && !key; ++shifted) {
      unsigned mods = state.mods | (shifted ? ShiftMask : 0);
      for (int k = xkb_->min_key_code; k <= xkb_->max_key_code; ++k) {
        if (excluded_.test(k)) continue;
        if (keysym_at(k, state.group, mods) == keysym) {
          key = Key{static_cast<uint8_t>(k), shifted != 0};
          break;
        }
      }
    }
    found_.emplace(lookup, key);
    return key;
  }

  void find_shift_key() {
    shift_keycode_ = 0;
    for (int k = xkb_->min_key_code; k <= xkb_->max_key_code && !shift_keycode_; ++k) {
      if (!excluded_.test(k) && keysym_at(k, 0, 0) == XK_Shift_L) shift_keycode_ = static_cast<uint8_t>(k);
    }
  }

  // Under the hold: the state in force, and every keymap change made before
  // the hold, whose notice arrived ahead of the state's reply.
  void read_layout() {
    XkbGetState(display_, XkbUseCoreKbd, &state_);
    hold_->note_round_trip();
    read_events();
    if (map_stale_) refresh_map();
  }

  // Keymap changes by anyone but this sender's own borrowing make the
  // cached keymap stale.
  void read_events() {
    // What earlier replies brought along first, then one read of the
    // socket: XPending in a loop reads the socket again after every event
    // (each read costs a system call on every character).
    for (int mode : {QueuedAlready, QueuedAfterReading}) {
      for (int n = XEventsQueued(display_, mode); n > 0; --n) {
        XEvent ev;
        XNextEvent(display_, &ev);
        if (ev.type == ClientMessage) note_ping_answer(ev.xclient);
        if (ev.type != xkb_event_) continue;
        auto* xkb_ev = reinterpret_cast<XkbEvent*>(&ev);
        if (xkb_ev->any.xkb_type == XkbNewKeyboardNotify) map_stale_ = true;
        if (xkb_ev->any.xkb_type == XkbMapNotify && !only_borrowed_keys(xkb_ev->map)) map_stale_ = true;
      }
    }
  }

  bool only_borrowed_keys(const XkbMapNotifyEvent& m) const {
    auto inside = [&](int first, int count) {
      for (int k = first; k < first + count; ++k) {
        if (k < 0 || k > 255 || !excluded_.test(k)) return false;
      }
      return true;
    };
    return !(m.changed & XkbKeyTypesMask) && inside(m.first_key_sym, m.num_key_syms) &&
           inside(m.first_key_act, m.num_key_acts) && inside(m.first_key_behavior, m.num_key_behaviors) &&
           inside(m.first_key_explicit, m.num_key_explicit) && inside(m.first_modmap_key, m.num_modmap_keys) &&
           inside(m.first_vmodmap_key, m.num_vmodmap_keys);
  }

  void refresh_map() {
    XkbDescPtr fresh = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    hold_->note_round_trip();
    if (!fresh) return;  // keep the old one; the next change retries
    owned_xkb_.reset(fresh);
    found_.clear();
    xkb_ = fresh;
    map_stale_ = false;
    // A new keymap drops what this sender bound, and may give a spare
    // keycode symbols of its own, which then is spare no more.
    for (const auto& [k, syms] : pool_->bindings()) {
      bool bound = syms[0] || syms[1];
      if (bound && holds(k, syms[0] ? syms[0] : syms[1])) continue;
      if (bound) pool_->forget(k);
      if (!is_empty(k)) {
        pool_->remove(k);
        excluded_.reset(k);
      }
    }
    find_shift_key();
  }

  bool holds(int k, KeySym sym) const {
    int n = XkbKeyNumSyms(xkb_, k);
    KeySym* syms = XkbKeySymsPtr(xkb_, k);
    return std::find(syms, syms + n, sym) != syms + n;
  }

  std::string apply(const KeyStroke& ev, uint16_t& high, size_t index, std::vector<Pending>& pending) {
    if (!ev.unicode) return ev.key_up ? release_vk(ev.vk, index, pending) : press_vk(ev.vk, index, pending);
    uint16_t unit = ev.scan;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // The high half waits for the low half; the pair types one character.
      if (!ev.key_up) high = unit;
      return {};
    }
    char32_t c = unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (!high) return fmt::format("a lone UTF-16 surrogate 0x{:04X}", unit);
      c = 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00);
      if (ev.key_up) high = 0;
    }
    return ev.key_up ? release_char(c, index, pending) : press_char(c, index, pending);
  }

  std::string press_char(char32_t c, size_t index, std::vector<Pending>& pending) {
    uint32_t keysym = keysym_for_char(c);
    if (cursor_ < upcoming_.size() && upcoming_[cursor_] == c) ++cursor_;
    std::optional<Key> key = find_on_keymap(keysym, state_);
    if (!key) {
      auto keycode = pool_->find(wanted_for(keysym).sym);
      // send() bound every character of the group before the keys.
      if (!keycode) return fmt::format("no keycode carries U+{:04X}", static_cast<uint32_t>(c));
      key = level_on(*keycode, keysym);
      pool_->pressed(*keycode, Clock::now());
      note_borrowed_key_use();
    }
    if (key->shifted) {
      if (!shift_keycode_) return "no Shift key on the keymap";
      fake(XCB_KEY_PRESS, shift_keycode_, index, pending);
    }
    fake(XCB_KEY_PRESS, key->keycode, index, pending);
    pressed_chars_.push_back({c, *key});
    return {};
  }

  // How a character is bound on a spare keycode. One with a case is bound
  // with both cases, as keys of letters are, so that clients treat Caps Lock
  // on it as on any letter; which level to press then comes from the
  // server's own idea of the key. Two without a case share a keycode on its
  // two levels. A binding has one group, which every group of the layout
  // wraps onto.
  static SpareKeycodes::Wanted wanted_for(uint32_t keysym) {
    KeySym lower, upper;
    XConvertCase(keysym, &lower, &upper);
    if (lower == upper) return {keysym, 0};
    return {static_cast<uint32_t>(lower), static_cast<uint32_t>(upper)};
  }

  // The characters of a group, surrogate pairs joined.
  static std::vector<char32_t> group_characters(std::span<const KeyStroke> group) {
    std::vector<char32_t> out;
    uint16_t high = 0;
    for (const auto& ev : group) {
      if (!ev.unicode || ev.key_up) continue;
      uint16_t unit = ev.scan;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        high = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (high) out.push_back(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00));
      } else {
        out.push_back(unit);
      }
    }
    return out;
  }

  // A character of the group that neither the layout in force nor a
  // borrowed keycode carries.
  std::optional<SpareKeycodes::Wanted> first_unbound(std::span<const KeyStroke> group) {
    for (char32_t c : group_characters(group)) {
      uint32_t keysym = keysym_for_char(c);
      if (find_on_keymap(keysym, state_)) continue;
      auto wanted = wanted_for(keysym);
      if (!pool_->find(wanted.sym)) return wanted;
    }
    return std::nullopt;
  }

  // Binds `first` and as many of the characters the upcoming text needs next
  // as the spare keycodes hold, in one batch of keymap requests (one per run
  // of adjacent keycodes), keeping bindings still wanted. Before a keycode
  // is rebound the focused client has read its keys; after the change it
  // has applied it. Outside the hold: the client must run to answer. An
  // error text, or empty.
  std::string bind_ahead(const SpareKeycodes::Wanted& first) {
    std::vector<SpareKeycodes::Wanted> wanted{first};
    const size_t enough = pool_->size() * 2;
    for (size_t i = cursor_; i < upcoming_.size() && wanted.size() < enough; ++i) {
      uint32_t keysym = keysym_for_char(upcoming_[i]);
      if (find_on_keymap(keysym, state_)) continue;
      auto w = wanted_for(keysym);
      if (std::find(wanted.begin(), wanted.end(), w) == wanted.end()) wanted.push_back(w);
    }
    auto changes = pool_->plan(wanted);
    if (changes.empty()) return {};
    FocusedClient client = find_focused_client(conn_, root_, atoms_);
    if (pool_->unread(changes)) await_keys_read(client, *pool_->last_press(changes));
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.keycode < b.keycode; });
    std::vector<BorrowedKeycode> records;
    for (const auto& b : changes) {
      BorrowedKeycode record{display_name_, b.keycode, {}, {}};
      for (uint32_t sym : b.syms) {
        if (sym) record.bound.push_back(sym);
      }
      records.push_back(std::move(record));
    }
    std::vector<xcb_void_cookie_t> cookies;
    bool recorded = record_bindings(std::move(records), [&] {
      for (size_t i = 0; i < changes.size();) {
        size_t run = 1;
        while (i + run < changes.size() && changes[i + run].keycode == changes[i].keycode + run) ++run;
        std::vector<xcb_keysym_t> syms;
        for (size_t j = i; j < i + run; ++j) syms.insert(syms.end(), changes[j].syms.begin(), changes[j].syms.end());
        cookies.push_back(
            xcb_change_keyboard_mapping_checked(conn_, static_cast<uint8_t>(run), changes[i].keycode, 2, syms.data()));
        i += run;
      }
      // One round trip; its reply also tells that the server has the bindings.
      XkbGetUpdatedMap(display_, XkbKeyTypesMask | XkbKeySymsMask, xkb_);
    });
    if (!recorded) return "the program is ending";
    for (auto cookie : cookies) {
      Malloced<xcb_generic_error_t> err(xcb_request_check(conn_, cookie));
      if (err) {
        for (const auto& b : changes) pool_->forget(b.keycode);
        return refusal_text(err.get());
      }
    }
    auto now = Clock::now();
    for (const auto& b : changes) pool_->bound(b, now);
    start_restorer();
    await_change_applied(client);
    return {};
  }

  // Returns once `client` has read every key sent so far: its answer to a
  // ping sent after them, or, from a client that answers none, the time
  // since the last of them.
  void await_keys_read(const FocusedClient& client, Clock::time_point last_press) {
    if (!(client.answers_ping && ping(client.window))) {
      // A process whose sockets we can see is idle only with its X
      // connection drained: no time floor then.
      if (!(client.local_pid && sockets_visible(client.local_pid))) {
        std::this_thread::sleep_until(last_press + kUnpingedRead);
      }
      if (client.local_pid) await_idle(client.local_pid, last_press + kUnpingedPatience, [this] { sync(); });
    }
    pool_->all_read();
  }

  // Returns once `client` has handled the change's notices, before any key
  // of the new bindings reaches it: a client may translate the keys it
  // reads along with a notice before it handles that notice (Tk translates
  // each key as it takes it off the connection, and re-reads the keymap as
  // it handles the notice queued ahead of it: the first keys after a change
  // came out as the keycode's previous character whenever Tk read them in
  // one go with the notices, one run in four with six busy loops). Its
  // answer to a ping sent after the change, or its process idle: asleep
  // with its sockets drained, it has read the notices and handled them.
  void await_change_applied(const FocusedClient& client) {
    if (client.answers_ping) {
      if (ping(client.window)) std::this_thread::sleep_for(kAfterChange);
    } else if (client.local_pid) {
      await_idle(client.local_pid, Clock::now() + kUnpingedPatience, [this] { sync(); });
    }
    pool_->all_read();
  }

  // Sends the window manager's ping to `window` and waits for its answer
  // (at most kPingPatience). The client answers on the root window.
  bool ping(xcb_window_t window) {
    const uint32_t stamp = ++ping_stamp_;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atoms_.wm_protocols;
    ev.data.data32[0] = atoms_.net_wm_ping;
    ev.data.data32[1] = stamp;
    ev.data.data32[2] = window;
    XFlush(display_);
    xcb_send_event(conn_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(conn_);
    auto deadline = Clock::now() + kPingPatience;
    for (;;) {
      read_events();
      if (ping_answered_ == stamp) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || xcb_connection_has_error(conn_)) break;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
    if (!warned_unanswered_) {
      warned_unanswered_ = true;
      log::warn(kKeyboardLog, "the focused window did not answer a ping in {} ms: typing goes on",
                std::chrono::duration_cast<std::chrono::milliseconds>(kPingPatience).count());
    }
    return false;
  }

  void note_ping_answer(const XClientMessageEvent& ev) {
    if (ev.format != 32 || ev.window != root_ || static_cast<xcb_atom_t>(ev.data.l[0]) != atoms_.net_wm_ping) return;
    ping_answered_ = static_cast<uint32_t>(ev.data.l[1]);
  }

  // The level of borrowed keycode k that gives `keysym` in the state in force.
  Key level_on(uint8_t k, uint32_t keysym) const {
    for (int shifted = 0; shifted < 2; ++shifted) {
      if (keysym_at(k, state_.group, state_.mods | (shifted ? ShiftMask : 0)) == keysym) return Key{k, shifted != 0};
    }
    return Key{k, false};
  }

  std::string release_char(char32_t c, size_t index, std::vector<Pending>& pending) {
    auto it = std::find_if(pressed_chars_.begin(), pressed_chars_.end(), [&](const auto& p) { return p.first == c; });
    if (it == pressed_chars_.end()) return {};
    fake(XCB_KEY_RELEASE, it->second.keycode, index, pending);
    if (it->second.shifted) fake(XCB_KEY_RELEASE, shift_keycode_, index, pending);
    pressed_chars_.erase(it);
    return {};
  }

  std::optional<uint8_t> keycode_for_vk(uint16_t vk) {
    if (vk == kMaskingVk) return masking_keycode_ ? std::optional<uint8_t>(masking_keycode_) : std::nullopt;
    auto keysym = keysym_for_vk(vk);
    if (!keysym) return std::nullopt;
    auto key = find_on_keymap(*keysym, state_);
    if (!key) return std::nullopt;
    return key->keycode;
  }

  std::string press_vk(uint16_t vk, size_t index, std::vector<Pending>& pending) {
    auto keycode = keycode_for_vk(vk);
    if (!keycode) return fmt::format("no key for virtual-key code 0x{:02X}", vk);
    fake(XCB_KEY_PRESS, *keycode, index, pending);
    pressed_vks_.push_back({vk, *keycode});
    return {};
  }

  std::string release_vk(uint16_t vk, size_t index, std::vector<Pending>& pending) {
    auto it = std::find_if(pressed_vks_.begin(), pressed_vks_.end(), [&](const auto& p) { return p.first == vk; });
    std::optional<uint8_t> keycode;
    if (it != pressed_vks_.end()) {
      keycode = it->second;
      pressed_vks_.erase(it);
    } else {
      keycode = keycode_for_vk(vk);
    }
    if (!keycode) return fmt::format("no key for virtual-key code 0x{:02X}", vk);
    fake(XCB_KEY_RELEASE, *keycode, index, pending);
    return {};
  }

  void fake(uint8_t type, uint8_t keycode, size_t index, std::vector<Pending>& pending) {
    pending.push_back({index, xcb_test_fake_input_checked(conn_, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0)});
  }

  // Takes in the verdicts on earlier sends: those already known, or with
  // `wait` all of them (one round trip). The first refusal is kept.
  void resolve_unconfirmed(bool wait) {
    size_t known = 0;
    for (; known < unconfirmed_.size(); ++known) {
      const Pending& p = unconfirmed_[known];
      Malloced<xcb_generic_error_t> err;
      if (wait) {
        err.reset(xcb_request_check(conn_, p.cookie));
      } else {
        void* reply = nullptr;
        xcb_generic_error_t* raw_error = nullptr;
        bool arrived = xcb_poll_for_reply(conn_, p.cookie.sequence, &reply, &raw_error);
        Malloced<void> owned_reply(reply);
        err.reset(raw_error);
        if (!arrived) break;
      }
      if (err && refused_.empty()) refused_ = refusal_text(err.get());
    }
    unconfirmed_.erase(unconfirmed_.begin(), unconfirmed_.begin() + static_cast<long>(known));
    if (xcb_connection_has_error(conn_) && refused_.empty()) refused_ = "the connection to the X server was lost";
  }

  // An earlier send was refused: this one sends nothing, and no key of ours
  // stays down.
  size_t refuse_known() {
    error_ = std::move(refused_);
    refused_.clear();
    release_everything();
    return 0;
  }

  std::string refusal_text(const xcb_generic_error_t* err) {
    char text[256] = "";
    XGetErrorText(display_, err->error_code, text, sizeof text);
    return fmt::format("the X server blocked typing: {} (X error {})", text, err->error_code);
  }

  // Waits for the group's requests; the events before the first refused one
  // got in, at most `limit`.
  size_t settle(std::vector<Pending>& pending, size_t limit) {
    size_t done = limit;
    for (const auto& p : pending) {
      Malloced<xcb_generic_error_t> err(xcb_request_check(conn_, p.cookie));
      if (err && p.event_index < done) {
        error_ = refusal_text(err.get());
        done = p.event_index;
      }
    }
    if (xcb_connection_has_error(conn_)) {
      error_ = "the connection to the X server was lost";
      done = 0;
    }
    return done;
  }

  // After a failure: no key of ours may stay down.
  void release_everything() {
    std::vector<Pending> ignored;
    for (auto& [c, key] : pressed_chars_) {
      fake(XCB_KEY_RELEASE, key.keycode, 0, ignored);
      if (key.shifted && shift_keycode_) fake(XCB_KEY_RELEASE, shift_keycode_, 0, ignored);
    }
    for (auto& [vk, keycode] : pressed_vks_) fake(XCB_KEY_RELEASE, keycode, 0, ignored);
    pressed_chars_.clear();
    pressed_vks_.clear();
    for (const auto& p : ignored) {
      Malloced<xcb_generic_error_t> unheeded(xcb_request_check(conn_, p.cookie));
    }
  }

  // Giving a binding back is a keymap change too: the focused client reads
  // the keys typed on it first.
  void unbind_settled() {
    auto settled = pool_->settling(Clock::now());
    if (settled.empty()) return;
    if (pool_->unread(settled)) await_keys_read(find_focused_client(conn_, root_, atoms_), *pool_->last_press(settled));
    for (uint8_t k : pool_->take_settled(Clock::now())) unbind(k);
  }

  void unbind(uint8_t keycode) {
    record_unbinding(display_name_, keycode, [&] {
      xcb_keysym_t none[2] = {XCB_NO_SYMBOL, XCB_NO_SYMBOL};
      Malloced<xcb_generic_error_t> unheeded(
          xcb_request_check(conn_, xcb_change_keyboard_mapping_checked(conn_, 1, keycode, 2, none)));
    });
  }

  void sync() {
    Malloced<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }

  void start_restorer() {
    if (restorer_.joinable()) {
      wake_.notify_all();
      return;
    }
    try {
      restorer_ = std::thread([this] {
        set_current_thread_name("tavik-keycodes");
        restore_loop();
      });
    } catch (const std::system_error&) {
      // Without the thread the borrowed keycodes are given back at close.
    }
  }

  // Gives borrowed keycodes back once they have been idle for the settle delay.
  void restore_loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      auto next = pool_->next_settle();
      if (next) {
        wake_.wait_until(lock, *next);
      } else {
        wake_.wait(lock);
      }
      if (stopping_) break;
      XFlush(display_);
      unbind_settled();
    }
  }

  // Declared first, so they go last; the keyboard map before the display.
  XDisplay owned_display_;
  XkbDescOwned owned_xkb_;
  Display* display_;  // owned_display_, for the many calls that take it
  std::string display_name_;
  xcb_connection_t* conn_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  ClientAtoms atoms_;
  int xkb_event_;
  XkbDescPtr xkb_;  // owned_xkb_, which refresh_map replaces
  // find_on_keymap's answers by keysym, group and modifiers, for this xkb_.
  // Borrowing changes only excluded keycodes, which it never looks at.
  std::unordered_map<uint64_t, std::optional<Key>> found_;
  bool map_stale_ = false;
  uint8_t masking_keycode_ = 0;
  uint8_t shift_keycode_ = 0;
  std::bitset<256> excluded_;  // the masking keycode and the spare pool: never looked up
  std::optional<SpareKeycodes> pool_;
  std::vector<std::pair<char32_t, Key>> pressed_chars_;
  std::vector<std::pair<uint16_t, uint8_t>> pressed_vks_;
  std::string error_;
  bool held_back_ = false;
  std::vector<Pending> unconfirmed_;  // requests of earlier sends, verdict not yet read
  std::string refused_;               // the first refusal among them, not yet reported
  XkbStateRec state_{};               // in force, as read under the hold
  std::u32string upcoming_;           // the text being typed, from upcoming_text
  size_t cursor_ = 0;                 // the next character of it to be pressed
  uint32_t ping_stamp_ = 0;           // the last ping sent
  uint32_t ping_answered_ = 0;        // the last answer read
  bool warned_unanswered_ = false;
  std::optional<ServerHold> hold_;    // held only inside send()

  std::mutex mutex_;  // every use of the connection and the pool
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread restorer_;
};

}  // namespace

Result<std::unique_ptr<KeySender>, std::string> create_xtest_key_sender() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return Err(std::string("no X display to type into (DISPLAY is not set)"));
  // What an earlier instance that was killed left bound counts as free again.
  take_back_abandoned_keycodes();
  XDisplay display(XOpenDisplay(name));
  if (!display) return Err(fmt::format("cannot open the X display \"{}\"", name));
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(XGetXCBConnection(display.get()), &xcb_test_id);
  if (!xtest || !xtest->present) return Err(std::string("the X server has no XTest extension"));
  int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(display.get(), &opcode, &event, &error, &major, &minor)) {
    return Err(std::string("the X server has no XKB extension"));
  }
  XkbDescOwned xkb(XkbGetMap(display.get(), XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
  if (!xkb) return Err(std::string("cannot read the keyboard map of the X server"));
  return std::unique_ptr<KeySender>(std::make_unique<XTestKeySender>(std::move(display), name, event, std::move(xkb)));
}

}  // namespace tavik::platform
