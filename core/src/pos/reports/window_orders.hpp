// Which orders a business day's window [?1, ?2) holds the sales of (?2 NULL while the day is open): an order
// on no check in the window in which it was paid (taken, when paid at once; a pay-later order still owed is
// in none), and the orders of a check in the window in which the check was closed, where its payments are.
// Written as two selections of order ids, each served by an index (the paid_at and created_at indexes, the
// checks' closing-time index), so that a report reads its own day and not the history.
#pragma once

#include <string_view>

namespace morvika::pos {

// An order of `o` that has sold something: a pay-later order not yet collected has not, its lines and its
// count go with its money.
inline constexpr std::string_view kPaidOrder = "(o.payment_status IS NULL OR o.payment_status != 'unpaid')";

inline constexpr std::string_view kWindowOrderIds =
    "SELECT n.local_id FROM orders n WHERE ((n.paid_at >= ?1 AND (?2 IS NULL OR n.paid_at < ?2))"
    " OR (+n.paid_at IS NULL AND n.created_at >= ?1 AND (?2 IS NULL OR n.created_at < ?2)))"
    " AND (n.payment_status IS NULL OR n.payment_status != 'unpaid')"
    " AND NOT EXISTS (SELECT 1 FROM sessions c WHERE c.local_id = n.session_local_id)"
    " UNION ALL SELECT n.local_id FROM sessions s JOIN orders n ON n.session_local_id = s.local_id"
    " WHERE s.status = 'closed' AND s.closed_at >= ?1 AND (?2 IS NULL OR s.closed_at < ?2)";

}  // namespace morvika::pos
