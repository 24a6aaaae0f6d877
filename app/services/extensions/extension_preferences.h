#pragma once
// The account's extension choices as the hub keeps them: which catalog plugins and
// which built-in rail controls are on or off, and which introductions were
// acknowledged. A choice is keyed by subject: "plugin" or "native_contribution",
// ":", and the id (which may itself hold ":"). Besides what the hub confirmed, the
// snapshot carries local desired values not yet confirmed and their write states.

#include <cstdint>
#include <optional>
#include <set>

#include <QDateTime>
#include <QString>

#include "app/models/insertion_map.h"
#include "runtime/json/json.h"

namespace wendrake {

enum class ExtensionSubjectKind { plugin, nativeContribution };

// "plugin" or "native_contribution".
QString extensionSubjectKindWire(ExtensionSubjectKind kind);
// The kind's wire text, ":", the subject id.
QString extensionSubjectKey(ExtensionSubjectKind kind, const QString& subjectId);

struct ExtensionPreference {
  ExtensionSubjectKind subjectKind = ExtensionSubjectKind::plugin;
  QString subjectId;  // never empty
  bool enabled = false;
  bool explicitChoice = false;  // the user's own choice ("explicit")
  std::optional<QDateTime> acknowledgedAt;

  // None without a non-empty text "subject_id". Any kind other than
  // "native_contribution" is a plugin.
  static std::optional<ExtensionPreference> fromJson(const Json& value);
  Json toJson() const;
  QString key() const { return extensionSubjectKey(subjectKind, subjectId); }
  bool operator==(const ExtensionPreference&) const = default;
};

enum class ExtensionWriteState { settled, saving, pendingSync, failed };

struct ExtensionPreferenceSnapshot {
  std::int64_t revision = 0;
  InsertionMap<QString, ExtensionPreference> confirmed;
  InsertionMap<QString, bool> pending;
  InsertionMap<QString, ExtensionWriteState> writeStates;

  // The empty snapshot for anything but an object; "revision" counts only as an
  // integer (3.0 reads as 0). Pending values and write states are never read.
  static ExtensionPreferenceSnapshot fromJson(const Json& value);
  // The revision and the confirmed preferences, never pending values or write states.
  Json toJson() const;

  // The pending value; else an explicit confirmed preference's; else none.
  std::optional<bool> choiceFor(ExtensionSubjectKind kind, const QString& subjectId) const;
  ExtensionWriteState writeStateFor(ExtensionSubjectKind kind, const QString& subjectId) const;
  // Explicit plugin preferences for plugins not in `knownPluginIds`, in map order.
  std::vector<ExtensionPreference> orphaned(const std::set<QString>& knownPluginIds) const;
  bool operator==(const ExtensionPreferenceSnapshot&) const = default;
};

// The result of one write: accepted (with the reply's revision), rejected by the
// hub (4xx) or transient (anything else).
struct PutOutcome {
  bool accepted = false;
  bool rejected = false;
  std::int64_t revision = 0;

  static PutOutcome acceptedAt(std::int64_t revision) { return {true, false, revision}; }
  static PutOutcome rejection() { return {false, true, 0}; }
  static PutOutcome transient() { return {}; }
  bool operator==(const PutOutcome&) const = default;
};

}  // namespace wendrake
