/*
 * Finds embedded files and unpacks them: an asset path is hashed once to pick a seed and again
 * with that seed to pick its slot, while page hashes and plain files are found by scanning their
 * lists.
 */
#include "assets/asset_table.hpp"

#include <brotli/decode.h>

#include "assets/perfect_hash.hpp"

namespace morvika::app {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  if (slots.empty() || seeds.empty()) return nullptr;
  std::uint32_t seed = seeds[asset_hash(path, 0) % seeds.size()];
  const EmbeddedAsset& slot = slots[asset_hash(path, seed) % slots.size()];
  // A path that is not in the table still hashes to some slot, so the stored path decides. The
  // empty check keeps an empty query from matching an unused slot.
  if (slot.path.empty() || slot.path != path) return nullptr;
  return &slot;
}

std::span<const std::string_view> AssetTable::inline_hashes(std::string_view page) const {
  for (const auto& p : page_hashes) {
    if (p.page == page) return p.hashes;
  }
  return {};
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  std::size_t decoded = out.size();
  auto rc = BrotliDecoderDecompress(asset.compressed.size(), reinterpret_cast<const std::uint8_t*>(asset.compressed.data()),
                                    &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  // `decoded` goes in as the buffer's capacity and comes back as the bytes written, so a stream
  // shorter than the recorded size fails too.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return fail("gomulu dosya acilamadi: {}", asset.path);
  }
  return out;
}

const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> files, std::string_view name) {
  for (const auto& f : files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace morvika::app
