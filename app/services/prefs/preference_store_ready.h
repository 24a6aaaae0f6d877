#pragma once
// For a holder that restores itself from the preference store once the store is open.

#include <functional>
#include <memory>

#include <QString>
#include <QStringView>

#include "runtime/async/completer.h"

namespace wendrake {

class PreferenceStore;

// Calls `use` once `store` completes, unless the holder behind `alive` is gone by then.
// A store that failed to open is logged under `tag` ("<failure>: <why>") and handed on
// as null, so the holder still starts, empty.
void whenPreferenceStoreReady(Future<PreferenceStore*> store, std::weak_ptr<bool> alive, QStringView tag,
                              QString failure, std::function<void(PreferenceStore*)> use);

}  // namespace wendrake
