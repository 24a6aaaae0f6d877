/*
 * Keeps the agent tables of the process in one shared state and swaps them as a whole when a
 * payload is accepted. Hub payloads and the saved copy both pass through apply(), which checks
 * first, builds a changed copy of the current tables and only then replaces them. Readers take a
 * snapshot from tables() or a reference from known(), and both survive a later swap. The saved
 * copy is meant for the start, before the hub has answered, and is ignored once a hub payload has
 * been applied.
 */
#include "app/models/agent_registry.h"

#include <vector>

#include "runtime/core/log.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

// The version and hubApplied describe the tables beside them, so whatever replaces the tables must
// bring both up to date.
struct RegistryState {
  std::shared_ptr<const AgentRegistryTables> tables = std::make_shared<AgentRegistryTables>(AgentRegistryTables::builtIn());
  std::optional<QString> version;
  bool hubApplied = false;
  // Replaced tables stay alive, so that a reference from known() never dangles; a
  // process applies one or two payloads.
  std::vector<std::shared_ptr<const AgentRegistryTables>> retired;
};

// A function-local static is built on first use, so callers do not depend on the initialisation
// order of other globals.
RegistryState& state() {
  static RegistryState s;
  return s;
}

QSet<QString> textSet(const Json& array) {
  const QStringList items = json::textItems(array);
  return QSet<QString>(items.begin(), items.end());
}

QHash<QString, QString> nameMap(const Json& object) {
  QHash<QString, QString> out;
  for (auto it = object.begin(); it != object.end(); ++it) {
    out.insert(QString::fromStdString(it.key()), json::textForm(it.value()));
  }
  return out;
}

// Keeps the low 32 bits of each integer, so a colour may arrive unsigned or as a negative signed
// number: 4292441862 and -2525434 both give 0xFFD97706. Entries that are not integers, such as a
// text or 1.5, are left out and the rest of the map still counts.
QHash<QString, quint32> colorMap(const Json& object) {
  QHash<QString, quint32> out;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const Json& v = it.value();
    if (!v.is_number_integer()) continue;
    const std::uint64_t bits = v.is_number_unsigned() ? v.get<std::uint64_t>() : std::uint64_t(v.get<std::int64_t>());
    out.insert(QString::fromStdString(it.key()), quint32(bits & 0xFFFFFFFFu));
  }
  return out;
}

// All checks that can refuse a payload come before the first write to the state, so false means
// nothing changed. Tables start as a copy of those in force, not of the built-ins: a payload with
// only "version" and "known" leaves the other tables as the previous payload set them. An empty
// "conversational" list, however, is a given list and empties its table.
bool apply(const Json& payload, bool fromHub) {
  if (!payload.is_object()) return false;
  const std::optional<QString> version = json::readQString(payload, "version");
  if (!version || version->isEmpty()) return false;
  RegistryState& s = state();
  if (s.version == version) return false;

  const Json* knownList = json::readArray(payload, "known");
  if (!knownList) return false;
  QSet<QString> known = textSet(*knownList);
  if (known.isEmpty()) return false;

  AgentRegistryTables next = *s.tables;
  next.known = std::move(known);
  if (const Json* list = json::readArray(payload, "conversational")) next.conversational = textSet(*list);
  if (const Json* list = json::readArray(payload, "runners_with_prompt_arg")) next.runnersWithPromptArg = textSet(*list);
  if (const Json* list = json::readArray(payload, "runners_with_yolo")) next.runnersWithYolo = textSet(*list);
  if (const Json* colors = json::readObject(payload, "tile_colors")) next.tileColors = colorMap(*colors);
  if (const Json* names = json::readObject(payload, "display_names")) next.displayNames = nameMap(*names);
  if (const Json* names = json::readObject(payload, "tile_icons")) next.tileIcons = nameMap(*names);
  if (const Json* names = json::readObject(payload, "briefing_icons")) next.briefingIcons = nameMap(*names);
  if (const Json* names = json::readObject(payload, "runner_display_names")) next.runnerDisplayNames = nameMap(*names);
  if (const Json* runners = json::readArray(payload, "launchable_runners")) {
    // An empty runner list is ignored rather than taken over, which keeps the rule that
    // launchableRunners has at least one entry.
    if (QStringList list = json::textItems(*runners); !list.isEmpty()) next.launchableRunners = std::move(list);
  }

  // Retire before replacing: references handed out by known() point into the old tables, and
  // dropping the last owner would leave them dangling.
  s.retired.push_back(s.tables);
  s.tables = std::make_shared<const AgentRegistryTables>(std::move(next));
  s.version = version;
  s.hubApplied = s.hubApplied || fromHub;
  return true;
}

}  // namespace

