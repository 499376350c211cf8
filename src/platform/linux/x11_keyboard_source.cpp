#include "platform/linux/x11_keyboard_source.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>

#include <fmt/format.h>

#include "core/os_error.h"
#include "platform/linux/owners.h"
#include "platform/linux/x11_keycodes.h"
#include "platform/virtual_keys.h"

namespace tavik {

namespace {

using platform::Malloced;
using platform::XcbConnection;

// The stop handle: a flag for the reader and an eventfd that wakes its poll.
class EventFdStop : public KeyboardStop {
 public:
  explicit EventFdStop(int fd) : fd_(fd) {}
  ~EventFdStop() override { ::close(fd_); }
  void stop() override {
    stopped_.store(true);
    const uint64_t one = 1;
    // A full counter (never reached) or any failure still leaves it readable.
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
  }
  bool stopped() const { return stopped_.load(); }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::atomic<bool> stopped_{false};
};

class X11KeyboardSource : public KeyboardSource {
 public:
  X11KeyboardSource(XcbConnection conn, std::shared_ptr<EventFdStop> stop)
      : owned_conn_(std::move(conn)), conn_(owned_conn_.get()), stop_(std::move(stop)) {}

  Result<void, std::string> listen();
  Result<std::optional<LowLevelKeyEvent>, std::string> next() override;
  std::shared_ptr<KeyboardStop> stop_handle() override { return stop_; }

 private:
  void handle(const xcb_generic_event_t* event);
  bool injected(xcb_input_device_id_t device);

  XcbConnection owned_conn_;
  xcb_connection_t* conn_;  // owned_conn_, for the many calls that take it
  std::shared_ptr<EventFdStop> stop_;
  uint8_t xi_opcode_ = 0;
  xcb_atom_t xtest_atom_ = XCB_ATOM_NONE;
  // Whether a slave device is an XTEST device; forgotten when devices change.
  std::unordered_map<xcb_input_device_id_t, bool> injected_by_device_;
  std::deque<LowLevelKeyEvent> pending_;
};

Result<void, std::string> X11KeyboardSource::listen() {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_input_id);
  if (!ext || !ext->present) return Err(std::string("the X server has no XInput extension"));
  xi_opcode_ = ext->major_opcode;

  // 2.1 and later deliver raw events to every client, also during another
  // client's keyboard grab.
  Malloced<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(conn_, xcb_input_xi_query_version(conn_, 2, 2), nullptr));
  if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1))
    return Err(std::string("the X server has no XInput 2.1"));

  const xcb_setup_t* setup = xcb_get_setup(conn_);
  xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  if (!screen) return Err(std::string("the X display has no screen"));

  struct Mask {
    xcb_input_event_mask_t head;
    uint32_t bits;
  };
  const Mask masks[] = {
      {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
       XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE},
      {{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_HIERARCHY},
  };
  static_assert(sizeof(Mask) == sizeof(xcb_input_event_mask_t) + sizeof(uint32_t));
  Malloced<xcb_generic_error_t> error(
      xcb_request_check(conn_, xcb_input_xi_select_events_checked(
                                   conn_, screen->root, 2, reinterpret_cast<const xcb_input_event_mask_t*>(masks))));
  if (error) return Err(fmt::format("cannot select raw key events (X error {})", error->error_code));

  static constexpr char kXtestDevice[] = "XTEST Device";
  Malloced<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 1, sizeof kXtestDevice - 1, kXtestDevice), nullptr));
  if (atom) xtest_atom_ = atom->atom;
  return {};
}

Result<std::optional<LowLevelKeyEvent>, std::string> X11KeyboardSource::next() {
  for (;;) {
    if (stop_->stopped()) return std::optional<LowLevelKeyEvent>();
    if (!pending_.empty()) {
      std::optional<LowLevelKeyEvent> event = pending_.front();
      pending_.pop_front();
      return event;
    }
    // Drains what has arrived; replies fetched while handling may queue more.
    while (Malloced<xcb_generic_event_t> event{xcb_poll_for_event(conn_)}) handle(event.get());
    if (xcb_connection_has_error(conn_)) return Err(std::string("the connection to the X display was lost"));
    if (!pending_.empty()) continue;
    pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0}, {stop_->fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return Err(os_error_text(errno));
  }
}

void X11KeyboardSource::handle(const xcb_generic_event_t* event) {
  if ((event->response_type & 0x7F) != XCB_GE_GENERIC) return;
  const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
  if (ge->extension != xi_opcode_) return;
  if (ge->event_type == XCB_INPUT_HIERARCHY) {
    injected_by_device_.clear();
    return;
  }
  if (ge->event_type != XCB_INPUT_RAW_KEY_PRESS && ge->event_type != XCB_INPUT_RAW_KEY_RELEASE) return;
  const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
  const PcKey key = pc_key_for_x_keycode(raw->detail);
  LowLevelKeyEvent out;
  out.message = ge->event_type == XCB_INPUT_RAW_KEY_PRESS ? kWmKeyDown : kWmKeyUp;
  out.vk_code = key.vk;
  out.scan_code = key.scan;
  out.flags = (key.extended ? kKeyFlagExtended : 0) | (injected(raw->sourceid) ? kKeyFlagInjected : 0);
  pending_.push_back(out);
}

// Every XTest injection (our typing and masking key, xdotool, ...) comes from
// a slave device that carries the property "XTEST Device".
bool X11KeyboardSource::injected(xcb_input_device_id_t device) {
  if (xtest_atom_ == XCB_ATOM_NONE) return false;
  if (auto it = injected_by_device_.find(device); it != injected_by_device_.end()) return it->second;
  xcb_generic_error_t* raw_error = nullptr;
  Malloced<xcb_input_xi_get_property_reply_t> reply(xcb_input_xi_get_property_reply(
      conn_, xcb_input_xi_get_property(conn_, device, 0, xtest_atom_, XCB_ATOM_ANY, 0, 1), &raw_error));
  Malloced<xcb_generic_error_t> error(raw_error);
  bool value = false;
  if (reply && reply->num_items > 0) {
    const void* items = xcb_input_xi_get_property_items(reply.get());
    switch (reply->format) {
      case 8: value = *static_cast<const uint8_t*>(items) != 0; break;
      case 16: value = *static_cast<const uint16_t*>(items) != 0; break;
      case 32: value = *static_cast<const uint32_t*>(items) != 0; break;
      default: break;
    }
  }
  // A device that is already gone is asked again should its id come back.
  if (reply) injected_by_device_[device] = value;
  return value;
}

}  // namespace

Result<std::unique_ptr<KeyboardSource>, std::string> create_x11_keyboard_source() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return Err(fmt::format("cannot create the stop event: {}", os_error_text(errno)));
  auto stop = std::make_shared<EventFdStop>(fd);

  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return Err(std::string("no X display (DISPLAY is not set)"));
  XcbConnection conn(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(conn.get())) return Err(fmt::format("cannot connect to the X display {}", display));
  auto source = std::make_unique<X11KeyboardSource>(std::move(conn), std::move(stop));
  if (auto listening = source->listen(); !listening) return Err(std::move(listening).error());
  return std::unique_ptr<KeyboardSource>(std::move(source));
}

}  // namespace tavik
