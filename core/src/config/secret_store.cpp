#include "config/secret_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "config/paths.hpp"
#include "config/token_check.hpp"
#include "logging/log.hpp"
#include "util/file.hpp"
#include "util/ids.hpp"

namespace morvika::config {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::config::secret_store";

// Every fallback file ever written depends on this label: changing it makes them all unreadable.
constexpr std::string_view kKeyLabel = "morvika-device-token-secret-key";
static_assert(kKeyLabel.size() == 31);

constexpr std::string_view kMagic = "AGC1";
constexpr size_t kSaltSize = 16;
constexpr size_t kHeaderSize = kMagic.size() + kSaltSize + kAesGcmNonceSize;  // 32
constexpr std::string_view kLegacyRemovalDue = "2027-02-10";

constexpr std::string_view kDegradedNotice =
    "OS anahtar deposu (Secret Service/Credential Manager/Keychain) kullanılamıyor; device_token, cihaza-bağlı "
    "anahtarla AES-256-GCM şifrelenmiş dosya fallback'ına yazılıyor (0600). Bu durum SESSİZ değildir: "
    "is_file_fallback_active()=true, UI/telemetri bunu secret_store_degraded komutuyla okuyabilir.";

constexpr std::string_view kWeakBindingNotice =
    "ZAYIF CIHAZ-BAGLAMA MODU: hicbir OS makine-kimligi kaynagi bulunamadi (/etc/machine-id yok/bos, ioreg/reg "
    "basarisiz vb.); device_token fallback sifrelemesi GERCEK donanima degil, kurulum-basi rastgele uretilmis bir "
    "install_id.local degerine bagli. Bu deger ayri bir dizinde tutulur (device_binding_dir) ama yine de bu makinede "
    "duran bir DOSYADIR -- gercek 'baska makineye kopyalanamaz' garantisi bu modda GECERLI DEGILDIR (bu uyari surec "
    "basina bir kez basilir, RS049)";

constexpr std::string_view kAuthFailed =
    "AES-GCM dogrulama basarisiz (dosya kurcalanmis, bozulmus veya baska bir makineden/kurulumdan kopyalanmis "
    "olabilir)";

constexpr std::string_view kPlainAfterMigration =
    "fallback dosyasi hex-disi (duz-metin/bozuk) icerikte AMA bu kurulum daha once AES-GCM'e gocmusti (sentinel "
    "mevcut) -- format anomalisi, SESSIZCE eski format olarak kabul edilmiyor (bu bir guvenlik siniri degil, anomali "
    "tespitidir -- bkz. secret_store modul basi 'R2001 duzeltmesi' notu)";

constexpr std::string_view kXorAfterMigration =
    "fallback dosyasi eski XOR formatinda AMA bu kurulum daha once AES-GCM'e gocmustu (sentinel mevcut) -- format "
    "anomalisi, SESSIZCE eski format olarak kabul edilmiyor (bu bir guvenlik siniri degil, anomali tespitidir -- bkz. "
    "secret_store modul basi 'R2001 duzeltmesi' notu)";

// Each notice is said once per process, however many threads fail at the same moment.
std::atomic<bool> degraded_notice_given{false};
std::atomic<bool> keyring_read_warning_given{false};
std::atomic<bool> legacy_notice_given{false};
std::atomic<bool> weak_binding_notice_given{false};

bool first_time(std::atomic<bool>& flag) {
  return !flag.exchange(true);
}

void degraded_notice() {
  if (first_time(degraded_notice_given)) log::warn(kLogTarget, "{}", kDegradedNotice);
}

void legacy_notice(std::string_view format_name) {
  if (!first_time(legacy_notice_given)) return;
  log::warn(kLogTarget,
            "LEGACY FORMAT GOC: bu cihaz hala P004-oncesi ({}) formatta bir device_token.secret'a sahipti, simdi "
            "AES-GCM'e yukseltildi (surec basina bir kez loglanir). Planli kaldirma tarihi: {} -- bu tarihe "
            "yaklasirken filoda bu satirin GORULMEMESI beklenir; hala gorunuyorsa kaldirma ertelenmeli (bkz. "
            "secret_store LEGACY_XOR_READ_REMOVAL_DUE dokumentasyonu).",
            format_name, kLegacyRemovalDue);
}

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

void set_mode(const fs::path& path, mode_t mode) {
  (void)::chmod(path.c_str(), mode);
}

// Deletes a file; a file that is not there counts as deleted.
Status remove_if_present(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return fail(os_error(errno));
}

// The trimmed UTF-8 text of a file; none when it is missing, unreadable or not text.
std::optional<std::string> read_trimmed_text(const fs::path& path) {
  auto raw = read_file(path);
  if (!raw || !is_valid_utf8(*raw)) return std::nullopt;
  return std::string(trim(*raw));
}

Result<Bytes> install_id_value(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::path file = dir / kInstallIdName;
  if (auto text = read_trimmed_text(file)) {
    if (auto decoded = hex_decode(*text); decoded && !decoded->empty()) return std::move(*decoded);
  }
  Bytes fresh = TRY(random_bytes(32));
  set_mode(dir, 0700);
  auto written = write_file_atomic(file, hex_encode(fresh.data(), fresh.size()));
  if (written) {
    set_mode(file, 0600);
  } else {
    log::warn(kLogTarget,
              "install_id.local yazilamadi; makine-kimligi kaynagi her surecte YENIDEN uretilecek (onceki fallback "
              "dosyalari cozulemeyebilir): {}",
              written.error().chain());
  }
  return fresh;
}

// Written beside the token file once the current format has been written or read.
void ensure_migration_sentinel(const fs::path& token_path) {
  fs::path sentinel = migration_sentinel_path(token_path);
  std::error_code ec;
  if (fs::exists(sentinel, ec)) return;
  if (sentinel.has_parent_path()) fs::create_directories(sentinel.parent_path(), ec);
  auto written = write_file_atomic(sentinel, "1");
  if (written) {
    set_mode(sentinel, 0600);
    return;
  }
  log::warn(kLogTarget,
            "RS050 goc-tamamlandi isareti ({}) yazilamadi -- bir sonraki calistirmada legacy-format kabul penceresi "
            "YANLISLIKLA tekrar acik gorunebilir (bu calistirmadaki token akisi ETKILENMEDI): {}",
            kMigrationSentinelName, written.error().chain());
}

// Where a refused token was found, in the words staff are shown.
constexpr std::string_view kKeyringKeyInvalid = "anahtar deposundaki cihaz anahtarı geçersiz";
constexpr std::string_view kFileKeyInvalid = "dosyadaki cihaz anahtarı geçersiz";

// A token read back is used only when it could go into a header line as it is (checked_device_token, through
// read_bound_token, which also reads the address a token is kept with): one with a line break or a NUL, or
// far longer than any the cloud grants (written by another program, or by a version that did not check), is
// never sent. It is a token all the same, so it reads as unreadable, never as missing; and what was read is
// refused, not its store, so the words staff are shown say that the key is invalid, and why, in one message
// (`where` names the place).
Result<std::optional<std::string>> usable_token(std::string_view token, std::string_view where) {
  auto checked = read_bound_token(token);
  if (!checked) return fail("{}: {}", where, checked.error().chain());
  return std::optional<std::string>(std::string(trim(token)));
}

// What the fallback file gave. The file's own failures (it cannot be read, is damaged, is in a format no
// longer taken, or comes from another machine) are the outer error; a token read from it but refused
// (usable_token) is the inner one, so that the store can tell a file it could not read from a key it read
// and refused.
using FileToken = Result<std::optional<std::string>>;

FileToken no_token() { return std::optional<std::string>(); }

Result<FileToken> read_current_format(const fs::path& path, ByteView bytes, const DeviceBinding& binding) {
  if (bytes.size() < kHeaderSize)
    return fail("fallback dosyasi cok kisa ({} bayt, en az {} beklenir) — bozuk", bytes.size(), kHeaderSize);
  std::span<const unsigned char, kSaltSize> salt(bytes.data() + kMagic.size(), kSaltSize);
  ByteView nonce = bytes.subview(kMagic.size() + kSaltSize, kAesGcmNonceSize);
  ByteView sealed = bytes.subview(kHeaderSize);
  if (sealed.size() < kAesGcmTagSize) return fail(std::string(kAuthFailed));
  FallbackKey key = TRY(derive_fallback_key(salt, binding));
  size_t n = sealed.size() - kAesGcmTagSize;
  auto plain = aes256gcm_decrypt(key, nonce, sealed.subview(0, n), sealed.subview(n));
  secure_zero(key);
  if (!plain) return fail(std::string(kAuthFailed));
  std::string token(plain->begin(), plain->end());
  secure_zero(*plain);
  if (!is_valid_utf8(token)) return fail(Error("cozulen token gecersiz UTF-8", Error("gecersiz UTF-8 bayt dizisi")));
  ensure_migration_sentinel(path);
  if (token.empty()) return no_token();
  return usable_token(token, kFileKeyInvalid);
}

// The older scrambled format stored the token XOR-ed, byte by byte, with the device-binding value repeated
// to the token's length. Reading it back needs nothing this file does not already have, and a file copied
// from another machine comes out as garbage that the UTF-8 check below usually rejects.
Bytes unscramble_legacy(ByteView scrambled, ByteView binding_value) {
  Bytes out(scrambled.size());
  for (size_t i = 0; i < scrambled.size(); ++i)
    out[i] = scrambled.data()[i] ^ binding_value.data()[i % binding_value.size()];
  return out;
}

// Rewrites a token read from an older format in the current one; the token stands either way.
void migrate_legacy(const fs::path& path, const std::string& token, const DeviceBinding& binding,
                    std::string_view format_name, std::string_view failure_text) {
  auto written = write_fallback_token(path, token, binding);
  if (!written) {
    log::warn(kLogTarget, "{}: {}", failure_text, written.error().chain());
    return;
  }
  legacy_notice(format_name);
}

Result<FileToken> read_fallback(const fs::path& path, const DeviceBinding& binding) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return no_token();
  std::string raw = TRY(read_file(path));
  if (!is_valid_utf8(raw)) return fail("fallback dosyasi gecerli UTF-8 metin degil");
  std::string_view text = trim(raw);
  if (text.empty()) return no_token();
  bool migrated = fs::exists(migration_sentinel_path(path), ec);

