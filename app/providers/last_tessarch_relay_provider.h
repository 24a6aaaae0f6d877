#pragma once
// The receipt of the last text that a relayed device command committed to a pane,
// which the assistant overlay confirms in a toast. None before the first commit;
// every commit is a new receipt, also when its text equals the previous one.

#include <optional>

#include <QString>

#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

struct TessarchRelayReceipt {
  QString text;       // what was committed
  quint64 serial = 0;  // tells two receipts of the same text apart
  bool operator==(const TessarchRelayReceipt&) const = default;
};

class LastTessarchRelayNotifier final : public Notifier<std::optional<TessarchRelayReceipt>> {
 public:
  // An empty text gives no receipt.
  void record(const QString& text) {
    if (text.isEmpty()) return;
    setState(TessarchRelayReceipt{text, ++serial_});
  }

 private:
  quint64 serial_ = 0;
};

extern NotifierProvider<LastTessarchRelayNotifier> lastTessarchRelayProvider;  // keepAlive

}  // namespace wendrake
