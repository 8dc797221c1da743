// The cloud's server-sent-event stream as a doorbell: each line that announces a change ("event:" and the
// name pos_event) rings the sync loop's wake signal. Payloads are never read and the database is never
// touched; a sync cycle fetches whatever changed.
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "util/http.hpp"
#include "util/result.hpp"
#include "util/wake_signal.hpp"

namespace morvika::pos {

// The longest unfinished line kept; beyond it the buffer is emptied and the rest read as a new line.
inline constexpr std::size_t kEventLineCap = 65'536;

struct EventStreamLimits {
  std::chrono::seconds idle{60};     // silence after which the connection ends cleanly
  std::chrono::seconds connect{10};  // to establish the connection; the body has no overall limit
};

// Whether a line, trailing white space already removed, announces a change: "event:" at its very start
// (lower case) and, trimmed, exactly "pos_event" after it.
bool is_pos_event_line(std::string_view line);

// Cuts received bytes into lines. Bytes that are not valid UTF-8 become U+FFFD (only lines that are not
// event lines can hold them).
class EventLineBuffer {
 public:
  // Appends a chunk and returns how many completed lines announce a change.
  int feed(std::string_view chunk);
  std::size_t size() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

// One connection to GET {api_base}/api/v1/pos/stream with the device token. Ends cleanly after `idle`
// without a chunk, at the end of the body, or when `stop` is requested; otherwise with one of the texts
// "yapilandirilmamis", "baglanti hatasi: …", "sse yetki hatasi (…) — token gecersiz, config degisene dek
// bekleniyor", "sse durum kodu: …" (status and reason phrase) or "okuma hatasi: …".
Status read_event_stream(HttpClient& client, const config::Config& config, WakeSignal& wake, std::stop_token stop,
                         const EventStreamLimits& limits = {});

}  // namespace morvika::pos
