#pragma once
// The height at the top of the window that the assistant's launcher must stay clear
// of, reported by the screen that shows chrome there (the terminal screen). The last
// reporter owns it; only the owner's release clears it, so a screen that lost the
// ownership to a newer one leaves the newer keep-out in place.

#include <QString>

#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

struct LauncherKeepout {
  double top = 0;
  double bottom = 0;  // nothing reports one
  bool operator==(const LauncherKeepout&) const = default;
  // "LauncherKeepout(top: 120, bottom: 0)".
  QString toString() const;
};

class LauncherKeepoutNotifier final : public Notifier<LauncherKeepout> {
 public:
  // `owner` identifies the reporting screen; it is never dereferenced.
  void reportTop(const void* owner, double top);
  void release(const void* owner);
  const void* owner() const { return owner_; }

 private:
  const void* owner_ = nullptr;
};

extern NotifierProvider<LauncherKeepoutNotifier> launcherKeepoutProvider;

}  // namespace wendrake
