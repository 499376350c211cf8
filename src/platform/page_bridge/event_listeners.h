#pragma once
// The page listeners of the shell's built-in event plugin: which callback of
// which web view wants which event. A listener belongs to the web view that
// registered it and goes with that view's document.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik {

class EventListeners {
 public:
  struct Target {
    uint64_t handler;   // the page's callback id
    uint64_t event_id;  // the listener's id, given back to the page
    bool operator==(const Target&) const = default;
  };

  // The new listener's event id.
  uint64_t add(std::string_view webview, std::string_view event, uint64_t handler) {
    std::lock_guard lock(mu_);
    uint64_t id = next_id_++;
    entries_.push_back({std::string(webview), std::string(event), {handler, id}});
    return id;
  }
  // Only the view that registered a listener can remove it.
  void remove(std::string_view webview, std::string_view event, uint64_t event_id) {
    std::lock_guard lock(mu_);
    std::erase_if(entries_, [&](const Entry& e) {
      return e.target.event_id == event_id && e.webview == webview && e.event == event;
    });
  }
  void clear_view(std::string_view webview) {
    std::lock_guard lock(mu_);
    std::erase_if(entries_, [&](const Entry& e) { return e.webview == webview; });
  }
  // The listeners of this view for this event, in registration order.
  std::vector<Target> targets(std::string_view webview, std::string_view event) const {
    std::lock_guard lock(mu_);
    std::vector<Target> out;
    for (const auto& e : entries_) {
      if (e.webview == webview && e.event == event) out.push_back(e.target);
    }
    return out;
  }

 private:
  struct Entry {
    std::string webview;
    std::string event;
    Target target;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  uint64_t next_id_ = 1;
};

}  // namespace tavik
