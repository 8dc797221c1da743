// The cloud of a simulated evening, on 127.0.0.1: it takes the outbox pushes (keeping the first content of
// every key, as a careful back end does, and noting every later push of the key with other content), answers
// the sync's pulls from a small state of its own (a menu with revisions, six tables with the online money
// guests paid for their check, the QR orders guests placed for a check), and can answer as a real cloud
// sometimes does: late (a table's state from before the till's close of its check), with 500, or not at all.
//
// Everything it does is a reply to the till's requests, made one at a time by the simulator's own thread:
// there is no work of its own, so an evening replays the same way.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_cloud.hpp"
#include "util/json.hpp"

namespace morvika::evenings {

enum class CloudMode {
  answering,  // as it should
  late,       // the tables and QR orders as they stood before the last close of each table's check
  failing,    // every request answered 500, nothing taken
  silent,     // every request held past the till's patience, nothing taken
  answer_lost,  // every push taken, its answer lost on the way back (the till sees 500)
  stale_menu,   // the menu pull answered by a replica behind: each changed item as it was before its last change
};

// One item of the cloud's menu. The business is the till's local id (the menu pull's `business_id`).
struct CloudMenuItem {
  std::string uid;
  std::string name;
  double price = 0;
  double vat_rate = 10;
  std::int64_t business_id = 1;
  std::string category_uid;
  bool deleted = false;
  std::int64_t rev = 0;
};

// A check as the cloud learnt it from the till's pushes.
struct CloudCheck {
  std::int64_t server_id = 0;
  std::int64_t local_id = 0;
  std::int64_t table_id = 0;
  std::string status;  // "open", "closed", "written_off", "merged"
};

// A QR order a guest placed for a check.
struct CloudQrOrder {
  std::int64_t id = 0;
  std::int64_t table_id = 0;
  std::int64_t check_server_id = 0;
  std::string session_status = "open";
  Json items;  // as the orders pull carries them
  double total = 0;
  std::string created_at;
};

// A push whose key the cloud had already taken with another content.
struct KeyConflict {
  std::string key;
  std::string first;
  std::string later;
};

class SimCloud {
 public:
  SimCloud();
  ~SimCloud();
  SimCloud(const SimCloud&) = delete;
  SimCloud& operator=(const SimCloud&) = delete;

  std::string base_url() const { return cloud_.base_url(); }
  void set_mode(CloudMode mode);
  CloudMode mode() const;

  // The menu the cloud serves; a change is served to the next menu pull.
  void menu_put(CloudMenuItem item);
  std::vector<CloudMenuItem> menu() const;
  void menu_category(std::string uid, std::string name);

  // The cloud's own view of the till's checks, by server id.
  std::map<std::int64_t, CloudCheck> checks() const;
  // The open check the cloud knows on a table, with its server id.
  std::optional<CloudCheck> open_check_on(std::int64_t table_id) const;
  // A guest's QR order for the cloud's open check on the table: answers its id.
  std::int64_t place_qr_order(std::int64_t table_id, Json items, double total, std::string created_at);
  // A guest's online payment for the cloud's open check on the table.
  void pay_online(std::int64_t table_id, double amount);

  std::vector<KeyConflict> key_conflicts() const;
  // Orders the cloud took under one order number with two keys (two orders "POS-0005"): the number, and the
  // two keys.
  std::vector<KeyConflict> number_conflicts() const;
  // How the tenant spreads an order's discount over VAT rates ("gross" or "net"), told with the capabilities.
  void set_vat_discount_method(std::string method);

  // How many pushes the cloud took (answered 2xx) so far.
  std::int64_t pushes_taken() const;

 private:
  testing::CannedResponse handle(const testing::RecordedRequest& r);
  testing::CannedResponse push(const testing::RecordedRequest& r, const Json& body);

  Json tables_answer() const;
  Json orders_answer() const;
  Json menu_answer(const Json& body) const;
  void remember_before_close(std::int64_t table_id);
  void note_key(const std::string& path, const Json& body);

  mutable std::mutex mutex_;
  std::string vat_discount_method_ = "gross";
  CloudMode mode_ = CloudMode::answering;
  std::int64_t next_id_ = 7001;
  std::int64_t menu_rev_ = 0;
  std::map<std::string, std::string> categories_;  // uid -> name
  std::map<std::string, CloudMenuItem> menu_;
  std::map<std::string, CloudMenuItem> previous_;  // each changed item as it was before its last change
  std::map<std::int64_t, CloudCheck> checks_;
  std::map<std::string, std::int64_t> created_by_key_;
  std::map<std::int64_t, double> online_paid_;             // table -> paid for its open check
  std::map<std::int64_t, std::int64_t> online_check_;      // table -> the check that money is for
  std::vector<CloudQrOrder> qr_orders_;
  // A table's online money and open QR orders just before the cloud took a close of its check: what a late
  // answer serves.
  struct Before {
    double online_paid = 0;
    std::int64_t online_check = 0;  // the check that money was for
    std::vector<CloudQrOrder> orders;
  };
  std::map<std::int64_t, Before> before_close_;
  std::map<std::string, std::string> first_content_;  // key -> path and body as first taken
  std::vector<KeyConflict> conflicts_;
  std::map<std::string, std::string> key_of_number_;  // order number -> the key it came with first
  std::vector<KeyConflict> number_conflicts_;
  std::int64_t taken_ = 0;
  // Last: it stops serving before the state its handler reads goes away.
  testing::FakeCloud cloud_;
};

}  // namespace morvika::evenings
