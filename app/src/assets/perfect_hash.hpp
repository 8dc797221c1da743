// The hash of the embedded asset table. The build-time generator and the lookup share this one definition:
// a path's bucket is asset_hash(path, 0) % buckets, and its slot asset_hash(path, seed of the bucket) % slots,
// where the generator chose each bucket's seed so that no two paths share a slot.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvika::app {

constexpr std::uint64_t asset_hash(std::string_view text, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  // FNV alone mixes the last bytes poorly, and asset names differ mostly near their end.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

}  // namespace morvika::app
