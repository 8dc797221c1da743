// The one HTTP client of the system (cloud API, event stream, backup upload, product images): HTTPS with
// TLS 1.2 or 1.3 against the system's certificate authorities, redirects, time-outs, and a streaming mode
// for long-lived responses. A seam: tests point it at a fake cloud on 127.0.0.1.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

struct sockaddr;

namespace morvika {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;  // sent as is (JSON text or raw bytes)
  std::optional<std::chrono::milliseconds> timeout;          // the whole request; none = no limit
  std::optional<std::chrono::milliseconds> connect_timeout;  // none = the library's default
  std::string user_agent;
  bool follow_redirects = true;
  // Asked for every address a connection of this request would be made to, after name resolution and
  // before anything is sent to it: false refuses that address (with no other address left the request fails
  // as a connection failure). Empty: every address.
  std::function<bool(const sockaddr* address)> allow_address;
  // Names this request resolves without asking DNS, in curl's "host:port:address" form (a name mapped by
  // /etc/hosts, as a test sets it up).
  std::vector<std::string> resolve;
  // A stop requested on it abandons the request within about a second, connecting or waiting for the
  // answer alike (the program is stopping and nothing may hold it for the length of a time-out); the
  // request then fails as "istek yarıda bırakıldı".
  std::stop_token stop;

  HttpRequest& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  HttpRequest& bearer(std::string_view token) { return header("Authorization", "Bearer " + std::string(token)); }
  HttpRequest& json(const Json& body_json) {
    header("Content-Type", "application/json");
    body = to_text(body_json);
    return *this;
  }
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // names as the server wrote them
  std::string body;

  bool ok() const { return status >= 200 && status <= 299; }
  // First header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

enum class StreamEnd { finished, idle_timeout, stopped };

struct StreamResult {
  long status = 0;
  StreamEnd end = StreamEnd::finished;
  HttpHeaders headers;  // of the final answer (a redirect's own when it was not followed)
};

struct StreamOptions {
  // Longest wait for the next chunk of the body; the stream then ends with `idle_timeout`.
  std::optional<std::chrono::seconds> idle_timeout;
  // Polled while the transfer runs and after each chunk; true ends it with `stopped`.
  std::function<bool()> should_stop;
  // Called once with the status and headers of the final answer, before any of its body; false ends the
  // transfer there with `stopped`, so a body the caller does not want is never read.
  std::function<bool(long status, const HttpHeaders& headers)> on_headers;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and reads the whole answer. Transport failures (no connection, time-out, TLS) are
  // errors, told in Turkish (network_failure_text) with the transport's own account in the log; any HTTP
  // status is an answer.
  virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
  // Sends the request and hands each body chunk of a 2xx answer to `on_chunk` as it arrives. The body of
  // any other status is not read. Without `follow_redirects` a redirect is such an answer: its status and
  // its Location header come back for the caller to decide.
  virtual Result<StreamResult> stream(const HttpRequest& request, const StreamOptions& options,
                                      const std::function<void(std::string_view)>& on_chunk) = 0;
};

// The libcurl client.
std::shared_ptr<HttpClient> make_http_client();

// Why an answer could not be read when its body is not JSON at all: a captive portal's or a proxy's page, a
// body cut off. Callers say what could not be read before it ("… okunamadı: geçerli JSON değil").
inline constexpr std::string_view kAnswerNotJson = "geçerli JSON değil";
// The body of an answer parsed as JSON. Failing, the parser's own (English) account goes to the log with the
// body's size, and the error is kAnswerNotJson.
Result<Json> parse_answer_json(std::string_view body);
// The same keeping every member in document order, repeated names included (parse_json_document), for a
// strict record reader that refuses a repeated field.
Result<OJson> parse_answer_document(std::string_view body);

// Why an answer could not be read when it is JSON, but of another form than the one asked for.
inline constexpr std::string_view kAnswerNotInForm = "yanıt beklenen biçimde değil";
// The failure of reading an answer into a value: the reader's own (English) account goes to the log, and the
// error is kAnswerNotInForm with `worded` (the same failure in Turkish) as its cause.
Error answer_not_in_form(const Error& reader_error, Error worded);
// A value of type T (a record, a list of records) read from an answer's JSON. Failing, the error says in
// Turkish where the answer strays from the form, naming the member, with every text of the answer in it
// escaped and cut as echoed values are: "yanıt beklenen biçimde değil: `version` alanı: metin bekleniyordu,
// tam sayı 1 geldi". The reader's own words are in the log.
template <class T, class J>
Result<T> read_answer_value(const J& value) {
  auto read = JsonValue<T>::read(value);
  if (read) return read;
  Error worded = [&] {
    record_detail::StaffWording staff;
    auto again = JsonValue<T>::read(value);
    return again ? read.error() : std::move(again.error());
  }();
  return std::unexpected(answer_not_in_form(read.error(), std::move(worded)));
}

// What a request that ran out of its time-out tells staff (network_failure_text of a time-out).
inline constexpr std::string_view kRequestTimedOut = "sunucu zamanında yanıt vermedi (zaman aşımı)";

// What a transport failure of that libcurl code (with the operating system's errno, 0 when none) tells
// staff: "sunucu zamanında yanıt vermedi (zaman aşımı)", "sunucu bağlantıyı reddetti (sunucu kapalı
// olabilir)", "sunucunun adı çözülemedi (DNS) — …", "sunucuyla güvenli bağlantı (TLS) kurulamadı", …
std::string_view network_failure_text(int curl_code, int os_errno = 0);

// The standard reason phrase of a status ("Service Unavailable"), or "<unknown status code>".
std::string_view http_reason_phrase(long status);

// `base` without its trailing "/" characters, followed by `path`.
std::string join_url(std::string_view base, std::string_view path);

}  // namespace morvika
