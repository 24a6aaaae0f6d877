// The route planner on the fake clock: direct selection over a scripted probe,
// relay caching and hedging against the test hub, cooldowns and carried proofs.
#include "app/services/route/daemon_route_planner.h"

#include <gtest/gtest.h>

#include <map>

#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/services/daemon/daemon_records.h"
#include "app/services/route/daemon_direct_reachability_probe.h"
#include "app/services/route/direct_daemon_url_cache.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/clock/timer.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;
using testing::pumpEvents;
using State = DaemonDirectReachabilityState;

// Answers each URL after its scripted delay on the runtime clock.
class ScriptedProbe final : public DaemonDirectReachabilityProbe {
 public:
  struct Answer {
    Millis after{0};
    DaemonDirectReachabilityResult result;
  };
  // Keyed by the exact URL text the planner asks for, so a test scripts the same string it puts in
  // the connection or the hub tree. A test may replace an entry between two plans; a probe already
  // running keeps the answer it started with.
  std::map<QString, Answer> answers;
  // Mutable because probeWithin() is const. The planner sees the probe only through a pointer to
  // const.
  mutable int calls = 0;

  // The time budget and the expected identity are both ignored, so a scripted delay longer than
  // the budget is not cut short here, and the verdict on identity is whatever the script says.
  QCoro::Task<DaemonDirectReachabilityResult> probeWithin(std::optional<QString> url, Millis,
                                                          DaemonProbeIdentity) const override {
    // Counted before the first suspension, so a test can see that a probe has started while its
    // answer is still pending.
    ++calls;
    const auto it = answers.find(url.value_or(QString()));
    // Copied before the wait below, because a test may overwrite the map entry while this
    // coroutine is suspended. A URL with no script is refused with no delay, which lets tests name
    // extra addresses without setting them up.
    const Answer answer = it == answers.end() ? Answer{Millis(0), {.state = State::unreachable, .reason = QStringLiteral("refused")}}
                                              : it->second;
    // Resumes only when the test moves the fake clock past the delay; real time passing does
    // nothing.
    co_await delay(answer.after);
    co_return answer.result;
  }
};

DaemonDirectReachabilityResult verified() { return {.state = State::reachable, .identityVerified = true}; }

// Everything one planner test needs, with each planner input held as a plain field. Members are
// destroyed in reverse order, so the planner goes first and the clock last, and the sources never
// point at dead fields. The lambdas capture this, so a rig must stay where it was built and not be
// moved.
struct PlannerRig {
  FakeClock clock;
  peers::TestHub hub;
  std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
  std::optional<HubTreeSnapshot> snapshot;
  std::vector<std::pair<QString, Json>> events;
  std::optional<QString> live;
  std::optional<QString> hubUrl;
  int epoch = 0;
  std::function<bool()> hubHealthFresh = [] { return true; };
  std::unique_ptr<DirectDaemonUrlCache> urlCache;
  std::unique_ptr<DaemonRoutePlanner> planner;

  PlannerRig() {
    hub.listen();
    hubUrl = hub.wsUrl();
    makePlanner();
  }

  // A planner that keeps what it learns in an in-memory direct URL cache.
  void useUrlCache() {
    urlCache = std::make_unique<DirectDaemonUrlCache>(nullptr);
    // Builds a new planner and destroys the previous one, so call this before starting any plan.
    makePlanner();
  }

