/*
 * Checks two plain functions on hub addresses with tables of input and result: one derives the
 * HTTP base from a WebSocket URL, the other decides whether an unencrypted address must be
 * refused. A few direct calls then show that effectiveHubUrl swaps a refused address for the
 * default one.
 */
#include "app/services/hub/hub_url.h"

#include <gtest/gtest.h>

#include "app/config/hub_endpoints.h"

namespace wendrake {
namespace {

TEST(HubHttpBase, MapsSchemeAndDropsOnlyAFinalWsSegment) {
  struct Case {
    const char* ws;
    const char* http;
  };
  // Only one ending is cut, either /ws or the trailing slashes, which is why "/ws/" keeps its
  // "/ws". The cut works on a whole path segment: "/news" stays, and so does a host that is itself
  // called ws.
  const Case cases[] = {
      {"wss://ws.example.com/ws", "https://ws.example.com"},
      {"ws://127.0.0.1:8080/ws", "http://127.0.0.1:8080"},
      {"wss://hub.example.com/ws", "https://hub.example.com"},
      {"wss://wss.example.com/ws", "https://wss.example.com"},
      {"ws://ws/ws", "http://ws"},
      {"ws://ws", "http://ws"},
      {"wss://ws.example.com", "https://ws.example.com"},
      {"wss://hub.example.com/ws/", "https://hub.example.com/ws"},
      {"wss://hub.example.com/api/ws", "https://hub.example.com/api"},
      {"wss://hub.example.com/news", "https://hub.example.com/news"},
      {"wss://hub.example.com/ws/x", "https://hub.example.com/ws/x"},
      {"wss://hub.example.com/", "https://hub.example.com"},
      {"wss://hub.example.com///", "https://hub.example.com"},
      {"https://hub.example.com/ws", "https://hub.example.com"},
      {"wss://h/ws/", "https://h/ws"},
      {"ws://h:8080/ws", "http://h:8080"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hubHttpBase(QString::fromLatin1(c.ws)), QString::fromLatin1(c.http)) << c.ws;
  }
}

}  // namespace
}  // namespace wendrake

namespace wendrake {
namespace {

TEST(HubAddressRule, APlainAddressIsRefusedUnlessItIsLoopback) {
  struct Case {
    const char* url;
    bool refused;
  };
  // Scheme letters count in either case, and the host must be loopback as a whole:
  // 127.0.0.1.evil.com merely starts like one and is refused.
  const Case cases[] = {
      {"ws://hub.example.com/ws", true}, {"WS://10.0.0.5:9000/ws", true},  {"ws://127.0.0.1:9000/ws", false},
      {"ws://localhost/ws", false},      {"ws://[::1]:80/ws", false},      {"wss://hub.example.com/ws", false},
      {"ws://127.0.0.1.evil.com/ws", true},
      {"http://hub.example.com/ws", true}, {"HTTP://10.0.0.5/ws", true},    {"http://127.0.0.1:9000/ws", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPlainRemoteHubAddress(QString::fromLatin1(c.url)), c.refused) << c.url;
  EXPECT_EQ(effectiveHubUrl(QStringLiteral("ws://hub.example.com/ws")), defaultHubUrl());
  EXPECT_EQ(effectiveHubUrl(QStringLiteral("http://hub.example.com/ws")), defaultHubUrl());
  EXPECT_EQ(effectiveHubUrl(QStringLiteral("ws://127.0.0.1:9/ws")), QStringLiteral("ws://127.0.0.1:9/ws"));
}

}  // namespace
}  // namespace wendrake
