#pragma once
// A prompt recently sent to an agent in some pane. Its JSON keys are camel case.

#include <optional>

#include <QString>

#include "runtime/json/record_reader.h"

namespace wendrake {

struct RecentAgentPrompt {
  std::optional<QString> paneKey;  // the hub pane key
  QString text;
  QString source = QStringLiteral("unknown");
  qint64 createdAt = 0;  // Unix milliseconds

  static RecordResult<RecentAgentPrompt> fromJson(const Json& json);

  bool operator==(const RecentAgentPrompt&) const = default;
};

}  // namespace wendrake
