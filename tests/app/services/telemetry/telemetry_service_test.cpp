/*
 * Follows events from the telemetry calls to their two destinations: a line in the phone log and a
 * mirrored event in the activity log. On the way an event passes the logging switch, then
 * sampling, and only a kept one takes a sequence number and has its context limited. The tests
 * read both ends, the first through telemetryEvents and the second through mirrored. The services
 * are process-wide objects, so the fixture has to start them in order, and time moves only through
 * the fake clock.
 */
#include <gtest/gtest.h>

#include "app/providers/telemetry_provider.h"
#include "app/services/telemetry/telemetry_event.h"
#include "runtime/providers/provider_container.h"
#include "tests/app/services/diagnostics/diagnostics_fixture.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

class TelemetryTest : public testing::DiagnosticsFixture {
 protected:
  // Telemetry is started last, with the phone log it writes to already running. Events logged
  // before its init are lost.
  void SetUp() override {
    DiagnosticsFixture::SetUp();
    run(PhoneDiagnosticLog::instance().init());
    run(telemetry.init());
  }

  // Returns every telemetry line on disk since the test began, not just the new ones, so a caller
  // that wants a difference must take a count first.
  std::vector<Json> telemetryEvents() {
    run(telemetry.flushNow());
    std::vector<Json> out;
    for (auto& line : phoneLines("telemetry")) out.push_back(line["event"]);
    return out;
  }
  // The mirrored events, oldest first, without the activity log's own start-up event.
  static ActivityEventList mirrored() {
    ActivityEventList out;
    for (auto& event : ActivityLogService::instance().recent({.limit = 10000})) {
      // recent() gives the newest event first; inserting each one at the front turns the order
      // round.
      if (event.message != u"activity.initialized") out.insert(out.begin(), event);
    }
    return out;
  }

  // Refers to the shared instance, so sequence numbers and sampling windows live on until a reset.
  Telemetry& telemetry = Telemetry::instance();
};

TEST_F(TelemetryTest, KeptEventBecomesOneTelemetryLineAndOneActivityEvent) {
  telemetry.warn(QStringLiteral("session.attach"), QStringLiteral("superseded_reissue"),
                 Json{{"conn_id", 7}, {"pane_id", "%3"}, {"attempt", 2}}, QStringLiteral("trace-1"));
  telemetry.info(QStringLiteral("lifecycle"), QStringLiteral("app_start"));

  const auto events = telemetryEvents();
  ASSERT_EQ(events.size(), 2u);
  const Json& e = events[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : e.items()) keys.push_back(key);
  // Comparing vectors checks the order of the keys as well, which shows that the JSON object keeps
  // insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "id", "ts", "seq", "boot_id", "level", "source", "msg", "ctx",
                                            "trace_id"}));
  EXPECT_EQ(e["v"], 1);
  EXPECT_EQ(e["ts"], FakeClock::kDefaultWallStart);
  EXPECT_EQ(e["seq"], 1);
  EXPECT_EQ(e["boot_id"], telemetry.bootId().toStdString());
  EXPECT_NE(e["boot_id"], "");
  EXPECT_EQ(e["level"], "warn");
  EXPECT_EQ(e["source"], "session.attach");
  EXPECT_EQ(e["msg"], "superseded_reissue");
  // Context values are stored as strings: the number 7 becomes "7".
  EXPECT_EQ(json::dump(e["ctx"]), R"({"conn_id":"7","pane_id":"%3","attempt":"2"})");
  EXPECT_EQ(e["trace_id"], "trace-1");
  EXPECT_EQ(events[1]["seq"], 2);
  EXPECT_TRUE(events[1]["trace_id"].is_null());
  EXPECT_NE(events[0]["id"], events[1]["id"]);

  const auto activity = mirrored();
  ASSERT_EQ(activity.size(), 2u);
  const ActivityEvent& a = activity[0];
  EXPECT_EQ(a.level, ActivityLevel::warn);
  EXPECT_EQ(a.source, ActivitySource::attach);
  EXPECT_EQ(a.title, u"superseded_reissue");
  EXPECT_EQ(a.message, u"superseded_reissue");
  // The ids are lifted out of the context into fields of their own, and they stay in the context
  // too.
  EXPECT_EQ(a.connectionId, QStringLiteral("7"));
  EXPECT_EQ(a.paneId, QStringLiteral("%3"));
  EXPECT_EQ(a.traceId, QStringLiteral("trace-1"));
  EXPECT_EQ(json::dump(a.ctx), R"({"conn_id":"7","pane_id":"%3","attempt":"2"})");
  EXPECT_FALSE(activity[1].connectionId.has_value());

  // The activity log's mirror is not written to the phone log a second time.
  for (const auto& line : phoneLines("activity")) {
    EXPECT_EQ(line["event"]["message"], "activity.initialized");
  }
  // The mirror reaches the activity file.
  run(telemetry.flushNow());
  const auto onDisk = readJsonLines(activityPath());
  // The activity log's start-up event comes first, then the two mirrored ones, so index 1 is the
  // warning.
  ASSERT_EQ(onDisk.size(), 3u);
  EXPECT_EQ(onDisk[1]["message"], "superseded_reissue");
}

