#include "config/secret_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "config/paths.hpp"
#include "support/fake_secret_store.hpp"
#include "support/hostile_tokens.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "util/ids.hpp"

namespace morvika::config {
namespace {

using morvika::testing::read_text;
using morvika::testing::write_text;

constexpr std::string_view kAuthError =
    "AES-GCM dogrulama basarisiz (dosya kurcalanmis, bozulmus veya baska bir makineden/kurulumdan kopyalanmis "
    "olabilir)";

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string error_of(const Result<std::optional<std::string>>& r) {
  EXPECT_FALSE(r.has_value());
  return r ? std::string() : r.error().chain();
}

// A temp directory with a machine id of its own, the binding directory and the token file in it.
class TokenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_secret_store_notices_for_testing();
    binding.machine_id_files = {dir / "etc-machine-id", dir / "dbus-machine-id"};
    binding.dir = dir / "binding";
    write_text(dir / "etc-machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  }

  fs::path sentinel() const { return dir / "cfg" / "device_token.migrated"; }
  Result<std::optional<std::string>> read() { return read_fallback_token(token_path, binding); }
  size_t warnings_containing(std::string_view text) const { return logs.count_containing(text); }

  morvika::testing::TempDir dir;
  morvika::testing::ScopedLogCapture logs;
  DeviceBinding binding;
  fs::path token_path = dir / "cfg" / "device_token.secret";
};

TEST_F(TokenFile, RoundTripWritesTheCurrentFormat) {
  for (const std::string& token : std::vector<std::string>{"d-7f3a", "ödeme-ğüşıç", std::string(300, 'z')}) {
    SCOPED_TRACE(token);
    ASSERT_TRUE(write_fallback_token(token_path, token, binding));
    std::string text = read_text(token_path);
    EXPECT_TRUE(std::regex_match(text, std::regex("^[0-9a-f]*$")));
    EXPECT_EQ(text.size(), 96 + 2 * token.size());
    EXPECT_EQ(text.substr(0, 8), hex_encode("AGC1"));
    EXPECT_EQ(mode_of(token_path), 0600u);
    EXPECT_EQ(mode_of(token_path.parent_path()), 0700u);
    EXPECT_EQ(read_text(sentinel()), "1");
    EXPECT_EQ(mode_of(sentinel()), 0600u);
    EXPECT_EQ(read().value(), token);
  }
  // Salt and nonce are fresh each time: the same token never gives the same file twice.
  std::string first = read_text(token_path);
  ASSERT_TRUE(write_fallback_token(token_path, std::string(300, 'z'), binding));
  EXPECT_NE(read_text(token_path), first);
  EXPECT_TRUE(logs.events().empty());
}

TEST_F(TokenFile, EmptyPlaintextAndMissingOrBlankFileGiveNoToken) {
  ASSERT_TRUE(write_fallback_token(token_path, "", binding));
  EXPECT_EQ(read_text(token_path).size(), 96u);
  EXPECT_EQ(read().value(), std::nullopt);
  write_text(token_path, " \n\t ");
  EXPECT_EQ(read().value(), std::nullopt);
  EXPECT_EQ(read_fallback_token(dir / "nowhere" / "device_token.secret", binding).value(), std::nullopt);
}

TEST_F(TokenFile, AnyChangedDigitFailsAuthentication) {
  ASSERT_TRUE(write_fallback_token(token_path, "token-123", binding));
  std::string good = read_text(token_path);
  // Offsets in hex digits: salt, nonce, ciphertext, tag (last digit).
  for (size_t pos : {8u, 40u, 64u, 64u + 17u, static_cast<unsigned>(good.size() - 1)}) {
    SCOPED_TRACE(pos);
    std::string bad = good;
    bad[pos] = bad[pos] == '0' ? '1' : '0';
    write_text(token_path, bad);
    EXPECT_EQ(error_of(read()), kAuthError);
  }
}

TEST_F(TokenFile, AnotherMachineCannotOpenTheFile) {
  ASSERT_TRUE(write_fallback_token(token_path, "token-123", binding));
  write_text(dir / "etc-machine-id", "ffffffffffffffffffffffffffffffff\n");
  EXPECT_EQ(error_of(read()), kAuthError);
}

TEST_F(TokenFile, DamagedCurrentFormatIsRefused) {
  struct Case {
    std::string hex;
    std::string error;
  };
  std::string header = hex_encode("AGC1") + std::string(56, 'a');  // magic + salt + nonce = 32 bytes
  std::vector<Case> cases = {
      {hex_encode("AGC1") + std::string(32, '0'), "fallback dosyasi cok kisa (20 bayt, en az 32 beklenir) — bozuk"},
      {hex_encode("AGC1"), "fallback dosyasi cok kisa (4 bayt, en az 32 beklenir) — bozuk"},
      {header, std::string(kAuthError)},                         // no tag at all
      {header + std::string(30, 'b'), std::string(kAuthError)},  // remainder shorter than a tag
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    write_text(token_path, c.hex);
    EXPECT_EQ(error_of(read()), c.error);
  }
}

TEST_F(TokenFile, UpperCaseHexAndSurroundingBlanksAreAccepted) {
  ASSERT_TRUE(write_fallback_token(token_path, "Token-Up", binding));
  std::string text = read_text(token_path);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  write_text(token_path, "  \n" + text + "\r\n ");
  EXPECT_EQ(read().value(), "Token-Up");
}

TEST_F(TokenFile, PlaintextThatIsNotUtf8IsRefused) {
  // Built by hand from the file layout, which also pins that layout independently of the writer.
  Bytes salt(16, 0x11), nonce(12, 0x22);
  auto key = derive_fallback_key(std::span<const unsigned char, 16>(salt.data(), 16), binding).value();
  auto sealed = aes256gcm_encrypt(key, nonce, std::string("\xff\xfe", 2)).value();
  Bytes file{'A', 'G', 'C', '1'};
  for (const Bytes* part : {&salt, &nonce, &sealed.ciphertext}) file.insert(file.end(), part->begin(), part->end());
  file.insert(file.end(), sealed.tag.begin(), sealed.tag.end());
  write_text(token_path, hex_encode(file.data(), file.size()));
  EXPECT_EQ(error_of(read()).substr(0, 30), "cozulen token gecersiz UTF-8: ");

  auto ok = aes256gcm_encrypt(key, nonce, "elle-yazildi").value();
  file.resize(32);
  file.insert(file.end(), ok.ciphertext.begin(), ok.ciphertext.end());
  file.insert(file.end(), ok.tag.begin(), ok.tag.end());
  write_text(token_path, hex_encode(file.data(), file.size()));
  EXPECT_EQ(read().value(), "elle-yazildi");
  EXPECT_EQ(read_text(sentinel()), "1");  // reading the current format closes the legacy window too
}

TEST_F(TokenFile, LegacyPlainTextMigratesOnceThenIsRefused) {
  write_text(token_path, "  legacy-token-xyz\n");
  EXPECT_EQ(read().value(), "legacy-token-xyz");
  std::string migrated = read_text(token_path);
  EXPECT_EQ(migrated.size(), 96u + 2 * 16);
  EXPECT_EQ(read_text(sentinel()), "1");
  EXPECT_EQ(read().value(), "legacy-token-xyz");
  EXPECT_EQ(warnings_containing("LEGACY FORMAT GOC: bu cihaz hala P004-oncesi (duz-metin/obfuscation-oncesi) formatta"),
            1u);
  EXPECT_EQ(warnings_containing("Planli kaldirma tarihi: 2027-02-10 --"), 1u);

  write_text(token_path, "legacy-token-xyz");
  EXPECT_EQ(error_of(read()),
            "fallback dosyasi hex-disi (duz-metin/bozuk) icerikte AMA bu kurulum daha once AES-GCM'e gocmusti "
            "(sentinel mevcut) -- format anomalisi, SESSIZCE eski format olarak kabul edilmiyor (bu bir guvenlik "
            "siniri degil, anomali tespitidir -- bkz. secret_store modul basi 'R2001 duzeltmesi' notu)");

  // A second migration in the same process does not repeat the notice.
  fs::remove(sentinel());
  write_text(token_path, "another");
  EXPECT_EQ(read().value(), "another");
  EXPECT_EQ(warnings_containing("LEGACY FORMAT GOC"), 1u);
}

TEST_F(TokenFile, LegacyScrambledMigratesOnceThenIsRefused) {
  std::string machine = "3d1219c7c4c5404aaa1f6d2a48adfda4";
  std::string token = "eski-xor-token-0123456789-abcdefghij";  // longer than the machine id: the key repeats
  Bytes scrambled;
  for (size_t i = 0; i < token.size(); ++i)
    scrambled.push_back(static_cast<unsigned char>(token[i] ^ machine[i % machine.size()]));
  write_text(token_path, hex_encode(scrambled.data(), scrambled.size()));
  EXPECT_EQ(read().value(), token);
  EXPECT_EQ(read_text(token_path).substr(0, 8), hex_encode("AGC1"));
  EXPECT_EQ(warnings_containing("P004-oncesi (XOR (R070)) formatta"), 1u);

  write_text(token_path, hex_encode(scrambled.data(), scrambled.size()));
  EXPECT_EQ(error_of(read()),
            "fallback dosyasi eski XOR formatinda AMA bu kurulum daha once AES-GCM'e gocmustu (sentinel mevcut) -- "
            "format anomalisi, SESSIZCE eski format olarak kabul edilmiyor (bu bir guvenlik siniri degil, anomali "
            "tespitidir -- bkz. secret_store modul basi 'R2001 duzeltmesi' notu)");
}

TEST_F(TokenFile, LegacyScrambledThatIsNotUtf8GivesNoTokenAndNoRewrite) {
  // 0xff ^ '3' and 0x80 ^ 'd' are not UTF-8; short content that cannot hold the magic counts as scrambled.
  for (std::string hex : {"ff80", "ab"}) {
    SCOPED_TRACE(hex);
    write_text(token_path, hex);
    EXPECT_EQ(read().value(), std::nullopt);
    EXPECT_EQ(read_text(token_path), hex);
    EXPECT_FALSE(fs::exists(sentinel()));
  }
}

TEST_F(TokenFile, UnreadableOrUnwritableFileIsAnError) {
  fs::create_directories(token_path / "x");  // a directory where the file should be
  auto r = read();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().chain().find("normal bir dosya değil"), std::string::npos) << r.error().chain();
  EXPECT_FALSE(write_fallback_token(token_path, "t", binding));
}

// Links planted at the token's or the sentinel's name are replaced, never written through: the files they
// lead to (or the place they point at) stay as they were.
TEST_F(TokenFile, LinksAtItsNamesAreReplacedNotFollowed) {
  fs::create_directories(token_path.parent_path());
  morvika::testing::TempDir outside;
  write_text(outside / "baskasinin", "dokunulmaz");
  fs::create_symlink(outside / "baskasinin", token_path);
  fs::create_symlink(dir / "no" / "such" / "dir", sentinel());
  ASSERT_TRUE(write_fallback_token(token_path, "t", binding));
  EXPECT_EQ(read().value(), "t");
  EXPECT_EQ(read_text(outside / "baskasinin"), "dokunulmaz");
  EXPECT_FALSE(fs::is_symlink(token_path));
  EXPECT_FALSE(fs::is_symlink(sentinel()));
  EXPECT_EQ(read_text(sentinel()), "1");
  EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST_F(TokenFile, SentinelBesideABareFileName) {
  EXPECT_EQ(migration_sentinel_path("device_token.secret"), fs::path("device_token.migrated"));
  EXPECT_EQ(migration_sentinel_path("/a/b/device_token.secret"), fs::path("/a/b/device_token.migrated"));
}

TEST_F(TokenFile, MachineIdComesFromTheFirstNonEmptyFile) {
  struct Case {
    std::optional<std::string> etc, dbus;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"  id-one \n", "id-two", "id-one"},
      {"", "id-two\n", "id-two"},
      {" \n\t", "  id-two  ", "id-two"},
      {std::nullopt, "id-two", "id-two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    fs::remove(dir / "etc-machine-id");
    if (c.etc) write_text(dir / "etc-machine-id", *c.etc);
    if (c.dbus) write_text(dir / "dbus-machine-id", *c.dbus);
    Bytes value = device_binding_value(binding).value();
    EXPECT_EQ(std::string(value.begin(), value.end()), c.expected);
  }
  EXPECT_FALSE(fs::exists(dir / "binding"));
  EXPECT_TRUE(logs.events().empty());
}

TEST_F(TokenFile, WeakModeMakesAndReusesTheInstallId) {
  fs::remove(dir / "etc-machine-id");
  Bytes first = device_binding_value(binding).value();
  fs::path id = dir / "binding" / "install_id.local";
  std::string text = read_text(id);
  EXPECT_TRUE(std::regex_match(text, std::regex("^[0-9a-f]{64}$")));
  EXPECT_EQ(first, hex_decode(text).value());
  EXPECT_EQ(mode_of(id), 0600u);
  EXPECT_EQ(mode_of(dir / "binding"), 0700u);

  EXPECT_EQ(device_binding_value(binding).value(), first);
  ASSERT_TRUE(write_fallback_token(token_path, "weak-token", binding));
  EXPECT_EQ(read().value(), "weak-token");
  EXPECT_EQ(warnings_containing("ZAYIF CIHAZ-BAGLAMA MODU: hicbir OS makine-kimligi kaynagi bulunamadi"), 1u);

  // Upper-case digits and blanks around them read as the same value.
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  write_text(id, "\n" + upper + "  ");
  EXPECT_EQ(device_binding_value(binding).value(), first);
}

TEST_F(TokenFile, WeakModeWithoutAWritableInstallIdChangesEachTime) {
  fs::remove(dir / "etc-machine-id");
  fs::create_directories(dir / "binding" / "install_id.local" / "x");
  Bytes a = device_binding_value(binding).value();
  Bytes b = device_binding_value(binding).value();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(warnings_containing("install_id.local yazilamadi; makine-kimligi kaynagi her surecte YENIDEN uretilecek "
                                "(onceki fallback dosyalari cozulemeyebilir): bir dizin (sistem hata kodu 21)"),
            2u);
}

// The store as callers see it: the keyring first, the file when the keyring fails.
class KeyringStore : public TokenFile {
 protected:
  void SetUp() override {
    TokenFile::SetUp();
    keyring = std::make_shared<morvika::testing::FakeSecretStore>();
    store = std::make_unique<KeyringTokenStore>(KeyringTokenStore::Options{keyring, binding, token_path});
  }

  std::shared_ptr<morvika::testing::FakeSecretStore> keyring;
  std::unique_ptr<KeyringTokenStore> store;
};

constexpr std::string_view kDegradedStart =
    "OS anahtar deposu (Secret Service/Credential Manager/Keychain) kullanılamıyor";

// The file holds a token only while the last one stored could not go to the keyring (storing there removes
// it), so it is the newest: a keyring left holding an older token, locked when the device was paired again,
// must not bring the old one back once it opens.
TEST_F(KeyringStore, TheFileIsNewerThanTheKeyring) {
  keyring->value = "from-keyring";
  EXPECT_EQ(store->load(KeyAccess::quiet).value(), "from-keyring");
  EXPECT_EQ(keyring->last_service, "com.zelvano.morvika");
  EXPECT_EQ(keyring->last_user, "device_token");
  keyring->locked = true;
  store->store("after-repairing");  // the keyring would have to ask: the file takes it
  EXPECT_EQ(keyring->value, "from-keyring");
  keyring->locked = false;
  EXPECT_EQ(store->load(KeyAccess::quiet).value(), "after-repairing");
  keyring->value.reset();
  EXPECT_EQ(store->load(KeyAccess::quiet).value(), "after-repairing");
}

// What a load answers, by what the file and the keyring hold. A token that may be there but cannot be read
// now is an error, never "no token": the device stays paired.
TEST_F(KeyringStore, UnreadableIsNotMissing) {
  struct Case {
    const char* what;
    std::optional<std::string> file, keyring;
    bool locked = false;
    std::optional<std::string> open_error, get_error;
    std::string answer;  // "token X", "none" or "error X"
  } cases[] = {
      {"nothing anywhere", {}, {}, false, {}, {}, "none"},
      {"no store to reach: the file decides", {}, {}, false, "oturum D-Bus'i yok", {}, "none"},
      {"no store to reach, token in the file", "f", {}, false, "oturum D-Bus'i yok", {}, "token f"},
      {"locked keyring", {}, "k", true, {}, {}, "error anahtarlık kilitli"},
      {"locked keyring, token in the file", "f", "k", true, {}, {}, "token f"},
      {"keyring failing", {}, {}, false, {}, "anahtar deposu yanıt vermiyor", "error anahtar deposu yanıt vermiyor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(token_path);
    if (c.file) {
      ASSERT_TRUE(write_fallback_token(token_path, *c.file, binding));
    }
    keyring->value = c.keyring;
    keyring->locked = c.locked;
    keyring->open_error = c.open_error;
    keyring->get_error = c.get_error;
    auto got = store->load(KeyAccess::quiet);
    std::string answer = !got ? "error " + got.error().chain() : *got ? "token " + **got : "none";
    EXPECT_EQ(answer, c.answer);
  }
  EXPECT_EQ(keyring->unlocks, 0);
}

// A token with a line break or a NUL in it, or far longer than any the cloud grants, wherever it was stored
// from, is never handed out to go into a request: it reads as unreadable (the device stays paired and its
// status says why), never as missing; the words say that the key read was invalid and why, not that its
// file could not be read; and an older-format file holding one is not rewritten.
TEST_F(KeyringStore, ARefusedTokenIsUnreadableAndSaysWhy) {
  struct Place {
    std::string where, error;
  } places[] = {
      {"keyring", "anahtar deposundaki cihaz anahtarı geçersiz: "},
      {"file", "dosyadaki cihaz anahtarı geçersiz: "},
      {"plain-text file", "dosyadaki cihaz anahtarı geçersiz: "},
  };
  for (const auto& refused : morvika::testing::refused_tokens()) {
    for (const auto& place : places) {
      SCOPED_TRACE(refused.what + " in the " + place.where);
      fs::remove(token_path);
      fs::remove(sentinel());
      keyring->value.reset();
      if (place.where == "keyring") keyring->value = refused.token;
      if (place.where == "file") {
        ASSERT_TRUE(write_fallback_token(token_path, refused.token, binding));
      }
      if (place.where == "plain-text file") write_text(token_path, refused.token);
      auto got = store->load(KeyAccess::quiet);
      ASSERT_FALSE(got.has_value());
      // One message, the reason in it: staff are shown the message alone.
      EXPECT_EQ(got.error().message(), place.error + refused.reason);
      EXPECT_EQ(got.error().cause(), nullptr);
      if (place.where == "plain-text file") {
        EXPECT_EQ(read_text(token_path), refused.token);
        EXPECT_FALSE(fs::exists(sentinel()));
      }
    }
  }
  // Blanks around a stored token are no part of it, nor of its length.
  fs::remove(token_path);
  keyring->value = " jeton\r\n";
  EXPECT_EQ(store->load(KeyAccess::quiet).value(), "jeton");
  const std::string longest(4096, 't');
  keyring->value = " " + longest + "\n";
  EXPECT_EQ(store->load(KeyAccess::quiet).value(), longest);
  keyring->value = longest + "t";
  EXPECT_EQ(error_of(store->load(KeyAccess::quiet)),
            "anahtar deposundaki cihaz anahtarı geçersiz: cihaz jetonu çok uzun (4097 bayt; en çok 4096 bayt olabilir)");
}

// A file that holds a token but cannot be opened here says so in words for staff; why (here: a file from
// another machine) stays behind them for the log.
TEST_F(KeyringStore, AFileThatCannotBeOpenedIsToldPlainly) {
  ASSERT_TRUE(write_fallback_token(token_path, "token-123", binding));
  write_text(dir / "etc-machine-id", "ffffffffffffffffffffffffffffffff\n");
  auto got = store->load(KeyAccess::quiet);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "cihaz anahtarı dosyası okunamadı");
  EXPECT_EQ(got.error().chain(), fmt::format("cihaz anahtarı dosyası okunamadı: {}", kAuthError));
}

TEST_F(KeyringStore, ReadFailuresWarnOnce) {
  for (bool open_fails : {true, false}) {
    SCOPED_TRACE(open_fails);
    reset_secret_store_notices_for_testing();
    logs.clear();
    keyring->open_error.reset();
    keyring->get_error.reset();
    (open_fails ? keyring->open_error : keyring->get_error) = "Cannot autolaunch D-Bus";
    (void)store->load(KeyAccess::quiet);
    (void)store->load(KeyAccess::quiet);
    EXPECT_EQ(warnings_containing(kDegradedStart), 1u);
    EXPECT_EQ(
        logs.messages(log::Level::warn).at(1),
        "keyring okunamadı, dosya fallback kullanılacak (bu uyarı süreç başına bir kez): Cannot autolaunch D-Bus");
    EXPECT_EQ(logs.events().size(), 2u);
  }
}

// Only the user's own request may bring up the keyring's unlock prompt, and only when something is locked.
TEST_F(KeyringStore, OnlyTheUserAsksTheKeyringToUnlock) {
  keyring->value = "k";
  keyring->locked = true;
  EXPECT_FALSE(store->load(KeyAccess::quiet));
  EXPECT_EQ(keyring->unlocks, 0);
  EXPECT_EQ(store->load(KeyAccess::ask_user).error().chain(), "anahtarlığın kilidi açılmadı");
  EXPECT_EQ(keyring->unlocks, 1);
  keyring->unlock_succeeds = true;
  EXPECT_EQ(store->load(KeyAccess::ask_user).value(), "k");
  EXPECT_EQ(keyring->unlocks, 2);
  EXPECT_EQ(store->load(KeyAccess::ask_user).value(), "k");
  EXPECT_EQ(keyring->unlocks, 2);  // nothing locked: nothing asked
}

// A keyring that takes the call and never answers: every operation ends at its limit, the next quiet ones
// answer at once without asking it again, and the user's own request does ask again.
TEST_F(KeyringStore, AKeyringThatNeverAnswersHoldsNoCaller) {
  auto hanging = std::make_shared<morvika::testing::HangingSecretStore>();
  KeyringTokenStore::Options options{hanging, binding, token_path};
  options.call_limit = std::chrono::milliseconds(50);
  options.prompt_limit = std::chrono::milliseconds(50);
  KeyringTokenStore silent(options);

  EXPECT_EQ(silent.load(KeyAccess::quiet).error().chain(), "anahtar deposu 50 ms içinde yanıt vermedi");
  EXPECT_EQ(hanging->opens(), 1);
  // Its call still hangs: nothing new is started behind it.
  EXPECT_EQ(silent.load(KeyAccess::ask_user).error().chain(),
            "anahtar deposu yanıt vermiyor (önceki istek hâlâ bekliyor)");
  hanging->release_all();
  hanging->wait_idle();
  EXPECT_EQ(silent.load(KeyAccess::quiet).error().chain(), "anahtar deposu yanıt vermiyor");
  EXPECT_EQ(hanging->opens(), 1);

  // Storing does not wait on it either: the file takes the token.
  silent.store("yeni");
  EXPECT_EQ(read().value(), "yeni");
  EXPECT_EQ(silent.load(KeyAccess::quiet).value(), "yeni");

  fs::remove(token_path);
  hanging->answer("k");
  EXPECT_EQ(silent.load(KeyAccess::ask_user).value(), "k");
  EXPECT_EQ(hanging->opens(), 2);
}

TEST_F(KeyringStore, StoringInTheKeyringRemovesAnOldFile) {
  ASSERT_TRUE(write_fallback_token(token_path, "old", binding));
  EXPECT_EQ(store->store("new-token"), TokenPlace::keyring);
  EXPECT_EQ(keyring->value, "new-token");
  EXPECT_FALSE(fs::exists(token_path));
  store->store("newer");  // no file to remove is fine
  EXPECT_EQ(keyring->value, "newer");
  EXPECT_TRUE(logs.events().empty());
}

TEST_F(KeyringStore, KeyringFailuresWriteTheFile) {
  struct Case {
    bool open_fails;
    std::string warning;
  };
  for (const auto& c : {Case{true, "keyring açılamadı, dosya fallback: no bus"},
                        Case{false, "keyring yazılamadı, dosya fallback: no bus"}}) {
    SCOPED_TRACE(c.warning);
    reset_secret_store_notices_for_testing();
    logs.clear();
    fs::remove(token_path);
    keyring->open_error.reset();
    keyring->set_error.reset();
    (c.open_fails ? keyring->open_error : keyring->set_error) = "no bus";
    EXPECT_EQ(store->store("file-token"), TokenPlace::fallback_file);
    EXPECT_EQ(store->store("file-token-2"), TokenPlace::fallback_file);
    EXPECT_FALSE(keyring->value.has_value());
    EXPECT_EQ(read().value(), "file-token-2");
    auto warnings = logs.messages(log::Level::warn);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].substr(0, kDegradedStart.size()), kDegradedStart);
    EXPECT_EQ(warnings[1], c.warning);
    EXPECT_EQ(warnings[2], c.warning);
  }
  EXPECT_EQ(logs.messages(log::Level::warn)[0],
            "OS anahtar deposu (Secret Service/Credential Manager/Keychain) kullanılamıyor; device_token, cihaza-bağlı "
            "anahtarla AES-256-GCM şifrelenmiş dosya fallback'ına yazılıyor (0600). Bu durum SESSİZ değildir: "
            "is_file_fallback_active()=true, UI/telemetri bunu secret_store_degraded komutuyla okuyabilir.");
}

