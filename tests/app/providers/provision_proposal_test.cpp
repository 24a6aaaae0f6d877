/*
 * Follows a provisioning proposal from JSON message to saved connections.
 * ProvisionProposal::fromJson parses or refuses the message, ProvisioningNotifier queues proposals
 * by id, and the applier turns the actions into changes on connectionsProvider. The applier tests
 * run against an in-memory preference store inside a real container, with apply() folding the
 * asynchronous outcome into either the result lines or the error text.
 */
#include <gtest/gtest.h>

#include "app/models/iso_date_time.h"
#include "app/providers/connections_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/provisioning_provider.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// A nested proposal.actions list wins over the top-level one: the first row carries both and
// yields 1. A null nested list falls back to the top level and yields 2. Entries that are not
// objects are dropped, and a missing list counts as empty. A missing or non-string id, a numeric
// requestedBy, an object for actions or an array for proposal is refused.
TEST(ProvisionProposalTest, ReadsNestedOrTopLevelActions) {
  struct Case {
    const char* message;
    int actions;  // -1: refused
  } cases[] = {
      {R"({"id":"p1","proposal":{"actions":[{"type":"a"}]},"actions":[{"type":"b"},{"type":"c"}]})", 1},
      {R"({"id":"p1","proposal":{"actions":null},"actions":[{"type":"b"},{"type":"c"}]})", 2},
      {R"({"id":"p1","actions":["text",{"type":"b"}]})", 1},
      {R"({"id":"p1"})", 0},
      {R"({"actions":[]})", -1},
      {R"({"id":7})", -1},
      {R"({"id":"p1","requestedBy":3})", -1},
      {R"({"id":"p1","actions":{}})", -1},
      {R"({"id":"p1","proposal":[]})", -1},
  };
  for (const Case& c : cases) {
    if (c.actions < 0) {
      EXPECT_THROW(ProvisionProposal::fromJson(testing::parseJson(c.message)), std::runtime_error) << c.message;
    } else {
      EXPECT_EQ(ProvisionProposal::fromJson(testing::parseJson(c.message)).actions.size(), size_t(c.actions))
          << c.message;
    }
  }
}

TEST(ProvisionProposalTest, QueueKeepsOneProposalPerId) {
  ProvisioningNotifier queue;
  queue.enqueue({.id = QStringLiteral("p1")});
  // The second "p1" carries an action and the first does not, so the empty list at index 0 shows
  // that the earlier proposal stays and the later one is dropped.
  queue.enqueue({.id = QStringLiteral("p1"), .actions = {Json::object()}});
  queue.enqueue({.id = QStringLiteral("p2")});
  ASSERT_EQ(queue.state().size(), 2u);
  EXPECT_TRUE(queue.state()[0].actions.empty());
  // Removing an unknown id changes nothing.
  queue.remove(QStringLiteral("nope"));
  queue.remove(QStringLiteral("p1"));
  ASSERT_EQ(queue.state().size(), 1u);
  EXPECT_EQ(queue.state()[0].id, QStringLiteral("p2"));
}

class ProvisionApplierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(
                                                std::make_shared<MemoryPreferenceBackend::Disk>()))
                          .value());
    container = std::make_unique<ProviderContainer>(
        std::vector<Override>{overrideWithValue(preferenceStoreProvider, prefs.get())});
    // The callback is empty because only the listen matters: it keeps connectionsProvider in use
    // for the whole test, and the flush lets its pending start work finish before the first
    // action.
    watch = container->listen(connectionsProvider, [](const ConnectionsState&) {});
    clock.flush();
  }

  // The lines, or the error text.
  std::variant<QStringList, QString> apply(const char* actions) {
    ProvisionProposal proposal = ProvisionProposal::fromJson(
        testing::parseJson((std::string(R"({"id":"p","actions":)") + actions + "}").c_str()));
    // Shared with the coroutine, which holds its own reference, so finishing after the wait has
    // given up still writes to live memory.
    auto out = std::make_shared<std::optional<std::variant<QStringList, QString>>>();
    // The lambda takes parameters instead of captures because a coroutine copies its parameters
    // into its frame, while captures would die with the temporary lambda at the end of this
    // statement.
    spawn([](ProvisionApplier* applier, ProvisionProposal p, decltype(out) o) -> QCoro::Task<void> {
      try {
        auto applying = applier->apply(std::move(p));
        o->emplace(co_await std::move(applying));
      } catch (const std::exception& e) {
        o->emplace(QString::fromUtf8(e.what()));
      }
    }(container->read(provisionApplierProvider).get(), std::move(proposal), out),
          "test apply");
    EXPECT_TRUE(testing::waitFor([&] { return out->has_value(); }));
    // If the wait ran out, this returns an empty error text instead of reading an empty optional.
    return out->value_or(QString());
  }
  const QList<Connection>& saved() { return container->state(connectionsProvider).connections; }

  // Members are destroyed in reverse order: watch ends its listen, then the container goes, then
  // the store it points to.
  FakeClock clock;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
  ProviderSubscription watch;
};

