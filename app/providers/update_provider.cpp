/*
 * Registers reactions to the hub's app version and to network changes when the provider is
 * created, and drops the network subscription and any download record on destruction.
 */
#include "app/providers/update_provider.h"

#include "app/providers/hub_provider.h"
#include "app/services/hub/hub_link_seams.h"
#include "runtime/async/microtask.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

UpdateNotifier::~UpdateNotifier() {
  *alive_ = false;
  connectivityChanges_ = Subscription();
  _cancelActiveDownload();
}

UpdateState UpdateNotifier::build(Ref& ref) {
  // The outer optional tells "no callback yet" from "no version announced": the first callback
  // passes even with an empty version, and later equal ones are dropped.
  ref.listen(hubProvider, [this, last = std::optional<std::optional<HubAppVersion>>()](const HubState& hub) mutable {
    if (last && *last == hub.appVersion) return;
    last = hub.appVersion;
    _checkAppVersion();
  });
  // The microtask holds its own share of the flag, so it can test it after the notifier is gone.
  scheduleMicrotask([this, alive = alive_] {
    if (*alive) _checkAppVersion();
  });
  connectivity_ = ref.read(networkMonitorProvider);
  if (connectivity_) {
    // Repeated equal results would be ignored; on this host every change is.
    connectivityChanges_ = connectivity_->changes().listen([](const NetworkChange&) {});
  }
  return state();
}

void UpdateNotifier::_cancelActiveDownload() {
  ++downloadSerial_;
  activeDownloadId_.reset();
  activeDownloadProgress_ = Subscription();
}

NotifierProvider<UpdateNotifier> updateProvider("updateProvider", [](Ref& ref) {
  auto notifier = std::make_unique<UpdateNotifier>();
  (void)notifier->build(ref);
  return notifier;
});

}  // namespace wendrake