  // Each source reads its field when the planner calls it, not when the planner is built. That is
  // why a test can set the snapshot, epoch, live URL or hub URL afterwards and have the next read
  // see it.
  void makePlanner() {
    DaemonRoutePlannerSources s;
    s.hubUrl = [this] { return hubUrl; };
    // Null while no snapshot is set. Otherwise it points into the rig's own optional, so the
    // pointer is good only until the snapshot is replaced or cleared.
    s.treeSnapshot = [this]() -> const HubTreeSnapshot* { return snapshot ? &*snapshot : nullptr; };
    s.networkEpoch = [this] { return epoch; };
    s.liveDirectUrl = [this](const QString&) { return live; };
    // Keep this coroutine lambda free of captures. Captures live in the lambda object and not in
    // the coroutine frame, so they could be gone by the time a suspended body resumes.
    s.freshAccessToken = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); };
    s.probe = [this] { return std::static_pointer_cast<const DaemonDirectReachabilityProbe>(probe); };
    s.telemetry = [this](const QString&, const QString& event, const Json& ctx) { events.emplace_back(event, ctx); };
    s.hubHealthFresh = [this] { return hubHealthFresh(); };
    // Null until useUrlCache() has run, so most tests here plan with no learned URLs.
    s.urlCache = [this] { return urlCache.get(); };
    planner = std::make_unique<DaemonRoutePlanner>(std::move(s));
  }

  // Lets probes and fetches that outlived their plan finish, so none is left waiting on
  // a clock that is gone.
  ~PlannerRig() {
    // 100 rounds of 100 ms give 10 s of fake time, more than the longest delay scripted in these
    // tests, 3 s. It runs in the destructor body because all members are still alive there.
    for (int i = 0; i < 100; ++i) {
      pumpEvents(1);
      clock.advance(Millis(100));
    }
  }

  void relays(Json body, Millis after = Millis(0)) {
    // Body and delay are captured by value, since the handler is called long after relays() has
    // returned.
    hub.routePrefix("GET", QStringLiteral("/v1/daemon-relays/"),
                    [body, after](const peers::HubRequest&) { return peers::HubResponse::json(body).delayed(after); });
  }
  Json lastEvent(const char* name) const {
    // Searches from the back, so when several plans have reported, the newest event of that name
    // wins. A null Json means the event never happened, and some tests assert exactly that.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->first == QLatin1String(name)) return it->second;
    }
    return Json();
  }
  // Runs the clock in small steps, letting loopback I/O through.
  template <class Pred>
  void runUntil(Pred done, Millis limit = Millis(10'000)) {
    // The limit counts fake time from now, not from the start of the test.
    const Millis end = clock.monotonic() + limit;
    // The condition is checked before the clock moves, so one that already holds costs no time.
    // Reaching the limit is silent, so callers assert on the result themselves.
    while (!done() && clock.monotonic() < end) {
      pumpEvents(2);
      // Steps of 10 ms are the resolution of the timing checks: an event due at 1000 ms may be
      // seen slightly later, which is why their upper bounds leave slack.
      clock.advance(Millis(10));
    }
  }
  // The returned optional stays empty until the plan's coroutine finishes, so has_value() doubles
  // as the done flag. Plans started here do not wait for the hub tree.
  std::shared_ptr<std::optional<DaemonResolvedRoutePlan>> plan(const Connection& c) {
    return start(planner->buildPlan(c, Millis(3000), Millis(8000), {.waitForTopology = false}));
  }
};

// Only the first URL is used, as the saved direct address; an empty list leaves the machine
// without one. The name and the daemon id matter too, as the hub tree is matched by name and the
// caches are keyed by id.
Connection lanMachine(const QStringList& urls = {QStringLiteral("ws://192.168.1.20:8787")}) {
  Connection c;
  c.id = QStringLiteral("c1");
  c.name = QStringLiteral("atlas");
  c.daemonId = QStringLiteral("d1");
  if (!urls.isEmpty()) c.directDaemonWsUrl = urls.front();
  return c;
}

Json relayBody() {
  return testing::parseJson(R"({"routes":[
    {"route":"regional_relay","ws_url":"wss://relay-b.example/r","priority":50},
    {"route":"hub_proxy","ws_url":"wss://hub.example/proxy"},
    {"route":"regional_relay","ws_url":" wss://relay-a.example/r ","priority":20},
    {"route":"regional_relay","ws_url":"ws://plain.example/r","priority":1}]})");
}

