/*
 * wire_dictation creates the recorder and then the engine, which holds the sending end of a job
 * channel. It starts the worker on the receiving end, then sets up the key machinery through
 * start_hotkey_threads. That function starts the hook thread and waits for its reply on a second
 * channel. Only then does it start the push-to-talk thread, which reads the hook's message
 * channel. The message sender and the hook's stop handle together form the HotkeyListener. A key
 * setup that fails leaves the engine and worker running without a key.
 */
#include "lib/dictation_wiring.h"

#include "core/channel.h"
#include "core/log.h"
#include "engine/hotkey_thread.h"
#include "engine/keyboard_hook.h"
#include "engine/worker.h"
#include "lib/log_targets.h"

namespace tavik {

Result<HotkeyListener, HotkeyError> start_hotkey_threads(std::string_view hotkey_id, HotkeyHandler handler,
                                                         const DictationPlatform& platform,
                                                         HotkeyHoldListener on_hold,
                                                         std::shared_ptr<KeySender> key_sender) {
  auto vk = parse_hotkey(hotkey_id);
  // An unknown key id ends the setup before any thread starts.
  if (!vk) return Err(std::move(vk).error());

  auto [messages_tx, messages_rx] = channel<uint64_t>();
  auto [reply_tx, reply_rx] = channel<HookReply>();
  auto hook = spawn_hook_thread(HookThreadContext{messages_tx, std::move(reply_tx), platform.open_keyboard});
  if (!hook) return Err(HotkeyError::other(hook.error()));

  // A hook that replies after the wait finds nobody listening and ends itself.
  auto reply = reply_rx.recv_for_then_close(platform.hook_start_wait);
  if (!reply) return Err(HotkeyError::other("the keyboard hook did not start"));
  // A text reply is the hook's own report of why it could not start.
  if (auto* text = std::get_if<std::string>(&*reply)) return Err(HotkeyError::other(*text));
  auto stop = std::get<std::shared_ptr<KeyboardStop>>(std::move(*reply));

  auto hotkey = spawn_hotkey_thread(
      HotkeyThreadContext{std::move(messages_rx), std::move(handler), *vk, std::move(key_sender), std::move(on_hold)});
  if (!hotkey) {
    // The hook thread is already running, so it is stopped before the error is returned.
    stop->stop();
    return Err(HotkeyError::other(hotkey.error()));
  }
  // The listener keeps messages_tx while the hook holds its own copy.
  return HotkeyListener(std::move(messages_tx), std::move(stop));
}

Dictation wire_dictation(DictationCallbacks callbacks, std::string_view hotkey_id, const DictationPlatform& platform) {
  auto recorder = platform.make_recorder(std::move(callbacks.on_level));
  auto [jobs_tx, jobs_rx] = channel<DictationJob>();
  auto engine = std::make_shared<Engine>(std::move(jobs_tx), std::move(callbacks.on_state), std::move(recorder),
                                         platform.limits);
  start_worker(WorkerContext{std::move(jobs_rx), engine, platform.make_typer, std::move(callbacks.transcriber),
                             platform.make_detector});

  // Opened whether or not the key can be read: whether it opens is what the
  // access check reports about typing.
  auto key_sender = platform.masking_key_sender ? platform.masking_key_sender() : nullptr;
  // can_type is read before key_sender is moved into the thread context below.
  Dictation out{engine, std::nullopt, key_sender != nullptr};
  auto listener = start_hotkey_threads(hotkey_id, hotkey_handler(engine), platform, hotkey_hold_listener(engine),
                                       std::move(key_sender));
  if (listener) {
    out.hotkey.emplace(std::move(listener).value());
  } else {
    // The hotkey stays empty; the engine and worker keep running.
    log::error(kLibLog, "{}", listener.error().describe());
  }
  return out;
}

}  // namespace tavik
