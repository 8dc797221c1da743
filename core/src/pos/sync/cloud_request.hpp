// The one way the sync talks to the cloud: the base address without its trailing "/", the device token as a
// bearer header, compact JSON bodies with their members in byte order, a 15 s limit per request, no
// signature. Redirects are followed here rather than by the HTTP library, so that the bearer header never
// reaches another scheme, host or port; the device token never goes into a URL, a body or a log line.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The longest one sync request may take, from connecting to the last byte of the answer.
inline constexpr std::chrono::seconds kSyncRequestTimeout{15};
// Redirects followed for one request before it fails.
inline constexpr int kMaxRedirects = 10;

// `api_base` with every trailing "/" removed.
std::string cloud_base(const config::Config& config);

// The device token as the bearer header carries it (config::checked_device_token): trimmed of white space.
// Fails when what is left holds a line break or another control character, which would let the token write
// headers of its own, or is longer than any token the cloud grants.
Result<std::string> bearer_token(const config::Config& config);

// The client each network step of the sync builds for itself. Building the library client cannot fail, so
// there is no fallback to a client with default settings; the time limit travels with each request.
std::shared_ptr<HttpClient> http_client_sync();

// GET the base address followed by `path_and_query`. Fails without sending anything when the device is not
// connected to the cloud, or when bearer_token refuses its token.
Result<HttpResponse> cloud_get(HttpClient& client, const config::Config& config, std::string_view path_and_query);
// POST `body` as compact JSON (members in byte order, whatever order the caller built them in).
Result<HttpResponse> cloud_post(HttpClient& client, const config::Config& config, std::string_view path,
                                const Json& body);
// POST a body whose members keep the order they were written in (records with a fixed member order).
Result<HttpResponse> cloud_post(HttpClient& client, const config::Config& config, std::string_view path,
                                const OJson& body);

// What the sync's status and the cloud's own commands say of an answer whose body is not JSON (a captive
// portal answering 200 with its page, a body cut off); the parser's words are in the log (parse_answer_json).
inline constexpr std::string_view kCloudAnswerUnreadable = "bulut yanıtı okunamadı (geçerli JSON değil)";
// What they say of an answer that is JSON but not an object (`[1,2,3]`, `42`, `null`, `"merhaba"`): every
// answer of the cloud is an object, so such a body is no more the cloud's than a page is.
inline constexpr std::string_view kCloudAnswerNotObject = "bulut yanıtı okunamadı (JSON nesnesi değil)";
// The cloud's answer parsed as JSON, failing with kCloudAnswerUnreadable. For the one read whose answer may
// be a bare list (the tables); every other reader takes parse_cloud_object.
Result<Json> parse_cloud_answer(const HttpResponse& res);
// The cloud's answer as the object every other answer of it is: kCloudAnswerUnreadable when it is no JSON,
// kCloudAnswerNotObject when it is JSON of another kind (read as an answer, `[1,2,3]` would be one that says
// nothing, and the reader would count a sync done that took nothing).
Result<Json> parse_cloud_object(const HttpResponse& res);
// The same in document order, repeated names kept (parse_answer_document).
Result<OJson> parse_cloud_answer_document(const HttpResponse& res);
// The body of a 2xx answer to something sent, before the sender takes it as delivered: the one acceptance
// rule of every cloud answer. An empty body (a 204, a cloud with nothing to add) is the empty object, and a
// JSON object is itself; anything else (JSON of another kind fails with kCloudAnswerNotObject) is not taken. A
// body that is there but is not JSON is not the cloud's
// (a captive portal's page, which such networks give every request, or a body cut off on the way): it fails
// with kCloudAnswerUnreadable, and the sender keeps what it sent for a run behind a real connection.
Result<Json> parse_cloud_acceptance(const HttpResponse& res);

// What a request is, which decides the redirects it may follow and what their refusal says.
enum class CloudRequestKind {
  read,    // GET or HEAD: an answer from the cloud
  lookup,  // a question sent as a POST (a customer card, a coupon): an answer, but no write
  write,   // something sent, delivered only by a 2xx of the address it was sent to
};

// Sends the request and follows up to kMaxRedirects redirects (301, 302, 303, 307, 308) of a read itself,
// within the request's own scheme, host and port only: a 303 continues as GET without a body. A redirect
// to another origin fails with kReadRedirected and its status: the device's token is not sent there, so
// whatever answers there answers without it, and a read that writes what it reads (the capabilities, the
// tables, the print jobs) would take another host's word for the tenant's. Any other answer, a redirect
// without a Location included, is returned as it is. A write or a lookup answered by any 3xx fails with
// kWriteRedirected or kLookupRedirected and its status, since the only answer that says it was delivered
// is a 2xx of the address it was sent to (a captive portal redirects every request to its own page, which
// then answers 200). Without a kind, GET and HEAD are reads and every other method a write.
Result<HttpResponse> send_guarded(HttpClient& client, HttpRequest request);
Result<HttpResponse> send_guarded(HttpClient& client, HttpRequest request, CloudRequestKind kind);
inline constexpr std::string_view kWriteRedirected = "bulut yazma isteğini başka bir adrese yönlendirdi";
inline constexpr std::string_view kLookupRedirected = "bulut sorgu isteğini başka bir adrese yönlendirdi";
inline constexpr std::string_view kReadRedirected = "bulut okuma isteğini başka bir adrese yönlendirdi";
// The same for a streamed answer: redirects within the origin are followed before any body is read, and
// one to another origin fails with kReadRedirected before anything there is asked.
Result<StreamResult> stream_guarded(HttpClient& client, HttpRequest request, const StreamOptions& options,
                                    const std::function<void(std::string_view)>& on_chunk);

// Percent-encoding of a query value: A-Z, a-z, 0-9, "-", ".", "_", "~" stay, every other byte becomes "%"
// and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);
// The application/x-www-form-urlencoded form of query pairs: "k=v&k2=v2", letters, digits and "*-._"
// kept, a blank as "+", every other byte "%XX".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace morvika::pos
