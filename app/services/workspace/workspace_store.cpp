/*
 * Turns workspace stores into JSON and back, and picks the store a device class starts with.
 * Decoding goes down from the store through workspaces, slots and pile entries, and a checked
 * member of the wrong type throws, which gives up the whole store rather than one record.
 * loadWorkspaceStore catches that and turns to the migration from the older layout, which has a
 * catch of its own and ends in the default store. Writing leaves out unset members, and the
 * readers take their absence as the default.
 */
#include "app/services/workspace/workspace_store.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "app/services/workspace/device_layout.h"
#include "runtime/core/log.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

constexpr auto kStoreTag = u"Workspace";

// Being noreturn lets truncatedInt end in a call to it without returning a value.
[[noreturn]] void malformed(const std::string& what) { throw std::runtime_error(what); }

// Absent, null and wrongly typed members fail alike, because a required text has no default. The
// message names the record and the member, as in "slot.slotId is not a text". An empty text
// passes.
QString requiredText(const Json& object, const char* key, const char* record) {
  const Json* value = json::member(object, key);
  if (!value || !value->is_string()) malformed(std::string(record) + "." + key + " is not a text");
  return QString::fromStdString(value->get<std::string>());
}

// Absent and null both read as unset; a value of another type is still an error and not a silent
// nullopt.
std::optional<QString> optionalText(const Json& object, const char* key, const char* record) {
  const Json* value = json::member(object, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) malformed(std::string(record) + "." + key + " is not a text");
  return QString::fromStdString(value->get<std::string>());
}

// Absent must read as false, since the writers store a flag only when it is true.
bool storedFlag(const Json& object, const char* key, const char* record) {
  const Json* value = json::member(object, key);
  if (!value || value->is_null()) return false;
  if (!value->is_boolean()) malformed(std::string(record) + "." + key + " is not a boolean");
  return value->get<bool>();
}

// Any number, truncated toward zero; `fallback` when absent.
int truncatedInt(const Json& object, const char* key, int fallback, const char* record) {
  const Json* value = json::member(object, key);
  if (!value || value->is_null()) return fallback;
  if (value->is_number_integer()) return static_cast<int>(value->get<qint64>());
  // Whole numbers have returned above; here 2.9 becomes 2 and -2.9 becomes -2.
  if (value->is_number()) return static_cast<int>(std::trunc(value->get<double>()));
  malformed(std::string(record) + "." + key + " is not a number");
}

// More lenient than the other readers: a time that is not a text counts as absent instead of
// failing the store, and the caller decides what absence means.
std::optional<LocalMicros> storedTime(const Json& object, const char* key) {
  const Json* value = json::member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return LocalMicros::parse(QString::fromStdString(value->get<std::string>()));
}

// A list member; absent means empty, anything but a list is malformed.
const Json* storedList(const Json& object, const char* key, const char* record) {
  // A null result stands for the empty list, so callers must test the pointer before they walk it.
  const Json* value = json::member(object, key);
  if (!value || value->is_null()) return nullptr;
  if (!value->is_array()) malformed(std::string(record) + "." + key + " is not a list");
  return value;
}

Json paneToJson(const WorkspacePaneKey& pane) {
  Json out = Json::object();
  out["connectionId"] = json::toStd(pane.connectionId);
  out["sessionName"] = json::toStd(pane.sessionName);
  out["windowIndex"] = pane.windowIndex;
  out["paneId"] = json::toStd(pane.paneId);
  return out;
}

// Only the window index may be missing, and it then reads as 0. Without any one of the three texts
// the key does not identify a pane, so decoding fails.
WorkspacePaneKey paneFromJson(const Json& value) {
  if (!value.is_object()) malformed("entry.pane is not an object");
  WorkspacePaneKey out;
  out.connectionId = requiredText(value, "connectionId", "pane");
  out.sessionName = requiredText(value, "sessionName", "pane");
  out.windowIndex = truncatedInt(value, "windowIndex", 0, "pane");
  out.paneId = requiredText(value, "paneId", "pane");
  return out;
}

Json entryToJson(const PileEntry& entry) {
  Json out = Json::object();
  out["pane"] = paneToJson(entry.pane);
  if (entry.affinitySlotId) out["affinitySlotId"] = json::toStd(*entry.affinitySlotId);
  out["lastFocusedAt"] = json::toStd(entry.lastFocusedAt.toIso());
  if (entry.addedAt) out["addedAt"] = json::toStd(entry.addedAt->toIso());
  if (entry.tombstoned) out["tombstoned"] = true;
  return out;
}

PileEntry entryFromJson(const Json& value) {
  PileEntry out;
  const Json* pane = json::member(value, "pane");
  if (!pane) malformed("entry.pane is missing");
  out.pane = paneFromJson(*pane);
  out.affinitySlotId = optionalText(value, "affinitySlotId", "entry");
  // An entry without a stored time is kept with a value-initialized one, while addedAt below stays
  // unset in the same case.
  out.lastFocusedAt = storedTime(value, "lastFocusedAt").value_or(LocalMicros{});
  out.addedAt = storedTime(value, "addedAt");
  out.tombstoned = storedFlag(value, "tombstoned", "entry");
  return out;
}

