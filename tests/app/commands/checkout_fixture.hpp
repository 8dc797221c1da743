// Command tests of paying and closing a table check: the order fixture's open day and menu, an open check
// on table 5 holding one free line of 12.35 (the soup, "Çorba"), the main printer "kasa" on a loopback
// listener, and readings of what a payment or a close left behind (payment rows, close rows, bills).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "order_fixture.hpp"
#include "printer/dry_run.hpp"

namespace morvika::testing {

class CheckoutFixture : public OrderFixture {
 protected:
  CheckoutFixture() {
    check = pos.open_check(5);
    soup_order = pos.send_order(check, {PosFixture::free_line("Çorba", 12.35)});
    printers({{"kasa", printer->port()}});
  }

  // The main printer "kasa" switched off.
  void printer_off() { printers({{"kasa", closed_port()}}); }

  // The check's table being paid through the QR page, the lock first seen at `since` (none: not yet).
  void qr_lock(std::optional<std::string> since) {
    must(lock()->run("UPDATE tables SET payment_lock = 1, payment_lock_since = ?1 WHERE id = 5", since), "qr_lock");
  }

  std::int64_t close_rows(std::int64_t id) {
    return must(lock()->query_value<std::int64_t>("SELECT COUNT(*) FROM sync_queue WHERE operation = "
                                                  "'session.close' AND entity_local_id = ?1",
                                                  id),
                "close_rows")
        .value_or(0);
  }
  std::string close_payload(std::int64_t id) {
    return must(lock()->query_value<std::string>("SELECT payload_json FROM sync_queue WHERE operation = "
                                                 "'session.close' AND entity_local_id = ?1 ORDER BY id DESC",
                                                 id),
                "close_payload")
        .value_or("<none>");
  }
  // What the check looks like now: "status payment_method total".
  std::string check_state(std::int64_t id) {
    return must(lock()->query_value<std::string>(
                    "SELECT status || ' ' || COALESCE(payment_method, '-') || ' ' || printf('%.2f', total) FROM "
                    "sessions WHERE local_id = ?1",
                    id),
                "check_state")
        .value_or("<none>");
  }
  // The payment rows of the check, oldest first: "method amount".
  std::string payments(std::int64_t id) {
    return must(
               lock()->query_value<std::string>("SELECT COALESCE(group_concat(method || ' ' || printf('%.2f', amount), "
                                                "', '), '') FROM (SELECT method, amount FROM session_payments WHERE "
                                                "session_local_id = ?1 ORDER BY id)",
                                                id),
               "payments")
        .value_or("");
  }
  // The documents the print path sent or tried to send, as its log holds them when a command has answered.
  std::int64_t prints() { return count("SELECT COUNT(*) FROM print_log"); }
  // The first `n` documents the main printer received, as text.
  std::vector<std::string> printed_texts(std::size_t n) {
    std::vector<std::string> texts;
    for (const auto& bytes : printer->connections(n)) texts.push_back(printer::dry_run_text(bytes));
    return texts;
  }

  std::unique_ptr<TcpPrinterListener> printer = std::make_unique<TcpPrinterListener>();
  std::int64_t check = 0;
  std::int64_t soup_order = 0;
};

}  // namespace morvika::testing
