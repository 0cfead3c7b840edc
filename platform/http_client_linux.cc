#include "platform/http_client.h"

namespace spindrel::platform {

std::unique_ptr<HttpClient> make_http_client() { return std::make_unique<HttpClient>(); }

}  // namespace spindrel::platform
