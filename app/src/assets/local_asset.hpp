// The asset scheme: the page shows product images cached on disk by asking for
// "asset://localhost/<the file's absolute path, percent-encoded>" (the test bridge: "/asset/<…>"). Only
// regular files below the scope directory are served; anything that could step outside it is refused.
#pragma once

#include <filesystem>
#include <string_view>

#include "assets/serve.hpp"
#include <string>

namespace morvika::app {

struct LocalAssetLookup {
  int status = 403;             // 200 found, 403 refused, 404 no such file
  std::filesystem::path path;   // the file's real location when found
  std::string reason;           // why it is refused or missing
};

// The file a request names. `encoded` is the request's path as sent, still percent-encoded. Refused:
// encoded dots (a dot never needs encoding, so an encoded one is an attempt to slip "." or ".." past a
// check), "." or ".." components, a relative path, a path outside the scope, a path whose real location
// (symbolic links resolved) is outside the scope, anything but a regular file.
LocalAssetLookup resolve_local_asset(const std::filesystem::path& scope, std::string_view encoded);

// 200 with the file, 404 when it does not exist, 403 when it is refused. Never carries a page policy.
AssetResponse serve_local_asset(const std::filesystem::path& scope, std::string_view encoded);

}  // namespace morvika::app
