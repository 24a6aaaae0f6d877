#include "app/models/agent_registry.h"

#include <gtest/gtest.h>

#include "app/services/hub/agent_registry_sync.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using peers::HubRequest;
using peers::HubResponse;
using testing::waitFor;

std::unique_ptr<PreferenceStore> memoryStore() {
  return std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
}

class AgentRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { AgentRegistry::resetToBuiltIns(); }
  void TearDown() override { AgentRegistry::resetToBuiltIns(); }
};

TEST_F(AgentRegistryTest, StartsWithTheBuiltInTables) {
  const auto t = AgentRegistry::tables();
  EXPECT_EQ(t->known.size(), 13);
  EXPECT_TRUE(t->known.contains("claude-code"));
  EXPECT_TRUE(t->conversational.contains("amp"));
  EXPECT_EQ(t->displayNames.value("claude_code"), "Claude");
  EXPECT_EQ(t->tileColors.value("claude"), 0xFFD97706u);
  EXPECT_EQ(t->launchableRunners,
            (QStringList{"claude", "codex", "crush", "kimi", "opencode", "mimo", "qoder", "qodercn"}));
  EXPECT_FALSE(AgentRegistry::version());
  EXPECT_EQ(&AgentRegistry::known(), &AgentRegistry::tables()->known);
}

TEST_F(AgentRegistryTest, PayloadsThatChangeNothing) {
  const struct {
    const char* name;
    const char* payload;
  } cases[] = {
      {"no version", R"({"known":["x"]})"},
      {"empty version", R"({"version":"","known":["x"]})"},
      {"version not text", R"({"version":3,"known":["x"]})"},
      {"no known", R"({"version":"1","conversational":["x"]})"},
      {"known empty", R"({"version":"1","known":[],"display_names":{"x":"X"}})"},
      {"known without texts", R"({"version":"1","known":[1,null]})"},
      {"known not a list", R"({"version":"1","known":"x"})"},
      {"not an object", R"(["version"])"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(AgentRegistry::applyPayload(Json::parse(c.payload))) << c.name;
    EXPECT_EQ(*AgentRegistry::tables(), AgentRegistryTables::builtIn()) << c.name;
    EXPECT_FALSE(AgentRegistry::version()) << c.name;
  }
}

TEST_F(AgentRegistryTest, APayloadReplacesOnlyTheTablesItCarriesRightly) {
  const Json payload = Json::parse(R"({"version":"v2","known":["Claude ","pi",7],
      "tile_colors":{"claude":4292441862,"cursor":"red","pi":-1},
      "display_names":{"pi":"Pi Agent","odd":null,"n":5},
      "launchable_runners":[1,2],"runners_with_yolo":["pi"],"conversational":"nope","idle":["x"]})");
  const auto before = AgentRegistry::tables();
  ASSERT_TRUE(AgentRegistry::applyPayload(payload));
  const auto t = AgentRegistry::tables();
  EXPECT_EQ(t->known, (QSet<QString>{"Claude ", "pi"})) << "texts kept as they are";
  EXPECT_EQ(t->conversational, before->conversational) << "not a list: kept";
  EXPECT_EQ(t->tileColors, (QHash<QString, quint32>{{"claude", 0xFFD97706u}, {"pi", 0xFFFFFFFFu}}));
  EXPECT_EQ(t->displayNames, (QHash<QString, QString>{{"pi", "Pi Agent"}, {"odd", "null"}, {"n", "5"}}));
  EXPECT_EQ(t->launchableRunners, before->launchableRunners) << "no text runner: kept";
  EXPECT_EQ(t->runnersWithYolo, QSet<QString>{"pi"});
  EXPECT_EQ(t->runnersWithPromptArg, before->runnersWithPromptArg);
  EXPECT_EQ(t->briefingIcons, before->briefingIcons);
  EXPECT_EQ(AgentRegistry::version(), QStringLiteral("v2"));
  EXPECT_EQ(before->known, AgentRegistryTables::builtIn().known) << "an old snapshot does not change";

  EXPECT_FALSE(AgentRegistry::applyPayload(payload)) << "the same version again";
  ASSERT_TRUE(AgentRegistry::applyPayload(Json::parse(R"({"version":"v3","known":["a"],"launchable_runners":["a"]})")));
  EXPECT_EQ(AgentRegistry::tables()->launchableRunners, QStringList{"a"});
  EXPECT_EQ(AgentRegistry::tables()->runnersWithYolo, QSet<QString>{"pi"}) << "what v2 set stays";
}

TEST_F(AgentRegistryTest, TheSavedPayloadIsAppliedUnlessTheHubsCameFirst) {
  auto prefs = memoryStore();
  const QString key = QString::fromLatin1(AgentRegistry::kCacheKey);
  for (const char* bad : {"", "{not json", "[1]"}) {
    ASSERT_TRUE(prefs->setString(key, QString::fromLatin1(bad)).ok());
    AgentRegistry::loadCache(*prefs);
    EXPECT_FALSE(AgentRegistry::version()) << bad;
  }
  AgentRegistry::writeCache(*prefs, Json::parse(R"({"version":"saved","known":["old"]})"));
  EXPECT_EQ(prefs->getString(key), QStringLiteral(R"({"version":"saved","known":["old"]})"));
  AgentRegistry::loadCache(*prefs);
  EXPECT_EQ(AgentRegistry::version(), QStringLiteral("saved"));

  AgentRegistry::resetToBuiltIns();
  ASSERT_TRUE(AgentRegistry::applyPayload(Json::parse(R"({"version":"fresh","known":["new"]})")));
  AgentRegistry::loadCache(*prefs);
  EXPECT_EQ(AgentRegistry::version(), QStringLiteral("fresh"));
  EXPECT_EQ(AgentRegistry::known(), QSet<QString>{"new"});
}

