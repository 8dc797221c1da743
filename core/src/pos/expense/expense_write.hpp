// Recording and cancelling expenses (table `expenses`). An expense paid from the drawer books a 'paid_out'
// cash movement of the open day at the same time, linked through `cash_movement_id`; its cancellation
// books the money back as a 'paid_in' (the first movement stays, the second balances it). Each write runs
// in one transaction of its own on the caller's connection: an expense never stands without its movement,
// nor a cancellation without its audit row. No outbox row: the sync pushes expenses by id and update time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/inputs.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Records the expense and answers it as expense_get reads it. Every refusal comes before anything is
// written: a non-manager while cashiers exist, a blank supplier, a category or payment method outside the
// lists, an amount not above 0, a VAT outside 0..amount, a drawer payment not in cash or without a
// receiver, a business that does not exist. A repeat with the same (trimmed) `idem_uid` answers the first
// expense and writes nothing.
Result<Expense> expense_create(db::Db& db, const ExpenseInput& in);

struct ExpenseCancel {
  std::int64_t id = 0;
  std::optional<std::string> reason;
  // The drawer money of a closed day's expense was put back today: book it back into today's drawer.
  bool cash_returned_today = false;
};

// Cancels a standing expense ("gider bulunamadı: {}" otherwise). A manager must be logged in while cashiers
// exist; an expense of a closed day also needs a manager's approval (`approver_pin`, checked before the
// lock was taken). A drawer expense gets its reverse entry in today's drawer when its day is still open or
// the money was put back today.
Status expense_cancel(db::Db& db, const ExpenseCancel& in, const PinCheck& approver_pin);

}  // namespace morvika::pos
