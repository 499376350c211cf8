#include "lib/run.h"

#include <filesystem>
#include <future>
#include <optional>

#include "commands/router.h"
#include "core/exit_tasks.h"
#include "core/fatal.h"
#include "core/identity.h"
#include "core/kept_until_exit.h"
#include "core/log.h"
#include "lib/log_targets.h"
#include "lib/page_background.h"
#include "lib/second_instance.h"
#include "platform/single_instance.h"
#include "platform/stop_signals.h"
#include "platform/system.h"
#include "platform/thread_name.h"
#include "platform/thread_stack.h"

namespace tavik {

namespace {

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr auto kSecondLaunchAnswerWait = std::chrono::seconds(5);

platform::LaunchRequest this_launch(int argc, char** argv) {
  platform::LaunchRequest r;
  for (int i = 1; i < argc; ++i) r.args.emplace_back(argv[i]);
  std::error_code ec;
  r.cwd = std::filesystem::current_path(ec).string();
  return r;
}

AppContext build_context_on_its_thread() {
  std::optional<Result<AppContext, std::string>> built;
  auto started = platform::run_on_thread_with_stack("tavik-context", kContextStackBytes, [&] {
    try {
      built.emplace(build_context(embedded_asset_table()));
    } catch (...) {
      built.emplace(Err(current_exception_text()));
    }
  });
  if (!started) stop_program("unable to create thread with 8MiB stack");
  if (!built || !*built) {
    stop_program("building the application context failed: " + (built ? built->error() : std::string("no result")));
  }
  return std::move(*built).value();
}

}  // namespace

int run(int argc, char** argv) { return run(argc, argv, program_startup()); }

int run(int argc, char** argv, Startup startup) {
  // A stop from the system ends even a start that has only just begun cleanly.
  platform::catch_stop_signals();
  log::init();
  stop_program_on_terminate();

  // 1. The single-instance guard: a second launch hands over and ends here.
  // Without the guard a second launch would run a second keyboard hook, and
  // every dictation would be typed twice.
  auto claim = platform::claim_single_instance(kAppIdentifier, this_launch(argc, argv));
  if (!claim) {
    // A stop signal that came meanwhile ends the start, and the guard then
    // refuses to be made: that is no failure to report. The exit under way
    // ends the process (a later end_process waits for it).
    if (exit_under_way()) end_process(0);
    stop_program("the single-instance guard cannot be set up: " + claim.error());
  }
  if (auto* handed = std::get_if<platform::HandedOver>(&*claim)) {
    if (!handed->answered) log::warn(kLibLog, "the running instance of Tavik did not answer");
    log::flush();
    return 0;
  }
  auto guard = std::move(std::get<std::unique_ptr<platform::InstanceGuard>>(*claim));

  // 2. and 3. Start at login and the link opener.
  std::shared_ptr<platform::StartAtLogin> start_at_login = platform::create_start_at_login(std::string(kProductName));
  std::shared_ptr<platform::LinkOpener> links = platform::create_link_opener();

  // 4. The command dispatcher and its runtime.
  TaskRuntime& runtime = keep_until_exit(std::make_unique<TaskRuntime>(0, TaskRuntime::kDefaultBlockingLimit,
                                                                         &platform::set_current_thread_name));
  CommandDispatcher& commands = keep_until_exit(std::make_unique<CommandDispatcher>(runtime));
  if (startup.commands) startup.commands(commands);

  // 5. The application context, on a thread of its own.
  AppContext context = build_context_on_its_thread();

  // 6. The application.
  platform::ShellConfig shell_config;
  shell_config.assets = context.assets;
  shell_config.default_icon = context.default_window_icon;
  shell_config.page_background = kPageBackground;
  auto made = startup.make_shell ? startup.make_shell(std::move(shell_config))
                                 : platform::create_desktop_shell(std::move(shell_config));
  if (!made) stop_program("error while building Tavik: " + made.error());
  platform::DesktopShell& shell = keep_until_exit(std::move(made).value());
  shell.managed_state().manage(start_at_login);
  shell.managed_state().manage(links);
  CommandRouter& router = keep_until_exit(std::make_unique<CommandRouter>(shell, context.command_access, commands));
  shell.set_invoke_handler([&router](Invocation inv) { router.route(std::move(inv)); });
  // A launch that took this instance's place listens to the keyboard too:
  // this one ends as "Quit Tavik" does, or every dictation would be typed
  // twice.
  guard->on_lost([&shell] {
    log::warn(kLibLog, "another launch of Tavik is the running instance now; this one stops listening and ends");
    shell.exit(0);
  });
  guard->listen([&shell](platform::LaunchRequest launch) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    shell.run_on_main_thread([&shell, launch = std::move(launch), done] {
      on_second_instance(shell, launch.args, launch.cwd);
      done->set_value();
    });
    // The second launch ends once its window is up, or after a while when
    // the main thread is busy.
    finished.wait_for(kSecondLaunchAnswerWait);
  });

  // 7. The event loop, with the setup hook at its start. The system's stop
  // requests end the program as "Quit Tavik" does.
  platform::on_stop_signals([&shell] { shell.exit(0); });
  App app{shell, runtime, context, *start_at_login, *links};
  shell.run([&] {
    if (!startup.setup) return;
    if (auto done = startup.setup(app); !done) stop_program("Failed to setup app: " + done.error());
  });
  // The loop ended from outside: end the process as "Quit Tavik" does.
  shell.exit(0);
  return 0;
}

}  // namespace tavik
