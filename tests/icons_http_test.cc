#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/icons_test_support.h"

namespace spindrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

class HttpClientTest : public TrustedServerTest {
 protected:
  Result<std::string> get(const std::string& url) { return http.get(url); }

  platform::HttpClient& http = *shared->http;
};

TEST_F(HttpClientTest, GivesTheBodyByteForByte) {
  Result<std::string> body = get(server.https("/binary"));

  ASSERT_TRUE(body.ok()) << body.message();
  ASSERT_EQ(body->size(), 256u);
  for (int byte = 0; byte < 256; ++byte) EXPECT_EQ(static_cast<unsigned char>((*body)[byte]), byte);
}

TEST_F(HttpClientTest, SendsAPlainGetWithTheUserAgentAlone) {
  for (const std::string& url : {server.https("/icon?a=1"), server.http("/icon?a=1")}) {
    server.reset();
    ASSERT_TRUE(get(url).ok()) << url;

    std::vector<RecordedRequest> received = server.requests();
    ASSERT_EQ(received.size(), 1u) << url;
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, "/icon?a=1");
    EXPECT_EQ(received[0].version, "HTTP/1.1");
    // Host is HTTP's own; nothing else: no Accept, no Accept-Encoding, no Connection.
    std::string host = url.substr(url.find("//") + 2, url.find("/icon") - url.find("//") - 2);
    EXPECT_THAT(received[0].headers, ElementsAre(Pair("Host", host), Pair("User-Agent", "Mozilla/5.0")));
  }
}

TEST_F(HttpClientTest, FollowsRedirectionsWithTheUserAgentOnFreshConnections) {
  std::string final_url = server.https("/binary");
  Result<std::string> body = get(server.https("/redirect?to=/redirect%3Fto%3D" + final_url));

  ASSERT_TRUE(body.ok()) << body.message();
  EXPECT_EQ(body->size(), 256u);
  std::vector<RecordedRequest> received = server.requests();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[2].target, "/binary");
  for (const RecordedRequest& request : received) {
    EXPECT_EQ(request.header("User-Agent"), "Mozilla/5.0") << request.target;
    EXPECT_EQ(request.header("Accept-Encoding"), std::nullopt) << request.target;
    EXPECT_EQ(request.headers.size(), 2u) << request.target;
  }
  // The first two went to the same host and port: a reused connection would show one port.
  EXPECT_NE(received[0].client_port, received[1].client_port);
}

TEST_F(HttpClientTest, TakesEveryStatusFrom200To299) {
  for (const char* code : {"200", "201", "299"}) {
    Result<std::string> body = get(server.https(std::string("/status?code=") + code));
    ASSERT_TRUE(body.ok()) << body.message();
    EXPECT_EQ(*body, "status");
  }
}

TEST_F(HttpClientTest, TakesABodyOfExactlyTheLimit) {
  std::string limit = std::to_string(platform::kMaxDownloadBytes);
  for (const std::string& url : {server.https("/bytes?count=" + limit),
                                 server.https("/bytes?count=" + limit + "&length=none")}) {
    Result<std::string> body = get(url);
    ASSERT_TRUE(body.ok()) << body.message();
    EXPECT_EQ(body->size(), platform::kMaxDownloadBytes) << url;
  }
}

struct Failure {
  const char* what;
  std::function<std::string(const IconTestServer&)> url;
  const char* reason;  // part of the message, besides the URL
};
void PrintTo(const Failure& test, std::ostream* out) { *out << test.what; }

class HttpClientFailureTest : public HttpClientTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(HttpClientFailureTest, FailsNamingTheUrl) {
  std::string url = GetParam().url(server);
  Result<std::string> body = get(url);