  auto decoded = hex_decode(text);
  if (!decoded) {
    if (migrated) return fail(std::string(kPlainAfterMigration));
    // A refused token is left as it is, never rewritten in the current format.
    std::string token(text);
    FileToken usable = usable_token(token, kFileKeyInvalid);
    if (usable)
      migrate_legacy(path, token, binding, "duz-metin/obfuscation-oncesi",
                     "eski duz-metin fallback yeni AES-GCM formatina tasinamadi (token yine de bu sefer okundu)");
    return usable;
  }

  ByteView bytes(*decoded);
  if (bytes.size() >= kMagic.size() && std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) == 0)
    return read_current_format(path, bytes, binding);

  if (migrated) return fail(std::string(kXorAfterMigration));
  Bytes value = TRY(device_binding_value(binding));
  Bytes plain = unscramble_legacy(bytes, value);
  secure_zero(value);
  std::string token(plain.begin(), plain.end());
  secure_zero(plain);
  if (!is_valid_utf8(token)) return no_token();
  FileToken usable = usable_token(token, kFileKeyInvalid);
  if (usable)
    migrate_legacy(path, token, binding, "XOR (R070)",
                   "eski XOR fallback yeni AES-GCM formatina tasinamadi (token yine de bu sefer okundu)");
  return usable;
}

}  // namespace

