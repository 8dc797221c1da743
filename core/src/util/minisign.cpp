/*
 * Decodes minisign public keys and checks a signature text against one. Both entry points cut the
 * text with lines_of, then check line count, decoded size and algorithm tag before key bytes are
 * copied or compared. minisign_verify goes on with the key id, the signature over the data, and
 * last the global signature that ties the trusted comment to the first one.
 */
#include "util/minisign.hpp"

#include <algorithm>
#include <vector>

namespace morvika {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kSignatureSize = 64;

// Drops one carriage return per line and the blank lines at the end; blank lines in between stay
// and so count in the callers' line checks. The views point into `text`.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

Result<MinisignPublicKey> minisign_public_key(std::string_view text) {
  auto lines = lines_of(text);
  if (!lines.empty() && lines.front().starts_with(kUntrusted)) lines.erase(lines.begin());
  if (lines.size() != 1) return fail("imza anahtari okunamadi");
  auto raw = base64_decode(lines.front());
  // 42 bytes: the tag at 0, the key id at 2, the key at 10. The size is tested first so that the
  // indexing stays in bounds.
  if (!raw || raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return fail("imza anahtari okunamadi");
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Status minisign_verify(const MinisignPublicKey& key, std::string_view signature_text, ByteView data) {
  auto lines = lines_of(signature_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("imza bicimi gecersiz");
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!sig || sig->size() != 2 + 8 + kSignatureSize || !global || global->size() != kSignatureSize)
    return fail("imza bicimi gecersiz");
  bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return fail("imza algoritmasi desteklenmiyor");
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2))
    return fail("imza baska bir anahtarla atilmis");

  ByteView signature = ByteView(*sig).subview(10);
  bool data_ok = false;
  if (prehashed) {
    auto digest = TRY(blake2b512(data));
    data_ok = ed25519_verify(key.key, signature, digest);
  } else {
    data_ok = ed25519_verify(key.key, signature, data);
  }
  if (!data_ok) return fail("imza dogrulanamadi");

  std::string_view comment = lines[2].substr(kTrusted.size());
  // The signed message is the 64 signature bytes plus the comment without its prefix: "trusted
  // comment: abc" gives 64 + 3 = 67 bytes.
  Bytes signed_comment(signature.data(), signature.data() + signature.size());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!ed25519_verify(key.key, *global, signed_comment)) return fail("imza yorumu dogrulanamadi");
  return {};
}

}  // namespace morvika
