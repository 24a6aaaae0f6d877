/*
 * Pins down the value rules of the hub state and the hub address without opening a connection. The
 * state tests chain copyWith calls and check what the next HubState keeps, drops or clears. The
 * health test compares a proof time with a given present time, and the address test swaps the
 * built-in URL and checks which overrides are accepted.
 */
#include "app/providers/hub_provider.h"

#include <gtest/gtest.h>

#include "app/config/hub_endpoints.h"

namespace wendrake {
namespace {

TEST(HubState, ErrorLivesOnlyUntilTheNextChange) {
  HubState failed = HubState{}.copyWith({.phase = HubPhase::disconnected, .error = QStringLiteral("refused")});
  EXPECT_EQ(failed.error, QStringLiteral("refused"));
  // No error is passed here, and that alone clears it. A caller that wants to keep the error must
  // pass it again with each copy.
  const HubState next = failed.copyWith({.phase = HubPhase::dialing});
  EXPECT_EQ(next.phase, HubPhase::dialing);
  EXPECT_FALSE(next.error);
}

TEST(HubState, ClearingTheProofWinsOverGivenProof) {
  const HubState healthy = HubState{}.copyWith(
      {.phase = HubPhase::protocolHealthy, .protocolProofAt = Millis(10), .protocolProofKind = QStringLiteral("pong")});
  EXPECT_EQ(healthy.protocolProofKind, QStringLiteral("pong"));
  // Unlike the error, the proof carries over when it is not mentioned.
  const HubState kept = healthy.copyWith({.channelGeneration = 3});
  EXPECT_EQ(kept.protocolProofAt, Millis(10));
  // A new time of 20 and the clear flag are given together; the flag wins and removes the kind
  // along with the time.
  const HubState cleared = healthy.copyWith(
      {.phase = HubPhase::disconnected, .protocolProofAt = Millis(20), .clearProtocolProof = true});
  EXPECT_FALSE(cleared.protocolProofAt);
  EXPECT_FALSE(cleared.protocolProofKind);

  // The account reset drops the proof but keeps phase, generation and even the error, which a
  // plain copyWith would have dropped.
  const HubState reset = healthy.copyWith({.channelGeneration = 2, .error = QStringLiteral("e")}).afterAccountReset();
  EXPECT_EQ(reset.phase, HubPhase::protocolHealthy);
  EXPECT_EQ(reset.channelGeneration, 2);
  EXPECT_EQ(reset.error, QStringLiteral("e"));
  EXPECT_FALSE(reset.protocolProofAt);
}

TEST(HubHealth, FreshForLessThanEightSecondsAfterTheLastFrame) {
  // With the proof at 1000 ms, 8900 is fresh (age 7900) and 9000 is not (age 8000), so the limit
  // itself is excluded. An open transport is not enough, even with a proof of age zero.
  const Millis proof(1'000);
  EXPECT_TRUE(isHubProtocolHealthFresh(HubPhase::protocolHealthy, proof, proof + Millis(7'900)));
  EXPECT_FALSE(isHubProtocolHealthFresh(HubPhase::protocolHealthy, proof, proof + Millis(8'000)));
  EXPECT_FALSE(isHubProtocolHealthFresh(HubPhase::protocolHealthy, std::nullopt, proof));
  EXPECT_FALSE(isHubProtocolHealthFresh(HubPhase::transportOpen, proof, proof));
}

TEST(HubPhase, Names) {
  EXPECT_EQ(hubPhaseName(HubPhase::transportOpen), QStringLiteral("transportOpen"));
  EXPECT_EQ(hubPhaseText(HubPhase::protocolHealthy), QStringLiteral("HubPhase.protocolHealthy"));
}

TEST(HubAddress, OverrideWinsUnlessEmptyOrPlainToAnotherHost) {
  // The build may name a secure remote hub or a plain loopback one (the `make run`
  // peers): the rules hold for both, whatever this build was given.
  struct Reset {
    // The built-in URL outlives a single test, so the destructor puts it back however the test
    // ends.
    ~Reset() { setDefaultHubUrlForTesting(std::nullopt); }
  } reset;
  for (const QString& builtIn : {QStringLiteral("wss://hub.example.test/ws"), QStringLiteral("ws://127.0.0.1:47631/ws")}) {
    SCOPED_TRACE(builtIn.toStdString());
    setDefaultHubUrlForTesting(builtIn);
    EXPECT_EQ(effectiveHubUrl(std::nullopt), builtIn);
    EXPECT_EQ(effectiveHubUrl(QString()), builtIn);
    // Plain ws is accepted here because the host is loopback; the next address names another host
    // and needs wss.
    EXPECT_EQ(effectiveHubUrl(QStringLiteral("ws://127.0.0.1:9000/ws")), QStringLiteral("ws://127.0.0.1:9000/ws"));
    EXPECT_EQ(effectiveHubUrl(QStringLiteral("wss://10.0.0.2:9000/ws")), QStringLiteral("wss://10.0.0.2:9000/ws"));
    // A plain address to another host would carry the access token in the clear.
    EXPECT_EQ(effectiveHubUrl(QStringLiteral("ws://10.0.0.2:9000/ws")), builtIn);
    EXPECT_EQ(effectiveHubUrl(QStringLiteral("http://10.0.0.2:9000/ws")), builtIn);
  }
}

}  // namespace
}  // namespace wendrake
