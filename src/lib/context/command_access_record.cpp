/*
 * Builds a permission catalogue for the shell's built-in commands from hand-laid group rows, and
 * keeps a fixed grant table of full command names for three window labels.
 * builtin_permission_catalogue turns each group's commands into allow- and deny- entries plus a
 * default set, and resolve_allowed_commands walks default sets recursively across groups to
 * produce names such as "plugin:window|title". CommandAccessRecord::build does not run that
 * resolution: it fills allowed_ from kGrantedCommands directly and leaves denied_ and the scope
 * maps empty. admits checks denied_ before allowed_.
 */
#include "lib/context/command_access_record.h"

#include <algorithm>
#include <array>

namespace tavik {

namespace {

// One row per group: each command gets an allow and a deny entry, defaults become the default
// set's allow- members, and sets lists whole permission names placed in the default set ahead of
// those.
struct GroupSpec {
  std::string_view key;
  std::vector<std::string_view> commands;
  std::vector<std::string_view> defaults;  // commands of the default set; empty with `sets`
  std::vector<std::string_view> sets;      // the core group's default set
};

// Every command of each group, and the ones its default set allows.
// The tables keep their hand-laid rows.
// clang-format off
const std::vector<GroupSpec>& group_specs() {
  // A function-local static, built on the first call and returned by reference afterwards.
  static const std::vector<GroupSpec> specs = {
      {"autostart", {"enable", "disable", "is_enabled"}, {"enable", "disable", "is_enabled"}, {}},
      {"core",
       {},
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
        "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit", "fetch_data_store_identifiers",
        "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
        "set_dock_visibility", "shell_version", "supports_multiple_windows", "version"},
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows"},
       {}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"listen", "unlisten", "emit", "emit_to"}, {}},
      {"core:image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"new", "from_bytes", "from_path", "rgba", "size"},
       {}},
      {"core:menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"},
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
        "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"},
       {}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
       {}},
      {"core:resources", {"close"}, {"close"}, {}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"},
       {}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_position", "webview_show", "webview_size"},
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
       {}},
      {"core:window",
       {"activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
        "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
        "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
        "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention",
        "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
        "set_badge_count", "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab",
        "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
        "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
        "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
        "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
        "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
        "set_traffic_light_position", "set_visible_on_all_workspaces", "show", "start_dragging",
        "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
        "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme", "is_always_on_top",
        "activity_name", "scene_identifier", "internal_toggle_maximize"},
       {}},
      {"opener",
       {"open_path", "open_url", "reveal_item_in_dir"},
       {"open_url", "reveal_item_in_dir"},
       {}},
  };
  return specs;
}

// The capability's resolved grant: the core default set, for the program's
// three windows.
constexpr std::array<std::string_view, 3> kGrantedWindows = {"indicator", "onboarding", "settings"};

// The names already have the "plugin:group|command" form that full_command_name produces, so build
// uses them unchanged as allowed_ keys.
constexpr std::array<std::string_view, 92> kGrantedCommands = {
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
    "plugin:app|remove_listener", "plugin:app|shell_version", "plugin:app|supports_multiple_windows",
    "plugin:app|version", "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
    "plugin:event|unlisten", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new",
    "plugin:image|rgba", "plugin:image|size", "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get",
    "plugin:menu|insert", "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items",
    "plugin:menu|new", "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
    "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu", "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
    "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    "plugin:resources|close", "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id",
    "plugin:tray|set_icon", "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu", "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title", "plugin:tray|set_tooltip", "plugin:tray|set_visible", "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position", "plugin:webview|webview_size",
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
    "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
    "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
    "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
    "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|monitor_from_point",
    "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
    "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|theme", "plugin:window|title",
};
// clang-format on

std::string dashed(std::string_view command) {
  // Permission identifiers use dashes where command names use underscores: "is_enabled" becomes
  // "is-enabled", giving "allow-is-enabled".
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

bool any_match(const std::vector<GlobPattern>& patterns, std::string_view label) {
  // An empty pattern list matches nothing, so a grant with no web-view patterns is decided by its
  // windows alone.
  return std::any_of(patterns.begin(), patterns.end(), [&](const GlobPattern& p) { return p.matches(label); });
}

void resolve_into(const PermissionCatalogue& catalogue, std::string_view permission, std::set<std::string>& out,
                  int depth) {
  // Caps recursion through default sets that name one another; past eight levels a permission adds
  // nothing and reports nothing.
  if (depth > 8) return;
  // "group:identifier": the group key is everything before the last colon.
  size_t colon = permission.rfind(':');
  // "core:path:allow-join" splits into group "core:path" and id "allow-join", and "core:default"
  // into "core" and "default"; a name with no colon, such as "opener", is the whole group key with
  // id "default".
  std::string group_key(colon == std::string_view::npos ? permission : permission.substr(0, colon));
  std::string id(colon == std::string_view::npos ? std::string_view("default") : permission.substr(colon + 1));
  auto group = catalogue.find(group_key);
  // An unknown group, and further down an unknown identifier, are skipped without error.
  if (group == catalogue.end()) return;
  if (id == "default") {
    for (const std::string& member : group->second.default_set.permissions) {
      // A member with a colon names a permission of another group ("core:path:default"); a bare
      // member ("allow-join") is qualified with this group's key before recursing.
      bool other_group = member.find(':') != std::string::npos;
      resolve_into(catalogue, other_group ? member : group_key + ":" + member, out, depth + 1);
    }
    return;
  }
  auto entry = group->second.permissions.find(id);
  if (entry == group->second.permissions.end()) return;
  // Only allowed_commands are collected, so deny entries resolve to nothing; the set drops repeats
  // reached through several default sets.
  for (const std::string& command : entry->second.allowed_commands) out.insert(full_command_name(group_key, command));
}

}  // namespace

