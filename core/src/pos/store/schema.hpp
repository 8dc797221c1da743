// The compiled-in schema text (schema.sql beside this file, embedded at build time).
#pragma once

#include <string_view>

namespace morvika::pos {

std::string_view schema_sql();

}  // namespace morvika::pos
