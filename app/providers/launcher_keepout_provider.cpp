/*
 * Tracks how much of the window's top and bottom edges is taken, where a report takes over its
 * edge and a release clears what the owner still holds.
 */
#include "app/providers/launcher_keepout_provider.h"

#include <memory>

namespace wendrake {

QString LauncherKeepout::toString() const {
  return QStringLiteral("LauncherKeepout(top: ") + QString::number(top) + QStringLiteral(", bottom: ") +
         QString::number(bottom) + QLatin1Char(')');
}

void LauncherKeepoutNotifier::reportTop(const void* owner, double top) {
  owner_ = owner;
  // Ownership has already moved even when the height is equal; only the state change is skipped.
  if (top != state().top) setState(LauncherKeepout{top, state().bottom});
}

void LauncherKeepoutNotifier::reportBottom(const void* owner, double bottom) {
  bottomOwner_ = owner;
  if (bottom != state().bottom) setState(LauncherKeepout{state().top, bottom});
}

void LauncherKeepoutNotifier::release(const void* owner) {
  // A null owner would otherwise match an edge that nobody holds.
  if (!owner) return;
  LauncherKeepout next = state();
  if (owner == owner_) {
    owner_ = nullptr;
    next.top = 0;
  }
  if (owner == bottomOwner_) {
    bottomOwner_ = nullptr;
    next.bottom = 0;
  }
  if (next != state()) setState(next);
}

NotifierProvider<LauncherKeepoutNotifier> launcherKeepoutProvider(
    "launcherKeepout", [](Ref&) { return std::make_unique<LauncherKeepoutNotifier>(); }, Lifetime::keepAlive);

}  // namespace wendrake