TEST_F(TelemetryTest, SwitchOffLeavesNoTraceNotEvenInSampling) {
  DiagnosticLoggingConfig::instance().setEnabled(false);
  // This is a sampled kind of event. Had it opened a window, the same event one second later would
  // be dropped.
  telemetry.debug(QStringLiteral("terminal.render"), QStringLiteral("frame"), Json::object());
  telemetry.error(QStringLiteral("hub"), QStringLiteral("failed"), Json::object());
  run(telemetry.flushNow());
  DiagnosticLoggingConfig::instance().setEnabled(true);

  clock.advance(1s);
  telemetry.debug(QStringLiteral("terminal.render"), QStringLiteral("frame"), Json::object());
  const auto events = telemetryEvents();
  ASSERT_EQ(events.size(), 1u) << "the event while off must not have started a sampling window";
  // Events logged while the switch is off use up no sequence numbers either.
  EXPECT_EQ(events[0]["seq"], 1);
  EXPECT_EQ(mirrored().size(), 1u);
}

// A frame-rate event builds its context only when kept, and the dropped ones still count.
TEST_F(TelemetryTest, LazyContextIsBuiltOnlyForKeptEvents) {
  int built = 0;
  const auto scrollback = [&] {
    // The context is passed as a callable, which runs only once the event has passed the switch
    // and sampling.
    telemetry.logLazy(TelemetryLevel::debug, QStringLiteral("terminal.scrollback"), QStringLiteral("local_owner"), [&] {
      ++built;
      return Json{{"n", built}};
    });
  };
  scrollback();
  // These calls fall 1 to 5 s after the kept one, inside its window, so all five are suppressed.
  for (int i = 0; i < 5; ++i) {
    clock.advance(1s);
    scrollback();
  }
  EXPECT_EQ(built, 1) << "dropped events must not build their context";
  // Makes 11 s since the kept event, enough for the next one to pass and carry the count of 5.
  clock.advance(6s);
  scrollback();
  EXPECT_EQ(built, 2);
  const auto events = telemetryEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(json::dump(events[1]["ctx"]), R"({"n":"2","suppressed_count":"5","sample_window_ms":"11000"})");

  DiagnosticLoggingConfig::instance().setEnabled(false);
  // Twenty seconds would let the event through sampling, so only the switch can hold it back here.
  clock.advance(20s);
  scrollback();
  DiagnosticLoggingConfig::instance().setEnabled(true);
  EXPECT_EQ(built, 2) << "nothing is built while the switch is off";
}

TEST_F(TelemetryTest, HotEventsKeepOnePerWindowAndCountTheRest) {
  const auto render = [&] { telemetry.debug(QStringLiteral("terminal.render"), QStringLiteral("frame"), {{"a", 1}}); };
  render();
  // Calls come at 0, 3 and 11 s: the first is kept, the second is counted, the third is kept and
  // reports it.
  clock.advance(3s);
  render();
  clock.advance(8s);
  render();
  const auto events = telemetryEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(json::dump(events[0]["ctx"]), R"({"a":"1"})");
  // sample_window_ms is the real time since the last kept event, 11000 here, and not a fixed
  // window length.
  EXPECT_EQ(json::dump(events[1]["ctx"]), R"({"a":"1","suppressed_count":"1","sample_window_ms":"11000"})");
  EXPECT_EQ(events[1]["seq"], 2) << "a suppressed event takes no sequence number";
  EXPECT_EQ(mirrored().size(), 2u);
}

