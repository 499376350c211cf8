/*
 * Keeps the list of keycodes this process has rebound in X servers and mirrors it in a per-pid
 * JSON record file, so the keycodes can be restored at exit or, from a dead process's record, at
 * the next start. record_bindings and record_unbinding change the list under the Registry mutex
 * and rewrite the record each time. give_back_borrowed_keycodes runs as an exit task: it sets
 * closing so later bindings are refused, then restores. take_back_abandoned_keycodes_in scans the
 * record files of processes that no longer run and restores them through give_back_keycodes, which
 * opens one xcb connection per display and touches a keycode only if it still holds nothing but
 * what was bound.
 */
#include "platform/linux/borrowed_keycodes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/exit_tasks.h"
#include "core/identity.h"
#include "core/io_error.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/log.h"
#include "platform/files.h"
#include "platform/linux/log_targets.h"
#include "platform/linux/owners.h"
#include "platform/paths.h"

namespace tavik::platform {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// Upper bound on the wait at exit after the last typed borrowed key.
constexpr auto kExitSettle = std::chrono::milliseconds(200);
constexpr std::string_view kRecordInfix = ".keycodes-";
constexpr std::string_view kRecordSuffix = ".json";

JsonValue keysym_list(const std::vector<uint32_t>& syms) {
  std::vector<JsonValue> items;
  for (uint32_t s : syms) items.push_back(JsonValue::integer(s));
  return JsonValue::array(std::move(items));
}

std::optional<std::vector<uint32_t>> read_keysyms(const JsonValue* v) {
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<uint32_t> out;
  for (const auto& item : v->items()) {
    auto n = item.is_integer() ? item.as_int64() : std::nullopt;
    // One non-integer, negative or too large item rejects the whole list instead of being dropped.
    if (!n || *n < 0 || *n > 0x1FFFFFFF) return std::nullopt;
    out.push_back(static_cast<uint32_t>(*n));
  }
  return out;
}

bool process_runs(int64_t pid) {
  if (pid <= 0) return false;
  // Signal 0 only probes. EPERM means the process exists under another user, so it counts as
  // running; any other failure, such as ESRCH, means gone.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Every keysym the keycode holds is one that was bound, and it holds some.
bool holds_only(const xcb_keysym_t* syms, int count, const std::vector<uint32_t>& bound) {
  // A keycode holding only NoSymbol gives false, so it is not rewritten. Example: bound {A} and
  // held {A, NoSymbol} gives true; held {A, B} gives false.
  bool any = false;
  for (int i = 0; i < count; ++i) {
    if (syms[i] == XCB_NO_SYMBOL) continue;
    if (std::find(bound.begin(), bound.end(), syms[i]) == bound.end()) return false;
    any = true;
  }
  return any;
}

size_t give_back_on(const std::string& display, std::span<const BorrowedKeycode* const> keycodes) {
  XcbConnection owned(xcb_connect(display.c_str(), nullptr));
  xcb_connection_t* conn = owned.get();
  size_t given = 0;
  if (!xcb_connection_has_error(conn)) {
    const xcb_setup_t* setup = xcb_get_setup(conn);
    for (const BorrowedKeycode* k : keycodes) {
      // A keycode outside the server's range would only draw an error, so it is skipped.
      if (k->keycode < setup->min_keycode || k->keycode > setup->max_keycode) continue;
      Malloced<xcb_get_keyboard_mapping_reply_t> map(
          xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, k->keycode, 1), nullptr));
      if (!map) continue;
      if (!holds_only(xcb_get_keyboard_mapping_keysyms(map.get()), xcb_get_keyboard_mapping_keysyms_length(map.get()),
                      k->bound)) {
        continue;
      }
      std::vector<xcb_keysym_t> before(k->before.begin(), k->before.end());
      // An empty `before` (a spare keycode) becomes {NoSymbol, NoSymbol}, which clears the
      // keycode. The list always has at least two entries.
      before.resize(std::max<size_t>(before.size(), 2), XCB_NO_SYMBOL);
      auto cookie =
          xcb_change_keyboard_mapping_checked(conn, 1, k->keycode, static_cast<uint8_t>(before.size()), before.data());
      // The checked request is waited on, so `given` counts only mappings the server accepted.
      Malloced<xcb_generic_error_t> err(xcb_request_check(conn, cookie));
      if (!err) ++given;
    }
  }
  return given;
}

// Replaces the file in one step, without flushing it to disk: the record
// only matters while the X server it speaks of runs, and a crash of the
// machine ends that too. Flushing would cost milliseconds per binding.
// The errno of a failure.
std::optional<int> write_whole(const fs::path& path, const fs::path& tmp, const std::string& bytes) {
  // O_NOFOLLOW refuses a symlink planted at the temporary path. O_TRUNC drops what an interrupted
  // earlier write left there.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A short write just advances `done`; an interrupted one is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return e;
    }
    done += static_cast<size_t>(n);
  }
  // rename swaps the complete file in, so a reader sees either the old record or the new one,
  // never a partial one.
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) return errno;
  return std::nullopt;
}

