// A stand-in for the cloud back end on 127.0.0.1, with the answers of a small, plausible restaurant: device
// pairing (approved at once unless a test asks to approve by hand, or to deny, expire or fail), the sync calls
// (two staff, two menu categories of Turkish dishes, six tables in two zones whose state follows the checks the
// device sends, every sent change accepted, the orders from elsewhere a test gives it, a quiet event stream), the
// kitchen display's states, coupons, the delivery customer's card and the coming reservations a test gives it,
// stamp cards, and the print agent's calls (no jobs). It is test tooling and the means to try the program without
// a cloud, not a cloud. With a state file it keeps the checks it was sent, the kitchen's states and the ids it gave
// across its own restarts, so a device tried twice on one home sees the same tables; without one nothing outlives
// the process. Its own controls live under kStandinPrefix, and every request it answered is in its log, whatever
// its body (one that is not text is logged as base64).
//
// It honours idempotency keys as a careful cloud does, per device (a device is the token it was paired with, as
// the till makes its keys per device): a write sent again under a key it already took changes nothing and is
// answered as the first time, whatever it carries; one that carries other contents than the first is noted as a
// key conflict. It keeps each device's days with the Z each last sent under a new key.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_cloud.hpp"

namespace morvika::testing {

inline constexpr std::string_view kStandinPrefix = "/standin";

// The capabilities answer's `data` of a cloud that grants the till everything, in Istanbul, for tenant 1, with
// `server_time` as its clock.
nlohmann::json full_capabilities(const std::string& server_time);

class CloudStandin {
 public:
  // On a free port of 127.0.0.1, or on `port` (throws when it is taken); with a state file, what it keeps is read
  // from it at the start and written to it after each change.
  explicit CloudStandin(int port = 0, std::filesystem::path state_file = {});
  ~CloudStandin();
  CloudStandin(const CloudStandin&) = delete;
  CloudStandin& operator=(const CloudStandin&) = delete;

  int port() const { return cloud_.port(); }
  std::string base_url() const { return cloud_.base_url(); }

  // With manual approval, a pairing waits ("authorization_pending") until decide("approve").
  void set_manual_approval(bool manual);
  // "approve", "deny" or "expire" every pairing not collected yet; answers how many it decided.
  std::size_t decide(const std::string& decision);
  // The next `times` calls of "authorize" or "token" answer `status` (429 or 500).
  void fail_next(const std::string& call, int status, int times);
  // The verification address the authorize answer names (the stand-in's own page by default).
  void set_verification_uri(std::string uri);
  // The coming reservations the cloud lists (none by default): objects of tableId, startsAt, customerName,
  // partySize, passed on as given.
  void set_reservations(std::string reservations_json);

  // The stamp card the cloud holds for a phone (its digits): stamps so far, stamps to a reward, rewards ready to
  // use and the reward's name. A phone without a card starts from an empty card of ten stamps.
  void set_loyalty_card(const std::string& phone, std::int64_t stamp_count, std::int64_t target_stamps,
                        std::int64_t available_rewards, const std::string& reward);
  // The next `times` redemptions are refused with `error`, whatever the card holds.
  void refuse_next_redemptions(const std::string& error, int times);

  // The orders placed on other devices (waiters, QR, other terminals) that the orders pull hands out, in the
  // cloud's form; they replace the ones given before.
  void set_remote_orders(nlohmann::ordered_json orders);
  // The card the customer lookup answers for a phone (compared by its digits), in the cloud's form.
  void set_customer(const std::string& phone, nlohmann::ordered_json card);
  // A coupon the cloud grants (its code compared without regard to case): a fixed discount of a campaign. The
  // stand-in starts with one, "HOSGELDIN", worth 10 TL.
  void set_coupon(const std::string& code, std::int64_t campaign_id, const std::string& campaign_name,
                  std::int64_t discount_cents);

  // The requests answered, the controls left out, in order: method, path, query, body, and whether the bearer
  // token was one this stand-in issued ("issued"), another ("other") or missing ("none").
  std::string request_log_json() const;
  void clear_request_log();

  // What it holds: {"checks": [{id, table_id, status}], "days": [{device, local_day_id, key, z}] (z: the body of
  // the day's standing close), "key_conflicts": [{device, key, first, again}]}; also at GET kStandinPrefix/state.
  std::string state_json() const;

