#pragma once
// The hub link's way out and its traffic accounting. Every outgoing message gets
// the protocol version first, goes out as one JSON text frame and is counted under
// the data-usage category of its "type"; every inbound frame the link accepts is
// counted the same way and added to an hourly per-type tally in the developer log.
// Owned by the hub link, which points it at the open channel.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

#include "app/services/usage/data_usage_models.h"
#include "runtime/json/json.h"

namespace wendrake {

// Where text frames go while a channel exists.
class HubFrameSink {
 public:
  virtual ~HubFrameSink() = default;
  // May throw; the send path ignores a failure of the channel.
  virtual void sendTextFrame(const QString& text) = 0;
};

struct HubTypeUsage {
  qint64 bytes = 0;
  qint64 count = 0;
  bool operator==(const HubTypeUsage&) const = default;
};

class HubSendPath {
 public:
  static constexpr int kProtocolVersion = 1;

  using UsageRecorder = std::function<void(UsageCategory, qint64 rxBytes, qint64 txBytes)>;
  // Counts into DataUsageService::instance() unless given another recorder.
  explicit HubSendPath(UsageRecorder recorder = {});

  // The channel's sink, or null while there is none. Not owned.
  void setSink(HubFrameSink* sink) { sink_ = sink; }
  HubFrameSink* sink() const { return sink_; }

  // Never throws and does not look at the link's phase: the bytes are counted as
  // soon as the frame is handed over, also while no channel exists (then nothing is
  // sent). A message that is not an object or holds text that is not UTF-8 is
  // logged and neither counted nor sent. True when the frame was encoded.
  bool send(const Json& message);

  // The link calls this for a frame that decoded and passed the version check,
  // with its "type" (none when it has none) and its wire size.
  void recordIncoming(const std::optional<QString>& type, qint64 bytes);

  // {"v":1, ...the message's keys in their order}; none when it cannot be encoded.
  static std::optional<QByteArray> encode(const Json& message);
  // The UTF-8 length of a text frame, the length of a binary frame.
  static qint64 wireBytes(const QString& textFrame) { return textFrame.toUtf8().size(); }
  static qint64 wireBytes(const QByteArray& binaryFrame) { return binaryFrame.size(); }

  // An unlisted outgoing type (or none) is hubMessages.
  static UsageCategory outgoingCategory(const std::optional<QString>& type);
  // An unlisted inbound type (or none) is hubControl; terminal content frames are
  // none, since the terminal content model accounts for them.
  static std::optional<UsageCategory> incomingCategory(const std::optional<QString>& type);

  // Inbound frames of the current hour by type ("unknown" for none), first seen first.
  const std::vector<std::pair<QString, HubTypeUsage>>& hourlyTally() const { return tally_; }

 private:
  void recordOutgoing(const std::optional<QString>& type, qint64 bytes);
  void recordTally(const std::optional<QString>& type, qint64 bytes);

  UsageRecorder recorder_;
  HubFrameSink* sink_ = nullptr;
  std::vector<std::pair<QString, HubTypeUsage>> tally_;
  qint64 tallyWindowStartMs_ = 0;
};

}  // namespace wendrake
