/*
 * Feeds raw hub frames to a HubMessageDispatch and checks what they do to the link's state, the
 * fleet, the streams, the seams and the logs. A frame enters through onMessage with a channel
 * generation; the dispatch reports its size and proof to FakeHost, which also holds the HubState
 * that the dispatch reads and replaces. Fleet frames travel on through seams that
 * connectHubFleetFeeds ties to the providers in the host's container, so a test can follow one
 * from JSON text to MeshState. The fixture catches console lines in a list through a sink that it
 * puts back at the end. Time comes from a FakeClock, so the throttle is tested by advancing it.
 * Tests that need other wiring overwrite single seams or build a dispatch of their own.
 */
#include "app/services/hub/hub_message_dispatch.h"

#include <chrono>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "app/models/attention_item.h"
#include "app/models/presence_record.h"
#include "app/providers/connections_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/services/hub/hub_dispatch_host.h"
#include "app/services/hub/hub_limits.h"
#include "app/providers/locale_providers.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using namespace wendrake::testing;

// Builds a saved connection with a fixed creation time. Without hubNodeName the connection can be
// matched to a hub machine by its name; with it, a connection named "work box" can stand for the
// machine "atlas" as well.
Connection saved(const char* id, const char* name, const char* hubNodeName = nullptr) {
  Connection c{.id = QString::fromLatin1(id), .name = QString::fromLatin1(name),
               .createdAt = QDateTime::fromSecsSinceEpoch(1767225600)};
  if (hubNodeName) c.hubNodeName = QString::fromLatin1(hubNodeName);
  return c;
}

// One captured diagnostic call. Telemetry and the phone log share this shape; for telemetry the
// event name is kept in message.
struct Record {
  QString source;
  QString message;
  Json ctx;
};

// The link as the dispatch sees it, beside a container whose fleet state and resolver
// are real but built for the test; the fleet feeds reach them as the hub provider
// connects them. It records every call the dispatch makes.
class FakeHost final : public HubDispatchHost {
 public:
  // The resolver is fixed over `connections`, unless `resolverSource` is given: then
  // it is the real one, built from what those overrides provide.
  explicit FakeHost(QList<Connection> connections, std::vector<Override> resolverSource = {})
      : container_(withFleet(resolverSource.empty()
                                 ? std::vector<Override>{overrideWithValue(
                                       paneKeyResolverProvider, PaneKeyResolver(std::move(connections)))}
                                 : std::move(resolverSource))) {}

  // Appends the overrides that every test container needs to those that choose the resolver. The
  // hub link is null because the dispatch under test is fed directly, and the fleet's own
  // diagnostic log is silenced so that it adds nothing to what the tests capture.
  static std::vector<Override> withFleet(std::vector<Override> overrides) {
    overrides.push_back(overrideWithValue(meshHubLinkProvider, static_cast<MeshHubLink*>(nullptr)));
    overrides.push_back(overrideWith(meshStateProvider, [](Ref&) {
      MeshStateNotifier::Options options;
      options.diagnosticLog = [](const QString&, const QString&, const Json&) {};
      return std::make_unique<MeshStateNotifier>(std::move(options));
    }));
    // afterFrame runs its callback at once, as no frame is drawn in a test that could release it.
    // The cache file lies in a fresh folder, so texts cached by an earlier run can't leak in.
    overrides.push_back(overrideWith(dynamicL10nProvider, [](Ref&) {
      return std::make_unique<DynamicL10nController>(DynamicL10nController::Deps{
          .hubUrl = [] { return QString(); },
          .accessToken = [] { return QString(); },
          .afterFrame = [](std::function<void()> fn) { fn(); },
          .cacheFile = freshFolder(QStringLiteral("hub-dispatch-l10n")) + QStringLiteral("/cache.json"),
      });
    }));
    return overrides;
  }

  int currentChannelGeneration() const override { return generation; }
  const HubState& currentHubState() const override { return state; }
  // Equal states are dropped before the count goes up, so publishes counts real changes and not
  // calls. Tests that expect no change can therefore compare it with 0.
  void replaceHubState(HubState next) override {
    if (next == state) return;
    state = std::move(next);
    ++publishes;
  }
  void recordIncoming(const std::optional<QString>& type, qint64 bytes) override { incoming.push_back({type, bytes}); }
  // The proof is recorded whatever the generation, but the phase moves only for the current one.
  // State is set here directly and not through replaceHubState, so becoming healthy doesn't raise
  // publishes; the negotiation test relies on that when it expects 0 after frames that do prove
  // the link.
  void markProtocolHealthy(const QString& kind, int gen) override {
    proofs.push_back(kind);
    if (gen == generation) state = state.copyWith({.phase = HubPhase::protocolHealthy, .protocolProofKind = kind});
  }
  void handlePong(const Json& frame) override { pongs.push_back(frame); }
  void handleTerminalResumeAck(const Json& frame) override { resumeAcks.push_back(frame); }
  void cancelCommandsFallback() override { ++commandsFallbackCancels; }
  void cancelPaneStatesFetch() override { ++paneStatesCancels; }
  // Reports success without a socket. The messages are kept so that a test can show that a frame
  // provoked no answer.
  bool send(const Json& message) override {
    sent.push_back(message);
    return true;
  }
  ProviderContainer& container() { return container_; }

  // Reads the notifier from the container, so tests look at the same fleet that the connected
  // seams write to.
  MeshStateNotifier& mesh() { return container_.read(meshStateProvider); }

  int generation = 1;
  // Starts one step short of protocolHealthy, so a test can tell a frame that proved the link from
  // one that was dropped.
  HubState state = HubState{}.copyWith({.phase = HubPhase::transportOpen, .channelGeneration = 1});
  int publishes = 0;
  std::vector<std::pair<std::optional<QString>, qint64>> incoming;
  QStringList proofs;
  std::vector<Json> pongs;
  std::vector<Json> resumeAcks;
  int commandsFallbackCancels = 0;
  int paneStatesCancels = 0;
  std::vector<Json> sent;

 private:
  // Built by the constructor from the completed override list, because the choice between a fixed
  // and a real resolver has to be made before the first read.
  ProviderContainer container_;
};

class HubDispatchTest : public ::testing::Test {
 protected:
  // The sink goes in from the constructor's body, when lines already exists, and the seams are
  // connected once host and dispatch are both built. From here on fleet frames sent to dispatch
  // change host's MeshState.
  HubDispatchTest() {
    previousSink_ = setConsoleSink([this](LogLevel, const QString& line) { lines << line; });
    connectHubFleetFeeds(dispatch.seams(), host.container());
  }
  // The sink captures this fixture, so it must be taken out before lines is destroyed. A
  // destructor's body runs before the members go, which gives that order.
  ~HubDispatchTest() override { setConsoleSink(previousSink_); }

  // Both helpers send with the host's current generation, so the frame counts as one of the live
  // channel. Use onMessage directly to imitate a frame from a replaced one.
  void text(const char* frame) { dispatch.onMessage(QString::fromUtf8(frame), host.generation); }
  void push(const Json& frame) { dispatch.onMessage(QString::fromStdString(json::dump(frame)), host.generation); }