TEST_F(TelemetryTest, OnlyTheListedLevelSourceAndEventPairsAreSampled) {
  // Each row logs twice with `gap` between and says whether the second event survives. Sampling
  // depends on the level, the source and sometimes the event: pane_state_received from hub.ws is
  // dropped after 59 s at info but kept after 1 s at debug. Sources must match in full, so
  // terminal.render.gpu is not treated as terminal.render. Paint and layout share a source, yet
  // the one does not suppress the other.
  const struct {
    const char* name;
    TelemetryLevel level;
    const char* source;
    const char* first;
    const char* second;
    Millis gap;
    bool secondKept;
  } cases[] = {
      {"debug render", TelemetryLevel::debug, "terminal.render", "x", "x", 9s, false},
      {"info render", TelemetryLevel::info, "terminal.render", "x", "x", 1s, true},
      {"debug hub.ws", TelemetryLevel::debug, "hub.ws", "pane_state_received", "pane_state_received", 1s, true},
      {"info hub.ws", TelemetryLevel::info, "hub.ws", "pane_state_received", "pane_state_received", 59s, false},
      {"error rtt", TelemetryLevel::error, "hub.rtt", "aggregate", "aggregate", 59s, false},
      {"warn tree", TelemetryLevel::warn, "session.tree", "daemon_tree_applied", "daemon_tree_applied", 1s, false},
      {"info probe", TelemetryLevel::info, "asr.picker", "probe_cycle", "probe_cycle", 60s, true},
      {"info wheel", TelemetryLevel::info, "terminal.scroll", "wheel_wire", "wheel_wire", 4s, false},
      {"other event", TelemetryLevel::info, "terminal.scroll", "wheel", "wheel", 1s, true},
      {"frame names apart", TelemetryLevel::debug, "terminal.frame", "paint", "layout", 1s, true},
      {"pane content", TelemetryLevel::debug, "pane.content", "x", "x", 4s, false},
      {"scrollback", TelemetryLevel::debug, "terminal.scrollback", "x", "x", 10s, true},
      {"resize", TelemetryLevel::debug, "terminal.resize", "x", "x", 9s, false},
      {"content", TelemetryLevel::debug, "terminal.content", "x", "x", 5s, true},
      {"source prefix", TelemetryLevel::debug, "terminal.render.gpu", "x", "x", 1s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the sampling state of the previous case. The init must follow, or the events below
    // would leave no trace.
    telemetry.resetForTesting();
    run(telemetry.init());
    // Lines of earlier cases remain in the log, so only the growth is compared.
    const auto before = telemetryEvents().size();
    telemetry.log(c.level, QString::fromLatin1(c.source), QString::fromLatin1(c.first), Json::object());
    clock.advance(c.gap);
    telemetry.log(c.level, QString::fromLatin1(c.source), QString::fromLatin1(c.second), Json::object());
    EXPECT_EQ(telemetryEvents().size() - before, c.secondKept ? 2u : 1u);
    clock.advance(61s);
  }
}

TEST_F(TelemetryTest, SamplingIgnoresWallClockJumps) {
  const auto render = [&] { telemetry.debug(QStringLiteral("terminal.render"), QStringLiteral("f"), Json::object()); };
  render();
  // Sampling must measure time that wall clock jumps do not touch. By that measure the calls come
  // at 0, 10 and 11 s, so the second is kept and the third falls into its window.
  clock.jumpWall(-3600s);
  clock.advance(10s);
  render();
  clock.jumpWall(7200s);
  clock.advance(1s);
  render();
  const auto events = telemetryEvents();
  ASSERT_EQ(events.size(), 2u);
  // The time stamp does follow the wall clock: one hour back, then 10 s on. It also shows which
  // call was kept. By wall time the second call would lie before the first and the third 3611 s
  // after it, which would again give two events, but with another stamp.
  EXPECT_EQ(events[1]["ts"], FakeClock::kDefaultWallStart - 3600'000 + 10'000);
}

TEST_F(TelemetryTest, ContextAndNameLimits) {
  Json ctx = Json::object();
  // A null entry is dropped and takes none of the 16 places. It stands first, so if it were
  // counted, k16 would no longer fit.
  ctx["skip"] = nullptr;
  ctx["long"] = std::string(300, 'v');
  ctx["five"] = 5;
  for (int i = 3; i <= 20; ++i) ctx["k" + std::to_string(i)] = "v";
  const QString name(250, u'n');
  telemetry.info(QStringLiteral("auth"), name, ctx);

  const auto events = telemetryEvents();
  ASSERT_EQ(events.size(), 1u);
  const Json& kept = events[0]["ctx"];
  // The first 16 usable entries in insertion order stay: long, five and the fourteen from k3 to
  // k16.
  EXPECT_EQ(kept.size(), 16u);
  EXPECT_FALSE(kept.contains("skip"));
  EXPECT_EQ(kept["long"], std::string(256, 'v'));
  EXPECT_EQ(kept["five"], "5");
  EXPECT_TRUE(kept.contains("k16"));
  EXPECT_FALSE(kept.contains("k17"));
  // The name of 250 characters is cut twice, to 200 for the telemetry line and to 120 for the
  // mirror.
  EXPECT_EQ(events[0]["msg"], std::string(200, 'n'));

  const auto activity = mirrored();
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(activity[0].title, QString(120, u'n'));
  EXPECT_EQ(activity[0].message, QString(120, u'n'));
  EXPECT_EQ(activity[0].ctx.size(), 20u) << "the mirror applies the activity log's own context rules";
}

TEST_F(TelemetryTest, SourceAreasMapOntoActivitySources) {
  // The part before the first dot decides, and it must match as a whole: scroll has its own
  // activity source, but terminal.scroll falls back to telemetry, and so does sessions.list
  // despite session.attach. Both file and files lead to the same source.
  const struct {
    const char* source;
    ActivitySource expected;
  } cases[] = {
      {"network.monitor", ActivitySource::network}, {"hub.ws", ActivitySource::hub},
      {"daemon.transport", ActivitySource::daemon}, {"session.attach", ActivitySource::attach},
      {"pane.content", ActivitySource::pane},       {"files.upload", ActivitySource::files},
      {"file.daemon_route", ActivitySource::files}, {"briefing.load", ActivitySource::briefing},
      {"scroll", ActivitySource::scroll},           {"update.check", ActivitySource::update},
      {"terminal.scroll", ActivitySource::telemetry}, {"lifecycle", ActivitySource::telemetry},
      {"uncaught", ActivitySource::telemetry},      {"app.start", ActivitySource::telemetry},
      {"sessions.list", ActivitySource::telemetry},
  };
  for (const auto& c : cases) telemetry.error(QString::fromLatin1(c.source), QStringLiteral("e"), Json::object());
  const auto activity = mirrored();
  ASSERT_EQ(activity.size(), std::size(cases));
  // mirrored() lists the oldest event first, so index i belongs to row i of the table.
  for (std::size_t i = 0; i < activity.size(); ++i) {
    SCOPED_TRACE(cases[i].source);
    EXPECT_EQ(activity[i].source, cases[i].expected);
    EXPECT_EQ(activity[i].level, ActivityLevel::error);
  }
}

TEST_F(TelemetryTest, EventsBeforeInitLeaveNoTrace) {
  // Undoes the start made in SetUp. Only the phone log is started again at first, so that
  // telemetry is the one part not ready.
  resetAll();
  run(PhoneDiagnosticLog::instance().init());
  telemetry.info(QStringLiteral("lifecycle"), QStringLiteral("too_early"));
  run(telemetry.init());
  telemetry.info(QStringLiteral("lifecycle"), QStringLiteral("in_time"));
  run(telemetry.init());  // a later call does nothing
  const auto events = telemetryEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["msg"], "in_time");
  // The early event took no number, and the second init did not discard the event logged before
  // it.
  EXPECT_EQ(events[0]["seq"], 1);
  const auto activity = mirrored();
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(activity[0].message, u"in_time");
}

