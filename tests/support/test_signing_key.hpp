// A minisign signing key made for one test: the public-key file the updater is configured with and
// signature files of any bytes, prehashed ("ED") or not ("Ed").
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/crypto.hpp"

namespace morvika::testing {

class TestSigningKey {
 public:
  TestSigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("ed25519 key");
    auto id = random_bytes(8).value();
    key_id_.assign(id.begin(), id.end());
  }

  // The text of the public-key file.
  std::string public_key_file() const {
    unsigned char pk[32];
    std::size_t n = sizeof pk;
    EVP_PKEY_get_raw_public_key(key_.get(), pk, &n);
    std::string raw = "Ed" + key_id_ + std::string(reinterpret_cast<char*>(pk), n);
    return "untrusted comment: minisign public key\n" + base64_encode(raw) + "\n";
  }
  // As the compiled-in configuration carries it.
  std::string public_key_base64() const { return base64_encode(public_key_file()); }

  // The text of a signature file of `data`.
  std::string sign(std::string_view data, bool prehashed = true) const {
    std::string message(data);
    if (prehashed) {
      auto digest = blake2b512(data).value();
      message.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
    }
    std::string signature = raw_sign(message);
    std::string comment = "timestamp:1767225600\tfile:morvika";
    std::string global = raw_sign(signature + comment);
    return "untrusted comment: signature from minisign secret key\n" +
           base64_encode(std::string(prehashed ? "ED" : "Ed") + key_id_ + signature) + "\ntrusted comment: " + comment +
           "\n" + base64_encode(global) + "\n";
  }

 private:
  std::string raw_sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char sig[64];
    std::size_t n = sizeof sig;
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &n, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
      throw std::runtime_error("ed25519 sign");
    return std::string(reinterpret_cast<char*>(sig), n);
  }

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
  std::string key_id_;
};

}  // namespace morvika::testing
