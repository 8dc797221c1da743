// The key store against the real gnome-keyring, run by config/keyring_daemon_test.cpp inside a private
// session bus whose login keyring it has just unlocked. The checks run in order: the last one locks the
// keyring, which only a prompt could open again. Every secret crosses the bus in the encrypted session: a key
// agreed wrongly would garble what gnome-keyring stores and what it hands back, and a "plain" session would
// have been announced in the log.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "config/secret_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace morvika::config {
namespace {

using morvika::testing::write_text;

class KeyringSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "runs inside the bus keyring_daemon_test starts";
    reset_secret_store_notices_for_testing();
    binding.machine_id_files = {dir / "machine-id"};
    write_text(dir / "machine-id", "integration");
  }
  void TearDown() override { EXPECT_EQ(logs.count_containing("desteklemiyor"), 0u) << "a plain session was used"; }
  std::unique_ptr<SecretEntry> entry() {
    auto opened = secret_service_store()->open(kSecretService, kSecretUser, {});
    EXPECT_TRUE(opened) << opened.error().chain();
    return opened ? std::move(*opened) : nullptr;
  }
  KeyringTokenStore token_store() { return KeyringTokenStore({secret_service_store(), binding, file}); }

  morvika::testing::TempDir dir;
  morvika::testing::ScopedLogCapture logs;
  DeviceBinding binding;
  fs::path file = dir / "device_token.secret";
};

TEST_F(KeyringSession, EntryAnswersValueNoEntryAndDeletion) {
  auto e = entry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->get_password().value(), std::nullopt);
  ASSERT_TRUE(e->set_password("tok-ğ-1"));
  EXPECT_EQ(e->get_password().value(), "tok-ğ-1");
  ASSERT_TRUE(e->set_password("tok-2"));  // replaces, never duplicates
  EXPECT_EQ(e->get_password().value(), "tok-2");
  EXPECT_TRUE(e->delete_credential().value());
  EXPECT_FALSE(e->delete_credential().value());
  EXPECT_EQ(e->get_password().value(), std::nullopt);
}

TEST_F(KeyringSession, TokenStoreMovesTheTokenIntoTheKeyring) {
  ASSERT_TRUE(write_fallback_token(file, "from-file", binding));
  auto store = token_store();
  EXPECT_EQ(store.load(KeyAccess::quiet).value(), "from-file");
  store.store("from-keyring");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(store.load(KeyAccess::quiet).value(), "from-keyring");
  store.remove();
  EXPECT_EQ(store.load(KeyAccess::quiet).value(), std::nullopt);
  EXPECT_TRUE(logs.events().empty());
}

// Devices paired by earlier versions, which wrote the token through libsecret, keep their token.
TEST_F(KeyringSession, AnItemWrittenThroughLibsecretIsRead) {
  ASSERT_EQ(std::system("printf 'eski-surum' | secret-tool store --label=eski service com.zelvano.morvika user "
                        "device_token"),
            0);
  auto e = entry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->get_password().value(), "eski-surum");
  ASSERT_TRUE(e->set_password("yeni"));  // the same item, replaced
  EXPECT_EQ(e->get_password().value(), "yeni");
  EXPECT_TRUE(e->delete_credential().value());
  EXPECT_EQ(e->get_password().value(), std::nullopt);
}

TEST_F(KeyringSession, UnlockingWhatIsNotLockedAsksNothing) {
  auto e = entry();
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->set_password("acik"));
  EXPECT_TRUE(e->unlock(std::chrono::milliseconds(1)));
  EXPECT_EQ(e->get_password().value(), "acik");
}

// The keyring as a desktop leaves it after the screen locked: found, but not to be read without a prompt.
// Nothing here may show one, and nothing may take the locked token for a missing one.
TEST_F(KeyringSession, ALockedKeyringIsUnreadableNeverMissing) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(bus, nullptr);
  const gchar* login[] = {"/org/freedesktop/secrets/collection/login"};
  GVariant* locked = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                       "org.freedesktop.Secret.Service", "Lock",
                                       g_variant_new("(@ao)", g_variant_new_objv(login, 1)), G_VARIANT_TYPE("(aoo)"),
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_NE(locked, nullptr) << error->message;
  g_variant_unref(locked);
  g_object_unref(bus);

  auto e = entry();
  ASSERT_NE(e, nullptr);
  auto read = e->get_password();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().chain(), "anahtarlık kilitli");
  EXPECT_EQ(e->set_password("yeni").error().chain(), "anahtarlık kilitli");

  auto store = token_store();
  EXPECT_EQ(store.load(KeyAccess::quiet).error().chain(), "anahtarlık kilitli");
  store.store("dosyaya");
  EXPECT_EQ(read_fallback_token(file, binding).value(), "dosyaya");
  EXPECT_EQ(store.load(KeyAccess::quiet).value(), "dosyaya");
  EXPECT_EQ(logs.count_containing("keyring yazılamadı, dosya fallback: anahtarlık kilitli"), 1u);
}

}  // namespace
}  // namespace morvika::config