TEST_F(KeyringStore, NowhereToStoreOnlyWarns) {
  keyring->set_error = "locked";
  fs::create_directories(token_path / "x");
  EXPECT_EQ(store->store("lost"), TokenPlace::nowhere);
  EXPECT_EQ(logs.messages(log::Level::warn).back(), "token keyring'e yazılamadı: bir dizin (sistem hata kodu 21)");

  keyring->set_error.reset();
  EXPECT_EQ(store->store("kept"), TokenPlace::keyring);
  EXPECT_EQ(keyring->value, "kept");
  EXPECT_EQ(logs.messages(log::Level::warn).back(),
            "fallback token dosyası silinemedi (keyring yazma başarılı, eski fallback temizliği): bir dizin (sistem "
            "hata kodu 21)");
}

TEST_F(KeyringStore, RemoveDeletesBothAndToleratesAbsence) {
  keyring->value = "k";
  ASSERT_TRUE(write_fallback_token(token_path, "f", binding));
  store->remove();
  EXPECT_FALSE(keyring->value.has_value());
  EXPECT_FALSE(fs::exists(token_path));
  EXPECT_TRUE(fs::exists(sentinel()));
  store->remove();  // nothing left: still silent
  keyring->open_error = "no bus";
  store->remove();  // a keyring that cannot be opened is ignored silently
  EXPECT_TRUE(logs.events().empty());

  keyring->open_error.reset();
  keyring->delete_error = "denied";
  fs::create_directories(token_path / "x");
  store->remove();
  EXPECT_EQ(
      logs.messages(log::Level::warn),
      (std::vector<std::string>{"keyring silinemedi: denied",
                                "fallback token dosyası silinemedi (token silme): bir dizin (sistem hata kodu 21)"}));
}

