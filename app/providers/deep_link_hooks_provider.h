#pragma once
// What deep links need of screens built elsewhere: the pairing screen and the
// needs-you sheet. The defaults open nothing; their subsystems replace them.
// `confirm` asks the user a yes/no question; its default is a dialog.

#include <functional>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

class Navigator;

struct PairingRequest {
  QString code;
  // Only an https/wss address; it came from a link, so the screen shows it and asks.
  std::optional<QString> hubUrl;
  bool hubUrlFromLink = false;
  bool operator==(const PairingRequest&) const = default;
};

struct DeepLinkHooks {
  std::function<void(Navigator&, const PairingRequest&)> openPairing;
  // Completes when the sheet closes.
  std::function<QCoro::Task<void>(Navigator&)> openNeedsYou;
  // True when the user accepted. `anchor` is a widget of the window to ask over.
  std::function<QCoro::Task<bool>(QWidget* anchor, QString title, QString message, QString accept)> confirm;
};

extern Provider<DeepLinkHooks> deepLinkHooksProvider;  // keepAlive

}  // namespace wendrake
