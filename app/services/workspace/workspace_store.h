#pragma once
// The wall's stores as stored text, one per device class under
// "workspace_store_v1.<class>", and their first load: a store that is missing or
// does not decode is rebuilt from the older pane layout under "layout.<class>".

#include <QByteArray>
#include <QString>

#include "app/services/device/device_class.h"
#include "app/services/workspace/workspace_state.h"
#include "runtime/json/json.h"

namespace wendrake {

class PreferenceStore;

// "workspace_store_v1." + the class key.
QString workspaceStoreKey(DeviceClass deviceClass);

// Booleans are written only when true, optional members only when set, times as
// local ISO-8601 text without a zone.
Json workspaceStoreToJson(const WorkspaceStore& store);
QByteArray encodeWorkspaceStore(const WorkspaceStore& store);

// Throws std::runtime_error on a malformed record (a pane key without "paneId", a
// slot without "slotId", ...). An empty or absent workspace map reads as the
// default store; an active id that names no workspace falls to the first one.
WorkspaceStore workspaceStoreFromJson(const Json& value);
WorkspaceStore decodeWorkspaceStore(const QByteArray& text);

// The class's store as the wall starts with it: the stored one, else the one built
// from the older layout (its slots' panes in order, the first with the oldest
// time), else the default store. Never throws; what it rebuilds is logged and not
// written back, so a store that did not decode stays as it was until the first
// committed change.
WorkspaceStore loadWorkspaceStore(const PreferenceStore& prefs, DeviceClass deviceClass, LocalMicros now);

}  // namespace wendrake
