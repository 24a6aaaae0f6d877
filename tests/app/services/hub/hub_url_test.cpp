#include "app/services/hub/hub_url.h"

#include <gtest/gtest.h>

namespace wendrake {
namespace {

TEST(HubHttpBase, MapsSchemeAndDropsOnlyAFinalWsSegment) {
  struct Case {
    const char* ws;
    const char* http;
  };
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
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hubHttpBase(QString::fromLatin1(c.ws)), QString::fromLatin1(c.http)) << c.ws;
  }
}

}  // namespace
}  // namespace wendrake
