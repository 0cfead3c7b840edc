#include "platform/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/module.h"

namespace spindrel::platform {

namespace {

// Far more than any real chain of redirections; a loop must not hold a launch forever.
constexpr long kMaxRedirections = 20;

using Clock = std::chrono::steady_clock;

// libcurl's process-wide set-up, done once whichever thread asks first; its outcome is
// kept for every later call.
CURLcode curl_ready() {
  static const CURLcode outcome = curl_global_init(CURL_GLOBAL_DEFAULT);
  return outcome;
}

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One transfer as it goes: the body as it arrives, refused past the size limit, and what
// the time and redirection rules need to see.
struct Transfer {
  std::chrono::milliseconds each_wait{0};
  std::string bytes;
  bool too_large = false;
  // The last moment data arrived, or the connection was made; the wait rule measures from
  // it once the first connection stands (the connection attempt has a limit of its own).
  Clock::time_point last_data = Clock::now();
  bool connected = false;
  bool wait_passed = false;
  bool was_https = false;
  std::optional<std::string> refused_redirect;  // the http:// target after an https:// URL
  CURL* handle = nullptr;

  void data_arrived() { last_data = Clock::now(); }
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* transfer_pointer) {
  auto* transfer = static_cast<Transfer*>(transfer_pointer);
  std::size_t length = size * count;
  if (length > kMaxDownloadBytes - transfer->bytes.size()) {
    transfer->too_large = true;
    return 0;  // anything but `length` makes libcurl end the transfer with an error
  }
  transfer->data_arrived();
  transfer->bytes.append(data, length);
  return length;
}

std::size_t note_header(char*, std::size_t size, std::size_t count, void* transfer_pointer) {
  static_cast<Transfer*>(transfer_pointer)->data_arrived();
  return size * count;
}

bool scheme_is(const char* url, const char* scheme) {
  std::size_t length = std::strlen(scheme);
  return url != nullptr && curl_strnequal(url, scheme, length) && url[length] == ':';
}

// Called on each new connection and before each request, the first and every redirection:
// refuses a step from https to http before anything is sent there.
int before_request(void* transfer_pointer, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(transfer_pointer);
  transfer->connected = true;
  transfer->data_arrived();
  char* url = nullptr;
  curl_easy_getinfo(transfer->handle, CURLINFO_EFFECTIVE_URL, &url);
  if (transfer->was_https && scheme_is(url, "http")) {
    transfer->refused_redirect = url;
    return CURL_PREREQFUNC_ABORT;
  }
  if (scheme_is(url, "https")) transfer->was_https = true;
  return CURL_PREREQFUNC_OK;
}

// Called about once a second while nothing happens, more often while data flows: ends a
// wait for data that passed its limit, within about a second after it passed. No wait
// shorter than the limit is ever cut, however slow the data comes.
int check_wait(void* transfer_pointer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(transfer_pointer);
  if (transfer->connected && Clock::now() - transfer->last_data > transfer->each_wait) {
    transfer->wait_passed = true;
    return 1;  // non-zero ends the transfer with CURLE_ABORTED_BY_CALLBACK
  }
  return 0;
}

Error download_error(const std::string& url, const std::string& reason) {
  return Error{"Cannot download " + url + ": " + reason};
}

// Whether a failure of libcurl means the host gave no answer at all.
bool host_gave_no_answer(CURLcode outcome) {
  return outcome == CURLE_COULDNT_RESOLVE_HOST || outcome == CURLE_COULDNT_RESOLVE_PROXY ||
         outcome == CURLE_COULDNT_CONNECT || outcome == CURLE_OPERATION_TIMEDOUT;
}

// The URL libcurl was last at: the target of the last redirection followed.
std::string last_url(CURL* curl, const std::string& url) {
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  return effective != nullptr ? effective : url;
}

// The answer to a transfer that has run.
Fetched finish(CURL* curl, CURLcode outcome, Transfer& transfer, const std::string& url,
               const DownloadLimits& limits, Clock::time_point started, const char* details) {
  if (transfer.too_large || outcome == CURLE_FILESIZE_EXCEEDED) {
    return {download_error(url, "the body is larger than " +
                                    std::to_string(kMaxDownloadBytes / (1024 * 1024)) + " MiB")};
  }
  if (transfer.refused_redirect) {
    return {download_error(url, "it redirects from https to http (" + *transfer.refused_redirect +
                                    "), which is refused")};
  }
  if (transfer.wait_passed) return {download_error(url, wait_passed_reason(limits)), last_url(curl, url)};
  if (outcome == CURLE_OPERATION_TIMEDOUT && Clock::now() - started >= limits.whole_download) {
    return {download_error(url, whole_download_passed_reason(limits)), last_url(curl, url)};
  }
  if (outcome != CURLE_OK) {
    Error error = download_error(url, details[0] != '\0' ? details : curl_easy_strerror(outcome));
    if (host_gave_no_answer(outcome)) return {std::move(error), last_url(curl, url)};
    return {std::move(error)};
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return {download_error(url, "the server answered with status " + std::to_string(status))};
  }
  return {std::move(transfer.bytes)};
}

class CurlHttpTransport final : public HttpTransport {
 public:
  explicit CurlHttpTransport(std::optional<std::string> trusted_certificates)
      : trusted_certificates_(std::move(trusted_certificates)) {}

