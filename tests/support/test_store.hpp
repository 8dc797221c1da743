// A store in its own temporary directory, opened exactly as the program opens it. The first one in a test
// process is built from nothing; every later one starts from a copy of that database, which spares each
// test the cost of running every migration on a new file.
#pragma once

#include <filesystem>

#include "db/shared_db.hpp"
#include "support/temp_dir.hpp"

namespace morvika::testing {

class TestStore {
 public:
  TestStore();
  const std::filesystem::path& path() const { return path_; }
  db::SharedDb& shared() { return shared_; }
  db::SharedDb::Guard lock() const { return shared_.lock(); }

 private:
  TempDir dir_;
  std::filesystem::path path_;
  db::SharedDb shared_;
};

}  // namespace morvika::testing
