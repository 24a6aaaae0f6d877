#pragma once
// Shares from other applications, over the host's share channel: the share that
// launched the app, the ones that arrive while it runs, and staging an item the host
// holds only as a content address. The app asks on "io.vornix.wendrake/share"
// ("getInitialShare", "stageSharedItem"); the host tells on its events channel
// ("onShareIntent"). A host without a share handler gives no share, never an error.

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/shared_drop_payload.h"
#include "runtime/async/stream.h"
#include "runtime/channels/method_call.h"

namespace wendrake {

class Messenger;

inline constexpr const char* kShareChannel = "io.vornix.wendrake/share";
inline constexpr const char* kShareEventsChannel = "io.vornix.wendrake/share/events";

class ShareIntentService : public std::enable_shared_from_this<ShareIntentService> {
 public:
  // `messenger` may be null (no host): then there is never a share.
  explicit ShareIntentService(Messenger* messenger);
  ~ShareIntentService();
  ShareIntentService(const ShareIntentService&) = delete;
  ShareIntentService& operator=(const ShareIntentService&) = delete;

  // Installs the events handler on the first call only.
  void initialize();
  // Payloads with at least one item, as they arrive; one that arrives while nobody
  // listens is lost.
  Stream<SharedDropPayload>& payloads() { return payloads_; }
  // The same payloads as maps (SharedDropPayload::toJson), for the root component.
  Stream<Json>& payloadMaps() { return payloadMaps_; }

  // The launching share when it has items; none without one or without a handler.
  // A payload of the wrong shape, or the host's own error, is the error.
  QCoro::Task<RecordResult<std::optional<SharedDropPayload>>> getInitialShare();
  // A local copy of an item the host holds by content address. Fails with "Shared file
  // has no content URI", "Shared file staging returned no path", "Shared file staging
  // returned an empty path", or the channel's own error text.
  QCoro::Task<Result<StagedSharedDropItem, QString>> stageItem(SharedDropItem item);

  // Removes the events handler; the streams stay valid until the service goes.
  void dispose();

 private:
  static QCoro::Task<MethodResult> onEvent(std::weak_ptr<ShareIntentService> self, MethodCall call);

  Messenger* messenger_;
  bool installed_ = false;
  Stream<SharedDropPayload> payloads_;
  Stream<Json> payloadMaps_;
};

// One service for the life of the application over the host's messenger.

}  // namespace wendrake