// Unpairing goes through the process-wide store, under a temporary home.
class Unpairing : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_secret_store_notices_for_testing();
    keyring = std::make_shared<morvika::testing::FakeSecretStore>();
    DeviceBinding binding;
    binding.machine_id_files = {home.home() / "machine-id"};
    write_text(home.home() / "machine-id", "abc");
    set_device_token_store(std::make_shared<KeyringTokenStore>(KeyringTokenStore::Options{keyring, binding, {}}));
  }
  void TearDown() override { set_device_token_store(nullptr); }

  morvika::testing::TempHome home;
  morvika::testing::ScopedLogCapture logs;
  std::shared_ptr<morvika::testing::FakeSecretStore> keyring;
};

TEST_F(Unpairing, WithNothingStoredSucceedsSilently) {
  EXPECT_TRUE(remove_device_pairing());
  EXPECT_TRUE(logs.events().empty());
}

TEST_F(Unpairing, RemovesConfigKeyringAndFileButKeepsTheSentinel) {
  write_text(config_file_path(), "{}");
  store_device_token("paired", "https://bulut.example");
  keyring->set_error = "locked";
  store_device_token("paired", "https://bulut.example");  // now also in the file
  keyring->value = "paired";
  logs.clear();
  ASSERT_TRUE(fs::exists(device_token_fallback_path()));
  EXPECT_EQ(load_device_token().value(), "paired");

  EXPECT_TRUE(remove_device_pairing());
  EXPECT_FALSE(fs::exists(config_file_path()));
  EXPECT_FALSE(keyring->value.has_value());
  EXPECT_FALSE(fs::exists(device_token_fallback_path()));
  EXPECT_TRUE(fs::exists(home.config_dir() / "device_token.migrated"));
  EXPECT_EQ(load_device_token().value(), std::nullopt);
  EXPECT_TRUE(logs.events().empty());
}

