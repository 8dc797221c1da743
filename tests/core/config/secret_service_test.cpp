// The Secret Service client against the stand-in key store on a private bus: what it reads, writes and
// deletes, that it never brings up a prompt by itself, and that a store or a bus that never answers holds
// no caller past its limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "config/secret_store.hpp"
#include "support/hostile_tokens.hpp"
#include "support/log_capture.hpp"
#include "support/session_bus.hpp"
#include "support/temp_dir.hpp"
#include "util/ids.hpp"

namespace morvika::config {
namespace {

using morvika::testing::SecretStandin;
using namespace std::chrono_literals;

bool called(SecretStandin& standin, std::string_view member) {
  auto calls = standin.calls();
  return std::find(calls.begin(), calls.end(), member) != calls.end();
}

std::string outcome(const Result<std::optional<std::string>>& r) {
  return !r ? "error " + r.error().chain() : *r ? "token " + **r : "none";
}

// What this process writes to its standard error while the object lives (GLib's own warnings go there), kept
// in a file instead and read back.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    file_ = std::tmpfile();
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) out.push_back(static_cast<char>(c));
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

class SecretService : public ::testing::Test {
 protected:
  void use(const std::string& address) { env.set("DBUS_SESSION_BUS_ADDRESS", address); }
  std::unique_ptr<SecretEntry> entry() {
    auto opened = secret_service_store()->open(kSecretService, kSecretUser, {});
    EXPECT_TRUE(opened) << opened.error().chain();
    return opened ? std::move(*opened) : nullptr;
  }
  KeyringTokenStore token_store(std::chrono::milliseconds limit = kKeyStoreCallLimit) {
    KeyringTokenStore::Options options{secret_service_store(), binding, dir / "device_token.secret"};
    options.call_limit = limit;
    options.prompt_limit = limit;
    return KeyringTokenStore(options);
  }

  void SetUp() override {
    reset_secret_store_notices_for_testing();
    unpin_key_store_session_bus_for_testing();
    binding.machine_id_files = {dir / "machine-id"};
    morvika::testing::write_text(dir / "machine-id", "standin");
  }

  void TearDown() override { unpin_key_store_session_bus_for_testing(); }

  morvika::testing::EnvGuard env;
  morvika::testing::TempDir dir;
  morvika::testing::ScopedLogCapture logs;
  DeviceBinding binding;
};

TEST_F(SecretService, ReadsWritesReplacesAndDeletes) {
  SecretStandin standin;
  use(standin.address());
  auto e = entry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->get_password().value(), std::nullopt);
  ASSERT_TRUE(e->set_password("tok-ğ-1"));
  EXPECT_EQ(e->get_password().value(), "tok-ğ-1");
  ASSERT_TRUE(e->set_password("tok-2"));
  EXPECT_EQ(e->get_password().value(), "tok-2");
  EXPECT_TRUE(e->delete_credential().value());
  EXPECT_FALSE(e->delete_credential().value());
  EXPECT_EQ(e->get_password().value(), std::nullopt);
  auto lines = standin.process().lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "stored"), 2);
}

// What crosses the bus: with a service that speaks the encrypted session, never the token (and a fresh IV for
// every secret); with one that knows only "plain", the token as it is, after one warning in the log.
TEST_F(SecretService, TheTokenCrossesTheBusEncryptedWhereverTheServiceCan) {
  const std::string token = "cihaz-jetonu-ğ-0123456789";
  const std::string token_hex = hex_encode(token);
  struct Case {
    std::vector<std::string> options;
    std::string session;
    bool wire_is_token;
  } cases[] = {
      {{}, "session dh-ietf1024-sha256-aes128-cbc-pkcs7", false},
      {{"--plain-only"}, "session plain", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session);
    reset_secret_store_notices_for_testing();
    logs.clear();
    SecretStandin standin(c.options);
    use(standin.address());
    auto e = entry();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->set_password(token));
    EXPECT_EQ(e->get_password().value(), token);
    ASSERT_TRUE(e->set_password(token));
    EXPECT_EQ(e->get_password().value(), token);

    (void)standin.calls();  // every line of the calls above has been read
    std::vector<std::string> sessions, received, sent;
    for (const auto& line : standin.process().lines()) {
      if (line.starts_with("session ")) sessions.push_back(line);
      if (line.starts_with("received ")) received.push_back(line.substr(9));
      if (line.starts_with("sent ")) sent.push_back(line.substr(5));
    }
    EXPECT_EQ(sessions, std::vector<std::string>(4, c.session));
    ASSERT_EQ(received.size(), 2u);
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& wire : {received[0], received[1], sent[0], sent[1]}) {
      if (c.wire_is_token) {
        EXPECT_EQ(wire, token_hex);
      } else {
        EXPECT_EQ(wire.find(token_hex), std::string::npos) << wire;
        EXPECT_EQ(wire.size() % 32, 0u) << wire;  // whole AES blocks
      }
    }
    EXPECT_EQ(received[0] == received[1], c.wire_is_token);
    EXPECT_EQ(logs.count_containing("desteklemiyor"), c.wire_is_token ? 1u : 0u);
    EXPECT_EQ(logs.count_containing(token), 0u);
  }
}

