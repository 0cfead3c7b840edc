// The loopback server of the browser window on cpp-httplib, built as the server module
// (see launcher/page_server.h for what it allows).

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>

#include "launcher/page_server.h"
#include "platform/module.h"

namespace spindrel {
namespace {

constexpr char kLoopback[] = "127.0.0.1";
constexpr char kText[] = "text/plain; charset=utf-8";
constexpr char kPlainPath[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-";

// Connections at once; a further one waits for one of them to end.
constexpr int kMostConnections = 64;

// Each connection on a thread of its own: a call that compiles a game for seconds holds
// up no other call.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> serve) override {
    {
      std::unique_lock<std::mutex> guard(lock_);
      room_.wait(guard, [this] { return running_ < kMostConnections; });
      ++running_;
    }
    auto task = [this, serve = std::move(serve)] {
      serve();
      finished();
    };
    try {
      std::thread(task).detach();
    } catch (const std::system_error&) {
      task();  // no thread to be had: serve it here, which holds further connections back
    }
  }

  void shutdown() override {
    std::unique_lock<std::mutex> guard(lock_);
    room_.wait(guard, [this] { return running_ == 0; });
  }

 private:
  void finished() {
    std::lock_guard<std::mutex> guard(lock_);
    --running_;
    room_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable room_;
  int running_ = 0;
};

struct Refusal {
  int status;
  std::string text;
};

// Equal texts, compared in a time that does not tell how much of a guess was right.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// Sets `body` as the response's content, never compressed: on loopback compression only
// costs time (Debian's library compresses with Brotli at its highest quality: seconds
// for the game list of 15 000 games). A content provider of a known length is sent as
// it is, with its Content-Length.
void set_body(httplib::Response& response, std::string body, const char* type) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  response.set_content_provider(
      shared->size(), type, [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(shared->data() + offset, length);
      });
}

class HttplibPageServer final : public PageServer {
 public:
  HttplibPageServer(const PageServerSettings& settings, PageCalls& calls)
      : settings_(settings), calls_(calls) {}

  ~HttplibPageServer() override {
    server_.stop();
    if (listener_.joinable()) listener_.join();
  }

  const BrowserSite& site() const override { return site_; }