TEST_F(Unpairing, ConfigThatCannotBeDeletedStopsEverything) {
  fs::create_directories(config_file_path() / "x");
  keyring->value = "paired";
  auto r = remove_device_pairing();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(),
            "config silinemedi: " + config_file_path().string() + ": bir dizin (sistem hata kodu 21)");
  EXPECT_EQ(keyring->value, "paired");
}

TEST(DefaultTokenStore, WithoutASessionBusUsesTheFileAtOnce) {
  morvika::testing::TempHome home;
  home.env().unset("DBUS_SESSION_BUS_ADDRESS");
  home.env().set("XDG_RUNTIME_DIR", home.home().string());
  morvika::testing::ScopedLogCapture logs;
  reset_secret_store_notices_for_testing();

  auto opened = secret_service_store()->open(kSecretService, kSecretUser, {});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().chain(), "oturum D-Bus'i yok (DBUS_SESSION_BUS_ADDRESS tanimsiz)");

  set_device_token_store(nullptr);
  store_device_token("no-bus-token", "https://bulut.example");
  EXPECT_EQ(load_device_token().value(), "no-bus-token");
  EXPECT_EQ(read_text(home.config_dir() / "device_token.secret").size(),
            96u + 2 * bound_token_text({"no-bus-token", "https://bulut.example"}).size());
  EXPECT_EQ(logs.count_containing("keyring açılamadı, dosya fallback: oturum D-Bus'i yok"), 1u);
  set_device_token_store(nullptr);
}

}  // namespace
}  // namespace morvika::config