fs::path migration_sentinel_path(const fs::path& token_path) {
  return token_path.has_parent_path() ? token_path.parent_path() / kMigrationSentinelName
                                      : fs::path(kMigrationSentinelName);
}

Result<Bytes> device_binding_value(const DeviceBinding& binding) {
  for (const auto& file : binding.machine_id_files) {
    auto text = read_trimmed_text(file);
    if (text && !text->empty()) return Bytes(text->begin(), text->end());
  }
  if (first_time(weak_binding_notice_given)) log::warn(kLogTarget, "{}", kWeakBindingNotice);
  return install_id_value(binding.dir.value_or(device_binding_dir()));
}

Result<FallbackKey> derive_fallback_key(std::span<const unsigned char, 16> salt, const DeviceBinding& binding) {
  Bytes value = TRY(device_binding_value(binding));
  auto derived = hkdf_sha256(value, ByteView(salt.data(), salt.size()), kKeyLabel, kAesGcmKeySize);
  secure_zero(value);
  if (!derived) return fail(derived.error());
  FallbackKey key{};
  std::copy(derived->begin(), derived->end(), key.begin());
  secure_zero(*derived);
  return key;
}

Status write_fallback_token(const fs::path& path, std::string_view token, const DeviceBinding& binding) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (fs::exists(path.parent_path(), ec)) set_mode(path.parent_path(), 0700);
  }
  Bytes salt = TRY(random_bytes(kSaltSize));
  Bytes nonce = TRY(random_bytes(kAesGcmNonceSize));
  FallbackKey key =
      TRY(derive_fallback_key(std::span<const unsigned char, kSaltSize>(salt.data(), kSaltSize), binding));
  auto sealed = aes256gcm_encrypt(key, nonce, token);
  secure_zero(key);
  if (!sealed) return fail("AES-GCM sifreleme basarisiz: {}", sealed.error().chain());

  Bytes out(kMagic.begin(), kMagic.end());
  out.insert(out.end(), salt.begin(), salt.end());
  out.insert(out.end(), nonce.begin(), nonce.end());
  out.insert(out.end(), sealed->ciphertext.begin(), sealed->ciphertext.end());
  out.insert(out.end(), sealed->tag.begin(), sealed->tag.end());
  TRY(write_file_atomic(path, hex_encode(out.data(), out.size())));
  set_mode(path, 0600);
  ensure_migration_sentinel(path);
  return {};
}

