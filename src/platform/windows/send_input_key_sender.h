#pragma once
// The KeySender of Windows: each group of key records is one SendInput call
// of INPUT_KEYBOARD records, so that the system inserts it whole, uninterrupted
// by other input. A Unicode record is a KEYEVENTF_UNICODE event of its UTF-16
// unit; any other one presses its virtual-key code with its scan code (Shift
// and Enter of a line break, the masking key 0xE8). Fewer events inserted than
// given are reported as "Windows blocked typing: " with the system's reason.
// One sender serves one thread at a time; each user opens its own.

#include <windows.h>

#include <functional>
#include <memory>

#include "platform/key_sender.h"

namespace tavik::platform {

// SendInput's own shape, so that a test can stand in for the system.
using SendInputCall = std::function<UINT(UINT count, INPUT* inputs, int size)>;

std::unique_ptr<KeySender> make_send_input_key_sender(SendInputCall send_input);

// The INPUT record of one key record.
INPUT input_record(const KeyStroke& stroke);

}  // namespace tavik::platform
