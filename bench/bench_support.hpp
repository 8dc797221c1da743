// Pieces every benchmark program needs: a scratch directory removed at the end, and a log backend that
// drops events so that logging does not show up in the figures.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "logging/log.hpp"

namespace morvika::bench {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morvika-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

class QuietLog final : public log::Backend {
 public:
  bool enabled(log::Level, std::string_view) const override { return false; }
  void write(log::Level, std::string_view, std::string, std::vector<log::Field>) override {}
  void flush() override {}
};

}  // namespace morvika::bench