TEST_F(TelemetryTest, FlushNowPutsEveryLoggedLineOnDiskWithoutTimePassing) {
  telemetry.info(QStringLiteral("lifecycle"), QStringLiteral("paused"));
  // The clock is not advanced here, so the flush alone must bring the line to both files.
  run(telemetry.flushNow());
  const auto lines = phoneLines("telemetry");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["event"]["msg"], "paused");
  EXPECT_EQ(readJsonLines(activityPath()).back()["message"], "paused");
}

TEST_F(TelemetryTest, WiringKeepsTheClientIdentityListened) {
  int listens = 0;
  int identities = 0;
  // Replaces the real listener with one that reports an identity at once, while the provider that
  // listens is still being built.
  ProviderContainer container({overrideWithValue<ClientIdentityListen>(
      clientIdentityListenProvider, [&](Ref&, std::function<void()> onIdentity) {
        ++listens;
        onIdentity();
        // Counted after the callback, so it shows that the callback returned.
        ++identities;
      })});
  // The providers hand out the shared instances rather than objects of their own.
  EXPECT_EQ(container.read(telemetryWiringProvider), &Telemetry::instance());
  EXPECT_EQ(container.read(activityLogProvider), &ActivityLogService::instance());
  // Each of the two providers read above listens once.
  EXPECT_EQ(listens, 2);
  EXPECT_EQ(identities, 2);

  // Without the override, the wiring must still resolve with the default listener.
  ProviderContainer plain;
  EXPECT_EQ(plain.read(telemetryWiringProvider), &Telemetry::instance());
}

}  // namespace
}  // namespace wendrake
