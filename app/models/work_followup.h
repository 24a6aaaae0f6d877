#pragma once
// A follow-up the hub suggests for a piece of work: a candidate id, a title, an
// optional body and the reason it was suggested.

#include <cstddef>
#include <optional>

#include <QString>

#include "runtime/json/record_reader.h"

namespace wendrake {

struct WorkFollowup {
  QString candidateId;
  QString title;
  std::optional<QString> body;
  QString reason;

  // Keys "candidateId", "title", "body", "reason"; absent texts are empty (body none).
  // A value of the wrong type fails the parse.
  static RecordResult<WorkFollowup> fromJson(const Json& json);
  // The same keys; "body" only when present.
  Json toJson() const;

  bool operator==(const WorkFollowup&) const = default;
};

size_t qHash(const WorkFollowup& followup, size_t seed = 0) noexcept;

}  // namespace wendrake