Result<std::optional<std::string>> read_fallback_token(const fs::path& path, const DeviceBinding& binding) {
  return TRY(read_fallback(path, binding));
}

KeyringTokenStore::KeyringTokenStore(Options options)
    : options_(std::move(options)), calls_(options_.silent_hold_off) {
  if (!options_.secrets) options_.secrets = secret_service_store();
}

fs::path KeyringTokenStore::fallback_path() const {
  return options_.fallback_path.value_or(device_token_fallback_path());
}

namespace {

// What one bounded call to the secret store found. Shared with the call's thread, which may outlive the
// caller's wait.
template <class T>
struct StoreAnswer {
  bool store_absent = false;  // no store to reach at all
  Result<T> value = fail("anahtar deposu yanıt vermedi");
};

// Why a call to the store gave nothing, when it did not end in time or was not started.
Error not_answered(BoundedOutcome outcome, std::chrono::milliseconds limit) {
  switch (outcome) {
    case BoundedOutcome::timed_out:
      if (limit.count() % 1000 == 0) return Error(fmt::format("anahtar deposu {} sn içinde yanıt vermedi", limit.count() / 1000));
      return Error(fmt::format("anahtar deposu {} ms içinde yanıt vermedi", limit.count()));
    case BoundedOutcome::busy: return Error("anahtar deposu yanıt vermiyor (önceki istek hâlâ bekliyor)");
    case BoundedOutcome::holding_off:
    case BoundedOutcome::done: break;
  }
  return Error("anahtar deposu yanıt vermiyor");
}

}  // namespace

Result<std::optional<std::string>> KeyringTokenStore::load(KeyAccess access) {
  // The file holds a token only while the last one stored could not go to the keyring: it is the newest.
  // A file that cannot be read holds a token all the same. Why it cannot (an I/O error, a file damaged or
  // copied from another machine) is the cause behind the words staff are shown; a token read from it but
  // refused says so in its own words.
  auto read = read_fallback(fallback_path(), options_.binding);
  FileToken from_file =
      read ? std::move(*read) : FileToken(fail(std::move(read.error()).wrap("cihaz anahtarı dosyası okunamadı")));
  if (from_file && from_file->has_value()) return from_file;

  auto answer = std::make_shared<StoreAnswer<std::optional<std::string>>>();
  const bool ask_user = access == KeyAccess::ask_user;
  const auto limit = ask_user ? options_.call_limit + options_.prompt_limit : options_.call_limit;
  BoundedOutcome outcome = calls_.run(
      [answer, secrets = options_.secrets, ask_user, prompt_limit = options_.prompt_limit](std::stop_token stop) {
        auto entry = secrets->open(kSecretService, kSecretUser, stop);
        if (!entry) {
          answer->store_absent = true;
          answer->value = fail(std::move(entry.error()));
          return;
        }
        if (ask_user) {
          if (auto unlocked = (*entry)->unlock(prompt_limit); !unlocked) {
            answer->value = fail(std::move(unlocked.error()));
            return;
          }
        }
        answer->value = (*entry)->get_password();
      },
      limit, ask_user);

  Result<std::optional<std::string>> keyring =
      outcome == BoundedOutcome::done ? std::move(answer->value) : fail(not_answered(outcome, limit));
  if (keyring && keyring->has_value()) return usable_token(**keyring, kKeyringKeyInvalid);
  if (!keyring) {
    degraded_notice();
    if (first_time(keyring_read_warning_given))
      log::warn(kLogTarget, "keyring okunamadı, dosya fallback kullanılacak (bu uyarı süreç başına bir kez): {}",
                keyring.error().chain());
  }
  if (!from_file) return from_file;
  // With no store to ask, the file has the last word; a store that is there but cannot be read now may well
  // hold the token.
  if (!keyring && !(outcome == BoundedOutcome::done && answer->store_absent)) return keyring;
  return std::optional<std::string>();
}

