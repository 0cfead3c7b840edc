#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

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
  // Redirections are followed, with the same User-Agent. Only http:// and https:// are
  // served; a URL without a scheme is refused. HTTPS certificates and host names are
  // verified against the trusted certificates. The connection attempt and each wait for
  // data may last 5 seconds; the transfer as a whole has no limit.
  // An Error, naming the URL, for a URL that cannot be requested, a host that cannot be
  // resolved or reached, a time limit that passed, a final status outside 200-299, a
  // body cut shorter than its announced length, or a body over kMaxDownloadBytes.
  virtual Result<std::string> get(const std::string& url) = 0;
};

// This system's client, trusting the certificates of the file that the SSL_CERT_FILE
// environment variable names when it is set and not empty (read once, here), else the
// system's trusted certificates.
std::unique_ptr<HttpClient> make_http_client();

}  // namespace spindrel::platform
