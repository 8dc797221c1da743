// Test helpers: a temporary directory removed at the end of the test, and environment variables restored
// when the guard goes out of scope.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvika::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

class EnvGuard {
 public:
  EnvGuard() = default;
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

// Points HOME and the XDG directories at a fresh temporary home for the life of the object.
class TempHome {
 public:
  TempHome();
  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path config_dir() const { return dir_.path() / ".config" / "morvika"; }
  std::filesystem::path data_dir() const { return dir_.path() / ".local" / "share" / "morvika"; }
  EnvGuard& env() { return env_; }

 private:
  TempDir dir_;
  EnvGuard env_;
};

void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);

// The process umask is `mask` for the life of the object (tests show modes that do not rely on it).
class ScopedUmask {
 public:
  explicit ScopedUmask(unsigned mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  unsigned old_;
};

// The permission bits of `path` itself (a link is not followed), e.g. 0600; -1 when it cannot be read.
int permission_bits(const std::filesystem::path& path);
// Every directory and file below `root` (links not followed) whose permission bits are not 0700 for a
// directory or 0600 for a file, as "<mode in octal> <path relative to root>".
std::vector<std::string> entries_not_private(const std::filesystem::path& root);

}  // namespace morvika::testing