  Result<void> start() {
    server_.new_task_queue = [] { return new ThreadPerConnection; };
    int port = server_.bind_to_any_port(kLoopback);
    if (port < 0) return Error{std::string("cannot listen on ") + kLoopback};
    host_ = std::string(kLoopback) + ":" + std::to_string(port);
    site_ = BrowserSite{"http://" + host_, settings_.secret, settings_.ticket};
    root_ = "/" + settings_.secret + "/";
    if (!settings_.ticket.empty()) ticket_path_ = "/" + settings_.ticket + "/";
    calls_path_ = root_ + "call/";
    bridge_script_ = settings_.bridge_script(site_);

    server_.set_payload_max_length(settings_.largest_call);
    server_.set_keep_alive_timeout(2);
    server_.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
        {"X-Frame-Options", "DENY"},
    });
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      std::optional<Refusal> refusal = refuse(request);
      if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
      response.status = refusal->status;
      if (refusal->status == 405) response.set_header("Allow", "POST");
      response.set_header("Connection", "close");
      set_body(response, refusal->text, kText);
      return httplib::Server::HandlerResponse::Handled;
    });
    // The secret is hexadecimal digits, so the paths need no escaping as patterns.
    server_.Get(root_, [this](const httplib::Request&, httplib::Response& response) { serve_page(response); });
    if (!ticket_path_.empty()) {
      server_.Get(ticket_path_, [this](const httplib::Request&, httplib::Response& response) {
        if (ticket_spent_.exchange(true)) {
          response.status = 404;
          set_body(response, "Not found", kText);
          return;
        }
        response.status = 303;
        response.set_header("Location", site_.page_address());
      });
    }
    server_.Get(root_ + "bridge\\.js", [this](const httplib::Request&, httplib::Response& response) {
      set_body(response, bridge_script_, "text/javascript; charset=utf-8");
    });
    server_.Post(calls_path_ + "([^/]+)", [this](const httplib::Request& request, httplib::Response& response) {
      serve_call(request, response);
    });
    listener_ = std::thread([this] {
      server_.listen_after_bind();
      listening_ended_ = true;
    });
    // stop() stops only a server that has begun to listen: wait for that, so that a
    // server destroyed at once still ends.
    while (!server_.is_running() && !listening_ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (listening_ended_) return Error{std::string("cannot listen on ") + host_};
    return {};
  }

 private:
  // Why `request` is not served, checked before its body is read.
  std::optional<Refusal> refuse(const httplib::Request& request) const {
    if (request.get_header_value("Host") != host_) {
      return Refusal{403, "Refused: the Host header must be " + host_};
    }
    // Every address served is spelt in plain characters: a request that escapes or adds
    // anything (a query, "%2F") names none of them, whatever it decodes to.
    if (request.target.find_first_not_of(kPlainPath) != std::string::npos) return Refusal{404, "Not found"};
    std::string_view path = request.path;
    if (!ticket_path_.empty() && request.method == "GET" && same_secret(path, ticket_path_)) return std::nullopt;
    if (path.size() < root_.size() || !path.starts_with('/') || path[root_.size() - 1] != '/' ||
        !same_secret(path.substr(1, settings_.secret.size()), settings_.secret)) {
      return Refusal{404, "Not found"};
    }
    if (!path.starts_with(calls_path_)) return std::nullopt;
    if (request.method != "POST") return Refusal{405, "A call is a POST"};
    if (request.get_header_value("Origin") != site_.origin) {
      return Refusal{403, "Refused: a call must come from the launcher page at " + site_.origin};
    }
    if (request.get_header_value(kPageCallHeader) != "1") {
      return Refusal{403, std::string("Refused: a call must carry the ") + kPageCallHeader + " header"};
    }
    std::string type = request.get_header_value("Content-Type");
    if (type != "application/json" && !type.starts_with("application/json;")) {
      return Refusal{415, "A call's body must be JSON (Content-Type: application/json)"};
    }
    return std::nullopt;
  }

  void serve_page(httplib::Response& response) const {
    Result<std::string> page = settings_.page(site_);
    if (!page) {
      response.status = 500;
      set_body(response, page.message(), kText);
      return;
    }
    // The page's own policy travels in the page; this adds what only a header can say.
    response.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    set_body(response, std::move(*page), "text/html; charset=utf-8");
  }

  void serve_call(const httplib::Request& request, httplib::Response& response) {
    PageCalls::Answer answer = calls_.call(request.matches[1].str(), request.body);
    if (!answer) {
      response.status = 400;
      set_body(response, answer.message(), kText);
      return;
    }
    set_body(response, std::move(*answer), "application/json");
  }

  PageServerSettings settings_;
  PageCalls& calls_;
  httplib::Server server_;
  std::thread listener_;
  std::string host_;
  std::string root_;
  std::string calls_path_;
  std::string bridge_script_;
  std::string ticket_path_;
  std::atomic<bool> ticket_spent_{false};
  std::atomic<bool> listening_ended_{false};
  BrowserSite site_;
};

}  // namespace
}  // namespace spindrel

SPINDREL_MODULE_EXPORT spindrel::PageServer* spindrel_page_server_start(
    const spindrel::PageServerSettings& settings, spindrel::PageCalls& calls, std::string& failure) {
  auto server = std::make_unique<spindrel::HttplibPageServer>(settings, calls);
  spindrel::Result<void> started = server->start();
  if (!started) {
    failure = started.message();
    return nullptr;
  }
  return server.release();
}

static_assert(std::is_same_v<decltype(&spindrel_page_server_start), spindrel::PageServerModuleEntry>);