Json entriesToJson(const QList<PileEntry>& entries) {
  Json out = Json::array();
  for (const PileEntry& entry : entries) out.push_back(entryToJson(entry));
  return out;
}

// Elements that are not objects are skipped.
QList<PileEntry> entriesFromJson(const Json* list) {
  QList<PileEntry> out;
  if (!list) return out;
  // An upper bound, as skipped elements leave part of it unfilled.
  out.reserve(static_cast<qsizetype>(list->size()));
  for (const Json& element : *list) {
    // An element that is an object but malformed is not skipped: entryFromJson throws and the
    // whole store is given up.
    if (element.is_object()) out.push_back(entryFromJson(element));
  }
  return out;
}

Json slotToJson(const SlotState& slot) {
  Json out = Json::object();
  out["slotId"] = json::toStd(slot.slotId);
  if (slot.pinned) out["pinned"] = true;
  out["pile"] = entriesToJson(slot.pile);
  return out;
}

SlotState slotFromJson(const Json& value) {
  SlotState out;
  out.slotId = requiredText(value, "slotId", "slot");
  out.pinned = storedFlag(value, "pinned", "slot");
  out.pile = entriesFromJson(storedList(value, "pile", "slot"));
  return out;
}

Json workspaceToJson(const WorkspaceState& workspace) {
  Json out = Json::object();
  out["workspaceId"] = json::toStd(workspace.workspaceId);
  out["displayName"] = json::toStd(workspace.displayName);
  Json slotArray = Json::array();
  for (const SlotState& slot : workspace.slotList) slotArray.push_back(slotToJson(slot));
  out["slots"] = std::move(slotArray);
  out["archive"] = entriesToJson(workspace.archive);
  if (workspace.focusedSlotId) out["focusedSlotId"] = json::toStd(*workspace.focusedSlotId);
  out["schemaVersion"] = workspace.schemaVersion;
  return out;
}

WorkspaceState workspaceFromJson(const Json& value) {
  WorkspaceState out;
  out.workspaceId = requiredText(value, "workspaceId", "workspace");
  // A workspace stored without a name takes its id as the name.
  out.displayName = optionalText(value, "displayName", "workspace").value_or(out.workspaceId);
  if (const Json* slotArray = storedList(value, "slots", "workspace")) {
    for (const Json& element : *slotArray) {
      if (element.is_object()) out.slotList.push_back(slotFromJson(element));
    }
  }
  out.archive = entriesFromJson(storedList(value, "archive", "workspace"));
  // Taken as stored, without a check that such a slot exists; focusedSlot() returns null for an id
  // that matches none.
  out.focusedSlotId = optionalText(value, "focusedSlotId", "workspace");
  out.schemaVersion = truncatedInt(value, "schemaVersion", WorkspaceState::kSchemaVersion, "workspace");
  return out;
}

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Makes one wall slot with a single-entry pile from each usable slot of the older layout. Parse
// errors and exceptions from the layout's own reader end in the catch below, so a bad layout costs
// the user the old arrangement but not the start of the wall.
WorkspaceStore migrateFromLayout(const PreferenceStore& prefs, DeviceClass deviceClass, LocalMicros now) {
  const QString classKey = deviceClassKey(deviceClass);
  try {
    const std::optional<QString> text = prefs.getString(deviceLayoutKey(deviceClass));
    if (!text) return WorkspaceStore::defaultStore();
    std::string error;
    const std::optional<Json> parsed = json::parse(text->toUtf8(), &error);
    if (!parsed) malformed(error.empty() ? "not JSON" : error);
    if (!parsed->is_object()) malformed("not an object");
    const DeviceLayout layout = DeviceLayout::fromJson(deviceClass, *parsed);
    // Counts the unusable slots too, so it only sets how far back the times begin. Three usable
    // slots get now minus 3, 2 and 1 seconds; if the middle one is skipped, the two that remain
    // get minus 3 and minus 2. The order holds either way and no time reaches `now`.
    const auto total = static_cast<qint64>(layout.slotList.size());
    WorkspaceState workspace = WorkspaceState::defaultWorkspace();
    for (const LayoutSlot& slot : layout.slotList) {
      // A layout slot that lacks one of these names no pane; it is dropped and leaves no empty
      // slot on the wall.
      if (!slot.connectionId || !slot.sessionName || !slot.paneId) continue;
      // Numbered by the slots made so far and not by layout position, so the ids run s0, s1, s2
      // without gaps even after a skip. The focus set below relies on s0 being there.
      const auto made = static_cast<qint64>(workspace.slotList.size());
      const QString slotId = QStringLiteral("s") + QString::number(made);
      PileEntry entry;
      entry.pane = WorkspacePaneKey{*slot.connectionId, *slot.sessionName, static_cast<int>(slot.windowIndex.value_or(0)),
                                    *slot.paneId};
      entry.affinitySlotId = slotId;
      // The first slot gets the oldest time, so the wall's order survives as recency.
      entry.lastFocusedAt = now.plusMicros(-(total - made) * 1'000'000);
      workspace.slotList.push_back(SlotState{slotId, false, {entry}});
    }
    // Must come before the focus is set, since with no slot made there is no s0 to focus.
    if (workspace.slotList.isEmpty()) return WorkspaceStore::defaultStore();
    workspace.focusedSlotId = QStringLiteral("s0");
    consoleLog(kStoreTag, QStringLiteral("migrated %1 slot(s) from layout.%2").arg(workspace.slotList.size()).arg(classKey));
    // The migrated workspace still carries the default id, so it replaces the default entry and is
    // already the active one.
    return WorkspaceStore::defaultStore().withWorkspace(workspace);
  } catch (const std::exception& e) {
    consoleLog(kStoreTag, QStringLiteral("migration from layout.%1 failed: %2").arg(classKey, errorText(e)));
    return WorkspaceStore::defaultStore();
  }
}

}  // namespace