// This process's bindings, and its record on disk.
struct Registry {
  std::timed_mutex mutex;
  std::vector<BorrowedKeycode> keycodes;
  bool closing = false;
  bool exit_task_added = false;
  bool warned = false;
  // Set before the write is tried, even one that fails. take_back_abandoned_keycodes_in reads it
  // without the mutex.
  std::atomic<bool> recorded{false};  // a record with our pid is ours from then on
  // Steady-clock ticks are kept as a raw count so the value can be atomic; 0 means no key was
  // typed yet.
  std::atomic<Clock::rep> last_use{0};

  // Callers hold `mutex`. It rewrites the whole list each time, and an empty list removes the file
  // instead.
  void write_record() {
    recorded = true;
    auto dir = private_runtime_dir(kAppIdentifier);
    if (!dir) return warn_once(dir.error());
    fs::path path = keycode_record_path(*dir, ::getpid());
    if (keycodes.empty()) {
      std::error_code ec;
      fs::remove(path, ec);
      return;
    }
    KeycodeRecord record{::getpid(), keycodes};
    fs::path tmp = path;
    tmp += ".tmp";
    if (auto failed = write_whole(path, tmp, keycode_record_json(record))) {
      warn_once(fmt::format("{}: {}", path.string(), IoError::os(*failed).describe()));
    }
  }

  // Only the first failure is logged; later ones would repeat it on every binding.
  void warn_once(const std::string& why) {
    if (warned) return;
    warned = true;
    log::warn(kKeyboardLog, "cannot keep the record of borrowed keycodes: {}", why);
  }
};

// Never destroyed: the exit task uses it while other threads still run.
Registry& registry() {
  static auto* r = new Registry();
  return *r;
}

}  // namespace

std::string keycode_record_json(const KeycodeRecord& record) {
  std::vector<JsonValue> items;
  for (const auto& k : record.keycodes) {
    items.push_back(JsonValue::object({{"display", JsonValue::string(k.display)},
                                       {"keycode", JsonValue::integer(k.keycode)},
                                       {"bound", keysym_list(k.bound)},
                                       {"before", keysym_list(k.before)}}));
  }
  return to_json_pretty(
      JsonValue::object({{"pid", JsonValue::integer(record.pid)}, {"keycodes", JsonValue::array(std::move(items))}}));
}

std::optional<KeycodeRecord> parse_keycode_record(std::string_view text) {
  auto json = parse_json(text);
  if (!json || !json->is_object()) return std::nullopt;
  const JsonValue* pid = json->find("pid");
  const JsonValue* list = json->find("keycodes");
  // The pid must be a positive integer; any malformed field rejects the whole record.
  if (!pid || !pid->is_integer() || !pid->as_int64() || *pid->as_int64() <= 0) return std::nullopt;
  if (!list || !list->is_array()) return std::nullopt;
  KeycodeRecord record{*pid->as_int64(), {}};
  for (const auto& item : list->items()) {
    if (!item.is_object()) return std::nullopt;
    const JsonValue* display = item.find("display");
    const JsonValue* keycode = item.find("keycode");
    auto bound = read_keysyms(item.find("bound"));
    auto before = read_keysyms(item.find("before"));
    if (!display || !display->is_string() || !keycode || !keycode->is_integer()) return std::nullopt;
    auto code = keycode->as_int64();
    // A keycode outside 8–255 or an empty `bound` rejects the record rather than skipping the
    // entry.
    if (!code || *code < 8 || *code > 255 || !bound || bound->empty() || !before) return std::nullopt;
    record.keycodes.push_back({display->as_string(), static_cast<uint8_t>(*code), *bound, *before});
  }
  return record;
}

fs::path keycode_record_path(const fs::path& dir, int64_t pid) {
  return dir / fmt::format("{}{}{}{}", kAppIdentifier, kRecordInfix, pid, kRecordSuffix);
}

std::optional<int64_t> keycode_record_owner(std::string_view name) {
  std::string prefix = std::string(kAppIdentifier) + std::string(kRecordInfix);
  if (!name.starts_with(prefix) || !name.ends_with(kRecordSuffix)) return std::nullopt;
  // For "<prefix>1234.json", `digits` is "1234".
  std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - kRecordSuffix.size());
  // At most ten digits keep pid * 10 from overflowing int64. The zero check below rejects "0" and
  // "00".
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  int64_t pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0) return std::nullopt;
  return pid;
}

