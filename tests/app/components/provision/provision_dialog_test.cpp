// Provisioning proposals from the test hub: one dialog at a time, applied whole or
// not at all, answered once each, and proposals that arrive while no page is up are
// offered in order afterwards.
#include <QLabel>
#include <QRandomGenerator>

#include "app/components/provision_dialog.h"
#include "app/components/themed_text.h"
#include "app/providers/provisioning_provider.h"
#include "tests/app/screens/pairing/onboarding_fixture.h"

namespace wendrake {
namespace {

// Builds one action; the keys of extra, a JSON object, are copied in last, so a "type" or "name"
// there would replace the default.
Json saveAction(const QString& name, const char* extra = nullptr) {
  Json action{{"type", "save_connection"}, {"name", name.toStdString()}};
  if (extra) {
    const Json fields = testing::parseJson(extra);
    for (auto it = fields.begin(); it != fields.end(); ++it) action[it.key()] = it.value();
  }
  return action;
}

Json proposal(const QString& id, std::vector<Json> actions) {
  Json list = Json::array();
  for (Json& a : actions) list.push_back(std::move(a));
  return Json{{"type", "provision_proposal"}, {"id", id.toStdString()}, {"requestedBy", "admin@hub"}, {"actions", list}};
}

// Each row pairs an action with the exact list of lines expected, so an extra line fails as much
// as a missing one. The first row's username, host and key fields produce no line. In the second,
// " Lab " is trimmed before it is matched with the saved "Lab", and a deepLinkId that is present
// but empty is shown as cleared. An action without a type is shown as "?".
TEST(ProvisionDescribe, ShowsTheAppliedFieldsAndFlagsAnOverwrite) {
  const QList<Connection> saved{Connection{.id = QStringLiteral("c1"), .name = QStringLiteral("Lab")}};
  struct {
    const char* action;
    QStringList lines;
    bool overwrites;
  } rows[] = {
      {R"({"type":"save_connection","name":"New","username":"u","host":"h","authMethod":"key","keyName":"k"})",
       {QStringLiteral("Save connection \"New\"")}, false},
      {R"({"type":"save_connection","name":" Lab ","hubNodeName":"lab-node","daemonPort":7070,"deepLinkId":""})",
       {QStringLiteral("Save connection \"Lab\""), QStringLiteral("hub node: lab-node"),
        QStringLiteral("deep-link id: (cleared)"), QStringLiteral("port: 7070"),
        QStringLiteral("Replaces the saved connection \"Lab\"")},
       true},
      {R"({"type":"save_connection","name":"D","daemonId":"d1","directDaemonWsUrl":"wss://d/ws"})",
       {QStringLiteral("Save connection \"D\""), QStringLiteral("daemon id: d1"),
        QStringLiteral("direct daemon URL: wss://d/ws")},
       false},
      {R"({"type":"import_key","name":"laptop"})",
       {QStringLiteral("Import SSH key \"laptop\""), QStringLiteral("skipped: direct SSH is no longer supported")}, false},
      {R"({"type":"ssh"})", {QStringLiteral("ssh")}, false},
      {R"({})", {QStringLiteral("?")}, false},
  };
  for (const auto& row : rows) {
    const ProvisionActionView view = describeProvisionAction(testing::parseJson(row.action), saved);
    EXPECT_EQ(view.lines, row.lines) << row.action;
    EXPECT_EQ(view.overwrites, row.overwrites) << row.action;
  }
  EXPECT_EQ(provisionIntroText(1), QStringLiteral("The hub wants to apply 1 change:"));
  EXPECT_EQ(provisionIntroText(3), QStringLiteral("The hub wants to apply 3 changes:"));
}

// Runs a ProvisionListener against the test hub. Tests push proposals through the hub, click in
// the dialog that opens, then read the outcome from the acks sent back and from the saved
// connections.
class ProvisionListenerTest : public testing::OnboardingTest {
 protected:
  void mountListener() {
    mountPage<QWidget>(nullptr);
    // The listener asks this callback for the navigator, and a null answer stands for no page
    // being up. The callback reads pageUp at each call, so a test can flip the flag at any time
    // after mounting.
    listener = new ProvisionListener(new QWidget, [this] { return pageUp ? navigator.data() : nullptr; });
    listener->setParent(&harness->window());
    listener->show();
    harness->settle();
  }
  // findChildren also returns hidden widgets, so a dialog that exists but is not shown is passed
  // over.
  QWidget* dialog() const {
    for (QWidget* w : harness->window().findChildren<QWidget*>(QString::fromLatin1(kProvisionDialogName))) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  // Returns every ack since the test began, not just the new ones, so callers compare with a
  // running total or remember an earlier size. An ack without JSON still takes its place in the
  // list.
  std::vector<Json> acks() const {
    std::vector<Json> out;
    for (const auto& m : hub.messagesOfType(QStringLiteral("provision_ack"))) out.push_back(m.json.value_or(Json()));
    return out;
  }
  std::vector<QString> savedNames() const {
    std::vector<QString> out;
    for (const Connection& c : container->state(connectionsProvider).connections) out.push_back(c.name);
    return out;
  }
  bool saved(const QString& name) const {
    // Kept in a local because savedNames() returns a new vector each time, and begin and end must
    // come from the same one.
    const auto names = savedNames();
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // Returns false when no dialog is visible or it lacks the button, so the random test can try a
  // click at any moment.
  bool clickIn(const char* name) {
    QWidget* d = dialog();
    if (!d) return false;
    auto* button = d->findChild<QWidget*>(QString::fromLatin1(name));
    if (!button) return false;
    return harness->click(QString::fromLatin1(name));
  }
  ProvisionListener* listener = nullptr;
  bool pageUp = true;
};

TEST_F(ProvisionListenerTest, ApplyingAllAcceptsAndOneBadActionAppliesNothing) {
  mountListener();
  hub.push(proposal(QStringLiteral("p1"), {saveAction(QStringLiteral("Alpha"), R"({"hubNodeName":"alpha"})"),
                                           saveAction(QStringLiteral("Beta"), R"({"daemonPort":7070})")}));
  ASSERT_TRUE(advanceUntil([&] { return dialog() != nullptr; }));
  harness->renderToPng(QStringLiteral("provision-dialog"));
  ASSERT_TRUE(clickIn(kProvisionApplyName));
  ASSERT_TRUE(advanceUntil([&] { return acks().size() == 1; }));
  EXPECT_EQ(acks()[0].value("status", ""), "accepted");
  EXPECT_FALSE(acks()[0].contains("error"));
  EXPECT_TRUE(saved(QStringLiteral("Alpha")) && saved(QStringLiteral("Beta")));
  EXPECT_EQ(snackText(), QStringLiteral("Applied: Created connection \"Alpha\", Created connection \"Beta\""));

  // Gamma is valid and comes first, while Delta's URL has an http scheme. If actions were applied
  // one by one, Gamma would be saved before Delta failed.
  hub.push(proposal(QStringLiteral("p2"), {saveAction(QStringLiteral("Gamma")),
                                           saveAction(QStringLiteral("Delta"), R"({"directDaemonWsUrl":"http://x/"})")}));
  ASSERT_TRUE(advanceUntil([&] { return dialog() != nullptr; }));
  ASSERT_TRUE(clickIn(kProvisionApplyName));
  ASSERT_TRUE(advanceUntil([&] { return acks().size() == 2; }));
  // The user pressed Apply, yet the hub is told "rejected", with the reason in "error". A plain
  // Reject sends the same status without that field.
  EXPECT_EQ(acks()[1].value("status", ""), "rejected");
  EXPECT_EQ(acks()[1].value("error", ""), "Exception: directDaemonWsUrl: Use ws:// or wss:// with a host");
  EXPECT_FALSE(saved(QStringLiteral("Gamma")));
  // A proposal that failed to apply must leave the queue too, or it would be offered again.
  EXPECT_TRUE(container->state(provisioningProvider).empty());
}

TEST_F(ProvisionListenerTest, AnOverwriteIsFlaggedAndRejectingSendsNoError) {
  mountListener();
  auto added = testing::start(container->read(connectionsProvider).add(Connection{
      .id = QStringLiteral("c1"), .name = QStringLiteral("Lab"), .createdAt = QDateTime::currentDateTime()}));
  // The connection has to be stored before the proposal arrives, otherwise nothing would be there
  // to replace.
  ASSERT_TRUE(settle([&] { return added->has_value(); }));
  hub.push(proposal(QStringLiteral("p1"), {saveAction(QStringLiteral("Lab"), R"({"hubNodeName":"lab-2"})")}));
  ASSERT_TRUE(advanceUntil([&] { return dialog() != nullptr; }));
  auto* box = dialog()->findChild<QLabel*>(QStringLiteral("provisionAction1"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains(QStringLiteral("Replaces the saved connection \"Lab\""))) << box->text().toStdString();
  ASSERT_TRUE(clickIn(kProvisionRejectName));
  ASSERT_TRUE(advanceUntil([&] { return acks().size() == 1; }));
  EXPECT_EQ(acks()[0].value("status", ""), "rejected");
  EXPECT_FALSE(acks()[0].contains("error"));
  // The proposal would have set "lab-2", so an empty node name shows that rejecting left the saved
  // connection untouched.
  EXPECT_EQ(container->read(connectionsProvider).getById(QStringLiteral("c1"))->hubNodeName, std::nullopt);
}

// Random schedules of arrivals (good and bad proposals), a page that comes and
// goes, and answers: each proposal is asked about only while a page is up, answered
// once, in arrival order, and applied whole or not at all.
TEST_F(ProvisionListenerTest, SeededSchedulesAnswerEachProposalOnceInOrder) {
  // One listener, hub and container serve all the seeds, so acks and saved connections pile up
  // from one seed to the next.
  mountListener();
  const quint32 seedBase = 5700;
  for (quint32 seed = seedBase; seed < seedBase + 12; ++seed) {
    QRandomGenerator rng(seed);
    std::vector<QString> arrived;                 // distinct ids, in arrival order
    std::map<QString, std::vector<QString>> names;  // the connections each proposal saves
    std::map<QString, bool> valid;
    // Acks before this index belong to earlier seeds; ack i is compared with arrived[i -
    // acksBefore].
    const size_t acksBefore = acks().size();
    int next = 0;
    for (int step = 0; step < 30; ++step) {
      // Out of ten values, 0 to 2 push a proposal, 3 and 4 flip the page, 5 to 7 try to answer,
      // and 8 and 9 only let time pass.
      const int op = rng.bounded(10);
      if (op < 3) {
        // The seed is part of the id, as in "s5700-0", and the connection names derive from it. A
        // name saved under an earlier seed therefore can't be mistaken for one saved now.
        const QString id = QStringLiteral("s%1-%2").arg(seed).arg(next++);
        const bool ok = rng.bounded(3) != 0;
        const QString a = id + QStringLiteral("-a"), b = id + QStringLiteral("-b");
        names[id] = {a, b};
        valid[id] = ok;
        arrived.push_back(id);
        // A bad proposal has port 0 in its second action only, so applying in part would leave the
        // first connection behind.
        hub.push(proposal(id, {saveAction(a), saveAction(b, ok ? R"({"daemonPort":22})" : R"({"daemonPort":0})")}));
        const size_t answered = acks().size();
        // Waits until the proposal is queued, or an ack shows it was already answered, so that the
        // next step acts on a listener that knows of it.
        ASSERT_TRUE(advanceUntil([&] {
          const auto& q = container->state(provisioningProvider);
          return std::any_of(q.begin(), q.end(), [&](const ProvisionProposal& p) { return p.id == id; }) ||
                 acks().size() > answered;
        })) << "seed " << seed;
      } else if (op < 5) {
        pageUp = !pageUp;
      } else if (op < 8) {
        (void)clickIn(rng.bounded(2) ? kProvisionApplyName : kProvisionRejectName);
      }
      advance(Millis(50));
      harness->settle();

      // All of this seed's acks are checked again after each step, so a connection that appears or
      // vanishes after its answer is caught too.
      const std::vector<Json> all = acks();
      // More acks than arrivals would mean a proposal was answered twice; the check also keeps the
      // index into arrived within bounds.
      ASSERT_LE(all.size() - acksBefore, arrived.size()) << "seed " << seed;
      for (size_t i = acksBefore; i < all.size(); ++i) {
        const QString id = QString::fromStdString(all[i].value("id", ""));
        ASSERT_EQ(id, arrived[i - acksBefore]) << "seed " << seed << " step " << step << ": answered out of order";
        const bool accepted = all[i].value("status", "") == "accepted";
        // One way only: a good proposal may still be rejected by the random click.
        ASSERT_TRUE(!accepted || valid[id]) << "seed " << seed << ": a bad proposal was accepted";
        for (const QString& n : names[id]) {
          ASSERT_EQ(saved(n), accepted) << "seed " << seed << ": " << n.toStdString() << " applied in part";
        }
      }
      const auto& queue = container->state(provisioningProvider);
      // An open dialog must belong to the oldest proposal waiting.
      if (QWidget* open = dialog()) {
        ASSERT_FALSE(queue.empty()) << "seed " << seed;
        ASSERT_EQ(listener->openProposalId(), queue.front().id) << "seed " << seed;
        (void)open;
      }
    }
    // Drain: with a page up, every remaining proposal is offered and answered.
    pageUp = true;
    // A click does nothing while no dialog is up, so the loop retries every 50 ms. The limit of
    // 200 rounds turns a stuck queue into a failure below instead of a hang.
    for (int i = 0; i < 200 && !container->state(provisioningProvider).empty(); ++i) {
      (void)clickIn(kProvisionRejectName);
      advance(Millis(50));
      harness->settle();
    }
    // Equal counts mean that nothing was dropped, and the next seed starts with no answer
    // outstanding.
    ASSERT_TRUE(advanceUntil([&] { return acks().size() - acksBefore == arrived.size(); })) << "seed " << seed;
  }
}

}  // namespace
}  // namespace wendrake
