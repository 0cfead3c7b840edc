// Downloads each address given with the program's own client (the download module beside
// it, trusting what SSL_CERT_FILE names) and prints one line per address in the order
// given:
//   ok SIZE HEX       the body's size and its first 64 bytes in hexadecimal
//   error MESSAGE     the client's error
// Options before the addresses: --each-wait=MS, --whole=MS and --pause=MS set the
// client's limits; --in-turn downloads one address after the other instead of all at once
// on threads of their own. For tests/platform_http_client_win_test.py, which serves them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http_client.h"

namespace {

std::string line_for(const spindrel::Result<std::string>& body) {
  if (!body) return "error " + body.message();
  std::string line = "ok " + std::to_string(body->size()) + " ";
  for (std::size_t b = 0; b < body->size() && b < 64; ++b) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>((*body)[b]));
    line += hex;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  spindrel::platform::DownloadLimits limits;
  bool in_turn = false;
  std::vector<std::string> urls;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    auto milliseconds = [&](std::string_view option) {
      return std::chrono::milliseconds(std::atoll(argv[i] + option.size()));
    };
    if (argument.starts_with("--each-wait=")) {
      limits.each_wait = milliseconds("--each-wait=");
    } else if (argument.starts_with("--whole=")) {
      limits.whole_download = milliseconds("--whole=");
    } else if (argument.starts_with("--pause=")) {
      limits.unanswered_host_pause = milliseconds("--pause=");
    } else if (argument == "--in-turn") {
      in_turn = true;
    } else {
      urls.emplace_back(argument);
    }
  }
  std::unique_ptr<spindrel::platform::HttpClient> client = spindrel::platform::make_http_client(limits);
  std::vector<std::string> lines(urls.size());
  if (in_turn) {
    for (std::size_t i = 0; i < urls.size(); ++i) lines[i] = line_for(client->get(urls[i]));
  } else {
    std::vector<std::thread> downloads;
    for (std::size_t i = 0; i < urls.size(); ++i) {
      downloads.emplace_back([&, i] { lines[i] = line_for(client->get(urls[i])); });
    }
    for (std::thread& download : downloads) download.join();
  }
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}
