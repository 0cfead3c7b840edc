#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/download_limits.h"
#include "support/result.h"

namespace spindrel::platform {

// The largest response body a download accepts: an image service never sends more for
// an icon, and the whole body is held in memory before it is stored.
inline constexpr std::size_t kMaxDownloadBytes = 16 * 1024 * 1024;

// Downloads over HTTP and HTTPS. Calls may run on several threads at once.
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // The body of the response to one GET of `url`, byte for byte, in one attempt and
  // without retry. The request carries "User-Agent: Mozilla/5.0" and no other header of
  // the system's own, asks for no content coding and closes its connection afterwards.
  // Redirections are followed, with the same User-Agent, except from https to http. Only
  // http:// and https:// are served; a URL without a scheme is refused. HTTPS
  // certificates and host names are verified against the trusted certificates. The
  // connection attempt, each wait for data and the whole download are limited as
  // DownloadLimits says. A host (name and port) that gave no answer (it could not be
  // resolved or reached, or a time limit passed) is not asked again until its pause has
  // passed.
  // An Error, naming the URL, for a URL that cannot be requested, a host that cannot be
  // resolved or reached or is paused, a time limit that passed, a redirection from https
  // to http, a final status outside 200-299, a body cut shorter than its announced
  // length, or a body over kMaxDownloadBytes.
  virtual Result<std::string> get(const std::string& url) = 0;
};

// This system's client with `limits`, trusting the certificates of the file that the
// SSL_CERT_FILE environment variable names when it is set and not empty (read once,
// here), else the system's trusted certificates.
std::unique_ptr<HttpClient> make_http_client(DownloadLimits limits = {});

// What one request of a system's own library gave.
struct Fetched {
  Result<std::string> body;
  // With an Error: the URL whose host gave no answer (the request's own, or the target
  // of a redirection), when that is why it failed.
  std::optional<std::string> unanswered_url = std::nullopt;
};

// The request itself, made with each system's own library in the download module. The
// rules every system shares (the pause of hosts that gave no answer) stand in front of
// it, in make_http_client's client.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;

  // One GET of `url` as HttpClient::get describes it, within `limits.each_wait` and
  // `limits.whole_download`. A redirection from https to http is refused before a request
  // is sent to its target, "Cannot download <url>: it redirects from https to http
  // (<target>), which is refused". A passed limit reads as wait_passed_reason or
  // whole_download_passed_reason says.
  virtual Fetched fetch(const std::string& url, const DownloadLimits& limits) = 0;
};

// The host and port that `url` asks ("example.com:443", the name lower-cased, the
// scheme's port filled in), or nothing for a URL that is not http:// or https://.
std::optional<std::string> url_host(const std::string& url);

}  // namespace spindrel::platform
