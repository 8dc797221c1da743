// The details of an open check that are not orders: its note with a reminder time, its number of guests
// and the waiter serving it. They stay on the device: nothing here queues an outbox row.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Stores the note and the reminder time as given (none clears) on an open check; "açık adisyon
// bulunamadı: {id}" when no open check has the id. Runs on the caller's connection and opens no
// transaction.
Status session_note_set(db::Db& db, std::int64_t check_id, std::optional<std::string_view> note,
                        std::optional<std::string_view> remind_at);

// Stores the guest count of an open check and records "session.guests_updated" with the old and the new
// count, both or neither: it opens and commits its own transaction, so it must be called outside one.
// "adisyon bulunamadi: {id}" without the check, "yalnız açık adisyonun kişi sayısı değiştirilebilir" for a
// check that is not open.
Status session_guests_update(db::Db& db, std::int64_t check_id, std::int64_t guest_count);

// Stores the waiter (none clears; the id is not looked up) on an open check; "açık adisyon bulunamadı:
// {id}" when no open check has the id. Runs on the caller's connection and opens no transaction.
Status session_waiter_assign(db::Db& db, std::int64_t check_id, std::optional<std::int64_t> staff_id);

}  // namespace morvika::pos