std::string full_command_name(std::string_view group, std::string_view command) {
  // "core:window" becomes "window", so title yields "plugin:window|title"; a group without the
  // prefix keeps its key, giving "plugin:opener|open_url".
  if (group.starts_with("core:")) group.remove_prefix(5);
  return "plugin:" + std::string(group) + "|" + std::string(command);
}

// The catalogue is rebuilt from the rows on every call, one map entry per spec key.
PermissionCatalogue builtin_permission_catalogue() {
  PermissionCatalogue catalogue;
  for (const GroupSpec& spec : group_specs()) {
    PermissionGroup group;
    group.default_set.identifier = "default";
    for (std::string_view set : spec.sets) group.default_set.permissions.emplace_back(set);
    // Whole sets come before allow- identifiers; the "core" row has no commands or defaults, so
    // its default set holds only its nine sets.
    for (std::string_view c : spec.defaults) group.default_set.permissions.push_back("allow-" + dashed(c));
    for (std::string_view c : spec.commands) {
      std::string allow = "allow-" + dashed(c), deny = "deny-" + dashed(c);
      // Every command gets both entries even when no default set names it; operator[] overwrites
      // if a command were listed twice in a row.
      group.permissions[allow] = PermissionEntry{allow, {std::string(c)}, {}, std::nullopt, std::nullopt};
      group.permissions[deny] = PermissionEntry{deny, {}, {std::string(c)}, std::nullopt, std::nullopt};
    }
    if (spec.key == "opener") {
      // The link opener's URL scope: the capability does not reach it.
      PermissionEntry urls{
          "allow-default-urls", {}, {}, std::vector<std::map<std::string, std::string>>{}, std::nullopt};
      // Each pattern becomes its own one-key scope object {"url": pattern}; allowed_scope was
      // built holding an empty vector, so the dereference has a target.
      for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
        urls.allowed_scope->push_back({{"url", url}});
      group.permissions[urls.identifier] = urls;
      group.default_set.permissions.push_back("allow-default-urls");
    }
    // emplace keeps the first group if a key were to repeat in the rows.
    catalogue.emplace(std::string(spec.key), std::move(group));
  }
  return catalogue;
}

std::set<std::string> resolve_allowed_commands(const PermissionCatalogue& catalogue,
                                               const std::vector<std::string>& permissions) {
  std::set<std::string> out;
  // The results of all permissions merge into one ordered set; an empty list gives an empty set.
  for (const std::string& p : permissions) resolve_into(catalogue, p, out, 0);
  return out;
}

Result<CommandAccessRecord, std::string> CommandAccessRecord::build() {
  CommandAccessRecord record;
  record.catalogue_ = builtin_permission_catalogue();
  for (std::string_view command : kGrantedCommands) {
    CommandGrant grant;
    for (std::string_view window : kGrantedWindows) {
      // The three patterns are compiled afresh for every command, so each grant owns its copies,
      // and any compile failure ends the whole build.
      auto pattern = GlobPattern::compile(window);
      if (!pattern) return Err(std::move(pattern).error());
      grant.windows.push_back(std::move(pattern).value());
    }
    // Each command maps to exactly one grant, left at Local with no web-view patterns, so admits
    // decides by the window label.
    record.allowed_[std::string(command)] = {std::move(grant)};
  }
  return record;
}

bool CommandAccessRecord::admits(std::string_view command, std::string_view window, std::string_view webview) const {
  // Deny wins: a denied grant matching the window or web view refuses whatever allowed_ holds, and
  // its context is not consulted. In the table build produces denied_ is empty, so this loop finds
  // nothing.
  auto denied = denied_.find(std::string(command));
  if (denied != denied_.end()) {
    for (const CommandGrant& g : denied->second) {
      if (any_match(g.windows, window) || any_match(g.webviews, webview)) return false;
    }
  }
  auto allowed = allowed_.find(std::string(command));
  // A command absent from allowed_ is refused.
  if (allowed == allowed_.end()) return false;
  // "plugin:window|title" from window "settings" matches that pattern of its Local grant and is
  // admitted; from a window labelled "main" no pattern matches and it is refused.
  return std::any_of(allowed->second.begin(), allowed->second.end(), [&](const CommandGrant& g) {
    return g.context == GrantContext::Local && (any_match(g.webviews, webview) || any_match(g.windows, window));
  });
}

}  // namespace tavik
