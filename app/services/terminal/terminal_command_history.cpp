/*
 * Keeps the history as one JSON array under one preference key, read and rewritten whole by each
 * add. Changes are queued on a chain shared by the process, and a step reads the stored list only
 * when it runs, so it builds on the steps before it. Reads wait for the chain to drain, then
 * decode the list and drop repeated commands. The stored list itself may hold a command once for
 * each pane.
 */
#include "app/services/terminal/terminal_command_history.h"

#include <set>

#include "runtime/async/write_chain.h"
#include "runtime/clock/clock.h"
#include "runtime/core/log.h"
#include "runtime/json/json.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

// Times beyond this many milliseconds from the epoch are not representable dates.
constexpr double kCommandHistoryMaxMillis = 8.64e15;

QString commandHistoryKey() { return QString::fromLatin1(kTerminalCommandHistoryKey); }

// One chain for the whole process, so separate instances never overwrite each other.
WriteChain& commandHistoryChain() {
  static WriteChain chain;
  return chain;
}

// A member that is not found keeps its default, an empty string or 0; one of the wrong type
// rejects the whole entry.
std::optional<TerminalHistoryEntry> commandHistoryEntryFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  TerminalHistoryEntry entry;
  if (const Json* c = json::member(value, "command")) {
    if (!c->is_string()) return std::nullopt;
    entry.command = json::toQString(c->get<std::string>());
  }
  if (const Json* k = json::member(value, "paneKey")) {
    if (!k->is_string()) return std::nullopt;
    entry.paneKey = json::toQString(k->get<std::string>());
  }
  if (const Json* ts = json::member(value, "ts")) {
    if (!ts->is_number()) return std::nullopt;
    const double millis = ts->get<double>();
    // Checked before the conversions below, since a double beyond the range of qint64 has no
    // defined result there.
    if (millis > kCommandHistoryMaxMillis || millis < -kCommandHistoryMaxMillis) return std::nullopt;
    entry.submittedAtMs = ts->is_number_float() ? static_cast<qint64>(millis) : ts->get<qint64>();
  }
  return entry;
}

// The member names must stay the ones commandHistoryEntryFromJson reads, or stored entries come
// back with defaults.
void writeCommandHistory(PreferenceStore& prefs, const std::vector<TerminalHistoryEntry>& entries) {
  Json list = Json::array();
  for (const auto& e : entries) {
    list.push_back(Json{{"command", json::toStd(e.command)}, {"paneKey", json::toStd(e.paneKey)}, {"ts", e.submittedAtMs}});
  }
  (void)prefs.setString(commandHistoryKey(), QString::fromUtf8(json::dumpBytes(list)));
}

std::vector<TerminalHistoryEntry> firstOfEachCommand(const std::vector<TerminalHistoryEntry>& entries,
                                                     const QString* paneKey) {
  std::vector<TerminalHistoryEntry> out;
  std::set<QString> seen;
  for (const auto& e : entries) {
    // Filtered before the command is marked as seen, so the same command in another pane cannot
    // hide this pane's entry. A null paneKey takes every pane. The input is newest first, so the
    // first one seen is the newest.
    if (paneKey && e.paneKey != *paneKey) continue;
    if (seen.insert(e.command).second) out.push_back(e);
  }
  return out;
}

}  // namespace

std::vector<TerminalHistoryEntry> TerminalCommandHistory::readStored(const PreferenceStore& prefs) {
  std::vector<TerminalHistoryEntry> out;
  const auto text = prefs.getString(commandHistoryKey());
  if (!text || text->isEmpty()) return out;
  const auto decoded = json::parse(text->toUtf8());
  if (!decoded || !decoded->is_array()) {
    consoleLog(u"CommandHistory", QStringLiteral("stored history is unreadable; starting empty"), LogLevel::warn);
    return out;
  }
  int skipped = 0;
  for (const Json& element : *decoded) {
    // Elements that are not objects are dropped without being counted in the warning below.
    if (!element.is_object()) continue;
    if (auto entry = commandHistoryEntryFromJson(element)) {
      out.push_back(std::move(*entry));
    } else {
      ++skipped;
    }
  }
  // One bad entry costs only itself; the rest of the history stays.
  if (skipped > 0) {
    consoleLog(u"CommandHistory", QStringLiteral("skipped %1 unreadable stored entr(ies)").arg(skipped),
               LogLevel::warn);
  }
  return out;
}

QCoro::Task<void> TerminalCommandHistory::add(QString command, QString paneKey) {
  const QString trimmed = command.trimmed();
  if (trimmed.isEmpty()) co_return;
  PreferenceStore* prefs = &prefs_;
  // Taken at the call, so waiting in the chain does not shift the time of the entry.
  const qint64 now = Clock::current().wallMillis();
  // The step captures the store's address and copies of the values, not this instance, which may
  // be gone when it runs.
  commandHistoryChain().enqueue([prefs, trimmed, paneKey, now] {
    auto entries = readStored(*prefs);
    // Erasing before inserting moves a repeated command to the front. With 200 other entries
    // stored, the insert makes 201 and the cut below drops the oldest.
    std::erase_if(entries, [&](const TerminalHistoryEntry& e) { return e.command == trimmed && e.paneKey == paneKey; });
    entries.insert(entries.begin(), TerminalHistoryEntry{trimmed, paneKey, now});
    if (entries.size() > static_cast<std::size_t>(kTerminalCommandHistoryLimit)) {
      entries.resize(kTerminalCommandHistoryLimit);
    }
    writeCommandHistory(*prefs, entries);
  });
  // Asked for after the enqueue, so the wait covers the step just added.
  Future<void> written = commandHistoryChain().drained();
  co_await written;
}

QCoro::Task<std::vector<TerminalHistoryEntry>> TerminalCommandHistory::all() {
  // The instance may be gone once the chain has drained; only the store is used then.
  const PreferenceStore& prefs = prefs_;
  Future<void> written = commandHistoryChain().drained();
  co_await written;
  co_return firstOfEachCommand(readStored(prefs), nullptr);
}

// paneKey is taken by value so that the coroutine frame owns it; a reference could dangle by the
// time the wait ends and its address is used.
QCoro::Task<std::vector<TerminalHistoryEntry>> TerminalCommandHistory::forPane(QString paneKey) {
  const PreferenceStore& prefs = prefs_;
  Future<void> written = commandHistoryChain().drained();
  co_await written;
  co_return firstOfEachCommand(readStored(prefs), &paneKey);
}

QCoro::Task<void> TerminalCommandHistory::clear() {
  PreferenceStore* prefs = &prefs_;
  // Queued like an add: entries from earlier steps are removed, and a later add starts from an
  // empty list.
  commandHistoryChain().enqueue([prefs] { (void)prefs->remove(commandHistoryKey()); });
  Future<void> written = commandHistoryChain().drained();
  co_await written;
}

}  // namespace wendrake
