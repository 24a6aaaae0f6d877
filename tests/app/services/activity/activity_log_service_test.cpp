/*
 * Drives the process-wide activity log service through one fixture and checks an event at the
 * places it can reach: the in-memory list, the JSON-lines file, the phone log and watcher
 * callbacks. Events sent before init() are dropped, and files are read after a flush. Some tests
 * plant or replace the file themselves to check loading and trimming. Operations run on top of
 * events: starting, stepping and finishing one updates its record and logs an event that carries
 * its id. Time comes from a fake clock, so waits and time stamps are exact.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "tests/app/services/diagnostics/diagnostics_fixture.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

class ActivityLogTest : public testing::DiagnosticsFixture {
 protected:
  // The phone log comes up first because the service logs a start-up event in its own init, and
  // that event is mirrored there. Tests count it: it takes sequence number 1 on an empty log.
  void init() {
    run(PhoneDiagnosticLog::instance().init());
    run(service.init());
  }
  // An empty title is filled with the message, so callers can pass the text alone. Taking the
  // options by value lets them be completed here and then moved into the service.
  void info(const QString& message, ActivityEventOptions options = {}) {
    if (options.title.isEmpty()) options.title = message;
    service.event(ActivityLevel::info, ActivitySource::app, message, std::move(options));
  }
  std::vector<Json> fileLines() {
    run(service.flushLocal());
    return readJsonLines(activityPath());
  }
  // Makes a stored line without going through the service, so tests can plant old files. Level and
  // source are raw text, which allows names the enums lack. Time rises with the sequence: 5 gives
  // id "id-5", seq 5 and ts 1005.
  static QByteArray lineFor(std::int64_t seq, const char* level = "info", const char* source = "hub") {
    Json j = {{"schema", 1}, {"id", "id-" + std::to_string(seq)}, {"ts", 1000 + seq}, {"seq", seq},
              {"boot_id", "b"}, {"level", level}, {"source", source}, {"title", "t"}, {"message", "m"}};
    return json::dumpBytes(j);
  }

  ActivityLogService& service = ActivityLogService::instance();
};

TEST_F(ActivityLogTest, InitCreatesTheFileAndLogsThatItIsReady) {
  init();
  EXPECT_EQ(service.filePath(), activityPath());
  const auto lines = fileLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["message"], "activity.initialized");
  EXPECT_EQ(lines[0]["title"], "Activity log ready");
  EXPECT_EQ(lines[0]["source"], "app");
  EXPECT_EQ(lines[0]["seq"], 1);
  run(PhoneDiagnosticLog::instance().flush());
  ASSERT_EQ(phoneLines("activity").size(), 1u);
  EXPECT_EQ(json::dump(phoneLines("activity")[0]["event"]), json::dump(lines[0]));
}

TEST_F(ActivityLogTest, EventsAreDroppedBeforeInitAndWhileOff) {
  info(QStringLiteral("early"));
  init();
  DiagnosticLoggingConfig::instance().setEnabled(false);
  info(QStringLiteral("while_off"));
  // The one event is the start-up one: neither "early" nor "while_off" was added, and switching
  // off did not clear the list.
  EXPECT_EQ(service.recent({}).size(), 1u) << "in-memory events stay while off";
  DiagnosticLoggingConfig::instance().setEnabled(true);
  info(QStringLiteral("later"));
  const auto lines = fileLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["message"], "later");
  // Dropped events use up no sequence numbers: start-up has 1 and the next accepted event has 2.
  EXPECT_EQ(lines[1]["seq"], 2);
}

TEST_F(ActivityLogTest, EventJsonFormAndLimits) {
  init();
  // The context gets 34 entries: the long key, the null and c2 to c33. The null is dropped without
  // using a place, so 33 compete for 32 places in insertion order. The long key takes the first
  // and c2 to c32 the other 31, which leaves c33 out.
  Json ctx = Json::object();
  ctx[std::string(70, 'k')] = 1;
  ctx["null"] = nullptr;
  for (int i = 2; i <= 33; ++i) ctx["c" + std::to_string(i)] = i;
  // The texts exceed their limits: a title of 150 and a message of 130 characters are cut to 120,
  // and a trace id of 200 to 128.
  service.event(ActivityLevel::warn, ActivitySource::terminalStream, QString(130, u'm'),
                {.title = QString(150, u't'),
                 .ctx = ctx,
                 .traceId = QString(200, u'x'),
                 .sessionName = QStringLiteral("main"),
                 .paneId = QString(),
                 .uploadClass = UploadClass::sensitive});
  const ActivityEvent e = service.recent({.limit = 1})[0];
  EXPECT_EQ(e.title.size(), 120);
  EXPECT_EQ(e.message.size(), 120);
  EXPECT_EQ(e.traceId->size(), 128);
  EXPECT_FALSE(e.paneId.has_value());
  EXPECT_EQ(e.ctx.size(), 32u);
  EXPECT_TRUE(e.ctx.contains(std::string(64, 'k')));
  EXPECT_FALSE(e.ctx.contains("null"));
  EXPECT_TRUE(e.ctx.contains("c32"));
  EXPECT_FALSE(e.ctx.contains("c33"));
  // Context values are stored as text, so the number 2 comes back as "2".
  EXPECT_EQ(e.ctx["c2"], "2");

  const Json line = fileLines().back();
  std::vector<std::string> keys;
  for (const auto& [key, value] : line.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "id", "ts", "seq", "boot_id", "level", "source", "title",
                                            "message", "ctx", "trace_id", "operation_id", "connection_id",
                                            "machine_id", "session_name", "window_id", "pane_id", "upload_class"}));
  EXPECT_EQ(line["level"], "warn");
  EXPECT_EQ(line["source"], "terminal_stream");
  EXPECT_EQ(line["upload_class"], "sensitive");
  EXPECT_EQ(line["session_name"], "main");
  EXPECT_TRUE(line["pane_id"].is_null());
  EXPECT_TRUE(line["operation_id"].is_null());
  EXPECT_EQ(ActivityEvent::tryFromLine(json::dumpBytes(line)), e) << "a written line reads back as the event";
}

TEST_F(ActivityLogTest, ReadingLinesIsLenient) {
  // A line is accepted when it is an object with a text id and a numeric ts; nothing else in it is
  // required.
  const struct {
    const char* name;
    const char* line;
    bool parses;
  } cases[] = {
      {"empty", "", false},
      {"blank", "   ", false},
      {"broken", "{\"id\":", false},
      {"not an object", "[1,2]", false},
      {"id not text", R"({"id":5,"ts":1})", false},
      {"ts not a number", R"({"id":"a","ts":"1"})", false},
      {"minimal", R"({"id":"a","ts":1.9})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ActivityEvent::tryFromLine(QByteArray(c.line)).has_value(), c.parses);
  }

  const auto minimal = *ActivityEvent::tryFromLine(R"({"id":"a","ts":1.9})");
  EXPECT_EQ(minimal.ts, 1);
  EXPECT_EQ(minimal.schema, 1);
  EXPECT_EQ(minimal.seq, 0);
  EXPECT_EQ(minimal.level, ActivityLevel::info);
  EXPECT_EQ(minimal.source, ActivitySource::app);
  EXPECT_EQ(minimal.uploadClass, UploadClass::normal);

  // Unknown level names fall back to info rather than reject the line. Matching is case-sensitive,
  // so "WARN" is unknown too.
  const struct {
    const char* level;
    ActivityLevel expected;
  } levels[] = {{"debug", ActivityLevel::debug}, {"warn", ActivityLevel::warn}, {"error", ActivityLevel::error},
                {"info", ActivityLevel::info}, {"fatal", ActivityLevel::info}, {"WARN", ActivityLevel::info}};
  for (const auto& c : levels) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(ActivityEvent::tryFromLine(lineFor(1, c.level))->level, c.expected);
  }
  // The file uses snake_case names: the enumerator's spelling "terminalStream" is not recognized
  // and falls back to app, as "nowhere" does.
  const struct {
    const char* source;
    ActivitySource expected;
  } sources[] = {{"terminal_stream", ActivitySource::terminalStream}, {"session", ActivitySource::session},
                 {"attach", ActivitySource::attach},                  {"telemetry", ActivitySource::telemetry},
                 {"terminalStream", ActivitySource::app},             {"nowhere", ActivitySource::app}};
  for (const auto& c : sources) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(ActivityEvent::tryFromLine(lineFor(1, "info", c.source))->source, c.expected);
  }

  const auto withCtx = *ActivityEvent::tryFromLine(
      R"({"id":"a","ts":1,"ctx":{"n":3,"gone":null,"t":"x"},"pane_id":null,"upload_class":"local_only"})");
  EXPECT_EQ(json::dump(withCtx.ctx), R"({"n":"3","t":"x"})");
  EXPECT_FALSE(withCtx.paneId.has_value());
  EXPECT_EQ(withCtx.uploadClass, UploadClass::localOnly);
}

TEST_F(ActivityLogTest, StartLoadsTheNewestReadableEventsAndContinuesTheirSequence) {
  QDir().mkpath(QFileInfo(activityPath()).path());
  QByteArray text;
  // 2,500 good lines, with a broken and a blank one after number 2,400. The bad ones fall within
  // the part that is loaded, so they show that unreadable lines take no place in the 2,000.
  for (int seq = 1; seq <= 2500; ++seq) {
    text += lineFor(seq) + '\n';
    if (seq == 2400) text += "{broken\n\n";
  }
  writeBytes(activityPath(), text);

  std::vector<std::size_t> published;
  auto sub = service.watchEvents({.limit = 5000}, [&](const ActivityEventList& list) { published.push_back(list.size()); });
  init();

  // Loading keeps sequences 501 to 2,500. The start-up event then becomes 2,501 and pushes 501
  // out, leaving 502 to 2,501. The limit of 5,000 is above what memory holds, so the 2,000 is the
  // service's own cap.
  const auto all = service.recent({.limit = 5000});
  ASSERT_EQ(all.size(), 2000u);
  EXPECT_EQ(all.front().message, u"activity.initialized");
  EXPECT_EQ(all.front().seq, 2501);
  EXPECT_EQ(all[1].seq, 2500);
  EXPECT_EQ(all.back().seq, 502);
  EXPECT_EQ(published, (std::vector<std::size_t>{2000, 2000})) << "the loaded list, then the list with the new event";
}

TEST_F(ActivityLogTest, UnreadableFileStartsEmpty) {
  QDir().mkpath(QFileInfo(activityPath()).path());
  writeBytes(activityPath(), QByteArray("not json at all\n\xff\xfe\n"));
  init();
  const auto all = service.recent({});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].seq, 1);
}

TEST_F(ActivityLogTest, KeepsTheNewest2000InMemory) {
  init();
  for (int i = 1; i <= 2000; ++i) info(QStringLiteral("e%1").arg(i));
  // With the start-up event, the 2,001st event is the last one.
  const auto all = service.recent({.limit = 5000});
  ASSERT_EQ(all.size(), 2000u);
  EXPECT_EQ(all.front().message, u"e2000");
  EXPECT_EQ(all.back().message, u"e1");

  const auto newest = service.recent({.limit = 800});
  ASSERT_EQ(newest.size(), 800u);
  EXPECT_EQ(newest.back().message, u"e1201");
}

TEST_F(ActivityLogTest, QueriesFilterBySourceAndLevel) {
  init();
  const struct {
    ActivityLevel level;
    ActivitySource source;
  } events[] = {
      {ActivityLevel::warn, ActivitySource::hub},   {ActivityLevel::info, ActivitySource::hub},
      {ActivityLevel::error, ActivitySource::hub},  {ActivityLevel::error, ActivitySource::daemon},
      {ActivityLevel::debug, ActivitySource::hub},  {ActivityLevel::warn, ActivitySource::network},
  };
  for (const auto& e : events) service.event(e.level, e.source, QStringLiteral("m"), {.title = QStringLiteral("t")});

  // An event must match both lists, and within a list one match is enough. Of the four warnings
  // and errors above, two come from the hub.
  const ActivityQuery hubProblems{.sources = {ActivitySource::hub},
                                  .levels = {ActivityLevel::warn, ActivityLevel::error}};
  const auto found = service.recent(hubProblems);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].level, ActivityLevel::error);
  EXPECT_EQ(found[1].level, ActivityLevel::warn);
  EXPECT_EQ(service.recent({.limit = 4}).size(), 4u);
  EXPECT_EQ(service.recent({.limit = 100}).size(), 7u);

  std::vector<ActivityEventList> seen;
  auto sub = service.watchEvents({.sources = {ActivitySource::hub}, .limit = 2},
                                 [&](const ActivityEventList& list) { seen.push_back(list); });
  service.event(ActivityLevel::info, ActivitySource::daemon, QStringLiteral("d"), {.title = QStringLiteral("t")});
  service.event(ActivityLevel::info, ActivitySource::hub, QStringLiteral("newest"), {.title = QStringLiteral("t")});
  // The daemon event also triggers the watcher, although its query leaves it out, so two events
  // give two calls.
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_EQ(seen[1].size(), 2u);
  EXPECT_EQ(seen[1][0].message, u"newest");
  // Before "newest", the latest hub event was the debug one from the table, so it fills the second
  // place.
  EXPECT_EQ(seen[1][1].level, ActivityLevel::debug);
}

TEST_F(ActivityLogTest, PhoneLogMirrorFollowsTheCallersChoice) {
  init();
  info(QStringLiteral("mirrored"));
  // Opting out affects the phone copy alone: the file still gets the event, which makes three
  // lines with the start-up one.
  info(QStringLiteral("not_mirrored"), {.mirrorToPhoneLog = false});
  run(PhoneDiagnosticLog::instance().flush());
  std::vector<std::string> messages;
  for (const auto& line : phoneLines("activity")) messages.push_back(line["event"]["message"]);
  EXPECT_EQ(messages, (std::vector<std::string>{"activity.initialized", "mirrored"}));
  EXPECT_EQ(fileLines().size(), 3u);
}

TEST_F(ActivityLogTest, OversizedFileIsHalvedAfterTheNextAppend) {
  init();
  // The start-up event must be on disk before the file is replaced below; written later, it would
  // add a line and shift the counts.
  run(service.flushLocal());
  // 60 MiB of numbered 1 MiB lines.
  const QByteArray pad(1024 * 1024 - 16, 'p');
  QByteArray text;
  const int count = 60;
  text.reserve(count * (pad.size() + 16));
  for (int i = 0; i < count; ++i) {
    text += QByteArray::number(i).rightJustified(8, '0');
    text += ' ';
    text += pad;
    text += '\n';
  }
  writeBytes(activityPath(), text);

  info(QStringLiteral("after"));
  run(service.flushLocal());
  const QByteArray after = readBytes(activityPath());
  const QList<QByteArray> pieces = after.split('\n');
  // 62 pieces (60 lines, the new line, the empty end): pieces 31.. are kept.
  EXPECT_EQ(pieces.front().left(8), QByteArray::number(31).rightJustified(8, '0'));
  // Numbering starts at 0, so the kept lines are 31 to 59: 29 lines, the new one and the empty end
  // make 31 pieces.
  EXPECT_EQ(pieces.size(), 31);
  EXPECT_TRUE(pieces[pieces.size() - 2].contains("\"after\""));
  EXPECT_TRUE(after.endsWith('\n'));
  EXPECT_LT(after.size(), 31 * 1024 * 1024);
}

TEST_F(ActivityLogTest, OperationsAreTrackedAndLoggedStepByStep) {
  init();
  std::vector<ActivityOperationList> published;
  auto sub = service.watchOperations([&](const ActivityOperationList& list) { published.push_back(list); });

  const QString id = service.startOperation(QStringLiteral("conn-1"), Json{{"cwd", "/src"}, {"runner", "claude"}},
                                            QStringLiteral("Create work item on atlas"));
  ASSERT_FALSE(id.isEmpty());
  clock.advance(1s);
  service.step(id, QStringLiteral("Resolving the launch target"));
  clock.advance(1s);
  // No final step is given, so the last step's text stays as the current step.
  service.finishOperation(id, ActivityOperationStatus::failed);

  // One call for the start, one for the step and one for the finish; subscribing made none.
  ASSERT_EQ(published.size(), 3u);
  const ActivityOperation& done = published.back().at(0);
  EXPECT_EQ(done.status, ActivityOperationStatus::failed);
  EXPECT_EQ(done.currentStep, QStringLiteral("Resolving the launch target"));
  EXPECT_EQ(done.startedAt, FakeClock::kDefaultWallStart);
  EXPECT_EQ(done.endedAt, FakeClock::kDefaultWallStart + 2000);
  EXPECT_EQ(json::dump(done.toJson()),
            R"({"id":")" + id.toStdString() + R"(","kind":"work_launch","status":"failed","started_at":)" +
                std::to_string(FakeClock::kDefaultWallStart) + R"(,"ended_at":)" +
                std::to_string(FakeClock::kDefaultWallStart + 2000) +
                R"(,"title":"Create work item on atlas","current_step":"Resolving the launch target",)"
                R"("connection_id":"conn-1","machine_id":null,"session_name":null,"pane_id":null,)"
                R"("ctx":{"cwd":"/src","runner":"claude"}})");

  auto events = service.recent({.limit = 3});
  std::reverse(events.begin(), events.end());
  ASSERT_EQ(events.size(), 3u);
  // The start event carries the caller's context after the kind, a step carries none, and the
  // finish carries the kind alone. A step's title is its own text, while start and finish use the
  // operation's title. A failure is logged as an error.
  const struct {
    const char* message;
    ActivityLevel level;
    const char* title;
    const char* ctx;
  } expected[] = {
      {"operation.started", ActivityLevel::info, "Create work item on atlas",
       R"({"kind":"work_launch","cwd":"/src","runner":"claude"})"},
      {"operation.step", ActivityLevel::info, "Resolving the launch target", "{}"},
      {"operation.failed", ActivityLevel::error, "Create work item on atlas", R"({"kind":"work_launch"})"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].message);
    EXPECT_EQ(events[i].message, QLatin1String(expected[i].message));
    EXPECT_EQ(events[i].level, expected[i].level);
    EXPECT_EQ(events[i].title, QLatin1String(expected[i].title));
    EXPECT_EQ(json::dump(events[i].ctx), expected[i].ctx);
    EXPECT_EQ(events[i].source, ActivitySource::app);
    EXPECT_EQ(events[i].operationId, id);
    EXPECT_EQ(events[i].connectionId, QStringLiteral("conn-1"));
  }

  // Finishing again updates it again; a final step becomes title and current step.
  service.finishOperation(id, ActivityOperationStatus::succeeded, QStringLiteral("Work item created"));
  const auto last = service.recent({.limit = 1})[0];
  EXPECT_EQ(last.message, u"operation.succeeded");
  EXPECT_EQ(last.level, ActivityLevel::info);
  EXPECT_EQ(last.title, u"Work item created");
  EXPECT_EQ(service.operations().at(0).currentStep, QStringLiteral("Work item created"));
  EXPECT_EQ(service.operations().at(0).status, ActivityOperationStatus::succeeded);
}

TEST_F(ActivityLogTest, OperationsListNewestFirstAndIgnoreUnknownIds) {
  init();
  const QString first = service.startOperation(QStringLiteral("a"), Json::object(), QStringLiteral("first"));
  const QString second = service.startOperation(QStringLiteral("b"), Json::object(), QStringLiteral("second"));
  // The clock stands still between the first two, so they share a start time and the tie has to be
  // broken by order of creation.
  clock.advance(1s);
  const QString third = service.startOperation(QString(), Json::object(), QStringLiteral("third"));
  const auto ops = service.operations();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].id, third);
  EXPECT_EQ(ops[1].id, second) << "same start time: the later one first";
  EXPECT_EQ(ops[2].id, first);
  EXPECT_FALSE(ops[0].connectionId.has_value());

  const auto before = service.recent({.limit = 100}).size();
  service.step(QString(), QStringLiteral("x"));
  service.step(QStringLiteral("unknown"), QStringLiteral("x"));
  service.finishOperation(QString(), ActivityOperationStatus::failed);
  EXPECT_EQ(service.recent({.limit = 100}).size(), before);

  DiagnosticLoggingConfig::instance().setEnabled(false);
  // While logging is off no operation is made and the id is empty. Callers can pass that id on to
  // step and finishOperation unchecked, since both ignore it.
  EXPECT_TRUE(service.startOperation(QStringLiteral("a"), Json::object(), QStringLiteral("off")).isEmpty());
  service.step(first, QStringLiteral("while off"));
  DiagnosticLoggingConfig::instance().setEnabled(true);
  EXPECT_EQ(service.operations().size(), 3u);
  // Index 2 is the first operation: the step sent while off left it untouched, even though its id
  // is known.
  EXPECT_FALSE(service.operations()[2].currentStep.has_value());
  EXPECT_EQ(service.recent({.limit = 100}).size(), before);
}

TEST_F(ActivityLogTest, SyncUploadsNothing) {
  init();
  const auto result = run(service.sync());
  EXPECT_EQ(result, (ActivityUploadResult{.success = true, .reason = QStringLiteral("phone_log_pull_only")}));
  // Counted after the explicit sync, so the comparison covers what the 30 seconds of fake time set
  // off, not the call above.
  const auto before = fileLines().size();
  clock.advance(30s);  // the periodic sync writes nothing
  EXPECT_EQ(fileLines().size(), before);
}

}  // namespace
}  // namespace wendrake