  ASSERT_FALSE(body.ok()) << url;
  EXPECT_THAT(body.message(), HasSubstr("Cannot download " + url + ": "));
  EXPECT_THAT(body.message(), HasSubstr(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Urls, HttpClientFailureTest,
    ::testing::Values(
        Failure{"not_found", [](auto& s) { return s.https("/missing"); }, "status 404"},
        Failure{"server_error", [](auto& s) { return s.http("/status?code=503"); }, "status 503"},
        Failure{"redirect_without_location", [](auto& s) { return s.https("/status?code=301"); }, "status 301"},
        Failure{"first_status_past_success", [](auto& s) { return s.https("/status?code=300"); }, "status 300"},
        Failure{"redirect_loop", [](auto& s) { return s.https("/loop"); }, "redirect"},
        Failure{"body_cut_short", [](auto& s) { return s.https("/short"); }, "bytes remaining"},
        Failure{"body_over_the_limit", [](auto& s) { return s.https("/bytes?count=16777217"); }, "larger than 16 MiB"},
        Failure{"unannounced_body_over_the_limit",
                [](auto& s) { return s.https("/bytes?count=16777217&length=none"); }, "larger than 16 MiB"},
        Failure{"file_scheme", [](auto&) { return std::string("file:///etc/hostname"); }, "not supported"},
        Failure{"ftp_scheme", [](auto& s) { return "ftp://" + s.host() + "/x"; }, "not supported"},
        Failure{"redirect_to_file_scheme",
                [](auto& s) { return s.https("/redirect?to=file:///etc/hostname"); }, "not supported"},
        Failure{"no_scheme", [](auto& s) { return s.host() + "/x"; }, "not a web address"},
        Failure{"blank_in_address", [](auto& s) { return s.https("/a b"); }, "not a web address"},
        Failure{"empty_address", [](auto&) { return std::string(); }, "not a web address"}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.what); });

TEST_F(HttpClientTest, RefusesACertificateOfAnotherAuthority) {
  IconTestServer foreign(shared->certificates.path(), IconTestServer::Certificate::foreign);

  Result<std::string> body = get(foreign.https("/binary"));

  ASSERT_FALSE(body.ok());
  EXPECT_THAT(body.message(), HasSubstr(foreign.https("/binary")));
  EXPECT_THAT(foreign.requests(), IsEmpty());
}

TEST_F(HttpClientTest, RefusesACertificateForAnotherHost) {
  IconTestServer misnamed(shared->certificates.path(), IconTestServer::Certificate::misnamed);

  Result<std::string> body = get(misnamed.https("/binary"));

  ASSERT_FALSE(body.ok());
  EXPECT_THAT(body.message(), HasSubstr("127.0.0.1"));
  EXPECT_THAT(misnamed.requests(), IsEmpty());
}

TEST_F(HttpClientTest, TrustsOnlyTheSystemsCertificatesWhenSslCertFileIsEmpty) {
  std::unique_ptr<platform::HttpClient> system_trust = client_trusting("");

  EXPECT_FALSE(system_trust->get(server.https("/binary")).ok());
  EXPECT_TRUE(system_trust->get(server.http("/binary")).ok());
}

TEST_F(HttpClientTest, EndsAWaitForAnAnswerThatNeverComes) {
  Result<std::string> body = shared->own_client()->get(server.https("/hang"));

  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.message(), "Cannot download " + server.https("/hang") + ": no data arrived for 5 seconds");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, EndsAConnectionThatNeverCompletes) {
  Result<std::string> body = shared->own_client()->get(server.silent("/binary"));

  ASSERT_FALSE(body.ok());
  EXPECT_THAT(body.message(), HasSubstr("time"));
}

// The limit is for each wait, not for the pace: a byte every 4 seconds keeps a download
// with 5-second waits alive however long it takes.
TEST_F(HttpClientTest, ABodyTricklingInSlowerThanTheWaitLimitAllowsCompletes) {
  Result<std::string> body = get(server.https("/trickle?count=2&gap=4"));

  ASSERT_TRUE(body.ok()) << body.message();
  EXPECT_EQ(*body, "xx");
}

TEST_F(HttpClientTest, ABodyWithoutEndEndsAtTheLimitOfTheWholeDownload) {
  platform::DownloadLimits limits;
  limits.whole_download = std::chrono::seconds(2);
  std::string url = server.https("/endless?gap=0.5");
  auto started = std::chrono::steady_clock::now();

  Result<std::string> body = shared->own_client(limits)->get(url);

  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.message(), "Cannot download " + url + ": the download took longer than 2 seconds");
  EXPECT_GE(took, std::chrono::seconds(2));
  // The body never ends: without the limit the download would go on until the test's own
  // time runs out. The margin is wide because a loaded machine is slow to hand over.
  EXPECT_LT(took, std::chrono::seconds(20)) << "went on past its limit";
}

