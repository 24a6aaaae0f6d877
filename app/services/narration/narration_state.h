#pragma once
// What narration shows: the one active narration (its target, phase and the
// transcript spoken so far), each target's failure for 8 s, and the voice pack.

#include <map>
#include <optional>

#include <QString>

#include "app/models/narration_phase.h"

namespace wendrake {

struct NarrationState {
  std::optional<QString> activeTarget;
  NarrationPhase activePhase = NarrationPhase::idle;
  std::map<QString, QString> errors;  // target -> failure text, each for 8 s
  std::optional<QString> lastError;
  std::optional<QString> packId;
  QString transcript;  // sentences of the active narration, joined by blanks

  NarrationPhase phaseFor(const QString& target) const;
  std::optional<QString> errorFor(const QString& target) const;
  QString transcriptFor(const QString& target) const;

  bool operator==(const NarrationState&) const = default;
};

// One voice pack the hub offers.
struct VoicePackOption {
  QString id;
  QString name;
  bool operator==(const VoicePackOption&) const = default;
};

struct NarrationPackIdState {
  std::optional<QString> packId;
  bool loaded = false;
  bool operator==(const NarrationPackIdState&) const = default;
};

inline constexpr const char* kNarrationPackIdKey = "settings_narration_pack_id";

}  // namespace wendrake
