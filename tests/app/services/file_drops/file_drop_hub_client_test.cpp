// The file-drop hub client against the test hub: what each call sends, how failed
// and misshaped answers fall back, and where the token may not go.
#include <gtest/gtest.h>

#include <QUrl>

#include "app/providers/file_drop_provider.h"
#include "runtime/core/log.h"
#include "tests/peers/hub_file_drops.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::parseJson;
using testing::start;
using testing::waitFor;

// Returns a task because the accessToken callback below must hand back a coroutine. The token is
// taken by value, so the coroutine frame keeps its own copy and depends on nothing in the calling
// lambda.
QCoro::Task<QString> fixedToken(QString token) { co_return token; }

// Fixture that ties a notifier to a local hub over real connections. A test calls make() for a
// notifier, waits in settled() until its load has ended, runs operations through await(), and then
// reads what the hub recorded or stored. The captured log lines and the stale-history count show
// the notifier's side effects.
class FileDropHubClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port of 0 ends the set-up here, and gtest then skips the test body.
    ASSERT_NE(hub.listen(), 0);
    // The sink serves the whole process and captures this fixture, so the earlier one is kept for
    // TearDown to put back. Filtering by prefix keeps other components' output from upsetting the
    // exact line counts in the tests.
    previousSink_ = setConsoleSink([this](LogLevel, const QString& line) {
      if (line.startsWith("[FileDropProvider]")) lines << line;
    });
  }
  void TearDown() override {
    // The notifier goes first, while the sink and the hub it talks to still stand and the counter
    // its callback raises still exists.
    notifier.reset();
    setConsoleSink(previousSink_);
  }

  // Replaces the notifier of an earlier call, so a reference returned before is dead afterwards.
  // An empty hubUrl stands for the test hub, while an empty token is passed on as it is, which the
  // no-token case needs. The lambdas copy both strings, because the notifier calls them after this
  // function has returned.
  FileDropNotifier& make(QString hubUrl = {}, QString token = QStringLiteral("acct-a")) {
    if (hubUrl.isEmpty()) hubUrl = hub.wsUrl();
    notifier = std::make_unique<FileDropNotifier>(
        FileDropHubAccess{.hubUrl = [hubUrl] { return hubUrl; }, .accessToken = [token] { return fixedToken(token); }},
        [this] { ++staleHistories; });
    return *notifier;
  }
  // An error counts as settled just as data does, so a caller must still look at the state. It
  // returns false if loading outlasts the wait.
  bool settled() {
    return waitFor([&] { return notifier && !notifier->state().isLoading(); });
  }
  template <class T>
  T await(QCoro::Task<T> task) {
    auto out = start(std::move(task));
    EXPECT_TRUE(waitFor([&] { return out->has_value(); }));
    return std::move(**out);
  }
  // A void task has no value to wait for, so this overload watches a plain flag instead of an
  // optional.
  void await(QCoro::Task<void> task) {
    auto done = start(std::move(task));
    EXPECT_TRUE(waitFor([&] { return *done; }));
  }
  // Keeps the hub's order of requests and returns copies. The result is a snapshot: it survives
  // hub.clearRequests(), and a test has to call again to see later requests.
  std::vector<peers::HubRequest> fileDropRequests() const {
    std::vector<peers::HubRequest> out;
    for (const peers::HubRequest& r : hub.requests()) {
      if (r.path.startsWith("/v1/file-drops/")) out.push_back(r);
    }
    return out;
  }

  // Declared before drops, which is built from a reference to it; members are initialised in the
  // order of declaration.
  peers::TestHub hub;
  peers::HubFileDrops drops{hub};
  std::unique_ptr<FileDropNotifier> notifier;
  QStringList lines;
  // Raised by the notifier's second callback. It runs on over several make() calls, so a test
  // compares it with a value read beforehand.
  int staleHistories = 0;

 private:
  LogSink previousSink_;
};