TokenPlace KeyringTokenStore::store(std::string_view token) {
  auto answer = std::make_shared<StoreAnswer<void>>();
  BoundedOutcome outcome = calls_.run(
      [answer, secrets = options_.secrets, token = std::string(token)](std::stop_token stop) mutable {
        auto entry = secrets->open(kSecretService, kSecretUser, stop);
        if (entry) {
          answer->value = (*entry)->set_password(token);
        } else {
          answer->store_absent = true;
          answer->value = fail(std::move(entry.error()));
        }
        secure_zero(token);
      },
      options_.call_limit);

  if (outcome == BoundedOutcome::done && answer->value) {
    // The keyring holds it now: a file left from a degraded time must not outlive it.
    if (auto removed = remove_if_present(fallback_path()); !removed)
      log::warn(kLogTarget, "fallback token dosyası silinemedi ({}): {}",
                "keyring yazma başarılı, eski fallback temizliği", removed.error().chain());
    return TokenPlace::keyring;
  }
  // A keyring that would have to ask the user (locked) or does not answer is not waited for: the file
  // takes the token now.
  degraded_notice();
  if (outcome == BoundedOutcome::done && answer->store_absent) {
    log::warn(kLogTarget, "keyring açılamadı, dosya fallback: {}", answer->value.error().chain());
  } else {
    Error why = outcome == BoundedOutcome::done ? answer->value.error() : not_answered(outcome, options_.call_limit);
    log::warn(kLogTarget, "keyring yazılamadı, dosya fallback: {}", why.chain());
  }
  if (auto written = write_fallback_token(fallback_path(), token, options_.binding); !written) {
    log::warn(kLogTarget, "token keyring'e yazılamadı: {}", written.error().chain());
    return TokenPlace::nowhere;
  }
  return TokenPlace::fallback_file;
}

void KeyringTokenStore::remove() {
  auto answer = std::make_shared<StoreAnswer<bool>>();
  BoundedOutcome outcome = calls_.run(
      [answer, secrets = options_.secrets](std::stop_token stop) {
        auto entry = secrets->open(kSecretService, kSecretUser, stop);
        if (!entry) {
          answer->store_absent = true;
          answer->value = false;
          return;
        }
        answer->value = (*entry)->delete_credential();
      },
      options_.call_limit);
  Result<bool> deleted =
      outcome == BoundedOutcome::done ? std::move(answer->value) : fail(not_answered(outcome, options_.call_limit));
  if (!deleted) log::warn(kLogTarget, "keyring silinemedi: {}", deleted.error().chain());
  if (auto removed = remove_if_present(fallback_path()); !removed)
    log::warn(kLogTarget, "fallback token dosyası silinemedi ({}): {}", "token silme", removed.error().chain());
}

std::shared_ptr<DeviceTokenStore> default_device_token_store() {
  return std::make_shared<KeyringTokenStore>();
}

// The Secret Service client's own notice (secret_service.cpp).
void reset_plain_session_notice_for_testing();

void reset_secret_store_notices_for_testing() {
  reset_plain_session_notice_for_testing();
  degraded_notice_given = false;
  keyring_read_warning_given = false;
  legacy_notice_given = false;
  weak_binding_notice_given = false;
}

}  // namespace morvika::config
