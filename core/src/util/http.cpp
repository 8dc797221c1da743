/*
 * Runs HTTP requests through libcurl, either collecting the whole answer in memory or handing its
 * body on piece by piece, and turns failures into Turkish messages with the technical detail in
 * the log. Each call has its own CurlHandle and Transfer on the stack: setup() checks the request
 * and sets the common options, then send() or stream() adds its callbacks and blocks in
 * curl_easy_perform. The callbacks receive the Transfer by pointer and leave in it the headers,
 * the body and the reason for a deliberate end. What calls share is the table of failures already
 * logged, kept under a mutex. Small helpers below parse answers, check header text, join URLs and
 * word statuses.
 */
#include "util/http.hpp"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <mutex>

#include "logging/log.hpp"
#include "util/header_check.hpp"

namespace morvika {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::http";

void global_init() {
  // curl's global setup must come before the first handle. The client's constructor runs it, and
  // call_once keeps clients made on several threads from running it twice.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
  // The casts matter too: std::tolower is undefined for a negative char, which a byte above 0x7f
  // can be.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The line end is stripped only here, at the back: curl hands header lines over with their CR
  // and LF still on.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Owns one request's curl handle and the lists given to it. curl keeps pointers to `error` and
// both lists, so the struct has to stay in place until the transfer is over.
struct CurlHandle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_slist* resolve = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  ~CurlHandle() {
    // The handle goes first: it may still refer to the lists while it is cleaned up.
    if (curl) curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    curl_slist_free_all(resolve);
  }
};

// What the callbacks of one transfer know and leave behind. The pointers are borrowed from the
// caller's request and options, which holds because send() and stream() do not return before curl
// is done.
struct Transfer {
  HttpResponse response;
  const std::stop_token* stop = nullptr;
  const std::function<bool(const sockaddr*)>* allow_address = nullptr;
  bool follows_redirects = true;
  // Streaming state.
  const std::function<void(std::string_view)>* on_chunk = nullptr;
  const StreamOptions* options = nullptr;
  bool status_refused = false;  // a non-2xx answer: the body is not read
  bool stopped = false;
  bool idle = false;
  // Starts with the transfer, not with the first byte, so connecting and waiting for the headers
  // count toward the idle limit too.
  std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  // A new status line (after a redirect or a 100 Continue) starts a fresh header set.
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Split at the first colon, so a value with colons of its own stays whole. The blank line that
    // ends the headers has no colon and is passed over.
    t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
  }
  // curl takes a return value other than the number of bytes it offered as a failure and ends the
  // transfer. The other header and body callbacks follow the same rule.
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->response.body.append(data, size * n);
  return size * n;
}

// Streaming: the status line is parsed as it arrives so that the body of a non-2xx answer is refused
// before any of it reaches the caller.
size_t on_stream_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    on_header(data, size, n, user);
    auto sp = line.find(' ');
    // The three characters after the first space: "HTTP/1.1 404 Not Found" gives 404. A status
    // line without a space gives 0, which is refused below like other codes outside 200 to 299.
    t->response.status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    return size * n;
  }
  // The blank line closes one header set, so status and headers are complete here and can be
  // judged.
  if (line == "\r\n" || line == "\n") {
    long s = t->response.status;
    // 1xx, or a redirect the client is about to follow.
    bool interim = (s >= 100 && s < 200) || (t->follows_redirects && s >= 300 && s < 400);
    // The set is not shown to the caller; the next status line will clear it.
    if (interim) return size * n;
    if (s < 200 || s > 299) t->status_refused = true;
    // Asked for refused statuses as well, so the caller can see the headers of an error answer
    // even though its body is not read.
    if (t->options->on_headers && !t->options->on_headers(s, t->response.headers)) {
      t->stopped = true;
      return 0;  // ends the transfer before any of the body is read
    }
    return size * n;
  }
  return on_header(data, size, n, user);
}

size_t on_stream_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Taking none of the bytes makes curl end with CURLE_WRITE_ERROR, which stream() recognises by
  // this flag and reports as an ordinary result carrying the status.
  if (t->status_refused) return 0;
  t->last_data = std::chrono::steady_clock::now();
  (*t->on_chunk)(std::string_view(data, size * n));
  // Asked after the chunk was delivered, so the caller can decide on what it has just received and
  // gets no further chunk once it says stop.
  if (t->options->should_stop && t->options->should_stop()) {
    t->stopped = true;
    return 0;
  }
  return size * n;
}

bool stop_requested(const Transfer& t) {
  // setup() leaves the pointer null for a token that can never be stopped.
  return t.stop != nullptr && t.stop->stop_requested();
}