  QStringList linesWith(const QString& part) const {
    QStringList out;
    for (const QString& line : lines) {
      if (line.contains(part)) out << line;
    }
    return out;
  }
  // Matches on the prefix that is common to dropped frames, whatever the reason after it. Tests
  // count these lines to tell a rejected frame from one that was accepted without effect.
  QStringList parseErrors() const { return linesWith(QStringLiteral("[HubProvider] Hub message parse error: ")); }

  // Declared first, so the fake time is in place before the dispatch is built and outlives it. The
  // dispatch isn't handed the clock; it still stamps its tree applies with this clock's time.
  FakeClock clock;
  // The hub machine atlas matches two of these: c-atlas by its name and c-work by its hubNodeName.
  // The machine borealis matches c-bor alone. Several tests depend on this double match.
  FakeHost host{{saved("c-atlas", "atlas"), saved("c-work", "work box", "atlas"), saved("c-bor", "borealis")}};
  std::vector<Record> telemetry;
  std::vector<Record> phoneLog;
  // Holds host by reference and its callbacks write to telemetry and phoneLog, so it must stay
  // declared after all three. Members are destroyed in reverse order, which makes the dispatch go
  // first.
  HubMessageDispatch dispatch{
      host, HubDispatchDiagnostics{
                .telemetryInfo = [this](const QString& s, const QString& e,
                                        const Json& c) { telemetry.push_back({s, e, c}); },
                .phoneLog = [this](const QString& s, const QString& m, const Json& c) { phoneLog.push_back({s, m, c}); },
            }};
  QStringList lines;

 private:
  LogSink previousSink_;
};

// A frame must pass the envelope checks before it is counted or taken as proof. An unknown type
// still proves the link, because the peer evidently speaks the protocol.
TEST_F(HubDispatchTest, EnvelopeDecidesWhetherAFrameCountsAndProvesTheLink) {
  // The version rules show in the cases: a missing or null v is accepted, 1.9 is cut to 1 and
  // accepted, 0 and 2 are refused by name, and the text "1" is a parse error. The proof is named
  // after the type, or "frame" when there is none.
  const struct {
    const char* frame;
    std::optional<const char*> proof;  // none: neither counted nor proof
    const char* logged;                // a line that must be written, or empty
  } cases[] = {
      {R"({"v":2,"type":"commands","global":[{"command":"ls"}]})", std::nullopt,
       "[HubProvider] Hub sent unsupported protocol v=2 (supported: [1]); dropping"},
      {R"({"v":0})", std::nullopt, "[HubProvider] Hub sent unsupported protocol v=0 (supported: [1]); dropping"},
      {R"({"type":"mystery"})", "mystery", ""},
      {R"({"v":null,"type":"mystery"})", "mystery", ""},
      {R"({"v":1.9,"type":"mystery"})", "mystery", ""},
      {R"({"v":1})", "frame", ""},
      {R"({})", "frame", ""},
      {R"({"v":"1","type":"mystery"})", std::nullopt, "[HubProvider] Hub message parse error: v: expected number"},
      {R"({"type":7})", std::nullopt, "[HubProvider] Hub message parse error: type: expected text"},
      {R"([1,2])", std::nullopt, "[HubProvider] Hub message parse error: expected a JSON object"},
      {R"(not json)", std::nullopt, "[HubProvider] Hub message parse error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    // A new host for each case, since a link that one frame has made healthy would hide whether
    // the next one proved anything.
    FakeHost fresh{{}};
    HubMessageDispatch d(fresh, HubDispatchDiagnostics{.telemetryInfo = [](auto&&...) {}, .phoneLog = [](auto&&...) {}});
    lines.clear();
    d.onMessage(QString::fromUtf8(c.frame), fresh.generation);
    if (c.proof) {
      ASSERT_EQ(fresh.proofs, QStringList{QString::fromLatin1(*c.proof)});
      ASSERT_EQ(fresh.incoming.size(), 1u);
      // The frames in the table are plain ASCII, so the length of the C string is also the UTF-8
      // byte count that the host must be told.
      EXPECT_EQ(fresh.incoming[0].second, qint64(qstrlen(c.frame)));
      EXPECT_EQ(fresh.state.phase, HubPhase::protocolHealthy);
    } else {
      EXPECT_TRUE(fresh.proofs.isEmpty());
      EXPECT_TRUE(fresh.incoming.empty());
      EXPECT_EQ(fresh.state.phase, HubPhase::transportOpen);
      // Matters for the v=2 case: its commands are well formed, yet none may reach the state.
      EXPECT_TRUE(fresh.state.topCommands.isEmpty());
    }
    if (*c.logged) {
      ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
      // Compared as a prefix because the text after "parse error: " comes from the JSON parser for
      // the "not json" case, and its wording isn't fixed here.
      EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8(c.logged))) << lines[0].toStdString();
    } else {
      EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
    }
  }
}

// The generation is checked before anything else. The three frames are a valid one, bytes that
// aren't UTF-8 and text that isn't JSON; if decoding came first, the last two would each leave a
// parse error line.
TEST_F(HubDispatchTest, AFrameOfAReplacedChannelLeavesNoTrace) {
  host.generation = 2;
  dispatch.onMessage(QStringLiteral(R"({"type":"commands","global":[{"command":"ls"}]})"), 1);
  dispatch.onMessage(QByteArray("\xff\xfe"), 1);
  dispatch.onMessage(QStringLiteral("not json"), 1);
  EXPECT_TRUE(host.incoming.empty());
  EXPECT_TRUE(host.proofs.isEmpty());
  EXPECT_TRUE(host.state.topCommands.isEmpty());
  EXPECT_TRUE(lines.isEmpty());
}

// Text and bytes must give the same state and the same count. The two letters outside ASCII make a
// difference visible if one path counted characters or decoded the bytes in another encoding.
TEST_F(HubDispatchTest, AByteFrameIsHandledLikeTheSameTextFrame) {
  const QString frame = QStringLiteral(R"({"type":"agent_prompts","prompts":[{"text":"grüß dich","source":"voice"}]})");
  FakeHost viaText{{}};
  FakeHost viaBytes{{}};
  HubMessageDispatch(viaText).onMessage(frame, 1);
  HubMessageDispatch(viaBytes).onMessage(frame.toUtf8(), 1);

  ASSERT_EQ(viaBytes.state.recentAgentPrompts.size(), 1);
  EXPECT_EQ(viaBytes.state.recentAgentPrompts[0].text, QStringLiteral("grüß dich"));
  EXPECT_EQ(viaBytes.state, viaText.state);
  EXPECT_EQ(viaBytes.incoming, viaText.incoming);
  // The size is in UTF-8 bytes, not QString units. ü and ß take two bytes each, so the right
  // number is two more than frame.size().
  EXPECT_EQ(viaBytes.incoming[0].second, frame.toUtf8().size());

  // 0xC3 opens a two-byte sequence, but 0x28 is an ordinary "(" and can't continue it. The frame
  // has to be refused while decoding, so the count of incoming frames stays at 1.
  HubMessageDispatch(viaBytes).onMessage(QByteArray("{\"type\":\"x\xc3\x28\"}"), 1);
  EXPECT_EQ(viaBytes.incoming.size(), 1u);
  EXPECT_EQ(parseErrors(), QStringList{QStringLiteral("[HubProvider] Hub message parse error: malformed UTF-8")});
}

