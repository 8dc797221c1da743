/*
 * Answers requests for the embedded interface. A request path is resolved to an asset, the asset
 * is decompressed, and its content type follows from the asset's own path. HTML takes one more
 * step: a new nonce is written into the document and into the policy sent with it, and the two
 * must match for the browser to apply the page's styles. Other types are sent unchanged and
 * without a policy.
 */
#include "assets/serve.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "util/crypto.hpp"
#include "util/ids.hpp"

namespace morvika::app {
namespace {

// Only the last path segment counts: "/v1.2/readme" has no extension, and "/app.min.js" gives
// "js".
std::string_view extension_of(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// Lowercases only `a`; `b` must already be lowercase, as the keys of the type table are.
bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
}

void add_unique(std::vector<std::string>& sources, std::string_view source) {
  if (std::ranges::find(sources, source) == sources.end()) sources.emplace_back(source);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // Continues after the inserted text, so a replacement that contains `from` is not replaced
  // again.
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  // The array size must equal the number of entries. A larger size would leave empty pairs at the
  // end, and a path without an extension would match one and get an empty type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"gif", "image/gif"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"txt", "text/plain"},
  }};
  auto ext = extension_of(path);
  for (const auto& [e, type] : kTypes) {
    if (iequals(ext, e)) return type;
  }
  return "application/octet-stream";
}

std::string new_style_nonce() {
  auto bytes = random_bytes(16);
  MORVIKA_VERIFY(bytes.has_value(), "the operating system's random source answers");
  return hex_encode(bytes->data(), bytes->size());
}

std::string page_policy(const ContentPolicy& policy, const AssetTable& assets, std::string_view page,
                        std::string_view nonce) {
  // Works on a copy, so one page's hashes and nonce never reach the shared configuration.
  ContentPolicy out = policy;
  auto directive = [&](std::string_view name) -> std::vector<std::string>& {
    auto it = std::ranges::find(out, name, &CspDirective::name);
    if (it != out.end()) return it->sources;
    out.push_back({std::string(name), {}});
    return out.back().sources;
  };
  // This reference points into `out`, and a later directive() call may append and move the
  // elements, so script-src is completed before style-src is requested. From "default-src 'self'"
  // alone the result is "default-src 'self'; script-src 'self' 'sha256-…'; style-src 'nonce-…'".
  auto& scripts = directive("script-src");
  add_unique(scripts, "'self'");
  for (auto h : assets.script_hashes) add_unique(scripts, h);
  for (auto h : assets.inline_hashes(page)) add_unique(scripts, h);
  add_unique(directive("style-src"), fmt::format("'nonce-{}'", nonce));

  std::string text;
  for (const auto& d : out) {
    if (!text.empty()) text += "; ";
    text += d.name;
    for (const auto& s : d.sources) text += " " + s;
  }
  return text;
}

const EmbeddedAsset* resolve_embedded(const AssetTable& assets, std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.empty() || path.front() != '/') return assets.find("/index.html");
  if (const auto* exact = assets.find(path)) return exact;
  if (const auto* html = assets.find(std::string(path) + ".html")) return html;
  // Without its trailing slashes "/orders/" is tried as "/orders/index.html", and "/" becomes
  // empty and gives "/index.html".
  std::string_view dir = path;
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  if (const auto* index = assets.find(std::string(dir) + "/index.html")) return index;
  return assets.find("/index.html");
}

AssetResponse serve_embedded(const AssetTable& assets, const ContentPolicy& policy, std::string_view request_path) {
  const EmbeddedAsset* asset = resolve_embedded(assets, request_path);
  if (asset == nullptr) return {404, "text/plain", "not found", {}};
  auto body = decompress_asset(*asset);
  if (!body) return {500, "text/plain", body.error().chain(), {}};
  AssetResponse response{200, std::string(content_type_for(asset->path)), std::move(*body), {}};
  if (response.content_type == "text/html") {
    std::string nonce = new_style_nonce();
    // Replaces throughout the document, inline scripts included; a script holding the placeholder
    // would no longer match its embedded hash.
    response.body = replace_all(std::move(response.body), kStyleNoncePlaceholder, nonce);
    // Uses the asset's path, not the request's: "/orders?id=3" may fall back to "/index.html" and
    // then needs that page's inline hashes.
    response.policy = page_policy(policy, assets, asset->path, nonce);
  }
  return response;
}

}  // namespace morvika::app
