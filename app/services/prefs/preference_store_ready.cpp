/*
 * Hands a preference store to a callback once its future completes, or null after logging if the
 * store failed; the callback is dropped if alive has expired.
 */
#include "app/services/prefs/preference_store_ready.h"

#include <exception>

#include "runtime/core/log.h"

namespace wendrake {

void whenPreferenceStoreReady(Future<PreferenceStore*> store, std::weak_ptr<bool> alive, QStringView tag,
                              QString failure, std::function<void(PreferenceStore*)> use) {
  // tag is captured as a view, so its characters must outlive the wait.
  store.whenComplete([store, alive = std::move(alive), tag, failure = std::move(failure), use = std::move(use)] {
    if (alive.expired()) return;
    PreferenceStore* prefs = nullptr;
    try {
      prefs = store.await_resume();
    } catch (const std::exception& e) {
      consoleLog(tag, failure + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    use(prefs);
  });
}

}  // namespace wendrake
