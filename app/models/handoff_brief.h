#pragma once
// A pane's hand-off brief as the hub composed it: the account of what the pane's
// agent has been doing, the block to paste into a new agent's first message, how
// and when it was composed, and the pane it describes.

#include <cstdint>

#include <QString>

#include "runtime/json/record_reader.h"

namespace wendrake {

struct HandoffBrief {
  QString brief;
  QString block;
  QString generator = QStringLiteral("template");  // "provenance"."generator"
  std::int64_t composedAtMs = 0;
  std::int64_t sourceActivityAtMs = 0;
  QString machine;  // "source"."machine"
  QString paneId;
  QString title;

  // From the reply's "brief" object; "provenance" and "source" read as empty when
  // missing or not objects.
  static RecordResult<HandoffBrief> fromJson(const Json& json);
  bool isLlm() const { return generator == QLatin1String("llm"); }

  bool operator==(const HandoffBrief&) const = default;
};

}  // namespace wendrake
