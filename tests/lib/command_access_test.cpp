// The access record of the shell's built-in commands, and its admission of
// page requests through the router.

#include "lib/context/command_access_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>

#include "commands/router.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "support/fake_shell.h"

namespace tavik {
namespace {

// Built once and shared by every test; .value() stops the test if building the record fails.
const CommandAccessRecord& record() {
  static const CommandAccessRecord r = CommandAccessRecord::build().value();
  return r;
}

// The expected window order: grants are compared index by index.
const char* const kWindows[] = {"indicator", "onboarding", "settings"};

TEST(CommandAccessCatalogue, GroupsEntriesAndDefaultSets) {
  const PermissionCatalogue& c = record().catalogue();
  std::vector<std::string> keys;
  size_t entries = 0;
  for (const auto& [key, group] : c) {
    keys.push_back(key);
    entries += group.permissions.size();
    EXPECT_EQ(group.default_set.identifier, "default");
    EXPECT_TRUE(group.sets.empty());
    EXPECT_FALSE(group.scope_schema);
  }
  // Group keys come in sorted order, each core sub-group under its "core:" prefix.
  EXPECT_EQ(keys, (std::vector<std::string>{"autostart", "core", "core:app", "core:event", "core:image", "core:menu",
                                            "core:path", "core:resources", "core:tray", "core:webview", "core:window",
                                            "opener"}));
  // 343 is twice the 168 commands listed below, plus opener's 7 entries; "core" has none of its
  // own.
  EXPECT_EQ(entries, 343u);

  struct Group {
    const char* key;
    size_t commands;
    size_t defaults;
  };
  const Group groups[] = {{"autostart", 3, 3},      {"core:app", 16, 8},   {"core:event", 4, 4},
                          {"core:image", 5, 5},     {"core:menu", 22, 22}, {"core:path", 8, 8},
                          {"core:resources", 1, 1}, {"core:tray", 12, 12}, {"core:webview", 18, 4},
                          {"core:window", 79, 28}};
  for (const Group& g : groups) {
    SCOPED_TRACE(g.key);
    const PermissionGroup& group = c.at(g.key);
    // Every command has exactly one allow entry and one deny entry.
    ASSERT_EQ(group.permissions.size(), 2 * g.commands);
    EXPECT_EQ(group.default_set.permissions.size(), g.defaults);
    for (const auto& [id, entry] : group.permissions) {
      EXPECT_EQ(id, entry.identifier);
      bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-")) << id;
      const auto& named = allow ? entry.allowed_commands : entry.denied_commands;
      ASSERT_EQ(named.size(), 1u) << id;
      std::string dashed = named[0];
      std::replace(dashed.begin(), dashed.end(), '_', '-');
      // The id is the command's name with underscores turned to dashes: "set_title" gives
      // "allow-set-title".
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + dashed);
      EXPECT_TRUE((allow ? entry.denied_commands : entry.allowed_commands).empty());
      EXPECT_FALSE(entry.allowed_scope || entry.denied_scope);
    }
    // Default sets hold only allow entries of their own group.
    for (const std::string& member : group.default_set.permissions) {
      EXPECT_TRUE(member.starts_with("allow-") && group.permissions.count(member)) << member;
    }
  }
  // The core default set is made of the sub-groups' default sets, in this order.
  EXPECT_EQ(c.at("core").default_set.permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_TRUE(c.at("core").permissions.empty());

  const PermissionGroup& opener = c.at("opener");
  EXPECT_EQ(opener.permissions.size(), 7u);
  EXPECT_EQ(opener.default_set.permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  // This entry grants no command, only a URL scope of four patterns.
  const PermissionEntry& urls = opener.permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allowed_commands.empty());
  ASSERT_TRUE(urls.allowed_scope);
  std::vector<std::string> scope;
  for (const auto& value : *urls.allowed_scope) scope.push_back(value.at("url"));
  EXPECT_EQ(scope, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(CommandAccessTable, IsTheCoreDefaultSetResolvedForTheThreeWindows) {
  const CommandTable& allowed = record().allowed();
  std::set<std::string> names;
  std::map<std::string, int> per_group;
  for (const auto& [name, grants] : allowed) {
    names.insert(name);
    // Skips the 7-character "plugin:" and ends at '|': "plugin:menu|get" counts toward "menu".
    per_group[name.substr(7, name.find('|') - 7)]++;
    ASSERT_EQ(grants.size(), 1u) << name;
    const CommandGrant& g = grants[0];
    EXPECT_EQ(g.context, GrantContext::Local);
    ASSERT_EQ(g.windows.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(g.windows[i].text(), kWindows[i]);
    EXPECT_TRUE(g.webviews.empty());
    EXPECT_FALSE(g.scope_id);
  }
  EXPECT_EQ(names, resolve_allowed_commands(record().catalogue(), {"core:default"}))
      << "the built-in table is what the capability resolves to";
  // 92 is the sum of the per-group counts below, which match each group's default-set size in the
  // catalogue test.
  EXPECT_EQ(allowed.size(), 92u);
  EXPECT_EQ(per_group, (std::map<std::string, int>{{"app", 8},
                                                   {"event", 4},
                                                   {"image", 5},
                                                   {"menu", 22},
                                                   {"path", 8},
                                                   {"resources", 1},
                                                   {"tray", 12},
                                                   {"webview", 4},
                                                   {"window", 28}}));
  EXPECT_TRUE(allowed.count("plugin:menu|get") && allowed.count("plugin:menu|new"));
  EXPECT_TRUE(record().denied().empty());
  EXPECT_TRUE(record().scopes_empty());
  // Own commands are not subject to this record; the admission tests below rely on that.
  EXPECT_FALSE(record().own_commands_checked());
  EXPECT_TRUE(resolve_allowed_commands(record().catalogue(), {"opener:default"}).count("plugin:opener|open_url"))
      << "the catalogue knows the opener's commands; the capability just does not reach them";
}

TEST(GlobPatterns, MatchLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // '*' matches any run, including the empty one, '?' matches exactly one character, and a
  // backslash makes the next character literal. Matching is case-sensitive.
  const Case cases[] = {
      {"settings", "settings", true},
      {"settings", "settings2", false},
      {"settings", "Settings", false},
      {"settings", "", false},
      {"*", "", true},
      {"*", "anything", true},
      {"set*", "settings", true},
      {"*ings", "settings", true},
      {"s*t*s", "settings", true},
      {"s*x", "settings", false},
      {"se?tings", "settings", true},
      {"?", "", false},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a*b*c", "aXbYbZc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.label);
    EXPECT_EQ(GlobPattern::compile(c.pattern).value().matches(c.label), c.matches);
  }
  // A backslash with nothing after it to escape fails to compile.
  EXPECT_FALSE(GlobPattern::compile("trailing\\"));
}

using Outcome = Result<JsonValue, std::string>;

// Requests from pages, admitted or refused by the real record.
class Admission : public ::testing::Test {
 protected:
  Admission() {
    // Registers each own command with a handler that always answers null, so admission is what
    // these tests observe.
    for (const char* name :
         {"get_state", "save_settings", "sign_in", "sign_out", "open_signup", "set_start_at_login", "open_onboarding",
          "finish_onboarding", "request_permission", "open_permission_settings", "run_permission_setup"}) {
      commands.add(name, [](CommandContext&, const CommandArgs&) -> CommandResult { return JsonValue::null(); });
    }
  }
  // Sends one request as the router receives it from a page of the program's own, with the window
  // and webview labels both set to the given one. It then waits for the reply.
  Outcome route(const std::string& command, std::string_view args, const std::string& window) {
    // Shared so the reply callback keeps the promise alive even if it runs after this frame is
    // gone.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    Invocation inv;
    inv.command = command;
    inv.args = parse_json(args).value();
    inv.window_label = window;
    inv.webview_label = window;
    inv.own_page = true;
    inv.reply = Reply([promise](Outcome o) { promise->set_value(std::move(o)); });
    router.route(std::move(inv));
    // Fails the test rather than letting the blocking get() below hang forever.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return answer.get();
  }
  test::FakeShell shell;
  TaskRuntime runtime{1};
  CommandDispatcher commands{runtime};
  // The router gets its own shared copy of the built record.
  CommandRouter router{shell, std::make_shared<const CommandAccessRecord>(record()), commands};
};

TEST_F(Admission, EachWindowListensAndIsRefusedWhatTheGrantLeavesOut) {
  // Built-in commands outside the default grant, plus near misses: a trailing space, a capital
  // letter, an empty command and an unknown group. The record must refuse all of them.
  const char* const refused[] = {"plugin:window|set_title",
                                 "plugin:window|close",
                                 "plugin:window|create",
                                 "plugin:webview|create_webview_window",
                                 "plugin:app|exit",
                                 "plugin:opener|open_url",
                                 "plugin:autostart|enable",
                                 "plugin:window|show",
                                 "plugin:event|listen ",
                                 "plugin:Event|listen",
                                 "plugin:",
                                 "plugin:nothing|at_all"};
  for (const char* window : kWindows) {
    SCOPED_TRACE(window);
    // listen answers with an id that unlisten then needs to remove the same listener.
    auto id = route("plugin:event|listen", R"({"event":"status","target":{"kind":"Any"},"handler":3})", window);
    ASSERT_TRUE(id);
    EXPECT_EQ(shell.listeners.targets(window, "status").size(), 1u);
    auto off = route("plugin:event|unlisten", R"({"event":"status","eventId":)" + to_json(*id) + "}", window);
    EXPECT_TRUE(off);
    EXPECT_TRUE(shell.listeners.targets(window, "status").empty());
    for (const char* command : refused) {
      auto out =
          route(command, R"({"event":"status","handler":3,"label":"settings","url":"http://127.0.0.1/"})", window);
      ASSERT_FALSE(out) << command;
      EXPECT_EQ(out.error(), "Command " + std::string(command) + " not allowed by ACL");
    }
    EXPECT_TRUE(route("get_state", "{}", window));
  }
  // Listening went through the listener registry, not the shell's call log, so that log must stay
  // empty.
  EXPECT_TRUE(shell.take_calls().empty()) << "no refused command reached the shell";
  EXPECT_TRUE(shell.listeners.targets("settings", "status").empty());
}

TEST_F(Admission, AGrantedCommandTheShellDoesNotProvideIsRefusedByName) {
  for (const char* command : {"plugin:app|version", "plugin:window|title", "plugin:menu|new"}) {
    // The record admits these names, so the "not found" reply comes from the router's lookup, not
    // from the access check.
    ASSERT_TRUE(record().admits(command, "settings", "settings"));
    auto out = route(command, "{}", "settings");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Command " + std::string(command) + " not found");
  }
}

TEST_F(Admission, AnotherWindowGetsNoBuiltInButTheOwnCommands) {
  // Window labels are matched exactly, so a label of "*" is not a wildcard. The empty label, other
  // case and a longer name all miss the three granted windows.
  for (const char* window : {"elsewhere", "", "settings2", "Settings", "*"}) {
    SCOPED_TRACE(window);
    for (const char* command : {"plugin:event|listen", "plugin:event|unlisten", "plugin:app|version"}) {
      auto out = route(command, R"({"event":"status","handler":3,"eventId":1})", window);
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), "Command " + std::string(command) + " not allowed by ACL");
    }
    // The program's own commands are still admitted for any window.
    for (const char* own : {"get_state", "sign_out", "run_permission_setup"})
      EXPECT_TRUE(route(own, "{}", window)) << own;
  }
}

}  // namespace
}  // namespace tavik
