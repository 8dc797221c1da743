// Serving the embedded interface: the same function answers the window's custom scheme and the test
// bridge's HTTP server, so both apply the same fallbacks and the same content security policy.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.hpp"

namespace morvika::app {

// The placeholder that the interface's HTML pages carry in each style element's nonce attribute.
inline constexpr std::string_view kStyleNoncePlaceholder = "__MORVIKA_STYLE_NONCE__";

struct CspDirective {
  std::string name;                  // "default-src"
  std::vector<std::string> sources;  // "'self'", "data:", …
  friend bool operator==(const CspDirective&, const CspDirective&) = default;
};
using ContentPolicy = std::vector<CspDirective>;

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string policy;  // the Content-Security-Policy value; empty: none (everything but HTML pages)
};

// The content type of a file from its extension.
std::string_view content_type_for(std::string_view path);

// A fresh nonce: 128 random bits as hexadecimal text.
std::string new_style_nonce();

// The policy of one HTML page: the configured directives with script-src given 'self', the hash of every
// script file and the page's inline-script hashes, and style-src given the nonce. Each directive once.
std::string page_policy(const ContentPolicy& policy, const AssetTable& assets, std::string_view page,
                        std::string_view nonce);

// The asset a request path resolves to: the path itself (query and fragment dropped), else the path with
// ".html", else the path followed by "/index.html", else "/index.html", so that a reload on any route of
// the single-page application starts it again. Null only when the table has no "/index.html".
const EmbeddedAsset* resolve_embedded(const AssetTable& assets, std::string_view request_path);

// The response to a request for the application's own pages. An HTML page gets a fresh style nonce,
// written into its policy and in place of every nonce placeholder of its document.
AssetResponse serve_embedded(const AssetTable& assets, const ContentPolicy& policy, std::string_view request_path);

}  // namespace morvika::app
