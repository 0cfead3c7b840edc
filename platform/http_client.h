#pragma once

#include <memory>

namespace spindrel::platform {

// Placeholder: the owning change replaces this with the real interface.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
};

// This system's implementation.
std::unique_ptr<HttpClient> make_http_client();

}  // namespace spindrel::platform
