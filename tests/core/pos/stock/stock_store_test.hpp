// Fixtures of the stock tests: a store on a set clock, and for the imports, files written on demand and
// the preview and commit of each answered as the page would see them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/shared_db.hpp"
#include "pos/stock/csv_import.hpp"
#include "support/staff_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_store.hpp"
#include "util/json.hpp"

namespace morvika::pos::testing_stock {

class StockStoreTest : public ::testing::Test {
 protected:
  morvika::testing::ScopedClock clock{morvika::testing::test_instant()};
  morvika::testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

// `Preview` and `Commit` are the import's two operations.
template <Result<ImportPreview> (*Preview)(db::Db&, const std::filesystem::path&),
          Result<ImportTotals> (*Commit)(db::Db&, const std::filesystem::path&)>
class ImportTest : public StockStoreTest {
 protected:
  // A new file with the text.
  std::filesystem::path file(const std::string& text) {
    auto path = dir / ("import" + std::to_string(++files) + ".csv");
    morvika::testing::write_text(path, text);
    return path;
  }
  std::string preview(const std::string& text) {
    auto r = Preview(*db, file(text));
    return r ? to_text(write_record(*r)) : r.error().chain();
  }
  std::string commit(const std::string& text) {
    auto r = Commit(*db, file(text));
    return r ? to_text(write_record(*r)) : r.error().chain();
  }

  morvika::testing::TempDir dir;
  int files = 0;
};

}  // namespace morvika::pos::testing_stock
