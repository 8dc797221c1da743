// The key store against the real gnome-keyring: the checks of helpers/keyring_session_tests.cpp run in a
// program of their own, inside a private session bus with a freshly unlocked keyring, time-limited so that a
// stuck keyring fails the test instead of hanging it. That program is never listed on its own: outside the
// bus started here it has nothing to talk to.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace morvika::config {
namespace {

namespace fs = std::filesystem;

constexpr int kKeyringUnavailable = 77;
// Every check of the session program: all of them must have run and passed.
constexpr const char* kAllPassed = "[  PASSED  ] 5 tests.";

bool on_path(const std::string& tool) {
  std::string cmd = "command -v " + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(KeyringDaemon, TheKeyStoreWorksWithGnomeKeyring) {
  for (std::string tool : {"timeout", "dbus-run-session", "dbus-send", "gnome-keyring-daemon", "secret-tool"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: the real keyring cannot be tried here";

  morvika::testing::TempDir dir;
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  // The daemon reads the new login keyring's password from standard input and unlocks it; the checks start once
  // the service names its default keyring (a daemon still setting up under load would otherwise fail the first
  // check for a reason of its own), or after 5 s all the same.
  std::string script =
      "out=$(printf morvika | gnome-keyring-daemon --unlock --components=secrets 2>&1) || exit 77; "
      "i=0; while [ $i -lt 100 ] && ! dbus-send --session --print-reply --dest=org.freedesktop.secrets "
      "/org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null "
      "| grep -q collection/; do i=$((i+1)); sleep 0.05; done; "
      "exec \"$0\"";
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME=" +
                    shell_quote(dir.path().string()) + " XDG_RUNTIME_DIR=" + shell_quote((dir / "run").string()) +
                    " timeout -k 5 60 dbus-run-session -- sh -c " + shell_quote(script) + " " +
                    shell_quote(morvika::testing::build_paths::keyring_session_tests()) + " 2>&1";

  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  int code = WEXITSTATUS(status);
  if (code == kKeyringUnavailable) GTEST_SKIP() << "gnome-keyring-daemon could not start here:\n" << output;
  ASSERT_NE(code, 124) << "the keyring run hit its time limit:\n" << output;
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find(kAllPassed), std::string::npos) << output;
}

}  // namespace
}  // namespace morvika::config