TEST(DaemonRoutePlannerTest, FastProvenDirectPlansAtOnceAndLeavesTheRelayFetchDetached) {
  PlannerRig rig;
  rig.relays(relayBody(), Millis(3000));
  rig.probe->answers[QStringLiteral("ws://192.168.1.20:8787")] = {Millis(40), verified()};
  auto out = rig.plan(lanMachine());
  // The 500 ms limit lies between the probe's 40 ms and the relay answer's 3000 ms, so a plan that
  // waited for the relays would fail here.
  rig.runUntil([&] { return out->has_value(); }, Millis(500));
  ASSERT_TRUE(out->has_value());
  const DaemonResolvedRoutePlan& plan = **out;
  EXPECT_EQ(plan.plan.routeSummary(), QStringLiteral("direct -> hub_proxy"));
  EXPECT_EQ(plan.plan.attempts.front().identity, DaemonIdentity::verified);
  const Json timing = rig.lastEvent("route_plan_timing");
  EXPECT_EQ(timing["relay_cache_state"], "miss");
  EXPECT_EQ(timing["discovery_detached"], true);
  EXPECT_EQ(timing["direct_proven"], true);

  // The fetch finishes later and the next plan lists the relays, lowest priority first,
  // without the plain ws:// relay.
  rig.runUntil([&] { return !rig.hub.requests().empty() && rig.planner->relayCache().size() == 1; });
  auto next = rig.plan(lanMachine());
  rig.runUntil([&] { return next->has_value(); }, Millis(500));
  ASSERT_TRUE(next->has_value());
  EXPECT_EQ((*next)->regionalRelayUrls,
            (QStringList{QStringLiteral("wss://relay-a.example/r"), QStringLiteral("wss://relay-b.example/r")}));
  EXPECT_EQ(rig.lastEvent("route_plan_timing")["relay_cache_state"], "fresh");
  EXPECT_EQ(rig.lastEvent("route_plan_timing")["discovery_detached"], false);
  // Still one request after two plans, since the second was served from the fresh cache entry. The
  // header shows that the token came from the freshAccessToken source.
  EXPECT_EQ(rig.hub.requests().size(), 1u);
  EXPECT_EQ(rig.hub.requests().front().header("authorization"), QByteArray("Bearer tok"));
}

TEST(DaemonRoutePlannerTest, ADisposedPlannerEndsAPlanWaitingOnItsProbesAndReadsNoSourceAgain) {
  PlannerRig rig;
  rig.relays(relayBody());
  rig.probe->answers[QStringLiteral("ws://192.168.1.20:8787")] = {Millis(1000), verified()};
  auto out = rig.plan(lanMachine());
  // Stops while the probe is in flight: it starts almost at once, needs 1000 ms, and at most 200
  // ms pass here.
  rig.runUntil([&] { return rig.probe->calls > 0; }, Millis(200));
  ASSERT_EQ(rig.probe->calls, 1);
  // The container of the sources goes while the probe runs.
  rig.planner->dispose();
  // The limit runs past the probe's 1000 ms, so its verified answer arrives after disposal and
  // must still not yield a usable route.
  rig.runUntil([&] { return out->has_value(); }, Millis(3000));
  ASSERT_TRUE(out->has_value()) << "the plan waiting on the probe ends";
  EXPECT_FALSE((*out)->plan.canAttempt());
  // Telemetry is itself one of the sources, so a missing timing event shows that the resumed plan
  // did not call it.
  EXPECT_TRUE(rig.lastEvent("route_plan_timing").is_null()) << "the sources are not read after disposal";

  auto late = rig.plan(lanMachine());
  rig.runUntil([&] { return late->has_value(); }, Millis(100));
  ASSERT_TRUE(late->has_value());
  EXPECT_FALSE((*late)->plan.canAttempt());
  EXPECT_EQ(rig.probe->calls, 1) << "a disposed planner probes nothing";
}

