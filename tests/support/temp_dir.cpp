/*
 * Puts process-wide state (environment, umask) and files on disk in place for a test and takes
 * that state back in destructors. TempHome ties two of the helpers together: its directory
 * supplies HOME, and its guard, declared later and so destroyed first, restores the environment
 * before the directory goes.
 */
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace morvika::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "morvika-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken permissions away from the directory, and without these remove_all could
  // not list or empty it. Errors land in ec because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void EnvGuard::remember(const std::string& name) {
  // Only the first call for a name saves anything: after set A then set B, the destructor must
  // bring back the value before A.
  if (saved_.contains(name)) return;
  const char* v = std::getenv(name.c_str());
  // nullopt marks a variable that did not exist, so that it is unset again and not left as an
  // empty string.
  saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

void EnvGuard::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void EnvGuard::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

EnvGuard::~EnvGuard() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

TempHome::TempHome() {
  env_.set("HOME", dir_.path().string());
  env_.unset("XDG_CONFIG_HOME");
  env_.unset("XDG_DATA_HOME");
  env_.unset("XDG_CACHE_HOME");
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ScopedUmask::ScopedUmask(unsigned mask) : old_(::umask(mask)) {}
ScopedUmask::~ScopedUmask() {
  ::umask(old_);
}

int permission_bits(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  // The mask keeps setuid, setgid and sticky too, so a directory with mode 02700 does not pass for
  // 0700.
  return static_cast<int>(st.st_mode & 07777);
}

std::vector<std::string> entries_not_private(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    auto status = it->symlink_status();
    int want = fs::is_directory(status) ? 0700 : fs::is_regular_file(status) ? 0600 : -1;
    // Links, sockets and other special entries have no wanted mode and are passed over.
    if (want < 0) continue;
    int mode = permission_bits(it->path());
    if (mode != want) out.push_back(fmt::format("{:o} {}", mode, fs::relative(it->path(), root).string()));
  }
  return out;
}

}  // namespace morvika::testing