 private:
  struct Pairing {
    std::string device_code;
    std::string user_code;
    std::string state;  // "pending", "approved", "denied", "expired", "collected"
  };

  CannedResponse authorize(const RecordedRequest& r);
  CannedResponse token(const RecordedRequest& r);
  std::optional<CannedResponse> injected_failure(const std::string& call);
  std::optional<CannedResponse> refuse_unauthenticated(const RecordedRequest& r) const;
  struct LoyaltyCard {
    std::int64_t stamp_count = 0;
    std::int64_t target_stamps = 10;
    std::int64_t total_rewards = 0;
    std::int64_t available_rewards = 0;
    std::string reward = "Bedava Türk Kahvesi";
    std::optional<std::chrono::steady_clock::time_point> last_stamp;
  };

  // The handler behind the device-token check that every cloud call but the pairing needs.
  std::function<CannedResponse(const RecordedRequest&)> guarded(
      std::function<CannedResponse(const RecordedRequest&)> answer) const;
  void add_routes();
  void add_service_routes();
  void add_controls();
  void add_loyalty_routes();
  CannedResponse loyalty_lookup(const RecordedRequest& r);
  CannedResponse loyalty_stamp(const RecordedRequest& r);
  CannedResponse loyalty_redeem(const RecordedRequest& r);
  void add_check_routes();
  // The id of a create under `key` (scoped to its device): the one given before under the same key, or the next
  // one. Called locked.
  std::int64_t create_id(const std::string& key);
  // `answer` behind the key rule above: a write under a key its device already used is answered as the first
  // time and changes nothing.
  std::function<CannedResponse(const RecordedRequest&)> keyed(
      std::function<CannedResponse(const RecordedRequest&)> answer);
  nlohmann::ordered_json tables_answer() const;
  CannedResponse coupon_validate(const RecordedRequest& r);
  // Reads the kept state (a missing file is a first start) and writes it; both under mutex_.
  void load_state();
  void save_state() const;

  struct Check {
    std::int64_t table_id = 0;
    std::string status;  // "open", "closed", "written_off", "merged"
  };
  struct Coupon {
    std::int64_t campaign_id = 0;
    std::string campaign_name;
    std::int64_t discount_cents = 0;
  };

  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  bool manual_ = false;
  std::optional<std::string> verification_uri_;
  std::string reservations_json_ = "[]";
  std::vector<Pairing> pairings_;
  std::set<std::string> tokens_;
  std::map<std::string, std::deque<int>> failures_;
  std::int64_t next_server_id_ = 5001;
  std::map<std::string, LoyaltyCard> loyalty_cards_;
  std::set<std::string> stamp_ids_;
  std::map<std::string, std::string> redemptions_;  // client redemption id -> the answer given
  std::deque<std::string> redeem_refusals_;
  // The kitchen's state of each table order, as the device last sent it ("confirmed", "prepping", "ready").
  std::map<std::int64_t, std::string> kitchen_states_;
  nlohmann::ordered_json remote_orders_ = nlohmann::ordered_json::array();
  std::map<std::string, nlohmann::ordered_json> customers_;
  // The checks the device has sent, by the id the stand-in gave them.
  std::map<std::int64_t, Check> checks_;
  // The id each create was answered with, by the idempotency key it came with: a create sent again under the
  // same key (after an answer lost on the way) gets the same id and makes nothing new, as the cloud does.
  std::map<std::string, std::int64_t> created_by_key_;
  std::map<std::string, Coupon> coupons_;  // by the code in capitals
  // Every keyed write taken, by its device and key: the body it came with and the answer it got.
  struct KeptWrite {
    std::string body;
    int status = 200;
    std::string answer;
  };
  std::map<std::string, KeptWrite> writes_by_key_;
  struct KeyConflict {
    std::string scoped_key, first, again;
  };
  std::vector<KeyConflict> key_conflicts_;
  // The standing close of each device's day, by device and local day id.
  struct KeptDay {
    std::string key;
    nlohmann::ordered_json z;
  };
  std::map<std::pair<std::string, std::int64_t>, KeptDay> days_;
  std::filesystem::path state_file_;
  std::size_t log_start_ = 0;
  // Last: it stops serving before the state its handlers use goes away.
  FakeCloud cloud_;
};

}  // namespace morvika::testing