Json workspacePaneKeyToJson(const WorkspacePaneKey& pane) { return paneToJson(pane); }

WorkspacePaneKey workspacePaneKeyFromJson(const Json& value) { return paneFromJson(value); }

// Stores already saved are found by this text; with another prefix they would count as missing and
// the migration would run again.
QString workspaceStoreKey(DeviceClass deviceClass) {
  return QStringLiteral("workspace_store_v1.") + deviceClassKey(deviceClass);
}

Json workspaceStoreToJson(const WorkspaceStore& store) {
  Json workspaces = Json::object();
  {
    // The block ends the builder's life before `workspaces` is moved from below.
    json::ObjectBuilder members(workspaces, static_cast<std::size_t>(store.workspaces.size()));
    for (const auto& [id, workspace] : store.workspaces) members.slot(json::toStd(id)) = workspaceToJson(workspace);
  }
  Json out = Json::object();
  out["workspaces"] = std::move(workspaces);
  out["activeWorkspaceId"] = json::toStd(store.activeWorkspaceId);
  return out;
}

QByteArray encodeWorkspaceStore(const WorkspaceStore& store) { return json::dumpBytes(workspaceStoreToJson(store)); }

WorkspaceStore workspaceStoreFromJson(const Json& value) {
  if (!value.is_object()) malformed("store is not an object");
  WorkspaceStore out;
  const Json* workspaces = json::member(value, "workspaces");
  // Null is let through here and meets the check for an empty map below.
  if (workspaces && !workspaces->is_null() && !workspaces->is_object()) malformed("store.workspaces is not an object");
  if (workspaces && workspaces->is_object()) {
    for (const auto& [id, workspace] : workspaces->items()) {
      // Members that are not objects are skipped, so a map holding nothing else also ends as the
      // default store.
      if (workspace.is_object()) out.workspaces.insert(QString::fromStdString(id), workspaceFromJson(workspace));
    }
  }
  if (out.workspaces.empty()) return WorkspaceStore::defaultStore();
  out.activeWorkspaceId = optionalText(value, "activeWorkspaceId", "store")
                              .value_or(QString::fromLatin1(WorkspaceStore::kDefaultWorkspaceId));
  // Keeps the active id pointing at a workspace that exists: with only "a" stored and "b" active,
  // "a" becomes active. Taking the front entry is valid because the empty map has returned above.
  if (!out.workspaces.contains(out.activeWorkspaceId)) out.activeWorkspaceId = out.workspaces.entries().front().first;
  return out;
}

WorkspaceStore decodeWorkspaceStore(const QByteArray& text) {
  std::string error;
  const std::optional<Json> parsed = json::parse(text, &error);
  // A failed parse leaves as the same exception type as a malformed record, so loadWorkspaceStore
  // handles both in one catch.
  if (!parsed) malformed(error.empty() ? "not JSON" : error);
  return workspaceStoreFromJson(*parsed);
}

WorkspaceStore loadWorkspaceStore(const PreferenceStore& prefs, DeviceClass deviceClass, LocalMicros now) {
  if (const std::optional<QString> text = prefs.getString(workspaceStoreKey(deviceClass))) {
    try {
      return decodeWorkspaceStore(text->toUtf8());
    } catch (const std::exception& e) {
      consoleLog(kStoreTag, QStringLiteral("corrupt store for %1 \u2014 reseeding: %2")
                                    .arg(deviceClassKey(deviceClass), errorText(e)));
    }
  }
  // Reached both when nothing is stored and when the stored text failed to decode. `now` is used
  // only on this path.
  return migrateFromLayout(prefs, deviceClass, now);
}

}  // namespace wendrake