TEST_F(FileDropHubClientTest, SettingsFallBackOnFailuresAndFailOnlyOnAWrongShape) {
  struct Case {
    const char* what;
    std::optional<peers::HubResponse> answer;  // none: the service answers
    bool error;
    // An exact count: 0 means the fallback must be silent.
    int logLines;
    size_t sets;
  };
  // The rows part three outcomes. A failed request or a body that is no object falls back to the
  // one built-in set, and just the failed request is logged. An object holding a wrongly typed
  // field becomes the error state instead.
  const Case cases[] = {
      {"the hub's sets", std::nullopt, false, 0, 2},
      {"a 404 gives the defaults and one line", peers::HubResponse::error(404, "not_found", "gone"), false, 1, 1},
      {"a 200 array is no answer, without a line", peers::HubResponse::json(Json::array({1, 2})), false, 0, 1},
      {"a set whose name is a number is the error", peers::HubResponse::json(parseJson(R"({"sets": [{"name": 3}]})")),
       true, 0, 0},
  };
  // Seeded once for all rows. The built-in set and "s2" make the 2 sets of the first row; the
  // other rows meet a scripted answer and do not see them.
  drops.seedBuiltInSet("acct-a");
  drops.account("acct-a").sets.push_back(Json{{"setId", "s2"}, {"name", "Invoices"}, {"folderSlug", "invoices"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    // Scripted before the notifier exists, so that its first settings request meets this answer.
    if (c.answer) drops.scriptNext("/v1/file-drops/settings", *c.answer);
    make();
    ASSERT_TRUE(settled());
    EXPECT_EQ(notifier->state().hasError(), c.error);
    EXPECT_EQ(lines.size(), c.logLines) << lines.join("\n").toStdString();
    if (c.logLines) {
      EXPECT_TRUE(lines[0].startsWith("[FileDropProvider] File drop request failed GET /v1/file-drops/settings: 404 "));
    }
    // The error row has no sets to count; its 0 is not read.
    if (!c.error) {
      EXPECT_EQ(notifier->dataOrNull()->sets.size(), c.sets);
    }
  }
}

TEST_F(FileDropHubClientTest, WithoutAHubOrTokenOrOverPlainRemoteNothingIsSent) {
  struct Case {
    const char* what;
    QString hubUrl;
    QString token;
    int logLines;
  };
  const Case cases[] = {
      {"no token", hub.wsUrl(), QString(), 0},
      {"a plain ws:// hub that is not loopback", QStringLiteral("ws://hub.example.com:%1/ws").arg(hub.port()), "tok", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both records are emptied per row, so the empty request list and the line count speak for
    // this row alone.
    hub.clearRequests();
    lines.clear();
    make(c.hubUrl, c.token);
    ASSERT_TRUE(settled());
    // Being unable to ask the hub is not an error state: the notifier settles on the defaults and
    // the built-in set.
    EXPECT_EQ(notifier->dataOrNull()->defaults, FileDropDefaults::defaultValue());
    ASSERT_EQ(notifier->dataOrNull()->sets.size(), 1u);
    EXPECT_EQ(notifier->dataOrNull()->sets[0].setId, "tax-receipts");
    EXPECT_FALSE(await(notifier->recordItemFailed("b", "i", "e")));
    EXPECT_TRUE(fileDropRequests().empty());
    // Two attempts were made, the load and the report, and each logs on its own: 1 * 2 = 2 lines
    // for the plain address, 0 * 2 = 0 without a token.
    EXPECT_EQ(lines.size(), c.logLines * 2);
  }
}

// The steps build on one account, so their order matters: the set created first is listed later,
// and the set added by hand is updated and then archived.
TEST_F(FileDropHubClientTest, OperationsSendWhatTheHubReads) {
  FileDropNotifier& n = make();
  ASSERT_TRUE(settled());

  // The built-in set counts: the first set created gets 2.
  const auto created = await(n.createSet(FileDropSetDraft{.name = "Invoices", .folderSlug = "invoices"}));
  ASSERT_TRUE(created.ok());
  ASSERT_TRUE(created.value().has_value());
  EXPECT_EQ(created.value()->name, "Invoices");
  // Nothing was cleared since make(), so the list also holds the GET of the first load; hence the
  // search for the POST.
  auto sent = fileDropRequests();
  const auto createdRequest = std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.method == "POST"; });
  ASSERT_NE(createdRequest, sent.end());
  EXPECT_EQ((*createdRequest->json())["sortOrder"], 2);
  // A machine that was not chosen is left out on creation. An explicit null is kept for clearing
  // one, as the update below shows.
  EXPECT_FALSE(createdRequest->json()->contains("defaultMachineId"));
  EXPECT_EQ(createdRequest->header("Authorization"), "Bearer acct-a");
  EXPECT_EQ(sent.back().method, "GET");  // the refresh after it
  ASSERT_TRUE(settled());
  EXPECT_EQ(n.dataOrNull()->sets.size(), 1u);  // the hub now holds only the new set

  // An id with "/" and blanks travels as one segment.
  hub.clearRequests();
  drops.account("acct-a").sets.push_back(Json{{"setId", "a/b c"}, {"name", "Odd"}});
  // The last argument clears the machine and wins over the "m1" in the draft, so null is sent.
  const auto updated = await(n.updateSet("a/b c", FileDropSetDraft{.name = "Odd", .defaultMachineId = "m1"}, true));
  ASSERT_TRUE(updated.ok());
  ASSERT_TRUE(updated.value().has_value());
  sent = fileDropRequests();
  ASSERT_FALSE(sent.empty());
  // Checks the raw target: "/" has to arrive as %2F and the blank as %20, or the id would split
  // into two path segments.
  EXPECT_EQ(sent[0].target, "/v1/file-drops/sets/a%2Fb%20c");
  EXPECT_TRUE((*sent[0].json())["defaultMachineId"].is_null());

  hub.clearRequests();
  // The same rule as for sets: the clear flag beats the "m2" given beside it. Fields not set in
  // the update, such as enabled, stay out of the body, so they are not changed by accident.
  await(n.updateDefaults(FileDropDefaultsUpdate{.defaultMachineId = "m2", .clearDefaultMachineId = true}));
  sent = fileDropRequests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].path, "/v1/file-drops/defaults");
  EXPECT_TRUE((*sent[0].json())["defaultMachineId"].is_null());
  EXPECT_FALSE(sent[0].json()->contains("enabled"));

  EXPECT_TRUE(await(n.archiveSet("a/b c")));
  // An id the hub does not hold gives false, not an error the caller must unpack.
  EXPECT_FALSE(await(n.archiveSet("missing")));

  // Batches and item reports mark the history stale, whatever their outcome.
  const int staleBefore = staleHistories;
  const auto batch = await(n.acceptBatch(FileDropBatchRequest{
      .setId = "tax-receipts",
      .selectedMachineId = "m1",
      .selectedBasePath = "~/wendrake-drops",
      .selectedFolderSlug = "tax-receipts",
      .items = Json::array({Json{{"itemId", "fdi-1"}, {"kind", "file"}}}),
  }));
  ASSERT_TRUE(batch.ok());
  ASSERT_TRUE(batch.value().has_value());
  ASSERT_EQ(batch.value()->items.size(), 1u);
  EXPECT_TRUE(await(n.recordItemDropped(batch.value()->batchId, "fdi-1", "~/x/a.txt", 3, "abc",
                                        FileDropTransportMode::hubProxy)));
  EXPECT_FALSE(await(n.recordItemFailed(batch.value()->batchId, "nope", "why")));
  // One accepted batch and two reports make 3; the report on the unknown item "nope" returned
  // false and still counts.
  EXPECT_EQ(staleHistories, staleBefore + 3);
  // Looks at the hub's own copy, which shows that the enum arrived under its wire name and that
  // the report reached the right item.
  const Json* stored = drops.batch(batch.value()->batchId);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ((*stored)["transportMode"], "hub_proxy");
  EXPECT_EQ((*stored)["items"][0]["status"], "dropped");

  const auto history = await(n.fetchHistory());
  ASSERT_TRUE(history.ok());
  ASSERT_EQ(history.value().batches.size(), 1u);
  EXPECT_EQ(history.value().batches[0].items[0].status, FileDropItemStatus::dropped);

  // A batch answer of the wrong shape is the operation's error.
  drops.scriptNext("/v1/file-drops/batches", peers::HubResponse::json(parseJson(R"({"batch": {"items": [{"itemId": 1}]}})")));
  EXPECT_FALSE(await(n.acceptBatch(FileDropBatchRequest{.setId = "s"})).ok());
}

