// The expense categories and payment methods the till accepts, in the order the expense page lists them.
#pragma once

#include <array>
#include <string_view>

namespace morvika::pos {

inline constexpr std::array<std::string_view, 7> kExpenseCategories = {"tedarik", "fatura", "kira", "personel",
                                                                       "bakim",   "vergi",  "diger"};
inline constexpr std::array<std::string_view, 4> kExpensePaymentMethods = {"nakit", "kart", "banka", "veresiye"};

}  // namespace morvika::pos