size_t give_back_keycodes(std::span<const BorrowedKeycode> keycodes) {
  // Grouping by display lets give_back_on open one connection per display rather than one per
  // keycode.
  std::map<std::string, std::vector<const BorrowedKeycode*>> by_display;
  for (const auto& k : keycodes) by_display[k.display].push_back(&k);
  size_t given = 0;
  for (const auto& [display, list] : by_display) given += give_back_on(display, list);
  return given;
}

bool record_binding(BorrowedKeycode binding, const std::function<void()>& bind) {
  std::vector<BorrowedKeycode> one;
  one.push_back(std::move(binding));
  return record_bindings(std::move(one), bind);
}

bool record_bindings(std::vector<BorrowedKeycode> bindings, const std::function<void()>& bind) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // After the exit has given everything back, nothing more may be bound.
  if (r.closing) return false;
  // The exit task is added once, with the first binding of the process.
  if (!r.exit_task_added) {
    r.exit_task_added = true;
    add_exit_task([] { give_back_borrowed_keycodes(); });
  }
  for (auto& binding : bindings) {
    auto same = [&](const BorrowedKeycode& k) { return k.display == binding.display && k.keycode == binding.keycode; };
    auto it = std::find_if(r.keycodes.begin(), r.keycodes.end(), same);
    if (it != r.keycodes.end()) {
      // Keeping the first `before` means the give-back restores the state from before any binding,
      // not the previous binding's keysyms.
      it->bound = std::move(binding.bound);  // rebound: what it held first stays
    } else {
      r.keycodes.push_back(std::move(binding));
    }
  }
  // Listed on disk before the server binds it: a kill in between leaves a
  // record of a binding that never happened, which the check skips.
  r.write_record();
  // `bind` runs under the mutex, so the exit task cannot give back between listing and binding.
  bind();
  return true;
}

void record_unbinding(std::string_view display, uint8_t keycode, const std::function<void()>& unbind) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Until the record is rewritten it still lists the keycode. If the process is killed in between,
  // the keycode no longer holds what was bound, so the next start leaves it alone.
  unbind();
  auto gone = std::remove_if(r.keycodes.begin(), r.keycodes.end(),
                             [&](const BorrowedKeycode& k) { return k.display == display && k.keycode == keycode; });
  // An unknown keycode needs no rewrite of the record.
  if (gone == r.keycodes.end()) return;
  r.keycodes.erase(gone, r.keycodes.end());
  r.write_record();
}

// No lock: only the time is stored, and the exit reads it atomically.
void note_borrowed_key_use() { registry().last_use = Clock::now().time_since_epoch().count(); }

size_t take_back_abandoned_keycodes_in(const fs::path& dir) {
  size_t given = 0;
  std::error_code ec;
  // With the error_code overload, a missing or unreadable folder yields no entries instead of
  // throwing.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    auto owner = keycode_record_owner(entry.path().filename().string());
    if (!owner) continue;
    // Our own pid is an earlier process's until we write a record ourselves.
    bool ours = *owner == ::getpid();
    // A running owner's record is left alone. A record with our own pid is an earlier process's
    // until we have recorded.
    if (ours ? registry().recorded.load() : process_runs(*owner)) continue;
    auto text = read_file(entry.path());
    auto record = text ? parse_keycode_record(*text) : std::nullopt;
    // A record whose pid does not match its file name gives nothing back, but it is still removed
    // below.
    if (record && record->pid == *owner) {
      size_t n = give_back_keycodes(record->keycodes);
      if (n) log::info(kKeyboardLog, "gave back {} keycode(s) left bound by an earlier Tavik (pid {})", n, *owner);
      given += n;
    }
    std::error_code ignored;
    // Removed in every case, given back or not, so the same record is never acted on twice.
    fs::remove(entry.path(), ignored);
  }
  return given;
}

void take_back_abandoned_keycodes() {
  if (auto dir = private_runtime_dir(kAppIdentifier)) take_back_abandoned_keycodes_in(*dir);
}

void give_back_borrowed_keycodes(std::chrono::milliseconds lock_wait) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex, std::defer_lock);
  // A sender holding the mutex past `lock_wait` makes this return without setting `closing`; the
  // record stays on disk for the next start.
  if (!lock.try_lock_for(lock_wait)) return;
  // Set even when the list is empty, so a binding attempted during exit is still refused.
  r.closing = true;
  if (r.keycodes.empty()) return;
  // Clients may not have read the last keys yet; the exit waits a little
  // for them, not the whole settle delay.
  Clock::time_point last{Clock::duration(r.last_use.load())};
  // Wakes at the earlier of last use + 200 ms and now + 200 ms. Example: last use 50 ms ago gives
  // a 150 ms sleep; no use (count 0) puts the first time in the past, so there is no sleep.
  std::this_thread::sleep_until(std::min(last + kExitSettle, Clock::now() + kExitSettle));
  give_back_keycodes(r.keycodes);
  r.keycodes.clear();
  // With the list empty, this removes the record file.
  r.write_record();
}

}  // namespace tavik::platform
