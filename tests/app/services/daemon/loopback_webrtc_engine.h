/*
 * Carries out a WebRTC set-up inside one process, with microtasks standing where network replies
 * would arrive. The engine hands one shared behaviour object to the peers it creates, and a peer
 * passes it on to its channel, so a switch changed mid-test counts from the next step that reads
 * it. Setting the local description drives gathering, and setting the remote one opens the channel
 * created before it. Messages sent on the channel gather in its daemon end, which a test reaches
 * through the engine's list of peers.
 */
#pragma once
// An in-process WebRTC engine for tests only: each peer's one data channel is joined
// to a "daemon side" end that the test reads and writes, keeping message boundaries.
// Gathering, opening and sends can be told to stall or fail.

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/services/daemon/webrtc_engine.h"
#include "runtime/async/microtask.h"

namespace wendrake::testing {

struct LoopbackWebRtcBehaviour {
  bool completeGathering = true;
  bool openChannel = true;
  // Counted in channel messages, not in caller frames: a frame cut into three pieces can use up
  // three of these.
  int failSendsLeft = 0;  // the next n data-channel sends fail
  qint64 bufferedAmount = 0;
};

struct LoopbackDaemonSide {
  std::vector<QByteArray> received;  // one entry per data-channel message
};

class LoopbackWebRtcChannel final : public WebRtcDataChannel {
 public:
  LoopbackWebRtcChannel(QString label, WebRtcDataChannelInit init, std::shared_ptr<LoopbackWebRtcBehaviour> behaviour)
      : label_(std::move(label)), init_(std::move(init)), behaviour_(std::move(behaviour)) {}

  QString label() const override { return label_; }
  WebRtcDataChannelState state() const override { return state_; }
  QCoro::Task<void> send(QByteArray message) override {
    // Thrown inside the coroutine, so the error reaches whoever awaits the task, and the failed
    // message is not recorded as received.
    if (behaviour_->failSendsLeft > 0) {
      --behaviour_->failSendsLeft;
      throw std::runtime_error("loopback send failed");
    }
    daemon.received.push_back(std::move(message));
    co_return;
  }
  qint64 bufferedAmount() const override { return behaviour_->bufferedAmount; }
  QCoro::Task<void> close() override {
    ++closeCount;
    setState(WebRtcDataChannelState::closed);
    co_return;
  }

  // The daemon side writes to the client.
  void deliver(bool binary, const QByteArray& data) {
    // Runs the listener at once and keeps nothing: what is delivered before a listener is set is
    // lost.
    if (onMessage) onMessage(binary, data);
  }
  void setState(WebRtcDataChannelState state) {
    // A repeated state is swallowed, so listeners hear changes only. The new state is stored
    // first, so a listener that calls state() already reads it.
    if (state_ == state) return;
    state_ = state;
    if (onStateChange) onStateChange(state);
  }
  const WebRtcDataChannelInit& init() const { return init_; }

  LoopbackDaemonSide daemon;
  int closeCount = 0;

 private:
  QString label_;
  WebRtcDataChannelInit init_;
  std::shared_ptr<LoopbackWebRtcBehaviour> behaviour_;
  WebRtcDataChannelState state_ = WebRtcDataChannelState::connecting;
};

class LoopbackWebRtcPeer final : public WebRtcPeerConnection {
 public:
  LoopbackWebRtcPeer(Json configuration, std::shared_ptr<LoopbackWebRtcBehaviour> behaviour)
      : configuration(std::move(configuration)), behaviour_(std::move(behaviour)) {}

  std::shared_ptr<WebRtcDataChannel> createDataChannel(const QString& label,
                                                       const WebRtcDataChannelInit& init) override {
    channel = std::make_shared<LoopbackWebRtcChannel>(label, init, behaviour_);
    return channel;
  }
  QCoro::Task<WebRtcSessionDescription> createOffer() override {
    co_return WebRtcSessionDescription{QStringLiteral("offer"), QStringLiteral("v=0 loopback-offer")};
  }
  QCoro::Task<void> setLocalDescription(WebRtcSessionDescription description) override {
    local_ = std::move(description);
    // Reported before this task ends, whereas the complete state follows in a later microtask.
    if (onIceGatheringState) onIceGatheringState(WebRtcIceGatheringState::gathering);
    if (behaviour_->completeGathering) {
      // The candidate is added before completion is announced, so a listener that then reads
      // localDescription() finds it in the SDP.
      local_->sdp += QStringLiteral(" a=candidate:loopback");
      std::weak_ptr<bool> alive = alive_;
      // The microtask may run after the peer is gone. The weak token is tested first because
      // reading a member through a dead this would be invalid.
      scheduleMicrotask([this, alive] {
        if (!alive.expired() && onIceGatheringState) onIceGatheringState(WebRtcIceGatheringState::complete);
      });
    }
    co_return;
  }
  std::optional<WebRtcSessionDescription> localDescription() const override { return local_; }
  QCoro::Task<void> setRemoteDescription(WebRtcSessionDescription description) override {
    remote = std::move(description);
    if (behaviour_->openChannel && channel) {
      std::weak_ptr<bool> alive = alive_;
      scheduleMicrotask([this, alive] {
        if (!alive.expired() && channel) channel->setState(WebRtcDataChannelState::open);
      });
    }
    co_return;
  }
  // Close and dispose only count their calls. They report no state and leave the channel alone, so
  // tests can check each clean-up step by itself.
  QCoro::Task<void> close() override {
    ++closeCount;
    co_return;
  }
  QCoro::Task<void> dispose() override {
    ++disposeCount;
    co_return;
  }

  Json configuration;
  std::shared_ptr<LoopbackWebRtcChannel> channel;
  std::optional<WebRtcSessionDescription> remote;
  int closeCount = 0;
  int disposeCount = 0;

 private:
  std::shared_ptr<LoopbackWebRtcBehaviour> behaviour_;
  std::optional<WebRtcSessionDescription> local_;
  // Owned by the peer alone and shared only as weak pointers, so it expires together with the
  // peer.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class LoopbackWebRtcEngine final : public WebRtcEngine {
 public:
  QCoro::Task<std::shared_ptr<WebRtcPeerConnection>> createPeerConnection(Json configuration) override {
    auto peer = std::make_shared<LoopbackWebRtcPeer>(std::move(configuration), behaviour);
    // Keeping a reference here lets a test read a peer's counters after a failed set-up has
    // dropped its own.
    peers.push_back(peer);
    co_return peer;
  }
  // The daemon side's answer to an offer, as the hub relays it.
  static QString answerSdpFor(const QString& offerSdp) { return QStringLiteral("v=0 loopback-answer to ") + offerSdp; }

  std::shared_ptr<LoopbackWebRtcBehaviour> behaviour = std::make_shared<LoopbackWebRtcBehaviour>();
  std::vector<std::shared_ptr<LoopbackWebRtcPeer>> peers;
};

}  // namespace wendrake::testing