// A locked keyring: the token can be found but not read, written or deleted, and none of it asks the
// keyring to unlock.
TEST_F(SecretService, ALockedKeyringIsUnreadableAndAsksNothing) {
  SecretStandin standin({"--locked", "--token", "kilitli-jeton"});
  use(standin.address());
  auto e = entry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(outcome(e->get_password()), "error anahtarlık kilitli");
  EXPECT_EQ(e->set_password("yeni").error().chain(), "anahtarlık kilitli");
  EXPECT_EQ(e->delete_credential().error().chain(), "anahtarlık kilitli");
  EXPECT_FALSE(called(standin, "Unlock"));
  EXPECT_FALSE(called(standin, "Prompt"));

  standin.unlock();
  EXPECT_EQ(outcome(e->get_password()), "token kilitli-jeton");
}

TEST_F(SecretService, WithoutADefaultKeyringNothingIsMadeThatWouldAsk) {
  SecretStandin standin({"--no-default"});
  use(standin.address());
  auto e = entry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->set_password("yeni").error().chain(), "varsayılan anahtarlık yok");
  EXPECT_FALSE(called(standin, "CreateItem"));
}

// Unlocking is asked for only by the user, and whatever the prompt does, the caller gets an answer. An answer
// of another shape than the protocol's is a prompt that failed, read without a word from GLib.
TEST_F(SecretService, UnlockingShowsThePromptAndWaitsForItsAnswer) {
  struct Case {
    std::string prompt;
    std::string unlocked, read;
    bool dismissed_by_us;
  } cases[] = {
      {"unlock", "ok", "token jeton", false},
      {"dismiss", "anahtarlığın kilidi açılmadı", "error anahtarlık kilitli", false},
      {"never", "kilit açma isteği yanıtlanmadı", "error anahtarlık kilitli", true},
      {"odd", "anahtarlığın kilidi açılmadı: kilit açma isteğinin yanıtı beklenmeyen türde: (s)",
       "error anahtarlık kilitli", false},
  };
  StderrCapture stderr_text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    SecretStandin standin({"--locked", "--token", "jeton", "--prompt", c.prompt});
    use(standin.address());
    auto e = entry();
    ASSERT_NE(e, nullptr);
    Status unlocked = e->unlock(200ms);
    EXPECT_EQ(unlocked ? std::string("ok") : unlocked.error().chain(), c.unlocked);
    EXPECT_EQ(outcome(e->get_password()), c.read);
    EXPECT_TRUE(called(standin, "Prompt"));
    EXPECT_EQ(called(standin, "Dismiss"), c.dismissed_by_us);
  }
  EXPECT_EQ(stderr_text.text().find("CRITICAL"), std::string::npos);
}

// A secret is taken only from the session this client opened for it: one handed over for another session
// (sealed so that it would open all the same, or sent plain) is refused, and its value goes nowhere.
TEST_F(SecretService, ASecretForAnotherSessionIsRefused) {
  for (const auto& sessions : std::vector<std::vector<std::string>>{{}, {"--plain-only"}}) {
    SCOPED_TRACE(sessions.empty() ? "encrypted" : "plain");
    std::vector<std::string> options = {"--foreign-session", "--token", "baskasinin-jetonu"};
    options.insert(options.end(), sessions.begin(), sessions.end());
    SecretStandin standin(options);
    use(standin.address());
    auto e = entry();
    ASSERT_NE(e, nullptr);
    auto read = e->get_password();
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), "anahtar deposu beklenmeyen bir yanıt verdi");
    EXPECT_NE(read.error().chain().find("sır başka bir oturumdan geldi: /org/freedesktop/secrets/session/baskasi"),
              std::string::npos)
        << read.error().chain();
    EXPECT_EQ(read.error().chain().find("baskasinin-jetonu"), std::string::npos);
    EXPECT_TRUE(called(standin, "GetSecrets"));
    EXPECT_TRUE(called(standin, "Close"));  // the session opened for the read is closed all the same
  }
}

// A token in the desktop's key store with a line break in it, or a mebibyte long (stored by another
// program), is never handed out: the device's token reads as unreadable, saying that the key is invalid and
// why.
TEST_F(SecretService, AStoredTokenThatCouldNeverBeSentIsUnreadable) {
  for (const auto& refused : morvika::testing::refused_tokens()) {
    SCOPED_TRACE(refused.what);
    morvika::testing::write_text(dir / "stored-token", refused.token);
    SecretStandin standin({"--token-file", (dir / "stored-token").string()});
    use(standin.address());
    EXPECT_EQ(outcome(token_store().load(KeyAccess::quiet)),
              "error anahtar deposundaki cihaz anahtarı geçersiz: " + refused.reason);
    EXPECT_TRUE(called(standin, "GetSecrets"));
  }
}

