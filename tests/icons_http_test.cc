#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  std::string final_url = server.http("/binary");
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
  Result<std::string> body = get(server.https("/hang"));

  ASSERT_FALSE(body.ok());
  EXPECT_THAT(body.message(), HasSubstr("too slow"));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, EndsAConnectionThatNeverCompletes) {
  Result<std::string> body = get(server.silent("/binary"));

  ASSERT_FALSE(body.ok());
  EXPECT_THAT(body.message(), HasSubstr("time"));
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
