/*
 * Checks how work resume records are parsed and how WorkResumeApi talks to a scripted hub. The
 * plain tests feed JSON text straight to fromJson or toJson. The fixture tests script an answer
 * for a path, await the call, then look at the value or error caught, the request the hub
 * received, or the events logged. Most tests walk a table of cases, so the hub's requests and the
 * activity log carry over from one case to the next unless the loop clears them or counts past
 * them.
 */
#include "app/services/work_resume/work_resume_api.h"

#include <QUrlQuery>

#include "app/services/activity/activity_log_service.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/utils/diagnostic_logging_config.h"
#include "runtime/platform/app_folders.h"
#include "tests/app/services/work_resume/work_test_support.h"

namespace wendrake {
namespace {

using peers::HubResponse;
using testing::Caught;
using testing::parseJson;

// Each path serves twice: to script the hub's answer and to find the request afterwards. It must
// equal the path the client asks for, or the scripted answer is not used.
const QString kApiResumePath = QStringLiteral("/v1/work/resume");
const QString kApiPlanPath = QStringLiteral("/v1/work/plan");
const QString kApiBriefPath = QStringLiteral("/v1/work/handoff-brief");

TEST(ResumeItemTest, MissingKeysTakeTheirDefaultsAndAWrongTypeFailsTheRecord) {
  // rowId is built from the conversation id, so with no id only the prefix "cv:" is left. The c9
  // record below gives "cv:c9".
  const ResumeItem bare = ResumeItem::fromJson(parseJson("{}")).value();
  EXPECT_EQ(bare.rowId, QStringLiteral("cv:"));
  EXPECT_EQ(bare.conversationId, QString());
  EXPECT_EQ(bare.liveness, QStringLiteral("dead"));
  EXPECT_EQ(bare.action, QStringLiteral("resume-fresh"));
  EXPECT_EQ(bare.runState, QStringLiteral("none"));
  EXPECT_EQ(bare.kind, QStringLiteral("match"));

  // The emoji is trimmed, the fraction of the time is dropped (123.9 ends as 123), and a whole
  // number is accepted for the score. A null unread does not fail the record, while the text "yes"
  // further down does.
  const ResumeItem read = ResumeItem::fromJson(parseJson(
      R"({"conversationId":"c9","titleEmoji":"  🚀 ","lastActivityMs":1700000000123.9,"score":2,"unread":null})")).value();
  EXPECT_EQ(read.rowId, QStringLiteral("cv:c9"));
  EXPECT_EQ(read.titleEmoji, QStringLiteral("🚀"));
  EXPECT_EQ(read.lastActivityMs, 1700000000123);
  EXPECT_EQ(read.score, 2.0);
  // Nothing but spaces trims to nothing, which reads as no emoji rather than an empty one.
  EXPECT_EQ(ResumeItem::fromJson(parseJson(R"({"titleEmoji":"   "})")).value().titleEmoji, std::nullopt);

  // One wrong type is enough to fail the whole record; the field does not fall back to its
  // default. Numbers sent as text are refused too.
  for (const char* bad : {R"({"title":5})", R"({"unread":"yes"})", R"({"score":"1"})", R"({"rowKind":3})",
                          R"({"workItemId":false})", R"({"lastActivityMs":"1"})"}) {
    EXPECT_FALSE(ResumeItem::fromJson(parseJson(bad))) << bad;
  }
}

TEST(ResumeItemTest, SectionRepoAndConfirmedPaneFollowTheirFields) {
  struct Case {
    const char* json;
    WorkFeedSection section;
    std::optional<QString> repo;
    bool confirmed;
    bool canFork;
  };
  // The first row shows that unread wins over running. A trailing slash is ignored for the repo,
  // and the root folder has none. The third row says "confirmed" but has no paneId, so its pane
  // does not count as confirmed; the fourth has both.
  const Case cases[] = {
      {R"({"unread":true,"runState":"running"})", WorkFeedSection::needsYou, std::nullopt, false, false},
      {R"({"runState":"running","cwd":"/src/app/"})", WorkFeedSection::running, QStringLiteral("app"), false, false},
      {R"({"cwd":"/","paneBinding":"confirmed"})", WorkFeedSection::earlier, std::nullopt, false, false},
      {R"({"cwd":"","paneId":"%3","paneBinding":"confirmed","forkCommand":"x"})", WorkFeedSection::earlier,
       std::nullopt, true, true},
      {R"({"paneId":"%3","paneBinding":"guessed","forkCommand":""})", WorkFeedSection::earlier, std::nullopt, false,
       false},
  };
  for (const Case& c : cases) {
    const ResumeItem item = ResumeItem::fromJson(parseJson(c.json)).value();
    EXPECT_EQ(item.section(), c.section) << c.json;
    EXPECT_EQ(item.repo(), c.repo) << c.json;
    EXPECT_EQ(item.paneIsConfirmed(), c.confirmed) << c.json;
    EXPECT_EQ(item.canFork(), c.canFork) << c.json;
  }
}

TEST(WorkPlanAssetTest, TheAssetSendsOnlyWhatItHasAndAtMost2000Characters) {
  // Empty text is left out altogether, not sent as an empty string.
  EXPECT_EQ(json::dump(WorkPlanAsset{.kind = QStringLiteral("text"), .text = QString()}.toJson()), R"({"kind":"text"})");
  // 2500 characters go in and 2000 come out. contentType was not set, so its key must be missing.
  const Json cut = WorkPlanAsset{.kind = QStringLiteral("file"),
                                 .displayName = QStringLiteral("a.txt"),
                                 .text = QString(2500, u'x')}
                       .toJson();
  EXPECT_EQ(json::readQString(cut, "text")->size(), 2000);
  EXPECT_EQ(json::readQString(cut, "displayName"), QStringLiteral("a.txt"));
  EXPECT_FALSE(cut.contains("contentType"));
}

// The activity log's events of one source, oldest first.
std::vector<ActivityEvent> workSearchEvents() {
  std::vector<ActivityEvent> out;
  // Events are chosen by the "search." prefix of their message. Inserting each at the front
  // reverses the order of recent(), which is what puts the oldest first.
  for (auto& e : ActivityLogService::instance().recent({.limit = 1000})) {
    if (e.message.startsWith(QLatin1String("search."))) out.insert(out.begin(), e);
  }
  return out;
}

// Adds logging to the client test: the logs and telemetry are singletons of the process, so they
// are emptied on both sides of each test and run under a temporary app root.
class WorkResumeApiTest : public testing::WorkClientTest {
 protected:
  void SetUp() override {
    testing::WorkClientTest::SetUp();
    // The earlier root must be read before it is overridden, or TearDown would have nothing to
    // restore. The override comes before both init calls, so they start with the fresh folder as
    // the root.
    previousRoot_ = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(testing::freshFolder(QStringLiteral("work-resume-telemetry")));
    DiagnosticLoggingConfig::instance().setEnabled(true);
    resetLogs();
    auto logs = testing::start(PhoneDiagnosticLog::instance().init());
    // A failed ASSERT here ends SetUp and GoogleTest skips the test body, but TearDown still runs;
    // previousRoot_ is already set by then.
    ASSERT_TRUE(settle([&] { return *logs; }));
    auto telemetry = testing::start(Telemetry::instance().init());
    ASSERT_TRUE(settle([&] { return *telemetry; }));
  }
  void TearDown() override {
    // The logs are reset while the temporary root is still in force; only then does the earlier
    // root come back.
    resetLogs();
    AppFolders::overrideRoot(previousRoot_);
  }
  static void resetLogs() {
    Telemetry::instance().resetForTesting();
    ActivityLogService::instance().resetForTesting();
    PhoneDiagnosticLog::instance().resetForTesting();
  }

