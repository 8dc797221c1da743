#include "support/test_store.hpp"

#include <stdexcept>

#include "pos/store/store.hpp"

namespace morvika::testing {
namespace {

db::SharedDb open_or_throw(const std::filesystem::path& path) {
  auto shared = pos::store_open(path);
  if (!shared) throw std::runtime_error("store_open: " + shared.error().chain());
  return *shared;
}

// A freshly made database, closed (so its WAL is folded in) and kept for the life of the process.
const std::filesystem::path& template_database() {
  static TempDir dir;
  static const std::filesystem::path path = [] {
    auto p = dir.path() / "template.db";
    { open_or_throw(p); }
    return p;
  }();
  return path;
}

std::filesystem::path copy_template(const TempDir& dir) {
  auto path = dir.path() / "durnavi_pos.db";
  std::filesystem::copy_file(template_database(), path);
  return path;
}

}  // namespace

TestStore::TestStore() : path_(copy_template(dir_)), shared_(open_or_throw(path_)) {}

}  // namespace morvika::testing