TEST_F(HubDispatchTest, TreeSnapshotsOfOneGenerationAreThrottledForTwoSeconds) {
  // A held-back frame doesn't restart the window. Generation 2 is applied at 1,600 ms and held
  // back at 3,599 ms, then passes at 3,600 ms, exactly 2,000 ms after the apply. The steps past
  // 2^31 come 100 ms apart, so nothing but their higher generation can let them through; cut to 32
  // bits, 2147483648 would read as negative.
  const struct {
    int advanceMs;
    qint64 generation;
    bool applied;
  } steps[] = {
      {0, 1, true},       // the first is always applied
      {1500, 1, false},   // same generation 1.5 s later
      {100, 2, true},     // a newer generation is never held back
      {1999, 2, false},   // just inside the window of the last apply
      {1, 2, true},       // 2 s after the last apply, whatever the generation
      {2500, 1, true},    // even an older one once the window has passed
      // Past 2^31 (a hub counting milliseconds) a newer generation still counts as newer.
      {100, 2147483648LL, true},
      {100, 2147483649LL, true},
      {100, 1767225600123LL, true},
      {100, 1767225600123LL, false},
  };
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(step++);
    // The clock moves before the push, so advanceMs is the gap since the previous step, whether
    // that one was applied or not.
    clock.advance(Millis(s.advanceMs));
    phoneLog.clear();
    lines.clear();
    push(sampleTreeSnapshotFrame(s.generation));
    // One receipt is written for every arrival, held back or not, and skip_reason is there exactly
    // when the tree wasn't applied.
    ASSERT_EQ(phoneLog.size(), 1u);
    EXPECT_EQ(phoneLog[0].source, QStringLiteral("hub.tree"));
    EXPECT_EQ(phoneLog[0].message, QStringLiteral("received"));
    EXPECT_EQ(phoneLog[0].ctx["applied"], s.applied);
    EXPECT_EQ(phoneLog[0].ctx.contains("skip_reason"), !s.applied);
    if (s.applied) {
      EXPECT_EQ(host.state.treeSnapshot->generation, s.generation);
      // The stamp is taken from the monotonic clock at the moment of the apply. The window of the
      // following steps is measured from it.
      EXPECT_EQ(dispatch.lastTreeAppliedAt(), clock.monotonic());
      EXPECT_EQ(linesWith(QStringLiteral("Tree snapshot")),
                QStringList{QStringLiteral("[HubProvider] Tree snapshot gen=%1 machines=3 (applied to MeshState)")
                                .arg(s.generation)});
      EXPECT_EQ(phoneLog[0].ctx["generation"], s.generation);
    } else {
      EXPECT_EQ(phoneLog[0].ctx["skip_reason"], "throttled_same_gen");
      EXPECT_TRUE(linesWith(QStringLiteral("Tree snapshot")).isEmpty());
    }
  }
}

TEST_F(HubDispatchTest, TreeReceiptIsRecordedWithTheFleetCounts) {
  push(sampleTreeSnapshotFrame(4));
  ASSERT_EQ(phoneLog.size(), 1u);
  // Comparing the dumped text pins the order of the keys as well as their values. The sample has
  // one machine in each presence state, 1 + 1 + 1 = 3, while reachable and daemon_up are counted
  // apart from presence.
  EXPECT_EQ(json::dump(phoneLog[0].ctx),
            R"({"generation":4,"applied":true,"machines":3,"presence_online":1,"presence_stale":1,)"
            R"("presence_offline":1,"reachable":2,"daemon_up":2})");
  EXPECT_EQ(json::dump(phoneLog[0].ctx).find("skip_reason"), std::string::npos);
}

// The snapshot is parsed whole before anything is published. One field of the wrong type in one of
// three machines leaves no receipt, no stored tree and no machine in the fleet.
TEST_F(HubDispatchTest, ABadSnapshotFailsWithoutTouchingTheFleet) {
  Json frame = sampleTreeSnapshotFrame(1);
  // Text where a boolean belongs. It isn't read as true.
  frame["machines"][0]["reachable"] = "yes";
  push(frame);
  EXPECT_EQ(parseErrors().size(), 1);
  EXPECT_TRUE(phoneLog.empty());
  EXPECT_FALSE(host.state.treeSnapshot);
  EXPECT_TRUE(host.mesh().state().machines.empty());
}

// An oversized tree is cut, not refused: the panes up to the bound are kept and the rest is
// reported in a single log line.
TEST_F(HubDispatchTest, ATreeOfTwoHundredThousandPanesIsCutToItsBound) {
  // 6 MB of frame, under the hub's frame limit: one machine, one window.
  std::string text = R"({"type":"tree_snapshot","generation":9,"machines":[{"node":"atlas","daemon_up":true,)"
                     R"("sessions":[{"name":"main","windows":[{"index":0,"panes":[)";
  for (int i = 0; i < 200'000; ++i) {
    text += (i ? "," : "") + std::string(R"({"pane_id":"%)") + std::to_string(i) +
            R"(","cmd":"bash"})";
  }
  text += "]}]}]}]}";
  // Guards the test itself. Beyond 8 MiB (8,388,608 bytes) the frame would no longer be one that
  // the entry bound has to deal with.
  ASSERT_LT(text.size(), std::size_t(8) << 20);
  dispatch.onMessage(QString::fromStdString(text), host.generation);

  // Sessions, windows and panes share one budget per machine, so the panes get what the one
  // session and the one window leave over.
  const qsizetype kept = kHubTreeMaxEntriesPerMachine - 2;  // its session and window take two
  ASSERT_TRUE(host.state.treeSnapshot.has_value());
  EXPECT_EQ(host.state.treeSnapshot->machines.at(0).sessions.at(0).windows.at(0).panes.size(), kept);
  EXPECT_EQ(linesWith(QStringLiteral("[HubTree] Tree snapshot gen=9 too large")).size(), 1);
  // Cutting must not count as a parse failure, or the part that was kept would be lost with the
  // frame.
  EXPECT_TRUE(parseErrors().isEmpty());
}

