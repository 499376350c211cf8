#include "platform/windows/send_input_key_sender.h"

#include <vector>

#include <fmt/format.h>

#include "platform/windows/facilities.h"
#include "platform/windows/windows_error.h"

namespace tavik::platform {

namespace {

class SendInputKeySender final : public KeySender {
 public:
  explicit SendInputKeySender(SendInputCall send_input) : send_input_(std::move(send_input)) {}

  size_t send(std::span<const KeyStroke> group) override {
    if (group.empty()) return 0;
    records_.clear();
    for (const KeyStroke& stroke : group) records_.push_back(input_record(stroke));
    SetLastError(ERROR_SUCCESS);
    const UINT inserted = send_input_(static_cast<UINT>(records_.size()), records_.data(), sizeof(INPUT));
    if (inserted != records_.size()) {
      // Read at once: anything called later may change the thread's last error.
      error_ = fmt::format("Windows blocked typing: {}", windows_error_text(GetLastError()));
    }
    return inserted;
  }

  std::string last_error_text() override { return error_; }

 private:
  SendInputCall send_input_;
  std::vector<INPUT> records_;  // kept between calls: one allocation for a whole text
  std::string error_;
};

}  // namespace

INPUT input_record(const KeyStroke& stroke) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = stroke.vk;
  input.ki.wScan = stroke.scan;
  input.ki.dwFlags = (stroke.unicode ? KEYEVENTF_UNICODE : 0) | (stroke.key_up ? KEYEVENTF_KEYUP : 0);
  input.ki.time = 0;
  input.ki.dwExtraInfo = 0;
  return input;
}

std::unique_ptr<KeySender> make_send_input_key_sender(SendInputCall send_input) {
  return std::make_unique<SendInputKeySender>(std::move(send_input));
}

Result<std::unique_ptr<KeySender>, std::string> create_send_input_key_sender() {
  return make_send_input_key_sender(SendInput);
}

}  // namespace tavik::platform
