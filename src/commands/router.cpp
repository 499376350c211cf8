/*
 * Sorts each invocation from a page by its origin and name. Pages that are not the program's own
 * are refused outright. Names with the "plugin:" prefix must pass the command-access check and are
 * then served by run_builtin. All other names go to the dispatcher, and a false return from it
 * means no command has that name.
 */
#include "commands/router.h"

#include "commands/command_args.h"

namespace tavik {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}

void CommandRouter::route(Invocation invocation) {
  const std::string& name = invocation.command;
  // A page of any other origin would need a grant even for the program's own
  // commands, and none exists.
  if (!invocation.own_page) {
    invocation.reply.reject(command_refused_text(name));
    return;
  }
  if (name.starts_with(kPluginPrefix)) {
    // A missing access object refuses every plugin command, just as a failed check does. The check
    // looks at the window and webview labels as well as the name.
    if (!access_ || !access_->admits(name, invocation.window_label, invocation.webview_label)) {
      invocation.reply.reject(command_refused_text(name));
      return;
    }
    run_builtin(invocation);
    return;
  }
  if (!dispatcher_.dispatch(invocation, shell_)) invocation.reply.reject(command_not_found_text(name));
}

void CommandRouter::run_builtin(Invocation& inv) {
  CommandArgs args(inv.command, inv.args, inv.bytes.has_value());
  if (inv.command == "plugin:event|listen") {
    auto event = args.string("event");
    if (!event) return inv.reply.reject(event.error());
    auto handler = args.unsigned_integer("handler");
    if (!handler) return inv.reply.reject(handler.error());
    // The listener belongs to the calling webview's label. The id returned here is what unlisten
    // expects as "eventId" for the same webview and event.
    uint64_t id = shell_.listen(inv.webview_label, *event, *handler);
    return inv.reply.resolve(JsonValue::integer(static_cast<int64_t>(id)));
  }
  if (inv.command == "plugin:event|unlisten") {
    auto event = args.string("event");
    if (!event) return inv.reply.reject(event.error());
    auto id = args.unsigned_integer("eventId");
    if (!id) return inv.reply.reject(id.error());
    shell_.unlisten(inv.webview_label, *event, *id);
    return inv.reply.resolve(JsonValue::null());
  }
  // A "plugin:" name that passed the access check but is neither listen nor unlisten is answered
  // as an unknown command.
  inv.reply.reject(command_not_found_text(inv.command));
}

}  // namespace tavik
