/*
 * Keeps a bounded list of visited locations with a cursor into it, and stores it as JSON text per
 * profile and device. Moving and pushing work on copies, so a caller has to keep the returned
 * history and pass it to save() for it to last. Reading brings a stored history back within the
 * same bounds that push() keeps. On load, whatever cannot be read becomes an empty history, so the
 * surface can start without it.
 */
#include "app/services/pane_surface/navigation_history.h"

#include <algorithm>

#include "app/services/pane_surface/surface_record_json.h"
#include "runtime/core/log.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

// The quoted names are the stored form: after a rename, histories saved earlier no longer match.
constexpr auto kHistoryEntryFields = std::make_tuple(surface_json::field("location", &HistoryEntry::location),
                                                     surface_json::field("atEpochMs", &HistoryEntry::atEpochMs));
constexpr auto kHistoryFields = std::make_tuple(surface_json::field("entries", &NavigationHistory::entries),
                                                surface_json::field("cursor", &NavigationHistory::cursor));

}  // namespace

Json HistoryEntry::toJson() const { return surface_json::writeRecord(*this, kHistoryEntryFields); }

RecordResult<HistoryEntry> HistoryEntry::fromJson(const Json& value) {
  // The location must be there and be an object.
  const Json* location = json::member(value, "location");
  // A missing location is reported as a wrong type too. A value that is not an object at all is
  // left to readRecord, which has its own error for it.
  if (value.is_object() && (!location || !location->is_object()))
    return fail(JsonRecordError::wrongType("location", "object"));
  return surface_json::readRecord<HistoryEntry>(value, kHistoryEntryFields);
}

// The pointer leads into entries, so it is good only until the list changes or the history goes
// away.
const HistoryEntry* NavigationHistory::current() const {
  if (cursor < 0 || cursor >= static_cast<int>(entries.size())) return nullptr;
  return &entries[cursor];
}

NavigationHistory NavigationHistory::push(const SemanticLocation& location, qint64 atEpochMs) const {
  NavigationHistory out;
  // With 5 entries and cursor 2, entries 0 to 2 stay and the new one becomes entry 3. The minimum
  // covers a cursor past the end, which the public field allows.
  if (cursor >= 0) out.entries = entries.mid(0, std::min<qsizetype>(cursor + 1, entries.size()));
  out.entries.push_back(HistoryEntry{location, atEpochMs});
  // Pushing onto a full list gives 129 entries; the oldest goes and the cursor is 127 again.
  if (out.entries.size() > kMaxEntries) out.entries.remove(0, out.entries.size() - kMaxEntries);
  out.cursor = static_cast<int>(out.entries.size()) - 1;
  return out;
}

NavigationHistory NavigationHistory::back() const {
  if (cursor <= 0) return *this;
  NavigationHistory out = *this;
  --out.cursor;
  return out;
}

NavigationHistory NavigationHistory::forward() const {
  if (!canGoForward()) return *this;
  NavigationHistory out = *this;
  ++out.cursor;
  return out;
}

Json NavigationHistory::toJson() const { return surface_json::writeRecord(*this, kHistoryFields); }

RecordResult<NavigationHistory> NavigationHistory::fromJson(const Json& value) {
  // Missing cursor: the last entry. The sentinel never survives the read.
  constexpr int kAbsent = std::numeric_limits<int>::min();
  // The read starts from this value, so a cursor that is not in the JSON still holds the sentinel
  // afterwards. The usual default of -1 could not be told from a stored -1.
  NavigationHistory start;
  start.cursor = kAbsent;
  auto read = surface_json::readRecord<NavigationHistory>(value, kHistoryFields, start);
  if (!read) return read;
  NavigationHistory out = std::move(read).value();
  const int last = static_cast<int>(out.entries.size()) - 1;
  if (out.entries.size() > kMaxEntries) {
    out.entries.remove(0, out.entries.size() - kMaxEntries);
    // The cursor moves with its entry: of 130 entries the first 2 go, and cursor 129 becomes 127.
    // A cursor on a dropped entry turns negative and ends as -1. The sentinel is left out, as
    // subtracting from the smallest int would overflow.
    if (out.cursor != kAbsent) out.cursor -= last - (kMaxEntries - 1);
  }
  // For an empty list this is -1, so both clamp bounds are -1 and the cursor is too.
  const int newLast = static_cast<int>(out.entries.size()) - 1;
  // -1 stays: a history with entries but no current one is kept as stored.
  out.cursor = out.cursor == kAbsent ? newLast : std::clamp(out.cursor, -1, newLast);
  return out;
}

PaneSurfaceNavStore::PaneSurfaceNavStore(PreferenceStore& prefs, QString profileId)
    : prefs_(prefs), profileId_(std::move(profileId)) {}

QString PaneSurfaceNavStore::keyFor(const QString& deviceKey) const {
  return QString::fromLatin1(kKeyPrefix) + profileId_ + QLatin1Char('.') + deviceKey;
}

NavigationHistory PaneSurfaceNavStore::load(const QString& deviceKey) const {
  const std::optional<QString> text = prefs_.getString(keyFor(deviceKey));
  if (!text) return {};
  const std::optional<Json> decoded = json::parse(text->toUtf8());
  if (!decoded || !decoded->is_object()) return {};
  auto history = NavigationHistory::fromJson(*decoded);
  // The read error is dropped here; the caller cannot tell an unreadable history from one that was
  // never saved.
  return history ? std::move(history).value() : NavigationHistory{};
}

bool PaneSurfaceNavStore::save(const QString& deviceKey, const NavigationHistory& history) {
  const auto written = prefs_.setString(keyFor(deviceKey), QString::fromUtf8(json::dumpBytes(history.toJson())));
  if (!written) consoleLog(u"PaneSurface", QStringLiteral("navigation history not saved: ") + written.error().message);
  return written.ok();
}

}  // namespace wendrake
