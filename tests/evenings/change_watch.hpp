// What a command changed in the database, net: every row a write touched while the watch is armed is kept
// as it stood before its first change (SQLite's pre-update hook), and compared with the row as it stands
// when the watch is read. A row written and then put back, or a transaction rolled back, is no change. This is
// the fingerprint of rule 8, exact and paid for only by the rows a command touches.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace morvika::evenings {

struct RowChange {
  std::string table;
  std::int64_t rowid = 0;
  std::optional<std::string> before;  // none: the row did not exist
  std::optional<std::string> after;
};

class ChangeWatch {
 public:
  // Watches the connection from now on (again after each start of the application).
  void attach(sqlite3* db);
  void arm();
  // The rows whose content differs from when the watch was armed; the watch is disarmed. Reads `db`, which
  // the caller holds.
  std::vector<RowChange> collect(sqlite3* db);

  // The hook's entry, on whichever thread writes.
  void touched(sqlite3* db, int op, const char* table, std::int64_t old_key, std::int64_t new_key);

 private:
  bool armed_ = false;
  std::map<std::pair<std::string, std::int64_t>, std::optional<std::string>> before_;
};

}  // namespace morvika::evenings
