/*
 * Checks what the page asks to open and hands it to the desktop. opener_open_path and
 * opener_open_url each match their text against the scope of their own command, then both end in
 * open_with_desktop. That last step matches no scope itself, so a caller that goes straight to it
 * must already have decided that the target may be opened.
 */
#include "shell_services/opener.hpp"

#include <system_error>

#include "config/paths.hpp"
#include "logging/log.hpp"
#include "util/input_check.hpp"
#include "util/os_error_text.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "zelvano_morvika::shell_services::opener";

fs::path resolved(const fs::path& dir) {
  // With the error code, a directory that cannot be resolved falls back to its lexically tidied
  // form and nothing is thrown.
  std::error_code ec;
  fs::path out = fs::weakly_canonical(dir, ec);
  return ec ? dir.lexically_normal() : out;
}

// The scopes are those of the capability list this program enforces.
const Acl& opener_acl() {
  // Built on the first call and kept for the life of the process.
  static const Acl acl = [] {
    auto resolved = compiled_acl();
    MORVIKA_VERIFY(resolved.has_value(), "the compiled-in capability list resolves");
    return std::move(*resolved);
  }();
  return acl;
}

}  // namespace

Status open_with_desktop(AppContext& ctx, std::string_view target) {
  if (!ctx.shell) return fail("masaüstü açıcısı yok");
  Status opened = ctx.shell->open_with_default_handler(target);
  if (opened) return opened;
  // The desktop says why in its own (English) words: those are for the log, the page is told in Turkish.
  log::warn(kLogTarget, "masaustu acamadi ({}): {}", quote_for_log(target), opened.error().chain());
  return fail(std::string(kDesktopCouldNotOpen));
}

std::optional<ScopeDirs> opener_scope_dirs() {
  auto home = config::home_dir();
  auto config_home = config::user_config_home();
  auto cache = config::app_cache_dir();
  if (!home || !config_home || !cache) return std::nullopt;
  return ScopeDirs{resolved(*config_home), resolved(*cache), resolved(*home)};
}

Status opener_open_path(AppContext& ctx, std::string_view path) {
  // Must come first: the system calls below stop reading a path at its first NUL, so they would
  // check a shorter name than the one given.
  if (path.find('\0') != std::string_view::npos) return fail("yol geçersiz: NUL karakteri içeriyor");
  fs::path given(path);
  if (!given.is_absolute()) return fail("yol tam (mutlak) olmalı: {}", quote_for_log(path));
  std::error_code ec;
  fs::path canonical = fs::canonical(given, ec);
  if (ec) return fail(Error(fmt::format("yol açılamadı: {}", quote_for_log(path)), Error(error_code_text(ec))));
  auto dirs = opener_scope_dirs();
  // Without scope directories nothing can be matched, so the path is refused.
  if (!dirs || !opener_acl().path_allowed(kOpenPathCommand, canonical, *dirs))
    return fail("bu yol açılamaz: izin verilen klasörün dışında ({})", quote_for_log(path));
  // Passes on the canonical path, the one that was matched, and not the text as given.
  return open_with_desktop(ctx, canonical.string());
}

Status opener_open_url(AppContext& ctx, std::string_view url) {
  bool plain = std::ranges::none_of(url, [](char c) {
    // Where char is signed, UTF-8 bytes such as 0xC5 are negative and would count as blanks
    // without this cast.
    auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7f;
  });
  if (!plain || !opener_acl().url_allowed(kOpenUrlCommand, url))
    return fail("bu adres açılamaz: yalnız http, https, mailto ve tel adresleri açılabilir ({})", quote_for_log(url));
  return open_with_desktop(ctx, url);
}

}  // namespace morvika::app
