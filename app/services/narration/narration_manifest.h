#pragma once
// The narration block of an assistant reply: a fence "```jsondoc[wendrake_narration]",
// then white space up to a line break, then one JSON object up to a line break and
// the closing "```". Only the first block of a reply counts.

#include <optional>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

struct NarrationManifest {
  QString utteranceId;
  QString packId;
  QString packName;  // the pack id when absent
  QString voiceId;
  QString text;
  QString status;  // "ready" when absent; "failed" is a failed narration

  // Raises std::invalid_argument when a present key is not a text, or "voiceId" or
  // "text" is missing.
  static NarrationManifest fromJson(const Json& object);
  // None when there is no well-formed block; never raises.
  static std::optional<NarrationManifest> tryParse(const QString& reply);

  bool operator==(const NarrationManifest&) const = default;
};

}  // namespace wendrake
