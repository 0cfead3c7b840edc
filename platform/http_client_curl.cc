#include "platform/http_client.h"

#include <curl/curl.h>

#include <utility>

#include "platform/module.h"

namespace spindrel::platform {

namespace {

constexpr long kWaitLimitSeconds = 5;
// Far more than any real chain of redirections; a loop must not hold a launch forever.
constexpr long kMaxRedirections = 20;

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

// The body as it arrives, refused past the size limit.
struct Body {
  std::string bytes;
  bool too_large = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* body_pointer) {
  auto* body = static_cast<Body*>(body_pointer);
  std::size_t length = size * count;
  if (length > kMaxDownloadBytes - body->bytes.size()) {
    body->too_large = true;
    return 0;  // anything but `length` makes libcurl end the transfer with an error
  }
  body->bytes.append(data, length);
  return length;
}

Error download_error(const std::string& url, const std::string& reason) {
  return Error{"Cannot download " + url + ": " + reason};
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(std::optional<std::string> trusted_certificates)
      : trusted_certificates_(std::move(trusted_certificates)) {}

  Result<std::string> get(const std::string& url) override {
    if (CURLcode status = curl_ready(); status != CURLE_OK) {
      return download_error(url, std::string("libcurl cannot start: ") + curl_easy_strerror(status));
    }
    // Parsed apart from the transfer so that text without a scheme is refused rather
    // than guessed to be an http:// address.
    std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
    std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
    std::unique_ptr<curl_slist, ListCleanup> headers(curl_slist_append(nullptr, "Accept:"));
    if (!parsed || !handle || !headers) return download_error(url, "out of memory");
    if (CURLUcode status = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0)) {
      return download_error(url, std::string("it is not a web address (") +
                                     curl_url_strerror(status) + ")");
    }

    Body body;
    char details[CURL_ERROR_SIZE] = "";
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0");
    // "Accept:" with no value removes the header libcurl would add of its own.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirections);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (trusted_certificates_) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, trusted_certificates_->c_str());
      // The named file alone is trusted, not the system's folder of certificates besides.
      curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kWaitLimitSeconds * 1000);
    // Less than one byte in 5 seconds ends the transfer: each wait for data is limited,
    // not the download as a whole.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kWaitLimitSeconds);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    // Signals would reach other threads; the time limits work without them.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxDownloadBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, details);

    CURLcode outcome = curl_easy_perform(curl);
    if (body.too_large || outcome == CURLE_FILESIZE_EXCEEDED) {
      return download_error(url, "the body is larger than " +
                                     std::to_string(kMaxDownloadBytes / (1024 * 1024)) + " MiB");
    }
    if (outcome != CURLE_OK) {
      return download_error(url, details[0] != '\0' ? details : curl_easy_strerror(outcome));
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      return download_error(url, "the server answered with status " + std::to_string(status));
    }
    return std::move(body.bytes);
  }

 private:
  const std::optional<std::string> trusted_certificates_;
};

}  // namespace

}  // namespace spindrel::platform

// The module's entry: a new client trusting the certificates of the file `certificates`
// names, or the system's when it is null. The caller owns the client.
SPINDREL_MODULE_EXPORT spindrel::platform::HttpClient*
spindrel_http_client_create(const char* certificates) {
  std::optional<std::string> trusted;
  if (certificates != nullptr) trusted = certificates;
  return new spindrel::platform::CurlHttpClient(std::move(trusted));
}
