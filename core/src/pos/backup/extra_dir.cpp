#include "config/paths.hpp"
#include "pos/backup/backup.hpp"
#include "util/input_check.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

// Directories that hold the system itself on the platforms the program has run on; a backup directory
// there, or below one, is refused.
constexpr std::string_view kSystemDirs[] = {
    "/etc",
    "/bin",
    "/sbin",
    "/usr",
    "/boot",
    "/sys",
    "/proc",
    "/root",
    "/dev",
    "/lib",
    "/lib64",
    "/var",
    "/System",
    "/Library",
    "/Windows",
    "/Program Files",
    "/Program Files (x86)",
};

std::optional<fs::path> canonical_or_none(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

// Whether `path` is `base` or lies below it, compared component by component.
bool is_within(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

// A drive root such as "C:" or "C:/": a text of at most three bytes whose second character is a colon.
bool is_drive_root(std::string_view text) {
  if (text.empty() || text.size() > 3) return false;
  auto lead = static_cast<unsigned char>(text[0]);
  size_t first_len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : 4;
  return first_len < text.size() && text[first_len] == ':';
}

bool is_root(const fs::path& p) {
  return p.has_root_directory() && p.relative_path().empty();
}

}  // namespace

Status validate_backup_extra_dir(std::string_view text) {
  std::string trimmed(trim_ws(text));
  if (trimmed.empty()) return {};
  // Every later use would stop reading the path at the NUL, in a directory nobody checked.
  if (trimmed.find('\0') != std::string::npos) return fail("yedek dizini yolu geçersiz (NUL karakteri içeriyor)");
  // A directory that does not exist yet is judged by its text.
  fs::path path = canonical_or_none(trimmed).value_or(fs::path(trimmed));
  std::string shown = path.string();

  if (is_root(path)) return fail("kök dizin ({}) izin verilmez", shown);
  if (is_drive_root(shown)) return fail("sürücü kökü ({}) izin verilmez", shown);

  if (auto home = config::home_dir()) {
    if (auto home_canon = canonical_or_none(*home)) {
      if (shown == home_canon->string() || path == *home_canon)
        return fail("ev dizininin KENDİSİ izin verilmez (bir alt dizin seçin)");
    }
  }

  for (std::string_view dir : kSystemDirs) {
    if (is_within(path, fs::path(dir))) return fail("sistem dizini ({}) izin verilmez", dir);
  }
  return check_folder_path(trimmed);
}

}  // namespace morvika::pos
