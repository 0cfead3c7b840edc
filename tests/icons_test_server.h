#pragma once

// The scripted web server of tests/icons_https_server.py, run as a child process for the
// icon tests and benchmarks. Header only, so that a benchmark program can use it too.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "platform/http_client.h"
#include "support/lowercase.h"

namespace spindrel::testing {

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string target;   // path and query, as sent
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  long client_port = 0;  // tells connections apart

  // The value of header `name` (any letter case), or nothing.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (lowercase(key) == lowercase(name)) return value;
    }
    return std::nullopt;
  }
};

class IconTestServer {
 public:
  // The certificate the HTTPS port presents: for 127.0.0.1 and localhost, signed by the
  // trusted or by a foreign authority, or signed by the trusted one for another host.
  enum class Certificate { trusted, foreign, misnamed };

  // Starts the server with the test certificates in `certificate_folder` (made there on
  // first use) and waits until it listens. Throws std::runtime_error when it cannot.
  explicit IconTestServer(const std::string& certificate_folder,
                          Certificate certificate = Certificate::trusted) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
      throw std::runtime_error("cannot make pipes for the test server");
    }
    std::string script = std::string(SPINDREL_SOURCE_DIR) + "/tests/icons_https_server.py";
    const char* certificate_name = certificate == Certificate::trusted   ? "trusted"
                                   : certificate == Certificate::foreign ? "foreign"
                                                                         : "misnamed";
    std::vector<std::string> args{"python3", script, certificate_folder, certificate_name};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_server_ = ::fdopen(to_child[1], "w");
    from_server_ = ::fdopen(from_child[0], "r");
    if (pid_ < 0 || to_server_ == nullptr || from_server_ == nullptr ||
        std::sscanf(read_line().c_str(), "%d %d %d", &https_port_, &http_port_, &silent_port_) != 3) {
      stop();
      throw std::runtime_error("cannot start the test server " + script);
    }
  }

  // Closing its standard input ends the server; this waits for it.
  ~IconTestServer() { stop(); }

  IconTestServer(const IconTestServer&) = delete;
  IconTestServer& operator=(const IconTestServer&) = delete;

  // The file of the trusted authority's certificate in `certificate_folder`.
  static std::string trusted_certificates(const std::string& certificate_folder) {
    return certificate_folder + "/trusted-ca.pem";
  }

  // "127.0.0.1:PORT" of the HTTPS port, as an image service host setting.
  std::string host() const { return "127.0.0.1:" + std::to_string(https_port_); }
  // Addresses of `target` ("/path?query") on the HTTPS, the plain HTTP and the silent port.
  std::string https(std::string_view target) const { return "https://" + host() + std::string(target); }
  std::string http(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(http_port_) + std::string(target);
  }
  std::string silent(std::string_view target) const {
    return "https://127.0.0.1:" + std::to_string(silent_port_) + std::string(target);
  }

  // Every request received since the start or the last reset, in order.
  std::vector<RecordedRequest> requests() {
    Result<json::Value> log = json::parse(command("log"));
    if (!log || !log->is_array()) throw std::runtime_error("the test server sent a broken log");
    std::vector<RecordedRequest> received;
    for (const json::Value& entry : *log->as_array()) received.push_back(recorded(*entry.as_object()));
    return received;
  }

  void reset() { command("reset"); }

 private:
  void stop() {
    if (to_server_ != nullptr) std::fclose(to_server_);
    if (from_server_ != nullptr) std::fclose(from_server_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    to_server_ = from_server_ = nullptr;
    pid_ = -1;
  }

  static std::string text(const json::Object& object, std::string_view key) {
    return object.find(key)->as_string()->str();
  }

  static RecordedRequest recorded(const json::Object& entry) {
    RecordedRequest request{text(entry, "method"), text(entry, "target"), text(entry, "version"), {},
                            std::stol(entry.find("client_port")->as_integer()->digits.str())};
    for (const json::Value& pair : *entry.find("headers")->as_array()) {
      const json::Array& name_value = *pair.as_array();
      request.headers.emplace_back(name_value[0].as_string()->str(), name_value[1].as_string()->str());
    }
    return request;
  }

  std::string command(const char* line) {
    std::string answer;
    if (std::fprintf(to_server_, "%s\n", line) >= 0 && std::fflush(to_server_) == 0) answer = read_line();
    if (answer.empty()) throw std::runtime_error("the test server does not answer");
    return answer;
  }

  // One line from the server; empty when it has ended.
  std::string read_line() {
    std::string line;
    for (int c; (c = std::fgetc(from_server_)) != EOF && c != '\n';) line += static_cast<char>(c);
    return line;
  }

  pid_t pid_ = -1;
  FILE* to_server_ = nullptr;
  FILE* from_server_ = nullptr;
  int https_port_ = 0, http_port_ = 0, silent_port_ = 0;
};

// A client made by make_http_client(limits) while SSL_CERT_FILE named `certificates`;
// the variable is put back as it was afterwards.
inline std::unique_ptr<platform::HttpClient> client_trusting(const std::string& certificates,
                                                             platform::DownloadLimits limits = {}) {
  std::optional<std::string> before;
  if (const char* value = ::getenv("SSL_CERT_FILE")) before = value;
  ::setenv("SSL_CERT_FILE", certificates.c_str(), 1);
  std::unique_ptr<platform::HttpClient> client = platform::make_http_client(limits);
  if (before) {
    ::setenv("SSL_CERT_FILE", before->c_str(), 1);
  } else {
    ::unsetenv("SSL_CERT_FILE");
  }
  return client;
}

}  // namespace spindrel::testing
