#include "app/providers/launcher_keepout_provider.h"

#include <memory>

namespace wendrake {

QString LauncherKeepout::toString() const {
  return QStringLiteral("LauncherKeepout(top: ") + QString::number(top) + QStringLiteral(", bottom: ") +
         QString::number(bottom) + QLatin1Char(')');
}

void LauncherKeepoutNotifier::reportTop(const void* owner, double top) {
  owner_ = owner;
  if (top != state().top) setState(LauncherKeepout{top, 0});
}

void LauncherKeepoutNotifier::release(const void* owner) {
  if (!owner || owner != owner_) return;
  owner_ = nullptr;
  if (state().top != 0) setState(LauncherKeepout{});
}

NotifierProvider<LauncherKeepoutNotifier> launcherKeepoutProvider(
    "launcherKeepout", [](Ref&) { return std::make_unique<LauncherKeepoutNotifier>(); }, Lifetime::keepAlive);

}  // namespace wendrake