TEST(DaemonRoutePlannerTest, WithoutDirectThePlanHedgesOneSecondAndTheLateAnswerFillsTheCache) {
  PlannerRig rig;
  rig.relays(relayBody(), Millis(3000));
  auto out = rig.plan(lanMachine({}));
  rig.runUntil([&] { return out->has_value(); }, Millis(2000));
  ASSERT_TRUE(out->has_value());
  // With no direct URL the plan waits 1 s for the relays, then goes on without them, although the
  // answer is due at 3000 ms. The bounds treat the clock reading as elapsed time, so they rely on
  // each new rig starting at zero.
  EXPECT_GE(rig.clock.monotonic(), Millis(1000));
  EXPECT_LT(rig.clock.monotonic(), Millis(1200));
  const Json timing = rig.lastEvent("route_plan_timing");
  EXPECT_EQ(timing["relay_cache_state"], "hedged_miss");
  EXPECT_EQ(timing["discovery_detached"], true);
  EXPECT_EQ((*out)->plan.routeSummary(), QStringLiteral("hub_proxy"));
  rig.runUntil([&] { return rig.planner->relayCache().size() == 1; });
  // Two URLs of the four routes survive the filter. The key is made of the hub URL, the workspace
  // (none here) and the daemon id, and must match what the planner used when it stored the answer.
  EXPECT_EQ(rig.planner->relayCache().getUsable(relayCacheKey(rig.hubUrl, std::nullopt, QStringLiteral("d1")))->urls.size(), 2);
}