// The tables are independent and need not list the same names: "agent" is known but not
// conversational, while "amp" and "cursor" are conversational but not known. Each launchable
// runner does have a runner display name, and both runnersWith sets hold only launchable runners.
AgentRegistryTables AgentRegistryTables::builtIn() {
  AgentRegistryTables t;
  t.known = {"claude", "claude-code", "codex", "crush", "kimi", "gemini", "qwen",
             "aider",  "opencode",    "mimo",  "qoder", "qodercn", "agent"};
  t.conversational = {"claude", "codex", "crush",  "kimi", "gemini", "qwen",    "aider",
                      "amp",    "opencode", "mimo", "cursor", "qoder", "qodercn", "claude-code"};
  t.displayNames = {{"claude_code", "Claude"}, {"codex", "Codex"},     {"crush", "Crush"},       {"kimi", "Kimi Code"},
                    {"opencode", "OpenCode"},  {"mimo", "MiMo Code"},  {"cursor", "Cursor"},     {"openclaw", "OpenClaw"},
                    {"pi", "Pi"},              {"omp", "OMP"},         {"qoder", "Qoder"},       {"qodercn", "Qoder CN"}};
  t.tileIcons = {{"claude", "auto_awesome"}, {"claude-code", "auto_awesome"}, {"cursor", "auto_awesome"},
                 {"qoder", "code"},          {"qodercn", "code"}};
  t.tileColors = {{"claude", 0xFFD97706u}, {"cursor", 0xFFD97706u}};
  t.briefingIcons = {{"claude_code", "auto_awesome"}, {"codex", "code"}, {"crush", "smart_toy"},
                     {"qoder", "code"},               {"qodercn", "code"}};
  t.launchableRunners = {"claude", "codex", "crush", "kimi", "opencode", "mimo", "qoder", "qodercn"};
  t.runnerDisplayNames = {{"claude", "Claude"},       {"codex", "Codex"},  {"crush", "Crush"},
                          {"kimi", "Kimi Code"},      {"opencode", "OpenCode"}, {"mimo", "MiMo Code"},
                          {"qoder", "Qoder"},         {"qodercn", "Qoder CN"}};
  t.runnersWithPromptArg = {"claude", "codex", "qoder", "qodercn"};
  t.runnersWithYolo = {"claude", "codex", "crush", "kimi", "opencode", "qoder", "qodercn"};
  return t;
}

std::shared_ptr<const AgentRegistryTables> AgentRegistry::tables() { return state().tables; }

const QSet<QString>& AgentRegistry::known() { return state().tables->known; }

std::optional<QString> AgentRegistry::version() { return state().version; }

bool AgentRegistry::applyPayload(const Json& payload) { return apply(payload, true); }

// A saved payload passes the same checks as one from the hub, so a stale or damaged one leaves the
// tables alone. Passing false keeps hubApplied unset, and a later hub payload with another version
// can still replace it.
void AgentRegistry::loadCache(const PreferenceStore& prefs) {
  if (state().hubApplied) return;
  const std::optional<QString> saved = prefs.getString(QString::fromLatin1(kCacheKey));
  if (!saved || saved->isEmpty()) return;
  const std::optional<Json> payload = json::parse(saved->toUtf8());
  if (!payload || !payload->is_object()) return;
  apply(*payload, false);
}

// applyPayload() does not save anything, so a caller that wants the next start to begin with a
// payload calls this as well. The payload is not checked here; loadCache() does that when reading
// it back.
void AgentRegistry::writeCache(PreferenceStore& prefs, const Json& payload) {
  if (auto written = prefs.setString(QString::fromLatin1(kCacheKey), QString::fromUtf8(json::dumpBytes(payload)));
      !written) {
    consoleLog(u"agent-registry", QStringLiteral("cache write failed: ") + written.error().message, LogLevel::debug);
  }
}

// Clearing the version lets the same payload be applied again, and clearing hubApplied lets
// loadCache() work again. The old tables are retired here too, for the sake of known().
void AgentRegistry::resetToBuiltIns() {
  RegistryState& s = state();
  s.retired.push_back(s.tables);
  s.tables = std::make_shared<const AgentRegistryTables>(AgentRegistryTables::builtIn());
  s.version.reset();
  s.hubApplied = false;
}

}  // namespace wendrake
