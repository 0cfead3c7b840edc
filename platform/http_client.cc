#include "platform/http_client.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/environment.h"
#include "platform/module.h"

namespace spindrel::platform {

namespace {

constexpr char kHttpModuleName[] = "spindrel_http";
constexpr char kHttpModuleEntry[] = "spindrel_http_transport_create";
using HttpModuleEntry = HttpTransport* (*)(const char* certificates);

using Clock = std::chrono::steady_clock;

std::string ascii_lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The hosts that gave no answer, each with the moment it may be asked again.
class UnansweredHosts {
 public:
  explicit UnansweredHosts(std::chrono::milliseconds pause) : pause_(pause) {}

  // True while `host` is paused.
  bool paused(const std::string& host) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = until_.find(host);
    if (found == until_.end()) return false;
    if (Clock::now() < found->second) return true;
    until_.erase(found);
    return false;
  }

  void remember(const std::string& host) {
    std::lock_guard<std::mutex> guard(lock_);
    until_[host] = Clock::now() + pause_;
  }

 private:
  const std::chrono::milliseconds pause_;
  std::mutex lock_;
  std::unordered_map<std::string, Clock::time_point> until_;
};

// Loads the download module at the first download: only a launch that fetches an icon
// needs it, and the library it brings costs every other run several megabytes. Keeps the
// hosts that gave no answer for the run.
class LazyHttpClient final : public HttpClient {
 public:
  LazyHttpClient(std::optional<std::string> trusted_certificates, DownloadLimits limits)
      : trusted_certificates_(std::move(trusted_certificates)),
        limits_(limits),
        unanswered_(limits.unanswered_host_pause) {}

  Result<std::string> get(const std::string& url) override {
    std::optional<std::string> host = url_host(url);
    if (host && unanswered_.paused(*host)) {
      return Error{"Cannot download " + url + ": " + *host + " gave no answer less than " +
                   duration_text(limits_.unanswered_host_pause) + " ago and is not asked again yet"};
    }
    std::call_once(loaded_, [this] { load(); });
    if (!transport_) return Error{"Cannot download " + url + ": " + load_failure_};
    Fetched fetched = transport_->fetch(url, limits_);
    if (fetched.unanswered_url) {
      if (std::optional<std::string> silent = url_host(*fetched.unanswered_url)) unanswered_.remember(*silent);
    }
    return std::move(fetched.body);
  }

 private:
  void load() {
    Result<void*> entry = load_program_module_symbol(kHttpModuleName, kHttpModuleEntry);
    if (!entry) {
      load_failure_ = entry.message();
      return;
    }
    auto create = reinterpret_cast<HttpModuleEntry>(*entry);
    transport_.reset(create(trusted_certificates_ ? trusted_certificates_->c_str() : nullptr));
  }

  const std::optional<std::string> trusted_certificates_;
  const DownloadLimits limits_;
  UnansweredHosts unanswered_;
  std::once_flag loaded_;
  std::unique_ptr<HttpTransport> transport_;
  std::string load_failure_;
};

}  // namespace

std::optional<std::string> url_host(const std::string& url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  std::string scheme = ascii_lowercase(url.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::size_t start = scheme_end + 3;
  std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
  if (std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (authority.empty()) return std::nullopt;
  authority = ascii_lowercase(std::move(authority));
  // A port follows the last colon, unless that colon lies inside an IPv6 address "[...]".
  std::size_t colon = authority.rfind(':');
  std::size_t bracket = authority.rfind(']');
  bool has_port = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
  if (!has_port) authority += scheme == "https" ? ":443" : ":80";
  return authority;
}

std::unique_ptr<HttpClient> make_http_client(DownloadLimits limits) {
  std::optional<std::string> certificates = environment_variable("SSL_CERT_FILE");
  if (certificates && certificates->empty()) certificates.reset();
  return std::make_unique<LazyHttpClient>(std::move(certificates), limits);
}

}  // namespace spindrel::platform
