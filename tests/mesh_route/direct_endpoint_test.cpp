/*
 * Pins down how a URL becomes a direct endpoint and how a host is put into an address class. Both
 * tests are tables run through one loop, with the row's input as the trace, so a failure names its
 * row. The first covers the whole parse with its error texts, the second the classification by
 * itself.
 */
#include <gtest/gtest.h>

#include "mesh_route/direct_endpoint.h"

namespace wendrake::mesh_route {
namespace {

TEST(DirectEndpointTest, ParsesAndRejectsByTheFirstFailingRule) {
  struct Row {
    const char* url;
    // Lifts only the loopback rule: the same [::1] URL is refused without it and accepted with it.
    bool allowLoopback;
    const char* uri;  // nullptr: rejected
    // The error text when `uri` is null, otherwise the host and port that target() must give,
    // without brackets around an IPv6 address.
    const char* errorOrTarget;
  };
  // The accepted rows also show the normal form: the scheme in lower case, path, query and
  // fragment dropped, and a missing port filled in as 80 for ws and 443 for wss.
  const Row rows[] = {
      {"", false, nullptr, "empty URL"},
      {"   ", false, nullptr, "empty URL"},
      {"http://10.0.0.2:80", false, nullptr, "scheme must be ws or wss (got \"http\")"},
      {"ws://[::1]:7000", false, nullptr, "loopback/wildcard host rejected"},
      {"ws://[::1]:7000", true, "ws://[::1]:7000/", "::1:7000"},
      {"ws://127.0.0.1:7000", false, nullptr, "loopback/wildcard host rejected"},
      {"ws://100.100.1.2:7000", false, "ws://100.100.1.2:7000/", "100.100.1.2:7000"},
      {"ws://172.32.0.1:7000", false, nullptr, "public IP rejected for direct route"},
      {"ws://127.0.0.2:7000", false, nullptr, "public IP rejected for direct route"},
      {"ws://studio.local:7000", false, "ws://studio.local:7000/", "studio.local:7000"},
      {"ws://10.0.0.2:0", false, nullptr, "invalid port 0"},
      {"ws://10.0.0.2", false, "ws://10.0.0.2:80/", "10.0.0.2:80"},
      {"WSS://192.168.1.4/some/path?x=1#f", false, "wss://192.168.1.4:443/", "192.168.1.4:443"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    const auto [endpoint, error] = parseDirectEndpoint(QString::fromUtf8(r.url), r.allowLoopback);
    if (!r.uri) {
      EXPECT_FALSE(endpoint);
      EXPECT_EQ(error.value_or(QString()), QString::fromUtf8(r.errorOrTarget));
    } else {
      // ASSERT rather than EXPECT, because the next lines read through `endpoint`.
      ASSERT_TRUE(endpoint) << error.value_or(QString()).toStdString();
      EXPECT_EQ(endpoint->uri.toString(), QString::fromUtf8(r.uri));
      EXPECT_EQ(endpoint->target(), QString::fromUtf8(r.errorOrTarget));
    }
  }
  // No URL at all gives the same error as an empty one.
  EXPECT_EQ(parseDirectEndpoint(std::nullopt).second, QStringLiteral("empty URL"));
}

TEST(DirectEndpointTest, ClassifiesHostsAndUrls) {
  struct Row {
    // Either a bare host or a whole URL; the classifier takes both.
    const char* host;
    DirectAddressClass cls;
  };
  const Row rows[] = {
      {"", DirectAddressClass::loopbackOrWildcard},
      {"LOCALHOST", DirectAddressClass::loopbackOrWildcard},
      {"0.0.0.0", DirectAddressClass::loopbackOrWildcard},
      {"::", DirectAddressClass::loopbackOrWildcard},
      {"ws://127.0.0.1:9/", DirectAddressClass::loopbackOrWildcard},
      {"127.0.0.2", DirectAddressClass::publicIp},
      {"10.1.2.3", DirectAddressClass::privateLan},
      {"172.16.0.1", DirectAddressClass::privateLan},
      {"172.31.9.9", DirectAddressClass::privateLan},
      {"192.168.0.1", DirectAddressClass::privateLan},
      {"10.1.x.y", DirectAddressClass::privateLan},  // the last two parts are not examined
      {"100.64.0.1", DirectAddressClass::mesh},
      {"100.128.0.1", DirectAddressClass::publicIp},
      {"8.8.8.8", DirectAddressClass::publicIp},
      {"10.1.2", DirectAddressClass::hostname},
      {"mac-mini.local", DirectAddressClass::hostname},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host);
    EXPECT_EQ(classifyDirectHost(QString::fromUtf8(r.host)), r.cls);
  }
  // The helpers must agree with the classifier, here for a hostname and for a URL just inside the
  // mesh range.
  EXPECT_FALSE(isLanHost(QStringLiteral("10.1.2")));
  EXPECT_TRUE(isMeshHost(QStringLiteral("ws://100.127.3.4:7000")));
}

}  // namespace
}  // namespace wendrake::mesh_route
