#include "platform/http_client.h"

#include <mutex>
#include <utility>

#include "platform/environment.h"
#include "platform/module.h"

namespace spindrel::platform {

namespace {

constexpr char kHttpModuleName[] = "spindrel_http";
constexpr char kHttpModuleEntry[] = "spindrel_http_client_create";
using HttpModuleEntry = HttpClient* (*)(const char* certificates);

// Loads the download module at the first download: only a launch that fetches an icon
// needs it, and the library it brings costs every other run several megabytes.
class LazyHttpClient final : public HttpClient {
 public:
  explicit LazyHttpClient(std::optional<std::string> trusted_certificates)
      : trusted_certificates_(std::move(trusted_certificates)) {}

  Result<std::string> get(const std::string& url) override {
    std::call_once(loaded_, [this] { load(); });
    if (!client_) return Error{"Cannot download " + url + ": " + load_failure_};
    return client_->get(url);
  }

 private:
  void load() {
    Result<void*> entry = load_program_module_symbol(kHttpModuleName, kHttpModuleEntry);
    if (!entry) {
      load_failure_ = entry.message();
      return;
    }
    auto create = reinterpret_cast<HttpModuleEntry>(*entry);
    client_.reset(create(trusted_certificates_ ? trusted_certificates_->c_str() : nullptr));
  }

  const std::optional<std::string> trusted_certificates_;
  std::once_flag loaded_;
  std::unique_ptr<HttpClient> client_;
  std::string load_failure_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client() {
  std::optional<std::string> certificates = environment_variable("SSL_CERT_FILE");
  if (certificates && certificates->empty()) certificates.reset();
  return std::make_unique<LazyHttpClient>(std::move(certificates));
}

}  // namespace spindrel::platform
