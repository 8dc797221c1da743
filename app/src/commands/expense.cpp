#include "commands/expense.hpp"

#include "pos/expense/codes.hpp"

namespace morvika::app {
namespace {

// The category and payment-method codes the expense page offers, in its order; fixed data, so the
// command answers on the calling thread.
Result<OJson> expense_meta(AppContext&) {
  OJson categories = OJson::array();
  for (auto c : pos::kExpenseCategories) categories.push_back(c);
  OJson methods = OJson::array();
  for (auto m : pos::kExpensePaymentMethods) methods.push_back(m);
  return OJson::array({std::move(categories), std::move(methods)});
}

}  // namespace

void register_expense_commands(CommandTable& table) {
  table.bind("pos_expense_meta", expense_meta);
}

}  // namespace morvika::app
