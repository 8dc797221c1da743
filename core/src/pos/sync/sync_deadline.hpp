// The time one sync run may take in all, and the stop that abandons it. Each step of a cycle has its own
// limits (15 s a request), but a cloud that takes connections and never answers would otherwise hold one
// run for the sum of them: minutes, with the sync command unanswered all the while. The deadline travels
// with the cycle: every request of the run gets what is left of it (never more than its own limit), none
// starts once it has passed, and the cycle starts no further step.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "util/http.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// How long one sync run may take, from its first step to its last.
inline constexpr std::chrono::milliseconds kSyncRunLimit = std::chrono::seconds(60);

class SyncDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  // From now on, `limit` long; a stop requested on `stop` ends the run at once.
  explicit SyncDeadline(std::chrono::milliseconds limit = kSyncRunLimit, std::stop_token stop = {});

  bool passed() const { return Clock::now() >= at_; }
  bool stopped() const { return stop_.stop_requested(); }
  // What is left, 0 once the deadline has passed.
  std::chrono::milliseconds remaining() const;
  const std::stop_token& stop_token() const { return stop_; }

 private:
  Clock::time_point at_;
  std::stop_token stop_;
};

// What a run answers when its deadline passed, and when the program stopped it.
inline constexpr std::string_view kSyncTimedOut =
    "Senkron zaman aşımına uğradı: bulut zamanında yanıt vermedi — gönderilemeyen kayıtlar sonraki senkronda "
    "gönderilecek";
inline constexpr std::string_view kSyncStopped = "Senkron durduruldu: program kapanıyor";

// The client of one run: it sends through `inner` within the run's deadline. A request starts only while
// time is left and the run is not stopped, its time-outs are cut to what is left, and a stop abandons it
// while it waits. A request refused or cut short that way fails with kSyncTimedOut (or kSyncStopped).
class SyncRunClient final : public HttpClient {
 public:
  SyncRunClient(std::shared_ptr<HttpClient> inner, SyncDeadline deadline);

  Result<HttpResponse> send(const HttpRequest& request) override;
  Result<StreamResult> stream(const HttpRequest& request, const StreamOptions& options,
                              const std::function<void(std::string_view)>& on_chunk) override;

  const SyncDeadline& deadline() const { return deadline_; }
  // How many requests of the run the cloud answered, whatever the status.
  int answered() const { return answered_.load(); }
  // Whether a request was refused or cut short because the run's time was spent. From then on no request
  // of the run goes out.
  bool ran_out_of_time() const { return out_of_time_.load(); }

 private:
  // A request as it may go now, and whether the run's end is all that limits it (what is left of the run is
  // no more than either of its own time-outs).
  struct Bounded {
    HttpRequest request;
    bool limited_by_run = false;
  };
  Result<Bounded> bounded(const HttpRequest& request);
  // A failure, told as the run's end when that is what cut it short.
  Error why_failed(Error error, bool limited_by_run);

  std::shared_ptr<HttpClient> inner_;
  SyncDeadline deadline_;
  std::atomic<int> answered_ = 0;
  std::atomic<bool> out_of_time_ = false;
};

}  // namespace morvika::pos
