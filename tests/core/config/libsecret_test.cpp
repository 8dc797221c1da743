// The real Secret Service path: this test binary runs itself again under a private session bus with an
// unlocked gnome-keyring, time-limited so that a stuck keyring fails the test instead of hanging it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "config/secret_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace morvika::config {
namespace {

// Set only for the inner run. Without it the session tests skip themselves, so an ordinary run of
// this binary does not touch the user's own keyring.
constexpr const char* kSessionFlag = "MORVIKA_KEYRING_SESSION";
// Must match the `exit 77` in the script below; it turns a daemon that cannot start into a skip
// instead of a failure.
constexpr int kKeyringUnavailable = 77;

bool on_path(const std::string& tool) {
  std::string cmd = "command -v " + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Wraps text in single quotes for the shell; a quote inside closes, escapes and reopens them, so
// a'b becomes 'a'\''b'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(LibsecretKeyring, RoundTripUnderAPrivateSessionBus) {
  for (std::string tool : {"timeout", "dbus-run-session", "gnome-keyring-daemon"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: the keyring path cannot run here";

  morvika::testing::TempDir dir;
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  // Resolved here because inside the inner shell /proc/self/exe would name the shell itself.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  // The daemon reads the new login keyring's password from standard input and unlocks it.
  std::string script =
      "out=$(printf morvika | gnome-keyring-daemon --unlock --components=secrets 2>&1) || exit 77; "
      "exec \"$0\" --gtest_filter=LibsecretKeyringSession.*";
  // The binary's path follows the script and so becomes its $0. The script is quoted as a whole,
  // which keeps the outer shell from expanding that $0. `timeout` ends the run after 60 s and
  // kills it 5 s later if it is still there.
  std::string cmd =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME=" + shell_quote(dir.path().string()) +
      " XDG_RUNTIME_DIR=" + shell_quote((dir / "run").string()) + " " + kSessionFlag +
      "=1 timeout -k 5 60 dbus-run-session -- sh -c " + shell_quote(script) + " " + shell_quote(self) + " 2>&1";

  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  int code = WEXITSTATUS(status);
  if (code == kKeyringUnavailable) GTEST_SKIP() << "gnome-keyring-daemon could not start here:\n" << output;
  // 124 is the status `timeout` gives when the limit was reached.
  ASSERT_NE(code, 124) << "the keyring run hit its time limit:\n" << output;
  EXPECT_EQ(code, 0) << output;
  // Exit status 0 would also come from a run that skipped its tests or matched none. The number
  // must follow the count of LibsecretKeyringSession tests.
  EXPECT_NE(output.find("[  PASSED  ] 2 tests."), std::string::npos) << output;
}

class LibsecretKeyringSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(kSessionFlag) == nullptr)
      GTEST_SKIP() << "runs only inside the session bus that LibsecretKeyring.RoundTripUnderAPrivateSessionBus starts";
  }
};

TEST_F(LibsecretKeyringSession, EntryAnswersValueNoEntryAndDeletion) {
  auto entry = libsecret_store()->open(kSecretService, kSecretUser);
  ASSERT_TRUE(entry) << entry.error().chain();
  auto& e = **entry;
  EXPECT_EQ(e.get_password().value(), std::nullopt);
  ASSERT_TRUE(e.set_password("tok-ğ-1"));
  EXPECT_EQ(e.get_password().value(), "tok-ğ-1");
  ASSERT_TRUE(e.set_password("tok-2"));  // replaces, never duplicates
  EXPECT_EQ(e.get_password().value(), "tok-2");
  // The first deletion finds the entry, the second reports that there was none. This also leaves
  // the keyring empty for the next test, which shares it.
  EXPECT_TRUE(e.delete_credential().value());
  EXPECT_FALSE(e.delete_credential().value());
  EXPECT_EQ(e.get_password().value(), std::nullopt);
}

TEST_F(LibsecretKeyringSession, TokenStoreMovesTheTokenIntoTheKeyring) {
  morvika::testing::TempDir dir;
  morvika::testing::ScopedLogCapture logs;
  DeviceBinding binding;
  binding.machine_id_files = {dir / "machine-id"};
  morvika::testing::write_text(dir / "machine-id", "integration");
  fs::path file = dir / "device_token.secret";
  ASSERT_TRUE(write_fallback_token(file, "from-file", binding));

  KeyringTokenStore store({libsecret_store(), binding, file});
  // The keyring holds nothing yet, so the token comes from the file. Once storing into the keyring
  // succeeds, the file is gone.
  EXPECT_EQ(store.load().value(), "from-file");
  store.store("from-keyring");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(store.load().value(), "from-keyring");
  store.remove();
  EXPECT_EQ(store.load().value(), std::nullopt);
  EXPECT_TRUE(logs.events().empty());
}

}  // namespace
}  // namespace morvika::config