// Once on https, a chain of redirections never goes back to http; the other way is fine.
TEST_F(HttpClientTest, ARedirectionFromHttpsToHttpIsRefusedBeforeAnythingIsSentThere) {
  struct Case {
    const char* what;
    std::string url;
    std::size_t requests;
    bool refused;
  } cases[] = {
      {"https to http", server.https("/redirect?to=" + server.http("/binary")), 1, true},
      {"http to https to http",
       server.http("/redirect?to=" + server.https("/redirect%3Fto%3D" + server.http("/binary"))), 2, true},
      {"http to https", server.http("/redirect?to=" + server.https("/binary")), 2, false},
      {"http to http", server.http("/redirect?to=/binary"), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.reset();
    Result<std::string> body = get(c.url);
    if (c.refused) {
      ASSERT_FALSE(body.ok());
      EXPECT_EQ(body.message(), "Cannot download " + c.url + ": it redirects from https to http (" +
                                    server.http("/binary") + "), which is refused");
    } else {
      ASSERT_TRUE(body.ok()) << body.message();
      EXPECT_EQ(body->size(), 256u);
    }
    std::vector<RecordedRequest> received = server.requests();
    EXPECT_EQ(received.size(), c.requests);
    if (c.refused) {
      for (const RecordedRequest& request : received) EXPECT_NE(request.target, "/binary");
    }
  }
}

// A port where nothing listens: the connection is refused at once.
std::string closed_port_url() {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(listener);
  return "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/icon.png";
}

// A host (name and port) that gave no answer is not asked again until its pause has
// passed; other hosts, and other ports of the same machine, are asked as ever.
TEST_F(HttpClientTest, AHostThatGaveNoAnswerIsNotAskedAgainUntilItsPausePassed) {
  platform::DownloadLimits limits;
  limits.each_wait = std::chrono::seconds(1);
  limits.unanswered_host_pause = std::chrono::seconds(3);
  std::unique_ptr<platform::HttpClient> client = shared->own_client(limits);
  std::string refused = closed_port_url();
  std::string refused_host = refused.substr(8, refused.find("/icon") - 8);

  ASSERT_FALSE(client->get(server.https("/hang")).ok());
  ASSERT_FALSE(client->get(refused).ok());
  auto paused_at = std::chrono::steady_clock::now();

  Result<std::string> again = client->get(server.https("/binary"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.message(), "Cannot download " + server.https("/binary") + ": " + server.host() +
                                 " gave no answer less than 3 seconds ago and is not asked again yet");
  Result<std::string> refused_again = client->get(refused);
  ASSERT_FALSE(refused_again.ok());
  EXPECT_THAT(refused_again.message(), HasSubstr(refused_host + " gave no answer"));
  EXPECT_TRUE(client->get(server.http("/binary")).ok());
  std::vector<RecordedRequest> received = server.requests();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].target, "/hang");
  EXPECT_EQ(received[1].target, "/binary");

  std::this_thread::sleep_until(paused_at + limits.unanswered_host_pause);
  Result<std::string> later = client->get(server.https("/binary"));
  EXPECT_TRUE(later.ok()) << later.message();
}

TEST(UrlHost, IsTheLowerCasedNameWithThePortOfTheScheme) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
  } cases[] = {
      {"https://Shared.Example.COM/a/b.jpg", "shared.example.com:443"},
      {"http://example.com", "example.com:80"},
      {"HTTPS://example.com:8443?x=1", "example.com:8443"},
      {"https://user:secret@example.com/x", "example.com:443"},
      {"https://[::1]/x", "[::1]:443"},
      {"https://[::1]:8080/x", "[::1]:8080"},
      {"ftp://example.com/x", std::nullopt},
      {"example.com/x", std::nullopt},
      {"https:///x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::url_host(c.url), c.host) << c.url;
}

TEST_F(HttpClientTest, ServesSeveralThreadsAtOnce) {
  std::vector<Result<std::string>> bodies(8, Error{"not run"});
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    threads.emplace_back([&, i] { bodies[i] = get(server.https("/thread/" + std::to_string(i))); });
  }
  for (std::thread& thread : threads) thread.join();

  for (std::size_t i = 0; i < bodies.size(); ++i) {
    ASSERT_TRUE(bodies[i].ok()) << bodies[i].message();
    EXPECT_EQ(*bodies[i], "served /thread/" + std::to_string(i));
  }
}

}  // namespace
}  // namespace spindrel::testing