// Pushes whose lists hold more than a fleet: each is cut to the tree's bounds, per
// machine and in all, with one log line. Five entries in eight are atlas's, which
// fills its 2,000 by entry 3,200; borealis and two machines the fleet lacks take one
// each, so the 5,000 in all are reached at entry 8,000 and the rest go unread.
TEST_F(HubDispatchTest, PaneStatesAndAttentionItemsBeyondTheBoundsAreLeftUnread) {
  push(sampleTreeSnapshotFrame(1));
  // 12,000 entries, of which 5,000 are kept, give the 7,000 left out in both log lines.
  constexpr int kEntries = 12'000;
  // Writes the JSON by hand so that pane states and attention items share one layout. Entry i gets
  // the id "p" + i, the pane "%" + i and the node kNodes[i % 8], which lets the checks below name
  // the exact entry where reading stops.
  const auto frameOf = [](const char* type, const char* list, const char* fields) {
    static constexpr const char* kNodes[] = {"atlas", "atlas", "atlas", "atlas", "atlas", "borealis", "ghost-a", "ghost-b"};
    std::string text = std::string(R"({"type":")") + type + R"(","authoritative":true,")" + list + R"(":[)";
    text.reserve(kEntries * 64);
    for (int i = 0; i < kEntries; ++i) {
      const std::string n = std::to_string(i);
      text.append(i ? "," : "").append(R"({"id":"p)").append(n).append(R"(","node":")").append(kNodes[i % 8]);
      text.append(R"(","pane_id":"%)").append(n).append("\"").append(fields).append("}");
    }
    return text + "]}";
  };

  dispatch.onMessage(QString::fromStdString(frameOf("pane_state", "pane_states", "")), host.generation);
  const MeshState& mesh = host.mesh().state();
  // atlas stands for two connections, each with the whole of its share; its attention
  // items go to the one it resolves to.
  EXPECT_EQ(mesh.machine(QStringLiteral("c-atlas"))->hubData.briefings.size(), kHubListMaxPerMachine);
  EXPECT_EQ(mesh.machine(QStringLiteral("c-work"))->hubData.briefings.size(), kHubListMaxPerMachine);
  // borealis holds every eighth entry, so the first 8,000 contain 1,000 of them. With atlas's
  // 2,000 and 1,000 for each ghost that makes 5,000. Entries for machines the fleet lacks use up
  // the total too, and those of atlas beyond its share don't.
  EXPECT_EQ(mesh.machine(QStringLiteral("c-bor"))->hubData.briefings.size(), 1'000);
  EXPECT_TRUE(mesh.machine(QStringLiteral("c-atlas"))->hubData.briefings.contains(QStringLiteral("%0")));
  // The borealis entries are 5, 13, 21 and so on: 5 + 8 × 999 = 7997 is the thousandth and last
  // one read, and 8005 lies behind the cut at 8,000.
  EXPECT_TRUE(mesh.machine(QStringLiteral("c-bor"))->hubData.briefings.contains(QStringLiteral("%7997")));
  EXPECT_FALSE(mesh.machine(QStringLiteral("c-bor"))->hubData.briefings.contains(QStringLiteral("%8005")));
  EXPECT_EQ(linesWith(QStringLiteral("Pane states too large: kept 5000, left out 7000")).size(), 1);

  dispatch.onMessage(QString::fromStdString(frameOf("attention", "items", R"(,"event":"stop")")), host.generation);
  const MeshState& after = host.mesh().state();
  // Where one connection must be chosen for atlas, it is c-work, whose hubNodeName says atlas, and
  // not c-atlas, which merely bears the name.
  EXPECT_EQ(after.machine(QStringLiteral("c-work"))->hubData.attentionItems.size(), kHubListMaxPerMachine);
  EXPECT_EQ(after.machine(QStringLiteral("c-bor"))->hubData.attentionItems.size(), 1'000);
  EXPECT_EQ(after.allAttentionItems().first().id, QStringLiteral("p0"));
  EXPECT_EQ(linesWith(QStringLiteral("Attention items too large: kept 5000, left out 7000")).size(), 1);
  EXPECT_TRUE(parseErrors().isEmpty());
}

// One hub machine that two saved connections stand for shows the same tree on both.
TEST_F(HubDispatchTest, OneHubMachineMatchedByTwoConnectionsGivesTheSameTreeOnBoth) {
  push(sampleTreeSnapshotFrame(1));
  const MeshState& fleet = host.mesh().state();
  const MachineState* byName = fleet.machine(QStringLiteral("c-atlas"));
  const MachineState* byHubNode = fleet.machine(QStringLiteral("c-work"));
  // Both pointers and both trees are checked before use, since a machine can be in the fleet
  // without a session tree.
  ASSERT_TRUE(byName && byHubNode);
  ASSERT_TRUE(byName->sessionTree && byHubNode->sessionTree);
  EXPECT_EQ(*byName->sessionTree, *byHubNode->sessionTree);

  const QList<TmuxSession>& sessions = *byName->sessionTree;
  ASSERT_EQ(sessions.size(), 2);
  EXPECT_EQ(sessions[0].name, QStringLiteral("main"));
  ASSERT_EQ(sessions[0].windows.size(), 2);
  ASSERT_EQ(sessions[0].windows[1].panes.size(), 2);
  EXPECT_EQ(sessions[0].windows[1].panes[1].id, QStringLiteral("%2"));
  EXPECT_EQ(sessions[1].windows[0].panes[0].id, QStringLiteral("%3"));

  const MachineState* borealis = fleet.machine(QStringLiteral("c-bor"));
  ASSERT_TRUE(borealis && borealis->sessionTree);
  // index is the window's own number from the frame, not its place in the list: the first window
  // listed for borealis is number 2.
  EXPECT_EQ(borealis->sessionTree->at(0).windows.at(0).index, 2);
}

// A push with content replaces the suggestions and cancels the fallback. One that is empty or
// can't be read does neither, so the user keeps the list already shown.
TEST_F(HubDispatchTest, CommandsReplaceTheSuggestionsUnlessThePushIsEmpty) {
  text(R"({"type":"commands","global":[{"command":"git status"},{"command":"make","_refined":true}],)"
       R"("perPane":{"atlas:%1":[{"command":"ls"}],"atlas:%2":null}})");
  ASSERT_EQ(host.state.topCommands.size(), 2);
  EXPECT_TRUE(host.state.topCommands[1].refined);
  // A pane whose list is null keeps its key with an empty list, which differs from a pane that the
  // push doesn't mention.
  EXPECT_EQ(host.state.perPaneCommands.keys(), (QList<QString>{QStringLiteral("atlas:%1"), QStringLiteral("atlas:%2")}));
  EXPECT_TRUE(host.state.perPaneCommands.find(QStringLiteral("atlas:%2"))->isEmpty());
  EXPECT_EQ(host.commandsFallbackCancels, 1);

  const HubState before = host.state;
  // None of these may change anything. In the fourth case the global list and the first pane entry
  // are good and only "z" is bad; the state must still equal before, so no part is published until
  // the whole frame has been read.
  const struct {
    const char* frame;
    bool parseError;
  } keeping[] = {
      {R"({"type":"commands","global":[],"perPane":{}})", false},
      {R"({"type":"commands"})", false},
      {R"({"type":"commands","global":[1]})", true},
      {R"({"type":"commands","global":[{"command":"x"}],"perPane":{"k":[{"command":"y"},"z"]}})", true},
      {R"({"type":"commands","global":[{"command":5}]})", true},
      {R"({"type":"commands","perPane":[]})", true},
  };
  for (const auto& c : keeping) {
    SCOPED_TRACE(c.frame);
    lines.clear();
    text(c.frame);
    EXPECT_EQ(host.state, before);
    // Still 1 from the first push: an empty or unreadable frame leaves the fallback armed, because
    // it brought no commands.
    EXPECT_EQ(host.commandsFallbackCancels, 1);
    EXPECT_EQ(parseErrors().size(), c.parseError ? 1 : 0);
  }
}

// Each attention frame is the complete list for all machines, so what it doesn't name is gone
// afterwards.
TEST_F(HubDispatchTest, AttentionReplacesEveryMachinesItems) {
  push(sampleTreeSnapshotFrame(1));
  text(R"({"type":"attention","items":[{"id":"a1","node":"atlas","pane_id":"%1","event":"stop"},)"
       R"({"id":"b1","node":"borealis","pane_id":"%7","event":"permission"}]})");
  EXPECT_EQ(host.mesh().state().allAttentionItems().size(), 2);
  EXPECT_EQ(host.mesh().state().machine(QStringLiteral("c-bor"))->hubData.attentionItems.at(0).id,
            QStringLiteral("b1"));

  // One entry that isn't an object fails the whole frame. a2 isn't taken over and the two earlier
  // items stay.
  text(R"({"type":"attention","items":[{"id":"a2","node":"atlas"},"junk"]})");
  EXPECT_EQ(parseErrors().size(), 1);
  EXPECT_EQ(host.mesh().state().allAttentionItems().size(), 2);

  // A frame without items counts as an empty list and clears every machine. This is the opposite
  // of commands, where an empty push keeps what is there.
  text(R"({"type":"attention"})");
  EXPECT_TRUE(host.mesh().state().allAttentionItems().isEmpty());
}

// Entries that aren't objects or have an empty id are skipped without failing the frame. The
// pending fetch is cancelled on every pane_state frame, even one that can't be read.
TEST_F(HubDispatchTest, PaneStateDeliversObjectsWithAnIdAndAlwaysCancelsTheFetch) {
  push(sampleTreeSnapshotFrame(1));
  int badges = 0;
  // Overwrites a single seam and leaves the fleet feeds from the constructor connected, so the
  // briefings below still arrive.
  dispatch.seams().syncUnreadBadge = [&badges] { ++badges; };

  // authoritative is true only for a JSON true, so the number 1 reads as false. The pane count of
  // 2 in the telemetry and the log is taken from the raw list, before both entries are skipped.
  text(R"({"type":"pane_state","pane_states":["text",{"id":"","node":"atlas","pane_id":"%1"}],"authoritative":1})");
  EXPECT_EQ(host.paneStatesCancels, 1);
  EXPECT_TRUE(host.mesh().state().machine(QStringLiteral("c-atlas"))->hubData.briefings.empty());
  EXPECT_EQ(badges, 1);
  ASSERT_EQ(telemetry.size(), 1u);
  EXPECT_EQ(telemetry[0].source, QStringLiteral("hub.ws"));
  EXPECT_EQ(telemetry[0].message, QStringLiteral("pane_state_received"));
  EXPECT_EQ(json::dump(telemetry[0].ctx), R"({"pane_count":2,"authoritative":false})");
  EXPECT_EQ(linesWith(QStringLiteral("Pane state")), QStringList{QStringLiteral("[HubProvider] Pane state received: 2 panes")});

  text(R"({"type":"pane_state"})");
  EXPECT_EQ(host.paneStatesCancels, 2);

  lines.clear();
  // The log says 3 panes, but p1 comes twice for the same pane and the later title replaces the
  // earlier one, so atlas ends with one briefing. The window_index given as text doesn't make the
  // frame fail.
  text(R"({"type":"pane_state","authoritative":true,"pane_states":[)"
       R"({"id":"p1","node":"atlas","pane_id":"%1","title":"old","window_index":"1"},)"
       R"({"id":"p2","node":"borealis","pane_id":"%7","title":"agent"},)"
       R"({"id":"p1","node":"atlas","pane_id":"%1","title":"new"}]})");
  EXPECT_EQ(linesWith(QStringLiteral("Pane state")),
            QStringList{QStringLiteral("[HubProvider] Pane state received: 3 panes (authoritative)")});
  const auto& atlas = host.mesh().state().machine(QStringLiteral("c-atlas"))->hubData.briefings;
  ASSERT_EQ(atlas.size(), 1);
  EXPECT_EQ(atlas.find(QStringLiteral("%1"))->title, QStringLiteral("new"));
  EXPECT_EQ(host.mesh().state().machine(QStringLiteral("c-bor"))->hubData.briefings.size(), 1);

  // An object in place of the list is an error, yet the fetch is cancelled a fourth time. The
  // badge isn't synced for it: badges stands at 3 after three readable frames and one unreadable
  // one.
  text(R"({"type":"pane_state","pane_states":{"id":"p9"}})");
  EXPECT_EQ(host.paneStatesCancels, 4);
  EXPECT_EQ(parseErrors().size(), 1);
  EXPECT_EQ(badges, 3);
}

// Liveness follows the presence field even when daemon_up says true. The number 7 in the list is
// skipped, whereas an object whose node has the wrong type fails the frame.
TEST_F(HubDispatchTest, PresenceRecordsReachTheFleet) {
  push(sampleTreeSnapshotFrame(1));
  text(R"({"type":"presence_update","machines":[7,{"node":"borealis","presence":"offline",)"
       R"("last_heartbeat_ms":1767225600123.9,"daemon_up":true,"reachable":false}]})");
  const MachineState* borealis = host.mesh().state().machine(QStringLiteral("c-bor"));
  EXPECT_EQ(borealis->liveness, MachineLiveness::offline);
  // The heartbeat arrives with a fraction, 1767225600123.9, and is cut to whole milliseconds, not
  // rounded up to ...124.
  EXPECT_EQ(borealis->lastHeartbeatMs, 1767225600123);

  text(R"({"type":"presence_update","machines":[{"node":5}]})");
  EXPECT_EQ(parseErrors().size(), 1);
}

// Each presence record publishes on its own; a listener that changes the saved
// connections meanwhile replaces the resolver, which the later records must survive.
TEST(HubDispatchResolver, APresencePushSurvivesTheSavedListChangingMidway) {
  FakeClock clock;
  // The container gets a plain pointer to this store, so prefs has to be declared before host and
  // outlive it.
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  Json stored = Json::array();
  for (const Connection& c : {saved("c-atlas", "atlas"), saved("c-bor", "borealis"), saved("c-cy", "cygnus")}) {
    stored.push_back(c.toJson());
  }
  // The three connections are stored before the host is built, because the connections provider
  // takes its first list from the store.
  ASSERT_TRUE(prefs->setString(QString::fromLatin1(kConnectionsPreferenceKey),
                               QString::fromUtf8(json::dumpBytes(stored)))
                  .ok());
  // The non-empty override list makes FakeHost skip its fixed resolver, so the empty connection
  // list is never used. The real resolver is rebuilt when the saved connections change, which a
  // fixed one could not show.
  FakeHost host({}, {overrideWithValue(preferenceStoreProvider, prefs.get())});
  ProviderContainer& container = host.container();
  ConnectionsNotifier& connections = container.read(connectionsProvider);
  // Lets the work queued by the first read finish, so that the resolver covers all three
  // connections before the push.
  clock.flush();
  ASSERT_EQ(container.read(paneKeyResolverProvider).connections().size(), 3);

  int published = 0;
  // Called in the middle of the push, after atlas's record and before those of borealis and
  // cygnus. The add is limited to the first call, so it happens once however often the fleet
  // publishes.
  ProviderSubscription onFleet = container.listen(meshStateProvider, [&](const MeshState&) {
    // The first publish adds a machine, as a reconciliation would.
    if (published++ == 0) spawn(connections.add(saved("c-new", "newcomer")), "test add");
  });
  HubMessageDispatch dispatch(host, HubDispatchDiagnostics{
                                        .telemetryInfo = [](const QString&, const QString&, const Json&) {},
                                        .phoneLog = [](const QString&, const QString&, const Json&) {},
                                    });
  connectHubFleetFeeds(dispatch.seams(), container);
  dispatch.onMessage(QStringLiteral(R"({"type":"presence_update","machines":[)"
                                    R"({"node":"atlas","presence":"offline"},{"node":"borealis","presence":"offline"},)"
                                    R"({"node":"cygnus","presence":"stale"}]})"),
                     host.generation);
  // The add was spawned as a task, so the queue is run dry before the count of saved connections
  // is read.
  clock.flush();

  // One publish per record. Fewer would mean that records after the change were lost or that they
  // were merged, and the liveness checks below name the machine concerned.
  EXPECT_EQ(published, 3);
  EXPECT_EQ(container.read(paneKeyResolverProvider).connections().size(), 4);
  const MeshState& fleet = host.mesh().state();
  for (const auto& [id, liveness] : {std::pair{"c-atlas", MachineLiveness::offline},
                                     std::pair{"c-bor", MachineLiveness::offline},
                                     std::pair{"c-cy", MachineLiveness::stale}}) {
    const MachineState* machine = fleet.machine(QString::fromLatin1(id));
    ASSERT_TRUE(machine) << id;
    EXPECT_EQ(machine->liveness, liveness) << id;
  }
}

// Each message changes its own part of HubState and leaves the rest: the version set first is
// still there after two prompt frames.
TEST_F(HubDispatchTest, HubStateRecordsFollowTheirMessages) {
  text(R"({"type":"app_update","version":"2.4.0","buildNumber":412})");
  ASSERT_TRUE(host.state.appVersion);
  EXPECT_EQ(host.state.appVersion->buildNumber, 412);

  // The blank prompt and the number 3 are skipped, so one usable prompt is left out of three
  // entries.
  text(R"({"type":"agent_prompts","prompts":[{"text":"  "},3,{"text":"fix the build","paneKey":"atlas:%1"}]})");
  ASSERT_EQ(host.state.recentAgentPrompts.size(), 1);
  EXPECT_EQ(host.state.recentAgentPrompts[0].paneKey, QStringLiteral("atlas:%1"));

  text(R"({"type":"agent_prompts"})");
  EXPECT_TRUE(host.state.recentAgentPrompts.isEmpty());
  EXPECT_EQ(host.state.appVersion->version, QStringLiteral("2.4.0"));
}

// quindle and settings_changed pass on the whole frame, v and type included, with the keys in the
// order received. A conversation event is handed over parsed: event_type becomes eventType and
// payload becomes data.
TEST_F(HubDispatchTest, StreamsCarryTheirFramesAsReceived) {
  std::vector<Json> quindles;
  std::vector<Json> settings;
  std::vector<HubConversationEvent> events;
  Subscription q = dispatch.quindleStream().listen([&](const Json& f) { quindles.push_back(f); });
  Subscription s = dispatch.settingsChangedStream().listen([&](const Json& f) { settings.push_back(f); });
  Subscription e = dispatch.conversationEventStream().listen([&](const HubConversationEvent& ev) { events.push_back(ev); });

  text(R"({"v":1,"type":"quindle","id":"q1","phrase":"build done"})");
  text(R"({"type":"settings_changed","updated_by_device":"d2"})");
  text(R"({"type":"conversation_event","event_type":"delta","payload":{"text":"hi"}})");
  // An event type that isn't text fails the frame, so no half-read event reaches the listeners and
  // events stays at one.
  text(R"({"type":"conversation_event","event_type":5})");

  ASSERT_EQ(quindles.size(), 1u);
  EXPECT_EQ(json::dump(quindles[0]), R"({"v":1,"type":"quindle","id":"q1","phrase":"build done"})");
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0]["type"], "settings_changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].eventType, QStringLiteral("delta"));
  EXPECT_EQ(events[0].data["text"], "hi");
  EXPECT_EQ(parseErrors().size(), 1);
}

// Guards against a cost that grows with the square of the key count, as a search through all
// earlier keys for each new one would cause.
TEST_F(HubDispatchTest, AFrameWithEightyThousandKeysIsParsedInLinearTime) {
  std::vector<Json> quindles;
  Subscription q = dispatch.quindleStream().listen([&](const Json& f) { quindles.push_back(f); });
  std::string frame = R"({"type":"quindle","id":"q1")";
  for (int i = 0; i < 80'000; ++i) frame += ",\"extra" + std::to_string(i) + "\":" + std::to_string(i);
  // Repeats the second key at the very end. That is the hardest place for a parser that has to
  // find the earlier entry among 80,000 others.
  frame += R"(,"id":"q2"})";

  // Parsing into an ordered object one key search at a time took many times longer
  // than parsing the same text into a sorted tree.
  // The faster of two runs each, so that the machine's load counts for both.
  const auto dispatched = testing::fastestOf([&] { text(frame.c_str()); });
  std::size_t plainSize = 0;
  const auto plain = testing::fastestOf([&] { plainSize = nlohmann::json::parse(frame).size(); });
  // type, id and 80,000 extras make 80,002 keys; the repeated id adds none.
  EXPECT_EQ(plainSize, 80'002u);
  // Measured against a plain parse on the same machine, not in milliseconds, so a slow or busy
  // machine doesn't decide the result. The factor of 4 leaves room for the rest of the dispatch's
  // work.
  EXPECT_LT(dispatched, 4 * plain);
  // The second run may be dropped as a repeat of the first; the first is the one to check.
  ASSERT_FALSE(quindles.empty());
  EXPECT_EQ(quindles[0].size(), 80'002u);
  // A repeated key keeps its place and takes the later value.
  EXPECT_EQ(std::next(quindles[0].begin()).key(), "id");
  EXPECT_EQ(quindles[0]["id"], "q2");
  EXPECT_TRUE(parseErrors().isEmpty());
}

// These frames are written to the log and change no published state, nor is anything sent back.
// Success needs ok to be true: a version without ok is logged as a failure, and a missing reason
// or auth_mode is shown as null or unknown.
TEST_F(HubDispatchTest, ProtocolNegotiationIsLoggedOnly) {
  const struct {
    const char* frame;
    const char* line;
  } cases[] = {
      {R"({"type":"register_ack","protocol":{"negotiatedVersion":1.0,"ok":true,"reason":"match"},"auth_mode":"account"})",
       "[HubProvider] Hub protocol negotiated: v=1 (match), auth=account"},
      {R"({"type":"register_ack","protocol":{"negotiatedVersion":1,"ok":true}})",
       "[HubProvider] Hub protocol negotiated: v=1 (null), auth=unknown"},
      {R"({"type":"register_ack","protocol":{"negotiatedVersion":1,"reason":"old"}})",
       "[HubProvider] Hub protocol negotiation FAILED: old"},
      {R"({"type":"register_ack","protocol":{"ok":true}})", "[HubProvider] Hub protocol negotiation FAILED: null"},
      {R"({"type":"register_ack"})", "[HubProvider] Hub protocol negotiation FAILED: null"},
      {R"({"type":"register_ack","protocol":"v1"})", "[HubProvider] Hub message parse error: protocol: expected object"},
      {R"({"type":"protocol_error","reason":"unsupported","received":3,"supported":[1]})",
       "[HubProvider] Hub rejected our protocol: reason=unsupported received=3 supported=[1]"},
      {R"({"type":"protocol_error"})", "[HubProvider] Hub rejected our protocol: reason=null received=null supported=null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    lines.clear();
    text(c.frame);
    // Compares the whole list, so a second line for the same frame fails the test too.
    EXPECT_EQ(lines, QStringList{QString::fromUtf8(c.line)});
    EXPECT_EQ(host.publishes, 0);
    EXPECT_TRUE(host.sent.empty());
  }
}

// The depth is checked once for the whole frame and before the type is looked at, so a field that
// the handler would never read drops the message as well. Otherwise each handler would need a
// guard of its own against running out of stack.
TEST_F(HubDispatchTest, AValueNestedTooDeepInAnyMessageDropsTheMessageBeforeItsHandler) {
  // Filled by every seam and stream listener set below. It must stay empty, since a dropped frame
  // reaches no handler.
  QStringList reached;
  auto& seams = dispatch.seams();
  seams.terminalFrame = [&](const QString& type, const Json&, qint64) { reached << type; };
  seams.requestReply = [&](const QString& type, const Json&) { reached << type; };
  seams.provisionProposal = [&](const Json&) { reached << QStringLiteral("provision"); };
  seams.phoneLogRequest = [&](const Json&) { reached << QStringLiteral("phone_log"); };
  seams.deviceCommand = [&](const Json&) { reached << QStringLiteral("device"); };
  seams.contextPreview = [&](const Json&) { reached << QStringLiteral("preview"); };
  const Subscription quindles = dispatch.quindleStream().listen([&](const Json&) { reached << QStringLiteral("q"); });
  const Subscription settings =
      dispatch.settingsChangedStream().listen([&](const Json&) { reached << QStringLiteral("s"); });
  const Subscription events =
      dispatch.conversationEventStream().listen([&](const HubConversationEvent&) { reached << QStringLiteral("c"); });

  // 100,000 levels: objects, arrays, and both in turn.
  const auto deep = [](const char* open, const char* close) {
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += open;
    text += "1";
    for (int i = 0; i < 100'000; ++i) text += close;
    return text;
  };
  // The third value repeats an array holding an object, so its 100,000 rounds make 200,000 nested
  // containers.
  const std::string values[] = {deep("{\"k\":", "}"), deep("[", "]"), deep("[{\"k\":", "}]")};
  const char* fields[] = {"args", "tree_snapshot", "machines", "event", "payload", "rows", "pane_states"};
  // 28 types with 7 fields and 3 values give 588 frames. Each field means something to some
  // handlers and nothing to others, and the error must be the same for both.
  for (const char* type :
       {"register_ack", "pong", "terminal_resume_ack", "protocol_error", "attention", "commands", "agent_prompts",
        "app_update", "pane_state", "presence_update", "tree_snapshot", "quindle", "settings_changed",
        "conversation_event", "localization_clear_cache", "terminal_content", "terminal_delta",
        "terminal_content_meta", "pane_content_response", "terminal_input_ack", "tmux_session_merge_ack",
        "agent_intent_response", "run_routine_chunk", "run_routine_result", "provision_proposal",
        "phone_log_request", "device_command", "tessarch_context_preview"}) {
    for (const char* field : fields) {
      for (const std::string& value : values) {
        // The value is cut to four characters, enough to tell the three shapes apart without
        // printing hundreds of thousands of brackets on a failure.
        SCOPED_TRACE(::testing::Message() << type << " " << field << " " << value.substr(0, 4));
        lines.clear();
        const std::string frame =
            std::string(R"({"type":")") + type + R"(","request_id":"r1",")" + field + "\":" + value + "}";
        dispatch.onMessage(QString::fromStdString(frame), host.generation);
        EXPECT_EQ(parseErrors(), QStringList{QStringLiteral(
                                     "[HubProvider] Hub message parse error: containers nested more than 64 deep")});
      }
    }
  }
  EXPECT_TRUE(reached.isEmpty()) << reached.join(u',').toStdString();
  EXPECT_TRUE(host.proofs.isEmpty()) << "a dropped message proves nothing";
  EXPECT_FALSE(host.state.treeSnapshot.has_value());

  // An ordinary frame afterwards must still work, which shows that the refused ones left the
  // dispatch usable.
  text(R"({"type":"commands","global":[{"command":"ls"}]})");
  EXPECT_EQ(host.state.topCommands.size(), 1);
}

// Sorts 15 types by where they go: pong and terminal_resume_ack to the host, the other 13 to a
// seam. The list is compared in order, so a frame that reached two seams or the wrong one shows
// up.
TEST_F(HubDispatchTest, LinkFramesGoToTheHostAndTheRestToTheirSeams) {
  QStringList reached;
  auto& seams = dispatch.seams();
  seams.terminalFrame = [&](const QString& type, const Json&, qint64) { reached << QStringLiteral("terminal:") + type; };
  seams.requestReply = [&](const QString& type, const Json&) { reached << QStringLiteral("reply:") + type; };
  seams.provisionProposal = [&](const Json&) { reached << QStringLiteral("provision"); };
  seams.phoneLogRequest = [&](const Json&) { reached << QStringLiteral("phone_log"); };
  seams.deviceCommand = [&](const Json&) { reached << QStringLiteral("device"); };
  seams.contextPreview = [&](const Json&) { reached << QStringLiteral("preview"); };

  for (const char* type : {"terminal_content", "terminal_delta", "terminal_content_meta", "pane_content_response",
                           "terminal_input_ack", "tmux_session_merge_ack", "agent_intent_response",
                           "run_routine_chunk", "run_routine_result", "provision_proposal", "phone_log_request",
                           "device_command", "tessarch_context_preview", "pong", "terminal_resume_ack"}) {
    // No field beyond type and request_id is sent. Routing must not depend on the payload, which
    // the receiver of the frame has to read itself.
    push(Json{{"type", type}, {"request_id", "r1"}});
  }
  EXPECT_EQ(reached, (QStringList{
                         "terminal:terminal_content", "terminal:terminal_delta", "terminal:terminal_content_meta",
                         "reply:pane_content_response", "reply:terminal_input_ack", "reply:tmux_session_merge_ack",
                         "reply:agent_intent_response", "reply:run_routine_chunk", "reply:run_routine_result",
                         "provision", "phone_log", "device", "preview"}));
  ASSERT_EQ(host.pongs.size(), 1u);
  ASSERT_EQ(host.resumeAcks.size(), 1u);
  EXPECT_EQ(host.resumeAcks[0]["request_id"], "r1");
  // Every frame counts as proof, including those that are merely passed on.
  EXPECT_EQ(host.proofs.size(), 15);
  EXPECT_TRUE(lines.isEmpty());
}

TEST_F(HubDispatchTest, AThrowingHandlerFailsOnlyItsFrameAndThePreviewFailsSilently) {
  // at() throws for a missing key, which stands for a reply handler that meets a malformed frame.
  // The dispatch has to catch it and log one parse error.
  dispatch.seams().requestReply = [](const QString&, const Json& f) { (void)f.at("missing").get<int>(); };
  // The preview is the exception: what its handler throws is swallowed without a log line.
  dispatch.seams().contextPreview = [](const Json&) { throw std::runtime_error("preview broke"); };
  text(R"({"type":"terminal_input_ack","request_id":"r"})");
  EXPECT_EQ(parseErrors().size(), 1);
  lines.clear();
  text(R"({"type":"tessarch_context_preview","plaintext":"x"})");
  EXPECT_TRUE(lines.isEmpty());
  text(R"({"type":"commands","global":[{"command":"ls"}]})");
  EXPECT_EQ(host.state.topCommands.size(), 1);
  // All three frames prove the link, the two with failing handlers included: a fault in a handler
  // says nothing against the peer's protocol.
  EXPECT_EQ(host.proofs.size(), 3);
}

// The fleet frames leave the dispatch parsed, through its fleet seams: a snapshot is
// announced on every arrival and handed over only when the throttle lets it through.
TEST_F(HubDispatchTest, FleetFramesReachTheFleetSeamsParsed) {
  QStringList reached;
  // These assignments replace the feeds connected by the fixture, so the frames end in reached and
  // don't change the host's fleet.
  auto& seams = dispatch.seams();
  seams.treeSnapshotReceived = [&] { reached << QStringLiteral("tree received"); };
  seams.treeSnapshot = [&](const HubTreeSnapshot& tree) {
    // The link's state already holds the snapshot it hands over.
    EXPECT_EQ(host.state.treeSnapshot, tree);
    reached << QStringLiteral("tree gen=%1 machines=%2").arg(tree.generation).arg(tree.machines.size());
  };
  seams.attention = [&](const QList<AttentionItem>& items) {
    reached << QStringLiteral("attention %1").arg(items.isEmpty() ? QString() : items.first().id);
  };
  seams.paneStates = [&](const InsertionMap<QString, PaneStateProjection>& panes, bool authoritative) {
    reached << QStringLiteral("panes %1 %2").arg(panes.size()).arg(int(authoritative));
  };
  seams.presence = [&](const QList<PresenceRecord>& machines) {
    reached << QStringLiteral("presence %1").arg(machines.isEmpty() ? QString() : machines.first().node.value_or(QString()));
  };
  seams.clearLocalizationCache = [&] { reached << QStringLiteral("clear texts"); };

  push(sampleTreeSnapshotFrame(4));
  // The clock isn't advanced between the two pushes, so this one falls inside the window at age 0.
  // In the list below it appears as a second "tree received" with no tree after it.
  push(sampleTreeSnapshotFrame(4));  // same generation inside the window: announced only
  text(R"({"type":"attention","items":[{"id":"a1","node":"atlas","pane_id":"%1","event":"stop"}]})");
  text(R"({"type":"pane_state","authoritative":true,"pane_states":[{"id":"p1","node":"atlas","pane_id":"%1"}]})");
  text(R"({"type":"presence_update","machines":[{"node":"borealis","presence":"offline"}]})");
  text(R"({"type":"localization_clear_cache"})");
  text(R"({"type":"attention","items":["junk"]})");  // unreadable: reaches nothing

  // The order is part of the check: the arrival is announced before the tree is handed over, and
  // the final junk frame adds no entry, not even an empty attention list.
  EXPECT_EQ(reached, (QStringList{"tree received", "tree gen=4 machines=3", "tree received", "attention a1",
                                  "panes 1 1", "presence borealis", "clear texts"}));
  EXPECT_EQ(parseErrors().size(), 1);
}

// A dispatch nobody connected to the fleet takes the fleet frames without effect.
TEST_F(HubDispatchTest, AnUnconnectedDispatchDropsTheFleetFrames) {
  // Shares the host with the fixture's dispatch but has seams of its own, which nobody has
  // connected. What changes in the host therefore comes from the dispatch itself.
  HubMessageDispatch alone(host, HubDispatchDiagnostics{
                                     .telemetryInfo = [](const QString&, const QString&, const Json&) {},
                                     .phoneLog = [](const QString&, const QString&, const Json&) {},
                                 });
  for (const Json& frame :
       {Json(sampleTreeSnapshotFrame(1)),
        Json::parse(R"({"type":"attention","items":[{"id":"a1","node":"atlas","pane_id":"%1"}]})"),
        Json::parse(R"({"type":"pane_state","pane_states":[{"id":"p1","node":"atlas","pane_id":"%1"}]})"),
        Json::parse(R"({"type":"presence_update","machines":[{"node":"atlas","presence":"offline"}]})"),
        Json::parse(R"({"type":"localization_clear_cache"})")}) {
    alone.onMessage(QString::fromStdString(json::dump(frame)), host.generation);
  }
  // The snapshot is stored in the link's state by the dispatch, while the fleet is filled through
  // the seam. So the first is present and the second stays empty.
  EXPECT_TRUE(host.state.treeSnapshot.has_value());
  EXPECT_TRUE(host.mesh().state().machines.empty());
  EXPECT_TRUE(parseErrors().isEmpty());
}

// These seams are never assigned here, so their defaults have to be callable and do nothing. An
// empty std::function would throw when called and leave a log line.
TEST_F(HubDispatchTest, TheNeutralSeamsIgnoreTheirFrames) {
  for (const char* type : {"terminal_content", "run_routine_result", "provision_proposal", "phone_log_request",
                           "device_command", "tessarch_context_preview"}) {
    push(Json{{"type", type}});
  }
  dispatch.seams().syncUnreadBadge();
  EXPECT_TRUE(lines.isEmpty());
  EXPECT_TRUE(host.sent.empty());
}

TEST_F(HubDispatchTest, LocalizationCacheIsClearedOnRequest) {
  DynamicL10nController& l10n = host.container().read(dynamicL10nProvider);
  // Taken before the frame, since the check is that the controller's state number rises and not
  // which number it reaches.
  const int before = l10n.state();
  text(R"({"type":"localization_clear_cache"})");
  EXPECT_EQ(linesWith(QStringLiteral("Localization")),
            QStringList{QStringLiteral("[HubProvider] Localization cache cleared by hub request")});
  // The log line is there as soon as the frame is handled, but the clearing may finish later.
  // Hence the wait, with a limit of 2,000 ms.
  EXPECT_TRUE(waitFor([&] { return l10n.state() > before; }, 2000));
}

}  // namespace
}  // namespace wendrake
