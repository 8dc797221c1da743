/*
 * Holds one streaming GET to the cloud open and turns what arrives into wake-ups. Each chunk goes
 * into a line buffer, which counts the completed lines that announce a change, and the wake signal
 * is notified once for each. The way the connection ends then decides between a clean return and
 * an error text.
 */
#include "pos/stream/event_stream.hpp"

#include "pos/sync/cloud_request.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kUserAgent = "ZelvanoMorvika-SSE/1.0";

// `trim_ws` cuts both ends, so the view is stretched back to the start of `s`: leading blanks
// stay, and " event: pos_event" is not an event line.
std::string_view trim_end_ws(std::string_view s) {
  std::string_view trimmed = trim_ws(s);
  if (trimmed.empty()) return trimmed;
  return s.substr(0, static_cast<std::size_t>(trimmed.data() - s.data()) + trimmed.size());
}

}  // namespace

bool is_pos_event_line(std::string_view line) {
  constexpr std::string_view kField = "event:";
  return line.starts_with(kField) && trim_ws(line.substr(kField.size())) == "pos_event";
}

int EventLineBuffer::feed(std::string_view chunk) {
  buffer_ += utf8_lossy(chunk);
  int events = 0;
  std::size_t start = 0;
  for (std::size_t lf; (lf = buffer_.find('\n', start)) != std::string::npos; start = lf + 1) {
    if (is_pos_event_line(trim_end_ws(std::string_view(buffer_).substr(start, lf - start)))) ++events;
  }
  // `start` is now just past the last line feed, so only the unfinished tail stays: "event:
  // pos_ev" waits here for the "ent" and line feed of a later chunk.
  buffer_.erase(0, start);
  if (buffer_.size() > kEventLineCap) buffer_.clear();
  return events;
}

Status read_event_stream(HttpClient& client, const config::Config& config, WakeSignal& wake, std::stop_token stop,
                         const EventStreamLimits& limits) {
  const std::string base = cloud_base(config);
  auto token = bearer_token(config);
  if (base.empty() || (token && token->empty())) return fail("yapilandirilmamis");
  if (!token) return fail("baglanti hatasi: {}", token.error().chain());

  HttpRequest req;
  req.url = base + "/api/v1/pos/stream";
  req.bearer(*token);
  req.header("Accept", "text/event-stream");
  req.user_agent = std::string(kUserAgent);
  req.connect_timeout = limits.connect;

  StreamOptions options;
  options.idle_timeout = limits.idle;
  options.should_stop = [&stop] { return stop.stop_requested(); };
  // Set by a 2xx status, so that a later transport failure is named a read error instead of a
  // connection error.
  bool body_started = false;
  options.on_headers = [&body_started](long status, const HttpHeaders&) {
    body_started = status >= 200 && status <= 299;
    return true;
  };
  EventLineBuffer lines;
  auto on_chunk = [&](std::string_view chunk) {
    for (int n = lines.feed(chunk); n > 0; --n) wake.notify();
  };

  auto result = stream_guarded(client, std::move(req), options, on_chunk);
  if (!result) {
    return fail("{}: {}", body_started ? "okuma hatasi" : "baglanti hatasi", result.error().chain());
  }
  const long status = result->status;
  // An end by idle time or stop request is clean whatever the status was; only a body that
  // finished under a non-2xx status goes on to the errors.
  if (result->end != StreamEnd::finished || (status >= 200 && status <= 299)) return {};
  if (status == 401 || status == 403)
    return fail("sse yetki hatasi ({}) — token gecersiz, config degisene dek bekleniyor", status);
  return fail("sse durum kodu: {} {}", status, http_reason_phrase(status));
}

}  // namespace morvika::pos