class AgentRegistrySyncTest : public AgentRegistryTest {
 protected:
  void SetUp() override {
    AgentRegistryTest::SetUp();
    ASSERT_NE(hub.listen(), 0);
    hub.route("GET", "/v1/agent-registry", [this](const HubRequest&) { return answer(); });
  }

  std::unique_ptr<AgentRegistrySync> makeSync() {
    return std::make_unique<AgentRegistrySync>(*prefs, [this] { return hub.wsUrl(); }, [this] { return token; });
  }

  void waitIdle(AgentRegistrySync& sync, std::size_t requests) {
    ASSERT_TRUE(waitFor([&] { return hub.requests().size() >= requests && !sync.isFetching(); }));
  }

  FakeClock clock;
  peers::TestHub hub;
  std::unique_ptr<PreferenceStore> prefs = memoryStore();
  QString token = QStringLiteral("tok-a");
  std::function<HubResponse()> answer = [] {
    return HubResponse::json(Json::parse(R"({"version":"hub-1","known":["claude","newagent"]})"));
  };
};

TEST_F(AgentRegistrySyncTest, FetchesOncePerAccount) {
  auto sync = makeSync();
  sync->onAuthChanged(false, std::nullopt);
  sync->onAuthChanged(true, QStringLiteral("A"));
  waitIdle(*sync, 1);
  EXPECT_EQ(hub.requests()[0].header("Authorization"), "Bearer tok-a");
  EXPECT_EQ(AgentRegistry::version(), QStringLiteral("hub-1"));
  EXPECT_TRUE(AgentRegistry::known().contains("newagent"));
  EXPECT_EQ(prefs->getString(QString::fromLatin1(AgentRegistry::kCacheKey)),
            QStringLiteral(R"({"version":"hub-1","known":["claude","newagent"]})"));

  const struct {
    bool authenticated;
    const char* account;
    std::size_t requests;
  } steps[] = {{true, "A", 1}, {false, nullptr, 1}, {true, "A", 1}, {true, "B", 2}, {true, "A", 3}};
  for (const auto& step : steps) {
    sync->onAuthChanged(step.authenticated,
                        step.account ? std::optional<QString>(QString::fromLatin1(step.account)) : std::nullopt);
    waitIdle(*sync, step.requests);
    EXPECT_EQ(hub.requests().size(), step.requests) << (step.account ? step.account : "-");
  }
}

TEST_F(AgentRegistrySyncTest, AFetchedPayloadWinsOverTheSavedOne) {
  AgentRegistry::writeCache(*prefs, Json::parse(R"({"version":"saved-0","known":["stale"]})"));
  auto sync = makeSync();
  EXPECT_EQ(AgentRegistry::version(), QStringLiteral("saved-0")) << "applied before any fetch";
  sync->onAuthChanged(true, QStringLiteral("A"));
  waitIdle(*sync, 1);
  EXPECT_EQ(AgentRegistry::version(), QStringLiteral("hub-1"));

  // A sync made later in the process (after a reset of the holders) keeps the hub's.
  sync.reset();
  AgentRegistry::writeCache(*prefs, Json::parse(R"({"version":"saved-1","known":["stale"]})"));
  auto again = makeSync();
  EXPECT_EQ(AgentRegistry::version(), QStringLiteral("hub-1"));
}

TEST_F(AgentRegistrySyncTest, FailedFetchesChangeNothing) {
  const std::function<HubResponse()> answers[] = {
      [] { return HubResponse::error(500, QStringLiteral("boom")); },
      [] { return HubResponse::json(Json::parse(R"({"version":"x","known":["a"]})"), 201); },
      [] { return HubResponse::json(Json::array({1})); },
      [] { return HubResponse::raw("not json", "application/json"); },
  };
  auto sync = makeSync();
  std::size_t requests = 0;
  for (const auto& a : answers) {
    answer = a;
    sync->onAuthChanged(true, QStringLiteral("acct-%1").arg(requests));
    waitIdle(*sync, ++requests);
    EXPECT_FALSE(AgentRegistry::version()) << requests;
    EXPECT_FALSE(prefs->contains(QString::fromLatin1(AgentRegistry::kCacheKey)));
  }
  token.clear();
  sync->onAuthChanged(true, QStringLiteral("no-token"));
  EXPECT_FALSE(sync->isFetching());
  EXPECT_EQ(hub.requests().size(), requests) << "no token, no request";
}

TEST_F(AgentRegistrySyncTest, AnOvertakenFetchIsDropped) {
  int served = 0;
  answer = [&] {
    ++served;
    if (served == 1) {
      return HubResponse::json(Json::parse(R"({"version":"for-A","known":["a"]})")).delayed(Millis(2'000));
    }
    return HubResponse::json(Json::parse(R"({"version":"for-B","known":["b"]})"));
  };
  auto sync = makeSync();
  sync->onAuthChanged(true, QStringLiteral("A"));
  ASSERT_TRUE(waitFor([&] { return hub.requests().size() == 1; }));
  sync->onAuthChanged(true, QStringLiteral("B"));
  ASSERT_TRUE(waitFor([&] { return AgentRegistry::version() == QStringLiteral("for-B"); }));
  clock.advance(Millis(2'000));
  ASSERT_TRUE(waitFor([&] { return !sync->isFetching(); }));
  EXPECT_EQ(AgentRegistry::version(), QStringLiteral("for-B"));
}

}  // namespace
}  // namespace wendrake