TEST(DaemonRoutePlannerTest, WaitForTopologyPollsUpToThreeSecondsThenTakesTheLearnedUrl) {
  const QString hubListed = QStringLiteral("ws://192.168.1.20:8787");
  const QString learned = QStringLiteral("ws://192.168.1.30:8787");
  struct Case {
    const char* what;
    std::optional<Millis> topologyAt;  // when the hub's tree lists the machine
    QString expectedUrl;
    // Bounds on the clock when the plan is done. The lower one proves that it waited, the upper
    // one that it stopped waiting soon after the tree arrived or the 3 s ran out.
    Millis earliest;
    Millis latest;
  } cases[] = {
      {"topology after 2 s", Millis(2000), hubListed, Millis(2000), Millis(2400)},
      {"no topology", std::nullopt, learned, Millis(3000), Millis(3400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlannerRig rig;
    rig.useUrlCache();
    rig.urlCache->remember(QStringLiteral("d1"), learned);
    rig.relays(Json{{"routes", Json::array()}});
    // Both addresses verify equally fast, so the URL in the plan can only tell which source the
    // planner took it from.
    rig.probe->answers[hubListed] = {Millis(40), verified()};
    rig.probe->answers[learned] = {Millis(40), verified()};
    auto out = start(rig.planner->buildPlan(lanMachine({}), Millis(3000), Millis(8000), {.waitForTopology = true}));
    if (c.topologyAt) {
      rig.runUntil([&] { return rig.clock.monotonic() >= *c.topologyAt; });
      // The learned URL is already in the cache at this point, yet the plan holds back, because
      // the hub's tree may still give a newer address.
      ASSERT_FALSE(out->has_value()) << "still waiting for the topology";
      HubTreeSnapshot snapshot;
      HubTreeMachine m;
      m.node = QStringLiteral("atlas");
      m.directWebSocketUrls = {hubListed};
      snapshot.machines.push_back(m);
      rig.snapshot = snapshot;
    }
    rig.runUntil([&] { return out->has_value(); });
    ASSERT_TRUE(out->has_value());
    EXPECT_GE(rig.clock.monotonic(), c.earliest);
    EXPECT_LT(rig.clock.monotonic(), c.latest);
    EXPECT_EQ((*out)->directUrl, c.expectedUrl);
    EXPECT_TRUE((*out)->plan.hasDirect());
    // In the first case the cache began with the .30 address and must now hold the .20 one from
    // the tree. In the second it keeps what it had.
    EXPECT_EQ(rig.urlCache->urlFor(QStringLiteral("d1")), c.expectedUrl) << "what the topology gave is learned";
  }
}

TEST(DaemonRoutePlannerTest, GateOnHubHealthDropsTheHubProxyOnceTheProofIsEightSecondsOld) {
  struct Case {
    bool gate;
    Millis proofAge;
    bool hubProxy;
    std::optional<bool> freshInTelemetry;  // none: not reported
  } cases[] = {
      {true, Millis(9000), false, false},
      {true, Millis(7000), true, true},
      {false, Millis(9000), true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.gate << " " << c.proofAge.count());
    PlannerRig rig;
    rig.relays(Json{{"routes", Json::array()}});
    const QString url = QStringLiteral("ws://192.168.1.20:8787");
    rig.probe->answers[url] = {Millis(40), verified()};
    // The link's rule: fresh while its last protocol proof is younger than 8 s.
    const Millis proofAt = rig.clock.monotonic();
    // Row two stays fresh to the end: the proof is 7000 ms old and the run below adds at most
    // about 500 ms, which keeps it under 8000. A longer limit there could tip it over.
    rig.hubHealthFresh = [&rig, proofAt] { return rig.clock.monotonic() - proofAt < Millis(8000); };
    rig.clock.advance(c.proofAge);
    auto out = start(rig.planner->buildPlan(lanMachine({url}), Millis(3000), Millis(8000),
                                            {.gateHubProxyOnHealth = c.gate, .waitForTopology = false}));
    rig.runUntil([&] { return out->has_value(); }, Millis(500));
    ASSERT_TRUE(out->has_value());
    EXPECT_EQ((*out)->plan.routeSummary(), c.hubProxy ? QStringLiteral("direct -> hub_proxy") : QStringLiteral("direct"));
    const Json timing = rig.lastEvent("route_plan_timing");
    if (c.freshInTelemetry) {
      EXPECT_EQ(timing["hub_health_fresh"], *c.freshInTelemetry);
    } else {
      // With the gate off, health plays no part in the choice, so the field is left out rather
      // than reported as false.
      EXPECT_FALSE(timing.contains("hub_health_fresh"));
    }
  }
}

TEST(DaemonRoutePlannerTest, TwoPlansForOneKeyShareOneRelayRequest) {
  PlannerRig rig;
  rig.relays(relayBody(), Millis(300));
  auto a = rig.plan(lanMachine({}));
  auto b = rig.plan(lanMachine({}));
  // Both plans start before the clock moves, so the second finds the first one's request pending.
  // The answer takes 300 ms, inside the 1 s hedge, hence hedged_hit and relays in both plans.
  rig.runUntil([&] { return a->has_value() && b->has_value(); });
  ASSERT_TRUE(a->has_value() && b->has_value());
  EXPECT_EQ(rig.hub.requests().size(), 1u);
  EXPECT_EQ((*a)->regionalRelayUrls.size(), 2);
  EXPECT_EQ((*b)->regionalRelayUrls.size(), 2);
  EXPECT_EQ(rig.lastEvent("route_plan_timing")["relay_cache_state"], "hedged_hit");
}

TEST(DaemonRoutePlannerTest, APlanForAnotherMachineSupersedesProbesAndTheProvenUrlIsCarried) {
  struct Case {
    Millis provenAgo;
    bool sameEpoch;
    bool carried;
  };
  // The proof is carried at 8 s but not at 11 s, so its age limit lies between the two. The last
  // row is young enough and fails only because the network epoch changed.
  for (const Case c : {Case{Millis(8000), true, true}, Case{Millis(11000), true, false}, Case{Millis(8000), false, false}}) {
    SCOPED_TRACE(c.provenAgo.count());
    PlannerRig rig;
    rig.relays(Json{{"routes", Json::array()}});
    const QString url = QStringLiteral("ws://192.168.1.20:8787");
    rig.probe->answers[url] = {Millis(40), verified()};
    auto first = rig.plan(lanMachine());
    rig.runUntil([&] { return first->has_value(); });
    ASSERT_TRUE((*first)->plan.hasDirect());
    rig.clock.advance(c.provenAgo);
    if (!c.sameEpoch) rig.epoch = 1;
    // Slowed from 40 to 900 ms so that plan a is still probing when plan b starts 10 ms later.
    // Left at 40 ms, a could prove the URL itself and the carried proof would not be tested.
    rig.probe->answers[url] = {Millis(900), verified()};
    auto a = rig.plan(lanMachine());
    rig.clock.advance(Millis(10));
    Connection other = lanMachine({QStringLiteral("ws://10.0.0.9:8787")});
    // A different daemon id is what makes b another machine. Its address has no script, so it is
    // refused at once.
    other.daemonId = QStringLiteral("d2");
    auto b = rig.plan(other);
    rig.runUntil([&] { return a->has_value() && b->has_value(); });
    ASSERT_TRUE(a->has_value());
    EXPECT_EQ((*a)->plan.hasDirect(), c.carried);
    if (!c.carried) {
      EXPECT_EQ((*a)->directUnavailableReason, QStringLiteral("superseded"));
    }
  }
}

TEST(DaemonRoutePlannerTest, ALiveSocketOverrulesReachabilityFailuresButNotIdentityFailures) {
  const QString url = QStringLiteral("ws://192.168.1.20:8787");
  struct Case {
    const char* name;
    DaemonDirectReachabilityResult result;
    bool direct;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"unreachable", {.state = State::unreachable, .reason = QStringLiteral("Timed out")}, true, ""},
      {"wrong identity", {.state = State::wrongIdentity, .reason = QStringLiteral("identity signature failed to verify")},
       false, "identity signature failed to verify"},
      {"unverified ws", {.state = State::reachable}, false, "identity unverified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlannerRig rig;
    rig.relays(Json{{"routes", Json::array()}});
    rig.probe->answers[url] = {Millis(30), c.result};
    rig.live = url;
    Connection machine = lanMachine();
    // Direct only leaves no hub proxy to fall back on, so a rejected direct route surfaces as the
    // plan's error text with the reason at its end.
    machine.daemonRoutePolicy = DaemonRoutePolicy::directOnly;
    auto out = rig.plan(machine);
    rig.runUntil([&] { return out->has_value(); });
    ASSERT_TRUE(out->has_value());
    EXPECT_EQ((*out)->plan.hasDirect(), c.direct);
    if (!c.direct) {
      EXPECT_EQ((*out)->plan.error, QStringLiteral("Direct route unavailable: ") + QString::fromLatin1(c.reason));
    } else {
      EXPECT_EQ(rig.lastEvent("direct_probe")["live_socket"], true);
    }
  }
}

TEST(DaemonRoutePlannerTest, AnUnverifiedTlsDirectAddressMayStillBeUsed) {
  PlannerRig rig;
  rig.relays(Json{{"routes", Json::array()}});
  const QString url = QStringLiteral("wss://192.168.1.20:8787");
  rig.probe->answers[url] = {Millis(30), {.state = State::reachable}};
  auto out = rig.plan(lanMachine({url}));
  rig.runUntil([&] { return out->has_value(); });
  ASSERT_TRUE(out->has_value());
  ASSERT_TRUE((*out)->plan.hasDirect());
  EXPECT_EQ((*out)->plan.attempts.front().identity, DaemonIdentity::unverified);
}

TEST(DaemonRoutePlannerTest, SettleRuleWaitsForPriorityAndSpendsTheGrace) {
  const QString a = QStringLiteral("ws://192.168.1.20:8787");
  const QString b = QStringLiteral("ws://192.168.1.21:8787");
  const QString c = QStringLiteral("ws://192.168.1.22:8787");
  struct Case {
    const char* name;
    std::map<QString, Millis> after;
    QString winner;
    bool overtook;
    bool grace;
  };
  // Priority order is a, b, c. Row one: b verifies at 50 ms and wins over a, due at 300 ms, so it
  // is flagged as overtaking. Row two: a verifies at 100 ms and wins with no flag. Row three: a
  // takes 500 ms while the others need 2000, so a wins with the grace marked as spent.
  const std::vector<Case> cases = {
      {"slow first, fast second: waits for the first", {{a, Millis(300)}, {b, Millis(50)}, {c, Millis(320)}}, b, true, false},
      {"fast first wins at once", {{a, Millis(100)}, {b, Millis(2000)}, {c, Millis(2000)}}, a, false, false},
      {"slow first, others running: grace", {{a, Millis(500)}, {b, Millis(2000)}, {c, Millis(2000)}}, a, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PlannerRig rig;
    rig.relays(Json{{"routes", Json::array()}});
    for (const auto& [url, after] : k.after) rig.probe->answers[url] = {after, verified()};
    HubTreeSnapshot snapshot;
    HubTreeMachine m;
    m.node = QStringLiteral("atlas");
    // The hub's tree supplies b and c, while a is the connection's saved URL, which ranks ahead of
    // them.
    m.directWebSocketUrls = {b, c};
    snapshot.machines.push_back(m);
    rig.snapshot = snapshot;
    auto out = rig.plan(lanMachine({a}));
    rig.runUntil([&] { return out->has_value(); });
    ASSERT_TRUE(out->has_value());
    EXPECT_EQ((*out)->directUrl, k.winner);
    const Json probe = rig.lastEvent("direct_probe");
    // The two flags are tested by presence, as the event carries them only when they apply.
    EXPECT_EQ(probe.contains("overtook_priority"), k.overtook);
    EXPECT_EQ(probe.contains("grace_spent"), k.grace);
    if (k.grace) {
      // The plan must end well before b and c answer at 2000 ms.
      EXPECT_LT(rig.clock.monotonic(), Millis(1000));
    }
  }
}

TEST(DaemonRoutePlannerTest, CooldownsGrowWithFailuresAndNameTheReason) {
  struct Case {
    int count;
    qint64 seconds;
  };
  // The wait doubles from 10 s and stops at 80 s: the fourth failure gives 10 * 8 = 80, and the
  // seventh, which would be 640, is held at 80.
  for (const Case c : {Case{1, 10}, Case{2, 20}, Case{3, 40}, Case{4, 80}, Case{7, 80}}) {
    EXPECT_EQ(DirectCooldownBackoff::cooldownFor(c.count), Millis(c.seconds * 1000)) << c.count;
  }
  PlannerRig rig;
  DaemonRouteStatus status;
  status.target = QStringLiteral("d1");
  DaemonRouteAttemptStatus direct;
  direct.route = QStringLiteral("direct");
  direct.state = DaemonRouteAttemptState::failed;
  direct.reason = QStringLiteral("connect refused");
  direct.completedAtMs = rig.clock.wallMillis() - 4000;
  status.attempts.push_back(direct);
  rig.planner->backoff().recordUnreachable(QStringLiteral("d1"), 0);
  rig.planner->backoff().recordUnreachable(QStringLiteral("d1"), 0);
  DaemonRoutePlannerSources s;
  // Only this source is set, so the check must work without the others. The lambda refers to
  // status, which has to outlive the planner declared after it.
  s.routeStatus = [&status]() -> const DaemonRouteStatus* { return &status; };
  DaemonRoutePlanner planner(std::move(s));
  planner.backoff() = rig.planner->backoff();
  // Two recorded failures give a 20 s cooldown and the failed attempt ended 4 s ago, so 16000 ms
  // remain. The middle of the text is that attempt's own reason.
  EXPECT_EQ(planner.directRouteCooldownReason(DaemonRoutePolicy::autoRoute, QStringLiteral("d1")),
            QStringLiteral("Direct route cooling down after connect refused; retry in 16000ms"));
  EXPECT_EQ(planner.directRouteCooldownReason(DaemonRoutePolicy::hubProxyOnly, QStringLiteral("d1")), std::nullopt);
}

TEST(RegionalRelayCacheTest, AgesAndEviction) {
  FakeClock clock;
  struct Case {
    int minutes;
    bool usable;
    bool fresh;
  };
  for (const Case c : {Case{9, true, true}, Case{11, true, false}, Case{61, false, false}}) {
    SCOPED_TRACE(c.minutes);
    RegionalRelayCache cache;
    cache.put(QStringLiteral("k"), {QStringLiteral("wss://r")});
    // The clock is not reset between rows, but each row has a new cache, so only the time since
    // its put() counts. At 11 minutes an entry is stale yet usable; at 61 it is gone.
    clock.advance(Millis(c.minutes * 60'000));
    const std::optional<RelayCacheHit> hit = cache.getUsable(QStringLiteral("k"));
    EXPECT_EQ(hit.has_value(), c.usable);
    if (hit) {
      EXPECT_EQ(hit->fresh, c.fresh);
    }
  }
  RegionalRelayCache cache;
  // Fills the cache to its limit of 32. Reading key 0 then makes it the newest, so the next put()
  // evicts key 1; without that read, key 0 would be the one to go. An empty URL list still counts
  // as a hit.
  for (int i = 0; i < 32; ++i) cache.put(QString::number(i), {});
  EXPECT_TRUE(cache.getUsable(QStringLiteral("0")).has_value());  // now the newest
  cache.put(QStringLiteral("32"), {});
  EXPECT_EQ(cache.size(), 32);
  EXPECT_FALSE(cache.getUsable(QStringLiteral("1")).has_value());
  EXPECT_TRUE(cache.getUsable(QStringLiteral("0")).has_value());
}

TEST(RegionalRelayCacheTest, RequestAddressEncodesTargetAndWorkspace) {
  // The slash in the target must become %2F, or it would add a path segment and address another
  // route.
  EXPECT_EQ(relayRoutesUrl(QStringLiteral("https://hub.example"), QStringLiteral("a/b"), QStringLiteral("w 1")).toString(QUrl::FullyEncoded),
            QStringLiteral("https://hub.example/v1/daemon-relays/a%2Fb/routes?workspace_id=w%201"));
}

TEST(DaemonRoutePlannerTest, RelayFetchRefusesToSendTheTokenOverPlainHttp) {
  PlannerRig rig;
  rig.hubUrl = QStringLiteral("ws://hub.example/ws");
  auto out = start(rig.planner->fetchRelayManifest(QStringLiteral("d1"), std::nullopt));
  rig.runUntil([&] { return out->has_value(); }, Millis(100));
  ASSERT_TRUE(out->has_value());
  // The refusal is returned as a result with ok false and reported as an event, so the caller gets
  // an answer and not a hang.
  EXPECT_FALSE((*out)->ok);
  EXPECT_FALSE(rig.lastEvent("regional_relay_routes_failed").is_null());
}

TEST(DaemonRoutePlannerTest, DirectCandidatesComeFromTheSavedUrlThenTheHubAndAreCapped) {
  PlannerRig rig;
  HubTreeSnapshot snapshot;
  HubTreeMachine m;
  // Spaces and capitals differ from the connection's name "atlas" on purpose: the match trims and
  // ignores case.
  m.node = QStringLiteral("  ATLAS ");
  m.directWebSocketUrls = {QStringLiteral("ws://8.8.8.8:1"), QStringLiteral("ws://192.168.1.5:1")};
  for (int i = 0; i < 8; ++i) m.directWebSocketUrls.push_back(QStringLiteral("ws://10.0.0.%1:1").arg(i));
  snapshot.machines.push_back(m);
  rig.snapshot = snapshot;
  Connection c = lanMachine({QStringLiteral("ws://127.0.0.1:1")});
  EXPECT_EQ(rig.planner->derivedDirectWsUrlFor(c), std::nullopt) << "its primary URL is public";
  const QStringList list = rig.planner->orderedDirectCandidates(c, std::nullopt);
  EXPECT_EQ(list.size(), 6);
  EXPECT_EQ(list.front(), QStringLiteral("ws://192.168.1.5:1"));
  EXPECT_EQ(rig.lastEvent("direct_candidates_capped")["dropped"], 3);
}

}  // namespace
}  // namespace wendrake
