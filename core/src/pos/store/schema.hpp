// The compiled-in schema texts.
#pragma once

#include <string_view>

namespace morvika::pos {

std::string_view schema_sql();

// The schema a new database gets in one go (current_schema.sql beside this file, embedded at build time): the
// exact text of every table, index and trigger that the schema text and the migration steps leave in
// sqlite_master, in their order. A test rebuilds it from the steps and fails when the two differ.
std::string_view current_schema_sql();

}  // namespace morvika::pos
