// The kitchen display's calls to the cloud, and the read of the coming reservations. They talk to the cloud
// directly, online only, and write nothing to the database or the outbox: the cloud holds the kitchen state
// of an order under its own id of the order (the server id). Offline, the reads answer nothing; a read the
// cloud does not answer fails, as every other read of the cloud does, rather than answer nothing.
//
// Every call: nothing is sent unless the device is connected (a server address and a device token, neither
// blank); the address is the base without its trailing "/" followed by the path; a new client per call and
// a time limit on every request (15 s unless a test gives a shorter one); the device token only as the
// bearer header, and never in a text; redirects are followed without the token leaving the base's own
// scheme, host and port. A status from 200 to 299 is success, unless its body is there but is not JSON (a
// captive portal's page): that change did not reach the cloud. A status shown in a text carries its reason
// phrase ("409 Conflict").
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::chrono::milliseconds kKdsRequestTimeout{15000};

// The cloud's answer to the state read: the orders it lists as prepared and as in preparation. A missing
// list is empty; a list given twice, or an element that is not an integer, makes the answer unreadable.
struct KdsOrderStates {
  std::vector<std::int64_t> prepared_ids;
  std::vector<std::int64_t> prepping_ids;

  static constexpr std::string_view kRecordName = "KdsOrderStates";
  template <class V>
  static void fields(V& v) {
    v.defaulted("prepared_ids", &KdsOrderStates::prepared_ids, std::vector<std::int64_t>{});
    v.defaulted("prepping_ids", &KdsOrderStates::prepping_ids, std::vector<std::int64_t>{});
  }
  friend bool operator==(const KdsOrderStates&, const KdsOrderStates&) = default;
};

// One reservation as the cloud lists it; every member is required and none may be null.
struct UpcomingReservation {
  std::int64_t table_id = 0;  // the cloud's table id
  std::string starts_at;      // as the cloud wrote it
  std::string customer_name;
  std::int64_t party_size = 0;

  static constexpr std::string_view kRecordName = "UpcomingReservation";
  template <class V>
  static void fields(V& v) {
    v.required("tableId", &UpcomingReservation::table_id);
    v.required("startsAt", &UpcomingReservation::starts_at);
    v.required("customerName", &UpcomingReservation::customer_name);
    v.required("partySize", &UpcomingReservation::party_size);
  }
  friend bool operator==(const UpcomingReservation&, const UpcomingReservation&) = default;
};

// Marks the order ready (`prepared`) or takes it back to "confirmed". A state remembered for the order
// must allow the move ("Geçersiz KDS geçişi: {from} → {to}", nothing sent); with none remembered the move
// is sent unchecked. An accepted move is remembered.
Status kds_mark_prepared(const config::Config& config, std::int64_t order_server_id, bool prepared,
                         std::chrono::milliseconds timeout = kKdsRequestTimeout);

// Starts the order: `current_status` as the interface sent it must allow "prepping", checked before the
// connection; the remembered state is not consulted. An accepted start is remembered.
Status kds_mark_prepping(const config::Config& config, std::int64_t order_server_id, std::string_view current_status,
                         std::chrono::milliseconds timeout = kKdsRequestTimeout);

// Tells the cloud whether a remote order is prepared: no state rule, nothing remembered; the local flag
// follows at the next pull of remote orders.
Status kds_mark_remote_prepared(const config::Config& config, std::int64_t order_id, bool prepared,
                                std::chrono::milliseconds timeout = kKdsRequestTimeout);

// The cloud's lists, in its order; none when the device is not connected. A read that gets no answer, or
// one that does not read, fails with "Mutfak durumları sunucudan alınamadı: {}" and the reason; a status
// other than 2xx with "Mutfak durumları alınamadı ({status} {reason})". A list given twice, or an element
// that is not an integer, makes the answer unreadable.
Result<std::optional<KdsOrderStates>> kds_fetch_order_states(const config::Config& config,
                                                             std::chrono::milliseconds timeout = kKdsRequestTimeout);

// The coming reservations as the cloud lists them; empty when the device is not connected. A failure, or an
// answer of which any one reservation does not read, fails as the state read does, with
// "Rezervasyonlar sunucudan alınamadı: {}" and "Rezervasyonlar alınamadı ({})".
Result<std::vector<UpcomingReservation>> reservations_fetch_upcoming(
    const config::Config& config, std::chrono::milliseconds timeout = kKdsRequestTimeout);

}  // namespace morvika::pos
