#pragma once
// The client of the hub's language-model cost report: the hub HTTP base and the
// access token it calls with (none when signed out).

#include <optional>

#include <QString>

namespace wendrake {

struct LlmCostService {
  QString baseUrl;
  std::optional<QString> accessToken;
  bool operator==(const LlmCostService&) const = default;
};

}  // namespace wendrake
