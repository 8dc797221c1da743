/*
 * Builds, stores and recognises the PIN tags. pin_tag_usable rebuilds the key id and hash
 * fingerprint it expects and releases the stored MAC only when both fit, ready for pin_tag_equal
 * against pin_tag_mac of the typed PIN. All of this hangs on one process-wide key behind a mutex,
 * so installing a different key turns the tags written before it unusable.
 */
#include "pos/staff/pin_tag.hpp"

#include <openssl/crypto.h>

#include <mutex>

#include "pos/staff/pin_hash.hpp"
#include "pos/store/meta.hpp"
#include "util/ids.hpp"

namespace morvika::pos {
namespace {

constexpr std::size_t kMacHexLength = 64;
constexpr std::size_t kIdHexLength = 16;

struct TagKey {
  Bytes key;
  std::string id;  // names the key in every tag, so that tags of another key are told apart
};

std::mutex g_key_mutex;
std::optional<TagKey> g_key;

TagKey make_key(ByteView key) {
  TagKey k;
  k.key.assign(key.data(), key.data() + key.size());
  // An HMAC output instead of a piece of the key, so the id stored in the database shows no key
  // bytes, and the same key gets the same id after a restart.
  k.id = hmac_sha256_hex(key, std::string_view("morvika pin tag key")).substr(0, kIdHexLength);
  return k;
}

TagKey current_key() {
  std::lock_guard lock(g_key_mutex);
  // Tested and filled under one lock, so two first callers cannot end up with different random
  // keys.
  if (!g_key) {
    auto fresh = random_bytes(32);
    MORVIKA_VERIFY(fresh.has_value(), "the random source gives no bytes for the PIN tag key");
    g_key = make_key(*fresh);
  }
  return *g_key;
}

// Ties a tag to the hash it was made beside: a hash written since by any path leaves the tag unused.
std::string hash_fingerprint(std::string_view hash) {
  return sha256_hex(hash).substr(0, kIdHexLength);
}

std::string tag_prefix(std::string_view hash) {
  return current_key().id + ":" + hash_fingerprint(hash) + ":";
}

std::string tag_key(std::int64_t id) {
  return fmt::format("staff_pin_tag:{}", id);
}

}  // namespace

void pin_tag_key_install(ByteView key) {
  MORVIKA_VERIFY(key.size() >= 16, "a PIN tag key has at least 16 bytes");
  std::lock_guard lock(g_key_mutex);
  g_key = make_key(key);
}

std::string pin_tag_mac(std::string_view pin) {
  return hmac_sha256_hex(current_key().key, pin);
}

std::optional<std::string_view> pin_tag_usable(std::string_view stored, std::string_view hash) {
  if (pin_hash_is_legacy(hash)) return std::nullopt;
  std::string prefix = tag_prefix(hash);
  // The prefix is 16 + 1 + 16 + 1 = 34 characters, so a usable tag has exactly 98. The view
  // returned points into `stored` and must not outlive it.
  if (stored.size() != prefix.size() + kMacHexLength || !stored.starts_with(prefix)) return std::nullopt;
  return stored.substr(prefix.size());
}

bool pin_tag_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Status pin_tag_store(db::Db& db, std::int64_t id, std::string_view pin, std::string_view hash) {
  std::string tag = tag_prefix(hash) + pin_tag_mac(pin);
  auto stored = TRY(db.query_value<std::string>("SELECT value FROM meta WHERE key = ?1", tag_key(id)));
  if (stored == tag) return {};
  return meta_set(db, tag_key(id), tag);
}

Status pin_tags_clear(db::Db& db) {
  // 14 is the length of "staff_pin_tag:", the prefix tag_key writes; the two must change together.
  return db.run("DELETE FROM meta WHERE substr(key, 1, 14) = 'staff_pin_tag:'");
}

}  // namespace morvika::pos