// curl calls this about once a second even while nothing arrives, so a stop is seen within a second.
int on_send_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Any value but 0 makes curl end with CURLE_ABORTED_BY_CALLBACK.
  return stop_requested(*static_cast<Transfer*>(user)) ? 1 : 0;
}

int on_stream_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // Checked before the idle limit, so a transfer that is both stopped and idle is reported as
  // stopped. The flags are needed because curl's code is the same for both.
  if ((t->options->should_stop && t->options->should_stop()) || stop_requested(*t)) {
    t->stopped = true;
    return 1;
  }
  // curl calls this about once a second while nothing arrives, which bounds each wait for a chunk.
  if (t->options->idle_timeout && std::chrono::steady_clock::now() - t->last_data >= *t->options->idle_timeout) {
    t->idle = true;
    return 1;
  }
  return 0;
}

// Every connection curl opens is asked for here, with the address resolved, before it connects: the
// request's own rule can refuse it.
curl_socket_t open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  // Asked for each new connection, those made for a redirect included, so a permitted first host
  // cannot lead on to a refused address. curl treats a refused address as one it could not connect
  // to.
  if (purpose == CURLSOCKTYPE_IPCXN && t->allow_address && *t->allow_address && !(*t->allow_address)(&address->addr)) {
    return CURL_SOCKET_BAD;
  }
  // This callback replaces curl's own socket creation, so close-on-exec has to be asked for here
  // to keep the socket out of child processes.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// A header the server would read otherwise than it was written: a line break in a value would make it read
// header lines the caller never wrote, a NUL would cut the value short. Such a request (a header's name or
// value, or the user agent, failing is_header_safe) fails whole, before any connection is made.
Status check_headers(const HttpRequest& req) {
  auto refused = [](std::string_view name) {
    // The name is quoted only when it passes the check itself; otherwise its control characters
    // would end up in the message.
    return fail("istek başlığı geçersiz karakter içeriyor ({}); istek gönderilmedi",
                is_header_safe(name) ? name : std::string_view("adı okunamayan başlık"));
  };
  for (const auto& [name, value] : req.headers)
    if (!is_header_safe(name) || !is_header_safe(value)) return refused(name);
  if (!is_header_safe(req.user_agent)) return refused("User-Agent");
  return {};
}

// Sets what send() and stream() have in common. `h`, `req` and `t` must all outlive the transfer,
// since curl is given pointers into them. Callbacks a caller wants different, such as the header
// function of stream(), must be set after this returns.
Status setup(CurlHandle& h, const HttpRequest& req, Transfer& t) {
  TRY(check_headers(req));
  if (!h.curl) return fail("http istemcisi kurulamadi");
  CURL* c = h.curl;
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h.error);
  // Keeps curl from using signals for its timeouts, which does not go together with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Sets the lowest version accepted, TLS 1.2; newer ones may still be negotiated.
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Set apart from the first URL's protocols, so that a redirect cannot lead to another scheme
  // such as file.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (!req.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, req.user_agent.c_str());
  // Without a timeout in the request curl sets no limit on the whole transfer.
  if (req.timeout) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout->count()));
  if (req.connect_timeout)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout->count()));

  for (const auto& [name, value] : req.headers) {
    // curl reads "Name:" with nothing after it as an order to leave the header out; "Name;" is its
    // form for sending the header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    h.headers = curl_slist_append(h.headers, line.c_str());
  }
  // Without this curl would wait for a 100 Continue before sending larger bodies.
  h.headers = curl_slist_append(h.headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);

  if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // The method name is sent as given, and curl keeps it when it follows a redirect.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  // Methods other than GET and HEAD pass even an empty body, so that the request states a length
  // of 0.
  if (!req.body.empty() || (req.method != "GET" && req.method != "HEAD")) {
    // The size is given because the body may contain NUL bytes, where curl would otherwise stop
    // counting. curl does not copy the body: the request has to keep it until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
  }
  // The header callback for send(); stream() puts its own in place of it but keeps the data
  // pointer.
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);

  if (req.allow_address) {
    t.allow_address = &req.allow_address;
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  }
  // Entries in curl's "host:port:address" form, which answer the name lookup in place of DNS. curl
  // does not copy the list, so `h` holds it until the handle is gone.
  for (const std::string& entry : req.resolve) h.resolve = curl_slist_append(h.resolve, entry.c_str());
  if (h.resolve != nullptr) curl_easy_setopt(c, CURLOPT_RESOLVE, h.resolve);
  if (req.stop.stop_possible()) t.stop = &req.stop;
  return {};
}

