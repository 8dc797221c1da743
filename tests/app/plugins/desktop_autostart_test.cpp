/*
 * Checks how a program path is written into a desktop entry, and how the autostart entry is
 * created, replaced, found and removed. The quoting is tested alone on plain strings; the other
 * tests give DesktopAutostart a temporary home and set or unset XDG_CONFIG_HOME before building
 * it, since that variable decides the directory of the entry.
 */
#include "plugins/desktop_autostart.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace morvika::app {
namespace {

TEST(DesktopExec, QuotesAPathByTheDesktopEntryRules) {
  // A space brings the quotes, while a percent sign is doubled with or without them: /opt/%100
  // becomes /opt/%%100 and stays bare.
  struct Case {
    std::string path, exec;
  } cases[] = {
      {"/usr/bin/morvika", "/usr/bin/morvika"},
      {"/opt/Zelvano Morvika/morvika", R"("/opt/Zelvano Morvika/morvika")"},
      {"/opt/%100/morvika", "/opt/%%100/morvika"},
      {"/opt/a b%c/morvika", R"("/opt/a b%%c/morvika")"},
      // Inside quotes `"`, `$`, backtick and backslash take a backslash; the string escape then doubles every one.
      {R"(/opt/x"$`\y)", R"("/opt/x\\"\\$\\`\\\\y")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.path).value(), c.exec) << c.path;
  // A desktop entry holds one key per line, so a path with a line break gives an error instead of
  // a broken Exec line.
  EXPECT_FALSE(desktop_exec_argument("/opt/satir\nsonu").has_value());
}

TEST(DesktopAutostart, WritesTheEntryUnderTheConfigHomeAndRemovesIt) {
  testing::TempHome home;
  // Deliberately not named .config, so falling back to the default directory would fail the path
  // check.
  auto config_home = home.home() / "baska-yapilandirma";
  home.env().set("XDG_CONFIG_HOME", config_home.string());
  DesktopAutostart autostart("Zelvano Morvika", "/opt/Zelvano Morvika/%bin/morvika", "zelvano-morvika.desktop");
  auto entry = config_home / "autostart" / "zelvano-morvika.desktop";
  ASSERT_EQ(autostart.entry_path(), entry);

  EXPECT_FALSE(autostart.is_enabled().value());
  ASSERT_TRUE(autostart.enable().has_value());
  EXPECT_TRUE(autostart.is_enabled().value());
  EXPECT_EQ(testing::read_text(entry),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Zelvano Morvika\n"
            "Exec=\"/opt/Zelvano Morvika/%%bin/morvika\"\nTerminal=false\nStartupNotify=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // Written through a temporary name that does not stay behind; enabling again replaces the entry.
  ASSERT_TRUE(autostart.enable().has_value());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry.parent_path()), {}), 1);

  ASSERT_TRUE(autostart.disable().has_value());
  EXPECT_FALSE(autostart.is_enabled().value());
  // Disabling with the entry already gone still succeeds, so callers need not ask is_enabled
  // first.
  EXPECT_TRUE(autostart.disable().has_value());
}

TEST(DesktopAutostart, WithoutXdgConfigHomeTheEntryGoesUnderDotConfig) {
  testing::TempHome home;
  home.env().unset("XDG_CONFIG_HOME");
  DesktopAutostart autostart("Zelvano Morvika", "/usr/bin/morvika", "zelvano-morvika.desktop");
  EXPECT_EQ(autostart.entry_path(), home.home() / ".config" / "autostart" / "zelvano-morvika.desktop");
}

}  // namespace
}  // namespace morvika::app
