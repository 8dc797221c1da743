// The interface's files, embedded at build time: each compressed with Brotli, found by path in constant
// time (one perfect-hash probe and one comparison), and decompressed when served. The table also carries
// the content-security hashes computed from the files when they were embedded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace morvika::app {

struct EmbeddedAsset {
  std::string_view path;        // "/index.html", "/_app/immutable/…"; empty marks an unused slot
  std::string_view compressed;  // Brotli stream
  std::size_t size = 0;         // bytes once decompressed
};

struct PageScriptHashes {
  std::string_view page;                      // "/index.html"
  std::span<const std::string_view> hashes;  // "'sha256-…'" of each inline script, in document order
};

struct AssetTable {
  std::span<const EmbeddedAsset> slots;
  std::span<const std::uint32_t> seeds;  // one per bucket
  std::size_t count = 0;                 // used slots
  // "'sha256-…'" of every script file, in path order.
  std::span<const std::string_view> script_hashes;
  std::span<const PageScriptHashes> page_hashes;

  const EmbeddedAsset* find(std::string_view path) const;
  // The inline-script hashes of an HTML page; empty for a page without inline scripts or no page at all.
  std::span<const std::string_view> inline_hashes(std::string_view page) const;
};

// The stored bytes of an asset, decompressed.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// A file embedded as it is (the page object, configuration files, icons).
struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};

// The file of that name in a generated list, or null.
const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> files, std::string_view name);

}  // namespace morvika::app
