#pragma once
// The heights at the top and at the bottom of the window that the assistant's
// launcher must stay clear of: the top reported by the screen that shows chrome there
// (the terminal screen), the bottom by a screen with buttons along the bottom edge
// (the wall). Each edge has its own owner, the last to report it; only that owner's
// release clears it, so a screen that lost the ownership to a newer one leaves the
// newer keep-out in place.

#include <QString>

#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

struct LauncherKeepout {
  double top = 0;
  double bottom = 0;  // the launcher stays above this distance from the bottom edge
  bool operator==(const LauncherKeepout&) const = default;
  // "LauncherKeepout(top: 120, bottom: 0)".
  QString toString() const;
};

class LauncherKeepoutNotifier final : public Notifier<LauncherKeepout> {
 public:
  // `owner` identifies the reporting screen; it is never dereferenced.
  void reportTop(const void* owner, double top);
  void reportBottom(const void* owner, double bottom);
  // Clears the edges `owner` holds.
  void release(const void* owner);
  const void* owner() const { return owner_; }
  const void* bottomOwner() const { return bottomOwner_; }

 private:
  const void* owner_ = nullptr;
  const void* bottomOwner_ = nullptr;
};

extern NotifierProvider<LauncherKeepoutNotifier> launcherKeepoutProvider;

}  // namespace wendrake
