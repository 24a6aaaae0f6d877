/*
 * Turns WebRTC states into their text names and supplies the engine this build runs with, which
 * cannot make a peer connection. Callers share one engine object, and its refusal reaches them as
 * an exception from the awaited task.
 */
#include "app/services/daemon/webrtc_engine.h"

#include <stdexcept>

namespace wendrake {

QString webRtcDataChannelStateName(WebRtcDataChannelState state) {
  switch (state) {
    case WebRtcDataChannelState::connecting: return QStringLiteral("RTCDataChannelState.connecting");
    case WebRtcDataChannelState::open: return QStringLiteral("RTCDataChannelState.open");
    case WebRtcDataChannelState::closing: return QStringLiteral("RTCDataChannelState.closing");
    case WebRtcDataChannelState::closed: return QStringLiteral("RTCDataChannelState.closed");
  }
  return {};
}

QString webRtcIceGatheringStateName(WebRtcIceGatheringState state) {
  switch (state) {
    case WebRtcIceGatheringState::fresh: return QStringLiteral("RTCIceGatheringState.new");
    case WebRtcIceGatheringState::gathering: return QStringLiteral("RTCIceGatheringState.gathering");
    case WebRtcIceGatheringState::complete: return QStringLiteral("RTCIceGatheringState.complete");
  }
  return {};
}

namespace {

class UnavailableWebRtcEngine final : public WebRtcEngine {
 public:
  QCoro::Task<std::shared_ptr<WebRtcPeerConnection>> createPeerConnection(Json) override {
    throw std::runtime_error("WebRTC is not available in this build");
    // Never reached, but the co_return makes this function a coroutine: the throw above is then
    // stored in the task and raised where the caller awaits it, instead of escaping from the call
    // itself.
    co_return std::shared_ptr<WebRtcPeerConnection>{};
  }
};

}  // namespace

std::shared_ptr<WebRtcEngine> unavailableWebRtcEngine() {
  static const std::shared_ptr<WebRtcEngine> engine = std::make_shared<UnavailableWebRtcEngine>();
  return engine;
}

}  // namespace wendrake
