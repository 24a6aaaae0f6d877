#pragma once
// The application update state. This desktop host never downloads or installs an
// update itself (the hub announces versions, the user updates through it), so the
// state is the initial record for the whole life of the application.

#include <memory>
#include <optional>

#include <QString>

#include "runtime/async/stream.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class NetworkMonitor;
class Ref;

struct UpdateState {
  QString availableVersion;
  QString downloadPath;
  QString error;
  bool downloading = false;

  bool operator==(const UpdateState&) const = default;
};

class UpdateNotifier final : public Notifier<UpdateState> {
 public:
  UpdateNotifier() = default;
  ~UpdateNotifier() override;

  // Wires the reactions to the announced app version and to connectivity, each an
  // empty step on this host, and gives the initial state.
  UpdateState build(Ref& ref);

  int downloadSerial() const { return downloadSerial_; }

 private:
  void _cancelActiveDownload();
  void _checkAppVersion() {}

  NetworkMonitor* connectivity_ = nullptr;
  Subscription connectivityChanges_;
  int downloadSerial_ = 0;
  // The active download and its progress subscription; empty on this host.
  std::optional<QString> activeDownloadId_;
  Subscription activeDownloadProgress_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern NotifierProvider<UpdateNotifier> updateProvider;

}  // namespace wendrake
