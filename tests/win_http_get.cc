// Downloads each address given with the program's own client (the download module beside
// it, trusting what SSL_CERT_FILE names), all at once on threads of their own, and prints
// one line per address in the order given:
//   ok SIZE HEX       the body's size and its first 64 bytes in hexadecimal
//   error MESSAGE     the client's error
// For tests/platform_http_client_win_test.py, which serves the addresses.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"

int main(int argc, char** argv) {
  std::unique_ptr<spindrel::platform::HttpClient> client = spindrel::platform::make_http_client();
  std::vector<std::string> lines(static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
  std::vector<std::thread> downloads;
  for (int i = 1; i < argc; ++i) {
    downloads.emplace_back([&, i] {
      spindrel::Result<std::string> body = client->get(argv[i]);
      std::string& line = lines[static_cast<std::size_t>(i - 1)];
      if (!body) {
        line = "error " + body.message();
        return;
      }
      line = "ok " + std::to_string(body->size()) + " ";
      for (std::size_t b = 0; b < body->size() && b < 64; ++b) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>((*body)[b]));
        line += hex;
      }
    });
  }
  for (std::thread& download : downloads) download.join();
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}