// A store that answers in a form of its own: what it said (GLib's English) is the cause, for the log; the
// reason given is Turkish.
TEST_F(SecretService, AnAnswerOfAnotherShapeIsToldInTurkishWithGLibsWordsBehindIt) {
  SecretStandin standin({"--odd-replies", "--token", "jeton"});
  use(standin.address());
  auto e = entry();
  ASSERT_NE(e, nullptr);
  auto read = e->get_password();
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), "anahtar deposu beklenmeyen bir yanıt verdi");
  ASSERT_NE(read.error().cause(), nullptr);
  EXPECT_NE(read.error().cause()->message().find("SearchItems"), std::string::npos) << read.error().chain();

  auto loaded = token_store().load(KeyAccess::quiet);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message(), "anahtar deposu beklenmeyen bir yanıt verdi");
  EXPECT_EQ(logs.count_containing("keyring okunamadı, dosya fallback kullanılacak (bu uyarı süreç başına bir kez): "
                                  "anahtar deposu beklenmeyen bir yanıt verdi: Method"),
            1u);
}

// Pairing while the keyring is locked: the token goes to the file at once, with the notice that the store
// is degraded, and the file is what the next start reads; storing says so.
TEST_F(SecretService, StoringIntoALockedKeyringFallsBackToTheFile) {
  SecretStandin standin({"--locked"});
  use(standin.address());
  auto store = token_store();
  EXPECT_EQ(store.store("eslesme-jetonu"), TokenPlace::fallback_file);
  EXPECT_EQ(read_fallback_token(dir / "device_token.secret", binding).value(), "eslesme-jetonu");
  EXPECT_EQ(store.load(KeyAccess::quiet).value(), "eslesme-jetonu");
  EXPECT_EQ(logs.count_containing("OS anahtar deposu (Secret Service/Credential Manager/Keychain) kullanılamıyor"), 1u);
  EXPECT_EQ(logs.count_containing("keyring yazılamadı, dosya fallback: anahtarlık kilitli"), 1u);
  EXPECT_FALSE(called(standin, "Unlock"));
  EXPECT_FALSE(called(standin, "CreateItem"));
}

// A key store that takes the call and never answers, and a bus that never even finishes its handshake: the
// token is unreadable, not missing, and the caller has its answer at the limit.
TEST_F(SecretService, AStoreThatNeverAnswersLeavesTheTokenUnreadable) {
  SecretStandin silent_service({"--silent"});
  morvika::testing::SilentBusSocket silent_bus;
  // The silent store's limit leaves room for the bus handshake on a loaded machine, so that the call does reach
  // the store (which is what that case shows), and stays below the 3 s each D-Bus call has of its own, so that
  // it is the caller's limit that ends the wait; the silent bus never gets that far, whatever the limit.
  const struct {
    std::string address;
    std::chrono::milliseconds limit;
    const char* timed_out;
  } cases[] = {
      {silent_service.address(), 2000ms, "error anahtar deposu 2 sn içinde yanıt vermedi"},
      {silent_bus.address(), 100ms, "error anahtar deposu 100 ms içinde yanıt vermedi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    use(c.address);
    auto store = token_store(c.limit);
    EXPECT_EQ(outcome(store.load(KeyAccess::quiet)), c.timed_out);
    EXPECT_EQ(outcome(store.load(KeyAccess::quiet)), "error anahtar deposu yanıt vermiyor");
  }
  EXPECT_TRUE(called(silent_service, "SearchItems"));
  // Asked without a limit of the caller's around it, the bus's handshake ends at its own: the reason staff
  // read is the same, the handshake is behind it.
  use(silent_bus.address());
  EXPECT_EQ(outcome(entry()->get_password()),
            "error anahtar deposu yanıt vermiyor: oturum D-Bus'ina baglanilamadi: el sıkışma 3 sn içinde bitmedi");
}

// Pinned, the key store keeps to the bus it had while the rest of the process is pointed away from it: a keyring
// that was locked when the start gave up on the bus is read once it opens. Unpinned, it follows the variable.
TEST_F(SecretService, APinnedKeyStoreKeepsToItsBusWhateverTheVariableSaysLater) {
  SecretStandin keyring({"--locked", "--token", "sabit-jeton"});
  const std::string elsewhere = "unix:path=" + (dir.path() / "no-bus").string();
  use(keyring.address());
  pin_key_store_session_bus();
  use(elsewhere);
  EXPECT_EQ(outcome(entry()->get_password()), "error anahtarlık kilitli");
  keyring.unlock();
  EXPECT_EQ(outcome(entry()->get_password()), "token sabit-jeton");

  unpin_key_store_session_bus_for_testing();
  const std::string unpinned = outcome(entry()->get_password());
  EXPECT_TRUE(unpinned.starts_with("error oturum D-Bus'ina baglanilamadi")) << unpinned;
}

}  // namespace
}  // namespace morvika::config
