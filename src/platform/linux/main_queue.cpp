/*
 * Runs tasks posted from any thread on the GLib main loop. They are batched under a mutex, and one
 * idle source drains each batch, so tasks run in the order they were posted.
 */
#include "platform/linux/main_queue.h"

#include <glib.h>

#include "core/log.h"
#include "core/task_runtime.h"
#include "platform/linux/log_targets.h"

namespace tavik::platform {

void MainQueue::post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(task));
  // A source is already pending, so this task joins the batch it will drain.
  if (scheduled_) return;
  scheduled_ = true;
  // The source keeps the queue alive until it has run.
  auto* keep = new std::shared_ptr<MainQueue>(shared_from_this());
  g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, keep,
                  [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
}

int MainQueue::drain(void* data) {
  auto& self = **static_cast<std::shared_ptr<MainQueue>*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self.mu_);
    // The batch is swapped out and the flag cleared under the lock, so a task posted while the
    // batch runs schedules a new source.
    batch.swap(self.tasks_);
    self.scheduled_ = false;
  }
  for (auto& task : batch) {
    try {
      task();
    } catch (...) {
      log::error(kShellLog, "a main-thread task failed: {}", current_exception_text());
    }
  }
  if (self.after_batch_) self.after_batch_();
  return G_SOURCE_REMOVE;
}

}  // namespace tavik::platform