TEST_F(FileDropHubClientTest, TitlesAreTrimmedTextOrNone) {
  FileDropNotifier& n = make();
  // Text that is not blank after trimming is a title. Blank text, a number, a missing key and a
  // failed request all give none, so a caller has no error to handle.
  const std::pair<std::optional<peers::HubResponse>, std::optional<QString>> cases[] = {
      {peers::HubResponse::json(parseJson(R"({"title": "  Lunch receipt  "})")), QStringLiteral("Lunch receipt")},
      {peers::HubResponse::json(parseJson(R"({"title": "   "})")), std::nullopt},
      {peers::HubResponse::json(parseJson(R"({"title": 4})")), std::nullopt},
      {peers::HubResponse::json(parseJson(R"({})")), std::nullopt},
      {peers::HubResponse::error(500, "boom"), std::nullopt},
  };
  for (const auto& [answer, title] : cases) {
    drops.scriptNext("/v1/file-drops/title", *answer);
    EXPECT_EQ(await(n.suggestMarkdownTitle("some text", std::nullopt, QStringLiteral("pkg"))), title);
  }
  // Holds the requests of all five rows; the last is enough, since the arguments did not vary.
  const auto sent = fileDropRequests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ((*sent.back().json())["sourceAndroidPackage"], "pkg");
  // The subject was passed as none, so its key is missing rather than null.
  EXPECT_FALSE(sent.back().json()->contains("subject"));
}

}  // namespace
}  // namespace wendrake
