/*
 * Checks how capability documents become an access list and how that list answers. The compiled
 * list is resolved once in acl() and shared by the first three tests, which look at its contents,
 * at check() for a command, window and origin, and at the path and address scopes. The later tests
 * build small lists from inline JSON to show refusal and merging, and try the glob matcher by
 * itself. Many cases are near misses that must be refused.
 */
#include "app_config/capabilities.hpp"

#include <gtest/gtest.h>

#include <map>

namespace morvika::app {
namespace {

const Acl& acl() {
  // Built on the first call and then reused. It is const, so no test can change what the next one
  // sees.
  static const Acl a = compiled_acl().value();
  return a;
}

TEST(Capabilities, TheListResolvesToTheAllowedCommandsOfTheMainWindow) {
  std::map<std::string, int> per_module;
  for (const auto& [name, cmd] : acl().commands()) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    // The prefix "plugin:" is 7 characters long, which the assertion above guarantees. In
    // "plugin:window|show" the bar is at 13, so 13 - 7 = 6 characters give "window".
    per_module[name.substr(7, name.find('|') - 7)]++;
    EXPECT_EQ(cmd.windows, std::vector<std::string>{"main"}) << name;
    EXPECT_TRUE(cmd.local) << name;
  }
  EXPECT_EQ(acl().commands().size(), 109u);
  // These counts add up to the 109 above, so adding or removing a granted command changes both
  // numbers.
  const std::map<std::string, int> expected = {
      {"app", 7},   {"event", 4},  {"image", 5},     {"menu", 22},  {"path", 8},    {"resources", 1},
      {"tray", 11}, {"webview", 4}, {"window", 32},  {"autostart", 3}, {"dialog", 3}, {"opener", 3},
      {"process", 2}, {"updater", 4},
  };
  EXPECT_EQ(per_module, expected);
  // Only the opener's open_path carries a scope of its own.
  for (const auto& [name, cmd] : acl().commands()) {
    // Both sides are booleans. For open_path the right side is false, so its allow list must hold
    // something; for other names it must be empty.
    EXPECT_EQ(cmd.scope.allow.empty(), name != "plugin:opener|open_path") << name;
    EXPECT_TRUE(cmd.scope.deny.empty()) << name;
  }
}

TEST(Capabilities, ShellCommandsAreCheckedByWindowAndOrigin) {
  // The three updater|check rows differ only in window or origin, and just the local call from
  // main passes. Names are compared exactly: a trailing space or a capital letter is refused, and
  // so is a name without the plugin prefix.
  struct Case {
    const char* command;
    const char* window;
    bool local;
    bool allowed;
  } cases[] = {
      {"plugin:window|set_fullscreen", "main", true, true},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:updater|check", "main", true, true},
      {"plugin:updater|check", "splashscreen", true, false},
      {"plugin:updater|check", "main", false, false},
      {"plugin:app|version", "main", true, true},
      {"plugin:event|listen", "main", true, true},
      {"plugin:resources|close", "main", true, true},
      {"plugin:process|restart", "main", true, true},
      {"plugin:dialog|open", "main", true, true},
      {"plugin:dialog|ask", "main", true, false},
      {"plugin:opener|open_url", "main", true, true},
      {"plugin:opener|open_path", "main", true, true},
      {"plugin:fs|read_file", "main", true, false},
      {"plugin:window|show ", "main", true, false},
      {"plugin:Window|show", "main", true, false},
      {"pos_list_tables", "main", true, false},
  };
  for (const auto& c : cases) {
    auto s = acl().check(c.command, c.window, c.local);
    EXPECT_EQ(s.has_value(), c.allowed) << c.command << " from " << c.window;
    if (!s) {
      // The message names the command but not the reason, so a wrong window and an unknown command
      // read the same.
      EXPECT_EQ(s.error().message(), fmt::format("Command {} not allowed by ACL", c.command));
    }
  }
}

TEST(Capabilities, TheOpenerScopesDecidePathsAndAddresses) {
  ScopeDirs dirs{"/home/k/.config", "/home/k/.cache/com.zelvano.morvika", "/home/k"};
  const char* path_cmd = "plugin:opener|open_path";
  // Being under the config directory is decided by whole path components: .configx shares only the
  // leading characters and is refused. A path with ".." is refused although it starts inside, and
  // so is a relative path.
  struct PathCase {
    const char* path;
    bool allowed;
  } paths[] = {
      {"/home/k/.config/morvika/paylasim/gun-sonu.png", true},
      {"/home/k/.config/morvika", true},
      {"/home/k/belgeler/rapor.pdf", false},
      {"/home/k/.config/../belgeler/rapor.pdf", false},
      {"/home/k/.configx/a", false},
      {"relative/.config/a", false},
  };
  for (const auto& c : paths) EXPECT_EQ(acl().path_allowed(path_cmd, c.path, dirs), c.allowed) << c.path;

  // The first test requires open_url to have an empty allow list of its own, so the accepted http,
  // https, mailto and tel addresses do not come from there.
  const char* url_cmd = "plugin:opener|open_url";
  struct UrlCase {
    const char* url;
    bool allowed;
  } urls[] = {
      {"https://wa.me/?text=Gun%20sonu", true}, {"http://example.com/a/b", true}, {"mailto:muhasebe@lokanta.tr", true},
      {"tel:+902120000000", true},               {"file:///etc/passwd", false},    {"javascript:alert(1)", false},
      {"ftp://example.com", false},
  };
  for (const auto& c : urls) EXPECT_EQ(acl().url_allowed(url_cmd, c.url), c.allowed) << c.url;
}

TEST(Capabilities, ResolutionRefusesAnUnknownPermissionAndMergesGrants) {
  auto unknown = resolve_capabilities({parse_json(R"({"identifier":"x","windows":["main"],
      "permissions":["core:default","fs:default"]})").value()});
  // One unknown permission fails the whole resolution, even with another listed beside it, and the
  // error names the capability and the permission.
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().chain(), "capability x: unknown permission `fs:default`");

  // Both documents grant exit, but only the first grants restart, and each has its own window
  // pattern.
  auto two = resolve_capabilities({
      parse_json(R"({"identifier":"a","windows":["main"],"permissions":["process:default"]})").value(),
      parse_json(R"({"identifier":"b","windows":["yan-*"],"permissions":["process:allow-exit"]})").value(),
  });
  ASSERT_TRUE(two.has_value());
  EXPECT_TRUE(two->check("plugin:process|exit", "yan-ekran", true).has_value());
  // Windows are merged per command: yan-ekran matches yan-* and gains exit, but must not gain
  // restart from the grant to main.
  EXPECT_FALSE(two->check("plugin:process|restart", "yan-ekran", true).has_value());
  EXPECT_TRUE(two->check("plugin:process|restart", "main", true).has_value());
}

// A single star stays within one path segment, while a double star crosses slashes. A pattern
// without a star must match the whole text, so "main" does not match "main2".
TEST(Capabilities, GlobPatterns) {
  EXPECT_TRUE(glob_match("/a/**", "/a/b/c"));
  EXPECT_TRUE(glob_match("/a/*", "/a/b"));
  EXPECT_FALSE(glob_match("/a/*", "/a/b/c"));
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("*", "splashscreen"));
}

}  // namespace
}  // namespace morvika::app