  Fetched fetch(const std::string& url, const DownloadLimits& limits) override {
    if (CURLcode status = curl_ready(); status != CURLE_OK) {
      return {download_error(url, std::string("libcurl cannot start: ") + curl_easy_strerror(status))};
    }
    // Parsed apart from the transfer so that text without a scheme is refused rather
    // than guessed to be an http:// address.
    std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
    std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
    std::unique_ptr<curl_slist, ListCleanup> headers(curl_slist_append(nullptr, "Accept:"));
    if (!parsed || !handle || !headers) return {download_error(url, "out of memory")};
    if (CURLUcode status = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0)) {
      return {download_error(url, std::string("it is not a web address (") +
                                      curl_url_strerror(status) + ")")};
    }

    Transfer transfer;
    transfer.handle = handle.get();
    transfer.each_wait = limits.each_wait;
    char details[CURL_ERROR_SIZE] = "";
    CURL* curl = handle.get();
    set_request(curl, parsed.get(), headers.get());
    set_limits(curl, limits, transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, note_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, before_request);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, details);

    Clock::time_point started = Clock::now();
    CURLcode outcome = curl_easy_perform(curl);
    return finish(curl, outcome, transfer, url, limits, started, details);
  }

 private:
  // The request: a plain GET with the User-Agent alone, redirections followed, each on a
  // fresh connection, certificates verified.
  void set_request(CURL* curl, CURLU* url, curl_slist* headers) const {
    curl_easy_setopt(curl, CURLOPT_CURLU, url);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0");
    // "Accept:" with no value removes the header libcurl would add of its own.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirections);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (trusted_certificates_) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, trusted_certificates_->c_str());
      // The named file alone is trusted, not the system's folder of certificates besides.
      curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  }

  // The time limits and the size limit. libcurl's own low-speed rule is not used: it
  // averages over its period, so a byte every 4 seconds would fail a 5-second limit.
  static void set_limits(CURL* curl, const DownloadLimits& limits, Transfer& transfer) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.each_wait.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.whole_download.count()));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_wait);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // Signals would reach other threads; the time limits work without them.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxDownloadBytes));
  }

  const std::optional<std::string> trusted_certificates_;
};

}  // namespace

}  // namespace spindrel::platform

// The module's entry: a new transport trusting the certificates of the file
// `certificates` names, or the system's when it is null. The caller owns it.
SPINDREL_MODULE_EXPORT spindrel::platform::HttpTransport*
spindrel_http_transport_create(const char* certificates) {
  std::optional<std::string> trusted;
  if (certificates != nullptr) trusted = certificates;
  return new spindrel::platform::CurlHttpTransport(std::move(trusted));
}
