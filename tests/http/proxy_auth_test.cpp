// Proxy credentials from the environment ("http://user:password@host:port"):
// they go to the proxy with the absolute-form request and with CONNECT, never
// to a web server, and never show up in a failure or a status text. Against a
// scripted proxy and against tinyproxy with BasicAuth in front of nginx.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/base64.h"
#include "http/idhttp.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "tests/http/test_certificates.h"
#include "tests/support/peers.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace peloria {
namespace {

using testing::CaFileOverride;
using testing::NginxServer;
using testing::PeerScript;
using testing::ScopedEnvironment;
using testing::ScriptedPeer;
using testing::TempDir;
using testing::TestCertificates;
using testing::TinyproxyServer;

struct Outcome {
  std::string body;
  std::string error;  // "Class: message"; empty on success
  std::int32_t replyCode = 0;
  std::vector<std::string> statusTexts;
};

Outcome Fetch(const std::string& url) {
  TIdHTTP http;
  http.UseEnvironmentProxy = true;
  http.HandleRedirects = true;
  http.ReadTimeout = 10000;
  Outcome outcome;
  http.OnStatus = [&](TIdComponent&, TIdStatus, const std::string& text) {
    outcome.statusTexts.push_back(text);
  };
  TMemoryStream stream;
  try {
    http.Download(url, stream);
  } catch (const EIdProtocolReplyError& e) {
    outcome.error = e.ClassName() + ": " + e.Message();
    outcome.replyCode = e.ReplyCode();
  } catch (const Exception& e) {
    outcome.error = e.ClassName() + ": " + e.Message();
  }
  outcome.body = stream.Text();
  return outcome;
}

std::string ProxyValue(const std::string& userinfo, int port) {
  return "http://" + userinfo + (userinfo.empty() ? "" : "@") +
         "127.0.0.1:" + std::to_string(port) + "/";
}

TEST(ProxyCredentialsTest, SentToTheProxyOnlyNotAfterARedirectToADirectHost) {
  ScriptedPeer origin(
      PeerScript().ReadRequest().Send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\ndirect"));
  ScriptedPeer proxy(PeerScript()
                         .ReadRequest()
                         .Send("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" +
                               std::to_string(origin.Port()) +
                               "/b.jpg\r\nContent-Length: 0\r\n\r\n")
                         .WaitRelease());
  ScopedEnvironment env;
  env.Set("http_proxy", ProxyValue("us%65r:p%40ss", proxy.Port()));
  env.Set("no_proxy", "127.0.0.0/8");
  const Outcome outcome = Fetch("http://pictures.test/a.jpg");
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.body, "direct");
  EXPECT_EQ(proxy.Received().substr(0, 38), "GET http://pictures.test/a.jpg HTTP/1.");
  EXPECT_NE(
      proxy.Received().find("\r\nProxy-Authorization: Basic " + Base64Encode("user:p@ss") + "\r\n"),
      std::string::npos)
      << proxy.Received();
  EXPECT_EQ(origin.Received().find("Proxy-Authorization"), std::string::npos) << origin.Received();
}

// tinyproxy asks for "peloria" and "s3cret"; nginx serves a picture over
// http and https, and over https also tells what Proxy-Authorization it got.
class ProxyAuthTest : public ::testing::Test {
 protected:
  static constexpr const char* kGoodUserinfo = "peloria:s3cr%65t";
  static constexpr const char* kWrongPassword = "wr0ngPass";

  void SetUp() override {
    PELORIA_SKIP_WITHOUT_NGINX();
    PELORIA_SKIP_WITHOUT_TINYPROXY();
    PELORIA_SKIP_WITHOUT_OPENSSL();
    root_.Write("a.jpg", "the picture");
    certificates_ = std::make_unique<TestCertificates>();
    plain_ = std::make_unique<NginxServer>(root_.path());
    secure_ = std::make_unique<NginxServer>(
        root_.path(), "location = /auth { return 200 \"[$http_proxy_authorization]\"; }",
        certificates_->Server("localhost"));
    proxy_ = std::make_unique<TinyproxyServer>("BasicAuth peloria s3cret");
  }

  std::string PlainUrl() const {
    return "http://127.0.0.1:" + std::to_string(plain_->Port()) + "/a.jpg";
  }
  std::string SecureUrl() const {
    return "https://localhost:" + std::to_string(secure_->Port()) + "/auth";
  }

  TempDir root_;
  std::unique_ptr<TestCertificates> certificates_;
  std::unique_ptr<NginxServer> plain_;
  std::unique_ptr<NginxServer> secure_;
  std::unique_ptr<TinyproxyServer> proxy_;
};

TEST_F(ProxyAuthTest, RightCredentialsPassPlainAndThroughTheTunnel) {
  CaFileOverride ca(certificates_->Ca());
  ScopedEnvironment env;
  env.Set("http_proxy", ProxyValue(kGoodUserinfo, proxy_->Port()));
  env.Set("https_proxy", ProxyValue(kGoodUserinfo, proxy_->Port()));
  const Outcome plain = Fetch(PlainUrl());
  EXPECT_EQ(plain.error, "") << proxy_->Log();
  EXPECT_EQ(plain.body, "the picture");
  // Inside the tunnel the web server gets no proxy credentials.
  const Outcome secure = Fetch(SecureUrl());
  EXPECT_EQ(secure.error, "") << proxy_->Log();
  EXPECT_EQ(secure.body, "[]");
  EXPECT_NE(proxy_->Log().find("CONNECT"), std::string::npos) << proxy_->Log();
}

TEST_F(ProxyAuthTest, MissingOrWrongCredentialsFailWithTheProxysStatusAndNeverShowThePassword) {
  CaFileOverride ca(certificates_->Ca());
  // Without credentials tinyproxy answers 407. Wrong ones it answers with
  // 401 (tinyproxy 1.11), which also shows that they were sent; a proxy may
  // answer 407 as well.
  const struct {
    std::string userinfo;
    std::vector<std::int32_t> statuses;
  } rows[] = {
      {"", {407}},
      {std::string("peloria:") + kWrongPassword, {401, 407}},
  };
  for (const auto& row : rows) {
    ScopedEnvironment env;
    env.Set("http_proxy", ProxyValue(row.userinfo, proxy_->Port()));
    env.Set("https_proxy", ProxyValue(row.userinfo, proxy_->Port()));
    for (const std::string& url : {PlainUrl(), SecureUrl()}) {
      const Outcome outcome = Fetch(url);
      EXPECT_NE(std::find(row.statuses.begin(), row.statuses.end(), outcome.replyCode),
                row.statuses.end())
          << url << " " << outcome.error;
      EXPECT_EQ(outcome.error.rfind("EIdProtocolReplyError: ", 0), 0u) << outcome.error;
      EXPECT_NE(outcome.error.find(std::to_string(outcome.replyCode) + " "), std::string::npos)
          << outcome.error;
      EXPECT_EQ(outcome.body.find("the picture"), std::string::npos);
      EXPECT_EQ(outcome.error.find(kWrongPassword), std::string::npos) << outcome.error;
      EXPECT_FALSE(outcome.statusTexts.empty());
      for (const std::string& text : outcome.statusTexts) {
        EXPECT_EQ(text.find(kWrongPassword), std::string::npos) << text;
      }
    }
  }
}

}  // namespace
}  // namespace peloria
