#include "pos/sync/sync_deadline.hpp"

#include <algorithm>

namespace morvika::pos {
namespace {

std::chrono::milliseconds at_most(std::optional<std::chrono::milliseconds> own, std::chrono::milliseconds left) {
  return own ? std::min(*own, left) : left;
}

}  // namespace

SyncDeadline::SyncDeadline(std::chrono::milliseconds limit, std::stop_token stop)
    : at_(Clock::now() + limit), stop_(std::move(stop)) {}

std::chrono::milliseconds SyncDeadline::remaining() const {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

SyncRunClient::SyncRunClient(std::shared_ptr<HttpClient> inner, SyncDeadline deadline)
    : inner_(std::move(inner)), deadline_(std::move(deadline)) {}

Result<SyncRunClient::Bounded> SyncRunClient::bounded(const HttpRequest& request) {
  if (deadline_.stopped()) return fail(std::string(kSyncStopped));
  const std::chrono::milliseconds left = deadline_.remaining();
  if (out_of_time_ || left <= std::chrono::milliseconds(0)) {
    out_of_time_ = true;
    return fail(std::string(kSyncTimedOut));
  }
  auto run_limits = [left](std::optional<std::chrono::milliseconds> own) { return !own || left <= *own; };
  Bounded out{request, run_limits(request.timeout) && run_limits(request.connect_timeout)};
  out.request.timeout = at_most(request.timeout, left);
  out.request.connect_timeout = at_most(request.connect_timeout, left);
  // The run's stop wins over none; a request that brings a stop of its own keeps it.
  if (!out.request.stop.stop_possible()) out.request.stop = deadline_.stop_token();
  return out;
}

Error SyncRunClient::why_failed(Error error, bool limited_by_run) {
  if (deadline_.stopped()) return Error(std::string(kSyncStopped));
  // A request that had only the rest of the run timed out when the run's time was spent, even though the
  // transport, which keeps time by a clock of its own, may call it a hair before the deadline does: left to
  // the deadline, the run would go on with a next request that has a millisecond and never an answer.
  const bool run_spent = limited_by_run && error.message() == kRequestTimedOut;
  if (run_spent || deadline_.passed()) {
    out_of_time_ = true;
    return Error(std::string(kSyncTimedOut));
  }
  return error;
}

Result<HttpResponse> SyncRunClient::send(const HttpRequest& request) {
  Bounded bounded_request = TRY(bounded(request));
  auto answer = inner_->send(bounded_request.request);
  if (!answer) return fail(why_failed(std::move(answer.error()), bounded_request.limited_by_run));
  ++answered_;
  return answer;
}

Result<StreamResult> SyncRunClient::stream(const HttpRequest& request, const StreamOptions& options,
                                           const std::function<void(std::string_view)>& on_chunk) {
  Bounded bounded_request = TRY(bounded(request));
  auto answer = inner_->stream(bounded_request.request, options, on_chunk);
  if (!answer) return fail(why_failed(std::move(answer.error()), bounded_request.limited_by_run));
  ++answered_;
  return answer;
}

}  // namespace morvika::pos
