#pragma once
// What the hub's inbound dispatch needs of the link that owns it. The hub link
// implements it; the dispatch keeps no link state of its own.

#include <optional>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

struct HubState;

class HubDispatchHost {
 public:
  virtual ~HubDispatchHost() = default;

  // The generation of the channel that is current now.
  virtual int currentChannelGeneration() const = 0;

  virtual const HubState& currentHubState() const = 0;
  // Publishes `next` as the link's state (an equal record is not published).
  virtual void replaceHubState(HubState next) = 0;

  // Traffic accounting of one accepted inbound frame.
  virtual void recordIncoming(const std::optional<QString>& type, qint64 bytes) = 0;
  // Every accepted frame proves the link alive: `kind` is its "type" or "frame".
  virtual void markProtocolHealthy(const QString& kind, int generation) = 0;

  // Heartbeat bookkeeping for a "pong".
  virtual void handlePong(const Json& frame) = 0;
  // A "terminal_resume_ack": telemetry, and "ok" true closes the warm-resume window.
  virtual void handleTerminalResumeAck(const Json& frame) = 0;

  // The HTTP fallbacks that an inbound push makes unnecessary.
  virtual void cancelCommandsFallback() = 0;
  virtual void cancelPaneStatesFetch() = 0;

  // Out through the send path ("v" first); true when the frame was encoded.
  virtual bool send(const Json& message) = 0;
};

}  // namespace wendrake
