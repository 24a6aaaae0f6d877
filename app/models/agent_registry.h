#pragma once
// What the client knows about the agent programs that run in panes: which names are
// agents, how they are shown, and which of them can be launched as runners. The
// tables start with built-in contents; a payload from the hub replaces them table
// by table, and the last applied payload is kept in the preference store so that
// the next start begins with it.

#include <memory>
#include <optional>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include "runtime/json/json.h"

namespace wendrake {

class PreferenceStore;

// Names are lower-case ids. The display-name and briefing-icon tables spell one
// agent "claude_code"; the known, conversational and tile-icon tables "claude-code".
struct AgentRegistryTables {
  QSet<QString> known;
  QSet<QString> conversational;
  QHash<QString, QString> displayNames;
  QHash<QString, QString> tileIcons;  // names of standard icons: "auto_awesome", "code", ...
  QHash<QString, quint32> tileColors;  // ARGB
  QHash<QString, QString> briefingIcons;
  QStringList launchableRunners;  // in offer order, never empty
  QHash<QString, QString> runnerDisplayNames;
  QSet<QString> runnersWithPromptArg;
  QSet<QString> runnersWithYolo;

  static AgentRegistryTables builtIn();
  bool operator==(const AgentRegistryTables&) const = default;
};

// Process-wide; the tables are replaced as a whole, never edited in place.
class AgentRegistry {
 public:
  static constexpr const char* kCacheKey = "agent_registry_payload_v1";

  // The tables in force. A snapshot: a later payload does not change it.
  static std::shared_ptr<const AgentRegistryTables> tables();
  // The known agents in force; the reference stays valid for the process.
  static const QSet<QString>& known();
  // The "version" of the last applied payload; none while the built-ins hold.
  static std::optional<QString> version();

  // Merges a payload from the hub; true when it was applied. A payload without a
  // non-empty "version", with the version applied last, or without a non-empty
  // "known" list changes nothing.
  static bool applyPayload(const Json& payload);

  // Applies the saved payload, unless a hub payload was applied in this process:
  // the hub's registry always wins over the saved one. Never fails.
  static void loadCache(const PreferenceStore& prefs);
  // Saves the payload as received; failures are swallowed.
  static void writeCache(PreferenceStore& prefs, const Json& payload);

  // Back to the built-in tables, as at process start (tests).
  static void resetToBuiltIns();
};

}  // namespace wendrake
