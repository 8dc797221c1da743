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

Result<HttpRequest> SyncRunClient::bounded(const HttpRequest& request) {
  if (deadline_.stopped()) return fail(std::string(kSyncStopped));
  const std::chrono::milliseconds left = deadline_.remaining();
  if (left <= std::chrono::milliseconds(0)) {
    out_of_time_ = true;
    return fail(std::string(kSyncTimedOut));
  }
  HttpRequest out = request;
  out.timeout = at_most(request.timeout, left);
  out.connect_timeout = at_most(request.connect_timeout, left);
  // The run's stop wins over none; a request that brings a stop of its own keeps it.
  if (!out.stop.stop_possible()) out.stop = deadline_.stop_token();
  return out;
}

Error SyncRunClient::why_failed(Error error) {
  if (deadline_.stopped()) return Error(std::string(kSyncStopped));
  if (deadline_.passed()) {
    out_of_time_ = true;
    return Error(std::string(kSyncTimedOut));
  }
  return error;
}

Result<HttpResponse> SyncRunClient::send(const HttpRequest& request) {
  HttpRequest bounded_request = TRY(bounded(request));
  auto answer = inner_->send(bounded_request);
  if (!answer) return fail(why_failed(std::move(answer.error())));
  ++answered_;
  return answer;
}

Result<StreamResult> SyncRunClient::stream(const HttpRequest& request, const StreamOptions& options,
                                           const std::function<void(std::string_view)>& on_chunk) {
  HttpRequest bounded_request = TRY(bounded(request));
  auto answer = inner_->stream(bounded_request, options, on_chunk);
  if (!answer) return fail(why_failed(std::move(answer.error())));
  ++answered_;
  return answer;
}

}  // namespace morvika::pos