  WorkResumeApi api() const { return WorkResumeApi{.baseUrl = hub.httpBase(), .accessToken = QStringLiteral("t")}; }

  QString previousRoot_;
};

TEST_F(WorkResumeApiTest, SearchRepliesAreReadStrictlyAndFailuresAreLoggedAfterTheTiming) {
  struct Case {
    const char* name;
    HubResponse answer;
    std::size_t items;
    std::optional<QString> error;  // none: succeeds
  };
  const QString longBody(3000, u'b');
  // A list in place of the object reads as an empty result, and an item that is not an object is
  // skipped, so three entries give two items. A known key of the wrong type fails the call, and
  // the error names its path.
  const Case cases[] = {
      {"empty object", HubResponse::raw("{}", "application/json"), 0, std::nullopt},
      {"a list", HubResponse::raw("[]", "application/json"), 0, std::nullopt},
      {"two items, one not an object",
       HubResponse::raw(R"({"items":[{"conversationId":"a"},7,{"conversationId":"b"}],"placeMatches":[{"cwd":"/x"}]})",
                        "application/json"),
       2, std::nullopt},
      {"not JSON", HubResponse::raw("oops", "text/plain"), 0, QStringLiteral("Exception: work/resume: the reply is not JSON")},
      {"items an object", HubResponse::raw(R"({"items":{}})", "application/json"), 0,
       QStringLiteral("Exception: work/resume: items: expected list")},
      {"a place match of the wrong type", HubResponse::raw(R"({"placeMatches":[{"score":"high"}]})", "application/json"),
       0, QStringLiteral("Exception: work/resume: placeMatches.score: expected number")},
      {"500", HubResponse::raw("boom", "text/plain", 500), 0, QStringLiteral("Exception: work/resume 500: boom")},
      {"a long body is cut", HubResponse::raw(longBody.toUtf8(), "text/plain", 502), 0,
       QStringLiteral("Exception: work/resume 502: ") + longBody.left(2000)},
  };
  for (const Case& c : cases) {
    // The log is not emptied between cases, so the events already there are counted first and cut
    // off below. By the fourth case three successes have left 3 events; the failure makes 5, and 2
    // remain to check.
    const std::size_t before = workSearchEvents().size();
    work.scriptAnswer(kApiResumePath, c.answer);
    Caught<WorkSearchResult> got = await(api().searchResult(50, QStringLiteral("q"), false));
    std::vector<ActivityEvent> events = workSearchEvents();
    // std::min keeps the erase within the vector if the log hands back fewer events than before.
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(std::min(before, events.size())));
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_EQ(events[0].message, QStringLiteral("search.timing")) << c.name;
    // A success logs its timing and nothing else.
    if (!c.error) {
      ASSERT_TRUE(got.value) << c.name << ": " << got.error.value_or(QString()).toStdString();
      EXPECT_EQ(got.value->items.size(), c.items) << c.name;
      EXPECT_EQ(events.size(), 1u) << c.name;
      continue;
    }
    ASSERT_TRUE(got.error) << c.name;
    // Only the beginning is compared, which an uncut body would pass as well, so the next check
    // bounds the length. For the 502 the expected text has 2028 characters and the limit is 2228;
    // the whole body would make 3028.
    EXPECT_TRUE(got.error->startsWith(*c.error)) << c.name << ": " << got.error->toStdString();
    EXPECT_LE(got.error->size(), c.error->size() + 200) << c.name;
    // The timing of the answer comes first, the failure after it, with its text.
    ASSERT_EQ(events.size(), 2u) << c.name;
    EXPECT_EQ(events[1].message, QStringLiteral("search.failed")) << c.name;
    // The log may shorten a long text; its beginning is the failure's.
    EXPECT_TRUE(json::readQString(events[1].ctx, "error").value_or(QString()).startsWith(c.error->left(60))) << c.name;
  }
}

TEST_F(WorkResumeApiTest, QueryValuesArriveAsSentWhateverTheyHold) {
  struct Case {
    QString query;
    std::optional<QString> exclude;
    bool unified;
  };
  // The values hold characters with a meaning in a query: %, & and =, a plus that could be read as
  // a space, and a letter outside ASCII.
  const Case cases[] = {
      {QString(), std::nullopt, false},
      {QStringLiteral("fix %12 & build=ok"), QStringLiteral("m:%12"), true},
      {QStringLiteral("naïve + plus"), QString(), false},
  };
  for (const Case& c : cases) {
    // Clearing first makes at(0) the request of this case.
    hub.clearRequests();
    work.scriptAnswer(kApiResumePath, HubResponse::json(Json::object()));
    ASSERT_TRUE(await(api().searchResult(24, c.query, c.unified, c.exclude)).value);
    const peers::HubRequest sent = requestsTo(kApiResumePath).at(0);
    const QUrlQuery query(sent.query);
    EXPECT_TRUE(query.hasQueryItem(QStringLiteral("q"))) << "q is sent even when empty";
    EXPECT_EQ(sent.queryItem(QStringLiteral("q")), c.query);
    EXPECT_EQ(sent.queryItem(QStringLiteral("limit")), QStringLiteral("24"));
    // No exclude and an empty exclude look the same to the hub: the key is absent. An empty q is
    // still sent.
    EXPECT_EQ(query.hasQueryItem(QStringLiteral("exclude")), c.exclude && !c.exclude->isEmpty());
    if (c.exclude) {
      EXPECT_EQ(sent.queryItem(QStringLiteral("exclude")), c.exclude->isEmpty() ? QString() : *c.exclude);
    }
    // unified is sent as 1 or not at all; false is never spelled out.
    EXPECT_EQ(query.hasQueryItem(QStringLiteral("unified")), c.unified);
    if (c.unified) {
      EXPECT_EQ(sent.queryItem(QStringLiteral("unified")), QStringLiteral("1"));
    }
  }

  hub.clearRequests();
  work.scriptAnswer(kApiBriefPath, HubResponse::error(404, QStringLiteral("none")));
  // A 404 here is a successful call that found no brief, so value is set although the brief inside
  // it is empty. The test needs only the request that was sent.
  EXPECT_TRUE(await(api().fetchHandoffBrief(QStringLiteral("m&n"), QStringLiteral("%12"))).value);
  const peers::HubRequest brief = requestsTo(kApiBriefPath).at(0);
  EXPECT_EQ(brief.queryItem(QStringLiteral("machine")), QStringLiteral("m&n"));
  EXPECT_EQ(brief.queryItem(QStringLiteral("paneId")), QStringLiteral("%12"));
}

TEST_F(WorkResumeApiTest, APlanSendsItsDescriptionAndReadsPlansAndItems) {
  // anchoredStrand comes as an object, a text and a list. Only the object gives a strand; the
  // other two read as none and their plans are kept. The number among the signals does not fail
  // the reply either.
  work.scriptAnswer(kApiPlanPath, HubResponse::raw(R"({"plans":[
      {"kind":"continue","machine":"m","anchoredStrand":{"conversationId":"c1","paneId":"%1"},"confidence":0.5},
      {"kind":"new-session","anchoredStrand":"c2","signals":["a",3]},
      {"kind":"other","anchoredStrand":[1]}],
    "items":[{"conversationId":"c1"}]})", "application/json"));
  Caught<WorkPlanResult> got = await(api().planResult(Millis(8'000)));
  ASSERT_TRUE(got.value) << got.error.value_or(QString()).toStdString();
  ASSERT_EQ(got.value->plans.size(), 3u);
  EXPECT_EQ(got.value->plans[0].anchoredStrand, (AnchoredStrand{QStringLiteral("c1"), QStringLiteral("%1")}));
  EXPECT_EQ(got.value->plans[0].confidence, 0.5);
  EXPECT_EQ(got.value->plans[1].anchoredStrand, std::nullopt);
  EXPECT_EQ(got.value->plans[2].anchoredStrand, std::nullopt);
  ASSERT_EQ(got.value->items.size(), 1u);
  // With no description given, the key still goes out with an empty text. The body is compared
  // byte for byte, so an added key would fail here.
  EXPECT_EQ(requestsTo(kApiPlanPath).at(0).body, QByteArray(R"({"description":""})"));

  // Inside an anchoredStrand that is an object, types are strict again: a numeric liveness fails
  // the whole reply, and the error gives the path without the plan's index.
  work.scriptAnswer(kApiPlanPath, HubResponse::raw(R"({"plans":[{"anchoredStrand":{"liveness":1}}]})", "application/json"));
  EXPECT_EQ(await(api().planResult(Millis(8'000))).error,
            QStringLiteral("Exception: work/plan: plans.anchoredStrand.liveness: expected text"));
  work.scriptAnswer(kApiPlanPath, HubResponse::raw("down", "text/plain", 503));
  EXPECT_EQ(await(api().planResult(Millis(8'000), QStringLiteral("x"))).error,
            QStringLiteral("Exception: work/plan 503: down"));
}

TEST_F(WorkResumeApiTest, AHandoffBriefIsNoneFor404AndForAReplyWithoutABriefObject) {
  struct Case {
    HubResponse answer;
    bool present;
    QString generator;
    std::optional<QString> error;
  };
  // Only 404 means no brief; another error status such as 410 fails the call. A brief object
  // without provenance takes the generator "template", and a fractional composedAtMs is accepted.
  const Case cases[] = {
      {HubResponse::error(404, QStringLiteral("no_brief")), false, {}, std::nullopt},
      {HubResponse::raw(R"({"brief":"text"})", "application/json"), false, {}, std::nullopt},
      {HubResponse::raw(R"({"brief":{"brief":"b","block":"k"}})", "application/json"), true,
       QStringLiteral("template"), std::nullopt},
      {HubResponse::raw(R"({"brief":{"provenance":{"generator":"llm","composedAtMs":5.5}}})", "application/json"), true,
       QStringLiteral("llm"), std::nullopt},
      {HubResponse::raw(R"({"brief":{"source":{"paneId":12}}})", "application/json"), false, {},
       QStringLiteral("Exception: work/handoff-brief: brief.source.paneId: expected text")},
      {HubResponse::raw("gone", "text/plain", 410), false, {}, QStringLiteral("Exception: work/handoff-brief 410: gone")},
  };
  for (const Case& c : cases) {
    work.scriptAnswer(kApiBriefPath, c.answer);
    Caught<std::optional<HandoffBrief>> got = await(api().fetchHandoffBrief(QStringLiteral("m"), QStringLiteral("%1")));
    EXPECT_EQ(got.error, c.error);
    if (c.error) continue;
    // Two layers: got.value says the call succeeded, and the optional inside says whether there
    // was a brief.
    ASSERT_TRUE(got.value);
    EXPECT_EQ(got.value->has_value(), c.present);
    if (c.present) {
      EXPECT_EQ((*got.value)->generator, c.generator);
      EXPECT_EQ((*got.value)->isLlm(), c.generator == QLatin1String("llm"));
    }
  }
}

TEST(SessionRecapTest, TheExchangeCountsOnlyWithBothSides) {
  struct Case {
    const char* json;
    bool hasExchange;
  };
  // An empty agent text counts as a missing side, and a lastExchange that is not an object gives
  // no exchange without failing the record.
  const Case cases[] = {
      {R"({"lastExchange":{"user":"u","agent":"a"}})", true},
      {R"({"lastExchange":{"user":"u","agent":""}})", false},
      {R"({"lastExchange":{"agent":"a"}})", false},
      {R"({"lastExchange":"u"})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SessionRecap::fromJson(parseJson(c.json)).value().hasExchange(), c.hasExchange) << c.json;
  // A confidence of the wrong type does fail the record. _recapFrom takes the raw reply text, and
  // a list there gives no recap.
  EXPECT_FALSE(SessionRecap::fromJson(parseJson(R"({"confidence":"high"})")));
  EXPECT_EQ(WorkResumeApi::_recapFrom(QStringLiteral("[]")), std::nullopt);
}

}  // namespace
}  // namespace wendrake
