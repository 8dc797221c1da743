// Test helpers: a temporary directory removed at the end of the test, and environment variables restored
// when the guard goes out of scope.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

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

}  // namespace morvika::testing
