#pragma once
// The application's key-value preference store. Every holder that persists itself
// reads it through this provider, so tests override it with a memory-backed store.

#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;

// Never null: when the file cannot be opened, an in-memory store stands in for this
// run (logged), so the application still starts with its defaults.
extern Provider<PreferenceStore*> preferenceStoreProvider;

// The process-wide store behind the provider, opened on first use.
PreferenceStore& appPreferences();

}  // namespace wendrake
