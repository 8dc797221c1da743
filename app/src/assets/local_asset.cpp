/*
 * Turns a percent-encoded request path into a file below the scope directory and reads it. The
 * text is checked first, before and after decoding; then the path is compared with the scope by
 * name alone, and only then is the disk consulted. The comparison is repeated on the resolved
 * locations, because a symbolic link can lead elsewhere. Reading uses the resolved path, not the
 * requested one.
 */
#include "assets/local_asset.hpp"

#include <optional>
#include <system_error>

#include "util/file.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must exist: "%4" at the end of the text is refused, while "%41" gives 4 * 16 + 1
    // = 65, 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

bool has_encoded_dot(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '%' && text[i + 1] == '2' && (text[i + 2] == 'e' || text[i + 2] == 'E')) return true;
  }
  return false;
}

// Whether `path` lies strictly below `dir`; both absolute and normal.
bool is_below(const fs::path& path, const fs::path& dir) {
  // Compares whole components, not characters, so "/data/img2/a.png" is not below "/data/img".
  // Equal paths leave nothing over in `path` and give false.
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // a trailing separator of `dir`
    if (p == path.end() || *p != *d) return false;
  }
  return p != path.end();
}

}  // namespace

LocalAssetLookup resolve_local_asset(const fs::path& scope, std::string_view encoded) {
  auto refuse = [](std::string reason) { return LocalAssetLookup{403, {}, std::move(reason)}; };
  if (has_encoded_dot(encoded)) return refuse("kodlanmis nokta");
  auto decoded = percent_decode(encoded);
  if (!decoded) return refuse("gecersiz kodlama");
  // The second dot check catches double encoding: "%252e" passes the first one and decodes to
  // "%2e". A NUL is refused because system calls would end the path there.
  if (decoded->find('\0') != std::string::npos || has_encoded_dot(*decoded)) return refuse("gecersiz yol");
  fs::path path(*decoded);
  if (!path.is_absolute()) return refuse("yol mutlak degil");
  for (const auto& part : path) {
    if (part == "." || part == "..") return refuse("'.' veya '..' iceren yol");
  }
  fs::path root = scope.lexically_normal();
  if (!is_below(path.lexically_normal(), root)) return refuse("izin verilen dizinin disinda");

  std::error_code ec;
  // The link itself is examined here, not its target; a dangling link passes and gets its 404 from
  // canonical() below.
  if (!fs::exists(fs::symlink_status(path, ec))) return {404, {}, "dosya yok"};
  fs::path real = fs::canonical(path, ec);
  if (ec) return {404, {}, "dosya yok"};
  // The scope may itself be reached through a link, so both sides are resolved before they are
  // compared.
  fs::path real_root = fs::canonical(root, ec);
  if (ec || !is_below(real, real_root)) return refuse("izin verilen dizinin disinda");
  if (!fs::is_regular_file(real, ec)) return refuse("dosya degil");
  return {200, real, {}};
}

AssetResponse serve_local_asset(const fs::path& scope, std::string_view encoded) {
  auto found = resolve_local_asset(scope, encoded);
  if (found.status != 200) return {found.status, "text/plain", found.reason, {}};
  auto body = read_file(found.path);
  if (!body) return {404, "text/plain", body.error().chain(), {}};
  return {200, std::string(content_type_for(found.path.string())), std::move(*body), {}};
}

}  // namespace morvika::app