TEST_F(ProvisionApplierTest, ABadActionAnywhereAppliesNothing) {
  struct Case {
    const char* actions;
    // nullptr means that the action must fail but its wording is not compared.
    const char* error;
  } cases[] = {
      {R"([{"type":"save_connection","name":"A"},{"type":"ssh"},{"type":"save_connection","name":"C"}])",
       "Exception: Unknown action type: ssh"},
      {R"([{"type":"save_connection","name":"A"},{"name":"B"}])", "Exception: Unknown action type: null"},
      {R"([{"type":"save_connection","name":"  "}])", "Exception: save_connection requires name"},
      {R"([{"type":"save_connection","name":"A"},{"type":"save_connection","name":"B","daemonPort":"7070"}])",
       nullptr},
      {R"([{"type":"save_connection","name":"A","hubNodeName":5}])", nullptr},
  };
  for (const Case& c : cases) {
    auto result = apply(c.actions);
    ASSERT_TRUE(std::holds_alternative<QString>(result)) << c.actions;
    if (c.error) {
      EXPECT_EQ(std::get<QString>(result), QString::fromLatin1(c.error));
    }
    // The container is shared by all rows, and several rows put a valid action before the bad one.
    // An empty list therefore shows that the actions are checked as a whole before the first one
    // is saved.
    EXPECT_TRUE(saved().isEmpty()) << c.actions;
  }
}

TEST_F(ProvisionApplierTest, CreatesThenUpdatesOnlyTheFieldsTheActionCarries) {
  // The key import only yields a "Skipped" line, with its name trimmed from " k1 " to "k1". The
  // port 7070.9 is cut to 7070 and an empty deepLinkId is stored as no value.
  auto created = apply(
      R"([{"type":"import_key","name":" k1 "},)"
      R"({"type":"save_connection","name":"Lab","directDaemonWsUrl":"ws://lab:7070","daemonPort":7070.9,"deepLinkId":""}])");
  ASSERT_TRUE(std::holds_alternative<QStringList>(created));
  EXPECT_EQ(std::get<QStringList>(created),
            (QStringList{QStringLiteral("Skipped SSH key \"k1\" \u2014 direct SSH is no longer supported"),
                         QStringLiteral("Created connection \"Lab\"")}));
  ASSERT_EQ(saved().size(), 1u);
  EXPECT_EQ(saved()[0].daemonPort, 7070);
  EXPECT_EQ(saved()[0].deepLinkId, std::nullopt);
  // The route policy is not among the fields these actions carry, so it can show that an update
  // leaves other fields alone.
  Connection withPolicy = saved()[0];
  withPolicy.daemonRoutePolicy = DaemonRoutePolicy::directOnly;
  auto updating = testing::start(container->read(connectionsProvider).update(withPolicy));
  ASSERT_TRUE(testing::waitFor([&] { return updating->has_value(); }));

  // " Lab " matches the existing "Lab" after trimming. An absent field keeps its value, as
  // directDaemonWsUrl does, while an explicit null clears it, as daemonPort does.
  auto updated = apply(R"([{"type":"save_connection","name":" Lab ","hubNodeName":"lab-node","daemonPort":null}])");
  ASSERT_TRUE(std::holds_alternative<QStringList>(updated));
  EXPECT_EQ(std::get<QStringList>(updated), (QStringList{QStringLiteral("Updated connection \"Lab\"")}));
  ASSERT_EQ(saved().size(), 1u);
  const Connection& lab = saved()[0];
  EXPECT_EQ(lab.id, withPolicy.id);
  EXPECT_EQ(lab.createdAt, withPolicy.createdAt);
  EXPECT_EQ(lab.directDaemonWsUrl, QStringLiteral("ws://lab:7070"));
  EXPECT_EQ(lab.hubNodeName, QStringLiteral("lab-node"));
  EXPECT_EQ(lab.daemonPort, std::nullopt);
  EXPECT_EQ(lab.daemonRoutePolicy, DaemonRoutePolicy::directOnly);
}

}  // namespace
}  // namespace wendrake