// "scheme://host:port" of a URL, without what may carry a secret or a person's data (user info, path, query).
std::string origin_for_log(std::string_view url) {
  std::size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  // The search begins after "://", whose slashes would otherwise end the authority at once.
  std::size_t end = url.find_first_of("/?#", start);
  std::string_view authority = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  // The last "@" is taken, so one inside the user info does not leave part of it behind:
  // "u:p@host:81" becomes "host:81".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return std::string(url.substr(0, start)) + std::string(authority);
}

// The technical account of a failed request goes to the log once for each server and kind of failure, until
// that server answers again: a device offline for a day does not fill the log with the same line.
class FailureLog {
 public:
  void failed(const std::string& origin, CURLcode code, std::string_view text) {
    {
      std::lock_guard lock(mutex_);
      auto [it, inserted] = last_.try_emplace(origin, code);
      // Only the latest kind is remembered for a server. Timeout, timeout, refused, timeout
      // therefore logs three lines, the repeated second one being dropped.
      if (!inserted && it->second == code) return;
      it->second = code;
    }
    // Written after the lock is released, so a slow log does not hold up requests on other
    // threads.
    log::warn(kLogTarget, "ag hatasi ({}): {}", origin, text);
  }
  void answered(const std::string& origin) {
    std::lock_guard lock(mutex_);
    last_.erase(origin);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, CURLcode, std::less<>> last_;
};

FailureLog& failure_log() {
  // One table for the whole process, so several clients talking to the same server share its
  // record.
  static FailureLog log;
  return log;
}

// What a failed request tells staff: its kind in Turkish, never the transport library's English. The
// library's own words (with the operating system's reason) go to the log instead.
Error transport_error(CURLcode code, const CurlHandle& h, const HttpRequest& req) {
  // The operating system's reason tells kinds of failed connection apart that curl reports under
  // one code. Both this and the error buffer have to be read while the handle still exists.
  long os_errno = 0;
  curl_easy_getinfo(h.curl, CURLINFO_OS_ERRNO, &os_errno);
  std::string detail = h.error[0] != '\0' ? std::string(h.error) : std::string(curl_easy_strerror(code));
  // Code 7 with errno 111 (ECONNREFUSED on Linux) puts "(7)" and "(os error 111)" in the log line,
  // while the returned error carries only the Turkish sentence for the pair.
  std::string technical = fmt::format("{} ({}): {}", curl_easy_strerror(code), static_cast<int>(code), detail);
  if (os_errno != 0) technical += fmt::format(" (os error {})", os_errno);
  failure_log().failed(origin_for_log(req.url), code, technical);
  return Error(std::string(network_failure_text(static_cast<int>(code), static_cast<int>(os_errno))));
}

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient() { global_init(); }

  Result<HttpResponse> send(const HttpRequest& req) override {
    CurlHandle h;
    Transfer t;
    TRY(setup(h, req, t));
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &t);
    if (t.stop != nullptr) {
      // Seen before connecting, so a request already given up does not go out and wait for the
      // first progress call.
      if (t.stop->stop_requested()) return fail(std::string(network_failure_text(CURLE_ABORTED_BY_CALLBACK)));
      curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, on_send_progress);
      curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, &t);
    }
    CURLcode rc = curl_easy_perform(h.curl);
    // Abandoned on purpose: not a failure of the network, so the log is not told of one.
    if (rc == CURLE_ABORTED_BY_CALLBACK && stop_requested(t))
      return fail(std::string(network_failure_text(CURLE_ABORTED_BY_CALLBACK)));
    // Only a failed transfer is an error here. An answer such as 404 or 500 is returned as a
    // response, and the caller has to look at its status.
    if (rc != CURLE_OK) return fail(transport_error(rc, h, req));
    failure_log().answered(origin_for_log(req.url));
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &t.response.status);
    return std::move(t.response);
  }

  Result<StreamResult> stream(const HttpRequest& req, const StreamOptions& options,
                              const std::function<void(std::string_view)>& on_chunk) override {
    CurlHandle h;
    Transfer t;
    t.on_chunk = &on_chunk;
    t.options = &options;
    // Needed by on_stream_header to tell a redirect that curl will follow from one that is the
    // final answer; setup() does not fill it in.
    t.follows_redirects = req.follow_redirects;
    TRY(setup(h, req, t));
    curl_easy_setopt(h.curl, CURLOPT_HEADERFUNCTION, on_stream_header);
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, on_stream_body);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &t);
    // Progress calls are off by default in curl; without them neither a stop nor the idle limit
    // would be noticed while no data arrives.
    curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, on_stream_progress);
    curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, &t);
    CURLcode rc = curl_easy_perform(h.curl);
    StreamResult result;
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.headers = std::move(t.response.headers);
    // Looked at before curl's code, because a deliberate stop arrives as CURLE_WRITE_ERROR from a
    // data callback or CURLE_ABORTED_BY_CALLBACK from the progress one, and neither is a network
    // failure.
    if (t.stopped) {
      result.end = StreamEnd::stopped;
      return result;
    }
    if (rc == CURLE_WRITE_ERROR && t.status_refused) return result;
    if (t.idle) {
      result.end = StreamEnd::idle_timeout;
      return result;
    }
    // Chunks delivered before the break are not taken back: the caller may get an error after
    // on_chunk has already run.
    if (rc != CURLE_OK) return fail(transport_error(rc, h, req));
    failure_log().answered(origin_for_log(req.url));
    return result;
  }
};

}  // namespace

