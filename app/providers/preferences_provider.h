#pragma once
// The application's key-value preference store. Every holder that persists itself
// reads it through this provider, so tests override it with a memory-backed store.

#include <memory>
#include <optional>

#include <QString>

#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;
class ProviderContainer;
struct PreferenceOpenReport;

// Never null. When the file cannot be opened, a store that refuses every write stands
// in for this run (logged), so the application still starts with its defaults and no
// change is taken for saved; the next start tries the file again.
extern Provider<PreferenceStore*> preferenceStoreProvider;

// The process-wide store behind the provider, opened on first use at
// PreferenceStore::defaultPath().
PreferenceStore& appPreferences();

// The store over the SQLite file at `path`, or the refusing stand-in when it cannot
// be opened. Never null.
std::unique_ptr<PreferenceStore> openAppPreferences(const QString& path);

// What the user is told, once, about the store of this run: that settings cannot be
// saved and why, or that damaged settings were reset and where the old file is.
// None when there is nothing to tell.
std::optional<QString> preferenceNoticeText(const PreferenceOpenReport& report, ProviderContainer& container);

}  // namespace wendrake