// `os_errno` is considered only for a connection that could not be made. Codes without a sentence
// of their own, including values unknown to this list, get the general one at the end.
std::string_view network_failure_text(int curl_code, int os_errno) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_OPERATION_TIMEDOUT: return kRequestTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "sunucunun adı çözülemedi (DNS) — internet bağlantısını kontrol edin";
    case CURLE_COULDNT_CONNECT:
      // A refusal means that the machine was reached, so this sentence points to the server, while
      // the unreachable cases point to the internet connection.
      if (os_errno == ECONNREFUSED) return "sunucu bağlantıyı reddetti (sunucu kapalı olabilir)";
      if (os_errno == ENETUNREACH || os_errno == EHOSTUNREACH)
        return "sunucunun ağına erişilemiyor — internet bağlantısını kontrol edin";
      return "sunucuya bağlanılamadı";
    case CURLE_PEER_FAILED_VERIFICATION: return "sunucunun güvenlik sertifikası doğrulanamadı";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED: return "sunucuyla güvenli bağlantı (TLS) kurulamadı";
    case CURLE_GOT_NOTHING: return "sunucu yanıt vermeden bağlantıyı kapattı";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return "sunucuyla bağlantı koptu";
    case CURLE_PARTIAL_FILE: return "sunucunun yanıtı yarıda kesildi";
    case CURLE_TOO_MANY_REDIRECTS: return "sunucu çok fazla yönlendirme yaptı";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return "sunucu adresi geçersiz";
    case CURLE_BAD_CONTENT_ENCODING: return "sunucunun yanıtı çözülemedi";
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK: return "istek yarıda bırakıldı";
    case CURLE_OUT_OF_MEMORY: return "istek için bellek yetmedi";
    default: return "sunucuyla iletişim kurulamadı (ağ hatası)";
  }
}

// Answers the first header of that name in order of arrival, whatever its case. For one sent
// several times, such as Set-Cookie, the rest are found only in `headers`. An empty value is not
// the same as nullopt, which means the header is absent.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

std::shared_ptr<HttpClient> make_http_client() { return std::make_shared<CurlHttpClient>(); }

namespace {

// `J` appears only in the return type, so callers have to name it. The log gets the body's size
// and the parser's account; the caller gets the fixed sentence.
template <class J>
Result<J> answer_not_json(std::string_view body, const Error& parse_error) {
  log::warn(kLogTarget, "yanit JSON degil ({} bayt): {}", body.size(), parse_error.chain());
  return fail(std::string(kAnswerNotJson));
}

}  // namespace

Result<Json> parse_answer_json(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed) return answer_not_json<Json>(body, parsed.error());
  return parsed;
}

Result<OJson> parse_answer_document(std::string_view body) {
  auto parsed = parse_json_document(body);
  if (!parsed) return answer_not_json<OJson>(body, parsed.error());
  return parsed;
}

// Logs the reader's account and returns the caller's own error with the general sentence wrapped
// around it. `worded` is taken by value so that it can be moved into wrap().
Error answer_not_in_form(const Error& reader_error, Error worded) {
  log::warn(kLogTarget, "yanit beklenen bicimde degil: {}", reader_error.chain());
  return std::move(worded).wrap(std::string(kAnswerNotInForm));
}

bool is_header_safe(std::string_view text) {
  return std::ranges::none_of(text, [](char c) {
    // Without the cast the bytes of non-ASCII UTF-8 text would be negative where char is signed,
    // and so count as below 0x20. A tab (0x09) is refused as well; empty text passes.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// All trailing slashes of `base` go and none is put in, so `path` has to begin with its own: "a//"
// and "/b" give "a/b", but "a/" and "b" give "ab".
std::string join_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

// The wording comes from this table and not from the server's status line, as HTTP/2 sends no
// phrase at all.
std::string_view http_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

}  // namespace morvika
