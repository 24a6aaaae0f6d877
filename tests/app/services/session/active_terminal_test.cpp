/*
 * Checks the handle of the terminal on screen, the handoff request, and above all the list of
 * input still pending in other panes. The grouping tests build a journal, a mesh of session trees
 * and a key naming the pane on screen, then compare the computed groups with fixed values or with
 * slow reference versions that compare whole texts. The random tests also carry one tree index
 * from step to step, so that an entry gone stale shows up as a difference from the reference.
 * Their seeds are fixed and a failing one is reported. The last test goes through the provider
 * container instead of calling the function directly.
 */
#include <algorithm>
#include <map>
#include <ostream>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/providers/active_terminal_provider.h"
#include "app/services/operations/operation_journal_state.h"
#include "app/services/session/active_terminal.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/screens/terminal/terminal_composer_model.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/same_units.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

// Readable failures: a group as its pane, place, count and latest update.
void PrintTo(const ElsewherePendingGroup& g, std::ostream* os) {
  *os << g.pane.connection.toStdString() << " " << g.pane.pane.toStdString() << " ("
      << g.connectionName.toStdString() << (g.sameConnection ? ", same" : "") << ") session "
      << g.sessionName.value_or(QStringLiteral("-")).toStdString() << " w" << g.windowIndex.value_or(-1) << ".p"
      << g.paneIndex.value_or(-1) << " x" << g.operationCount << " kind " << int(g.kind) << " at "
      << g.updatedAt.sinceEpoch;
}

namespace {

// The id is built from connection, pane and time, as in "c1-%2-300", so two operations alike in
// all three share an id; a test that needs distinct ids must add to it. An unset pane and an empty
// one are kept apart in paneId, because both occur as input and both must be left out of the
// groups.
UserOperation pendingOp(const QString& conn, const std::optional<QString>& pane, UserOperationStatus status,
                        qint64 updatedMicros, const std::optional<QString>& paneKey = std::nullopt,
                        UserOperationKind kind = UserOperationKind::terminalText) {
  UserOperation op;
  op.id = conn + u'-' + pane.value_or(QStringLiteral("none")) + u'-' + QString::number(updatedMicros);
  op.connectionId = conn;
  op.paneId = pane;
  op.paneKey = paneKey;
  op.status = status;
  op.kind = kind;
  op.updatedAt = LocalMicros{updatedMicros};
  op.createdAt = LocalMicros{updatedMicros};
  return op;
}

// The window and pane numbers are stored as indexes and have nothing to do with list positions:
// window 3 here is the first and sole entry of its list. A label built from positions would
// therefore come out wrong.
MeshState meshWithPane(const QString& conn, const QString& session, int window, const QString& paneId, int paneIndex) {
  TmuxPane pane;
  pane.id = paneId;
  pane.index = paneIndex;
  TmuxWindow w;
  w.index = window;
  w.panes = {pane};
  TmuxSession s;
  s.name = session;
  s.windows = {w};
  MachineState machine;
  machine.connectionId = conn;
  machine.sessionTree = QList<TmuxSession>{s};
  MeshState mesh;
  mesh.machines.insert(conn, machine);
  return mesh;
}

Connection savedConnection(const QString& id, const QString& name) {
  Connection c;
  c.id = id;
  c.name = name;
  return c;
}

TEST(ActiveTerminalTest, ClearIfOwnerLeavesALaterScreensHandle) {
  ActiveTerminalNotifier notifier;
  auto first = std::make_shared<const ActiveTerminalHandle>(ActiveTerminalHandle{QStringLiteral("c1"), {}, {}, {}});
  // Equal fields in a second object make the test tell identity from equality: a comparison by
  // value would let the first owner clear the second one's handle.
  auto second = std::make_shared<const ActiveTerminalHandle>(*first);  // equal fields, another object
  notifier.set(first);
  notifier.set(second);
  // This is the order when a new terminal screen opens before the old one is torn down: the old
  // one's late clear must change nothing.
  notifier.clearIfOwner(first);
  EXPECT_EQ(notifier.state(), second);
  notifier.clearIfOwner(second);
  EXPECT_EQ(notifier.state(), nullptr);
}

TEST(ActiveTerminalTest, HandoffRequestsAlwaysPublishAndMatchByPane) {
  PendingHandoffIntentNotifier notifier;
  int published = 0;
  auto sub = notifier.addListener([&] { ++published; });
  const PendingHandoffIntent anyPane{QStringLiteral("c1"), std::nullopt, QStringLiteral("block"), QStringLiteral("w1.p0"),
                                     std::nullopt, std::nullopt};
  notifier.request(anyPane);
  // The second request equals the first and must still notify, so publishing cannot be skipped for
  // an unchanged value.
  notifier.request(anyPane);
  EXPECT_EQ(published, 2);
  ASSERT_TRUE(notifier.state());
  EXPECT_EQ(notifier.state()->pendingHandoff, anyPane);
  notifier.clear();
  EXPECT_FALSE(notifier.state());

  // An intent without a pane matches its whole connection, even when the pane asked about is
  // unknown. Once it names a pane, as below, an unknown pane no longer matches.
  EXPECT_TRUE(anyPane.matches(QStringLiteral("c1"), QStringLiteral("%4")));
  EXPECT_TRUE(anyPane.matches(QStringLiteral("c1"), std::nullopt));
  EXPECT_FALSE(anyPane.matches(QStringLiteral("c2"), QStringLiteral("%4")));
  auto onePane = anyPane;
  onePane.paneId = QStringLiteral("%4");
  EXPECT_TRUE(onePane.matches(QStringLiteral("c1"), QStringLiteral("%4")));
  EXPECT_FALSE(onePane.matches(QStringLiteral("c1"), QStringLiteral("%5")));
  EXPECT_FALSE(onePane.matches(QStringLiteral("c1"), std::nullopt));
}

TEST(ElsewherePendingTest, ListsOnlyPendingInputOfOtherPanes) {
  const QString c1 = QStringLiteral("c1");
  OperationJournalState journal;
  // Of these four, the first is on screen and the last two have no usable pane, one unset and one
  // empty, so the group for %2 is what remains.
  journal.operations = {
      pendingOp(c1, QStringLiteral("%1"), UserOperationStatus::queued, 100),  // on screen
      pendingOp(c1, QStringLiteral("%2"), UserOperationStatus::sending, 90),
      pendingOp(c1, std::nullopt, UserOperationStatus::queued, 80),
      pendingOp(c1, QString(), UserOperationStatus::queued, 80),
  };
  for (auto status : {UserOperationStatus::draft, UserOperationStatus::confirmed, UserOperationStatus::uncertain,
                      UserOperationStatus::blocked, UserOperationStatus::failed, UserOperationStatus::cancelled}) {
    // These share the pane %3, which no pending operation uses, so a single status wrongly taken
    // as pending would show as a second group.
    journal.operations.push_back(pendingOp(c1, QStringLiteral("%3"), status, 70));
  }
  const MeshState mesh;
  const auto groups = computeElsewherePendingGroups({c1, QStringLiteral("%1")}, journal, mesh, {});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].pane, (PaneRef{c1, QStringLiteral("%2")}));
  EXPECT_TRUE(groups[0].sameConnection);
  EXPECT_EQ(groups[0].connectionName, c1);  // no saved connection of that id

  // Without a pane on screen every pending pane is listed, the connection's own too.
  for (const std::optional<QString>& none : {std::optional<QString>(), std::optional<QString>(QString())}) {
    const auto all = computeElsewherePendingGroups({c1, none}, journal, mesh, {});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].pane.pane, QStringLiteral("%1"));
  }
}

TEST(ElsewherePendingTest, GroupsTakeTreePlaceOrPaneKeyAndSortNewestFirst) {
  const QString c1 = QStringLiteral("c1");
  const QString c2 = QStringLiteral("c2");
  OperationJournalState journal;
  // The c2 group comes first in the journal but was last updated at 50, so it must sort behind the
  // c1 group at 300. Within c2, the operation at 40 is listed later and is older, so it adds to
  // the count and leaves the kind alone.
  journal.operations = {
      pendingOp(c2, QStringLiteral("%9"), UserOperationStatus::accepted, 50, QStringLiteral("host:dev:%9"),
                UserOperationKind::terminalSubmit),
      pendingOp(c1, QStringLiteral("%2"), UserOperationStatus::queued, 300, std::nullopt,
                UserOperationKind::terminalSpecialKey),
      pendingOp(c1, QStringLiteral("%2"), UserOperationStatus::sentUnconfirmed, 300),  // same time: earlier wins
      pendingOp(c2, QStringLiteral("%9"), UserOperationStatus::queued, 40),
  };
  const MeshState mesh = meshWithPane(c1, QStringLiteral("main"), 3, QStringLiteral("%2"), 1);
  const auto groups = computeElsewherePendingGroups({c1, QStringLiteral("%1")}, journal, mesh,
                                                    {savedConnection(c2, QStringLiteral("Studio"))});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].pane.pane, QStringLiteral("%2"));
  // The tree holds this pane, so session and label come from there: window index 3 and pane index
  // 1 give "w3.p1".
  EXPECT_EQ(groups[0].sessionName, QStringLiteral("main"));
  EXPECT_EQ(groups[0].identityLabel(), QStringLiteral("w3.p1"));
  EXPECT_EQ(groups[0].operationCount, 2);
  EXPECT_EQ(groups[0].kind, UserOperationKind::terminalSpecialKey);
  EXPECT_EQ(groups[0].updatedAt, LocalMicros{300});

  EXPECT_EQ(groups[1].connectionName, QStringLiteral("Studio"));
  EXPECT_FALSE(groups[1].sameConnection);
  // No tree is known for c2, so the session is taken from the pane key: "host:dev:%9" gives "dev".
  // A key says nothing about window or pane index, which is why the label falls back to the pane
  // id.
  EXPECT_EQ(groups[1].sessionName, QStringLiteral("dev"));
  EXPECT_FALSE(groups[1].windowIndex);
  EXPECT_EQ(groups[1].identityLabel(), QStringLiteral("%9"));
  EXPECT_EQ(groups[1].kind, UserOperationKind::terminalSubmit);
}

// Many panes, interleaved, on connections whose ids differ in one inner character:
// every pane still gets exactly its own group.
TEST(ElsewherePendingTest, ManyInterleavedPanesKeepTheirOwnGroups) {
  const QString connections[] = {QStringLiteral("ab1cd"), QStringLiteral("ab2cd"), QStringLiteral("ab3cd")};
  constexpr int kPanes = 150;
  OperationJournalState journal;
  qint64 time = 0;
  // Both rounds visit the panes in the same order, so the two operations of a group lie 450
  // entries apart. Only the second round carries pane keys, so a group has to pick up its session
  // from an operation that is not its first.
  for (int round = 0; round < 2; ++round) {
    for (int pane = 0; pane < kPanes; ++pane) {
      for (const QString& conn : connections) {
        const UserOperationKind kind = round == 0 ? UserOperationKind::terminalText : UserOperationKind::terminalSubmit;
        // For pane 7 the two replacements give "host:s7:%7", so the expected session "s7" can be
        // worked out from the pane id alone.
        const std::optional<QString> paneKey =
            round == 1 ? std::optional<QString>(QStringLiteral("host:s%1:%%2").arg(pane).arg(pane)) : std::nullopt;
        journal.operations.push_back(
            pendingOp(conn, QStringLiteral("%%1").arg(pane), UserOperationStatus::queued, ++time, paneKey, kind));
      }
    }
  }
  const MeshState mesh;
  const auto groups = computeElsewherePendingGroups({connections[0], QStringLiteral("%0")}, journal, mesh, {});
  ASSERT_EQ(groups.size(), std::size_t(3 * kPanes - 1));  // ab1cd's %0 is on screen
  std::set<std::pair<QString, QString>> seen;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const ElsewherePendingGroup& g = groups[i];
    EXPECT_TRUE(seen.insert({g.pane.connection, g.pane.pane}).second) << g.pane.pane.toStdString();
    EXPECT_EQ(g.operationCount, 2);
    EXPECT_EQ(g.kind, UserOperationKind::terminalSubmit) << "the later round is the latest";
    EXPECT_EQ(g.sessionName, QStringLiteral("s") + g.pane.pane.mid(1));
    // The time rises with each operation added, so no two groups tie and the order must be
    // strictly falling.
    if (i > 0) {
      EXPECT_GT(groups[i - 1].updatedAt, g.updatedAt);
    }
  }
}

// The grouping as plainly as it can be written: pending operations with a pane, by
// their two texts, but the pane on screen; the counts and the latest operation's kind.
std::map<std::pair<QString, QString>, std::pair<int, UserOperationKind>> plainElsewhereGroups(
    const ElsewherePendingKey& key, const OperationJournalState& journal) {
  std::map<std::pair<QString, QString>, std::pair<int, UserOperationKind>> out;
  std::map<std::pair<QString, QString>, LocalMicros> latest;
  for (const UserOperation& op : journal.operations) {
    const bool pending = op.status == UserOperationStatus::accepted || op.status == UserOperationStatus::queued ||
                         op.status == UserOperationStatus::sending ||
                         op.status == UserOperationStatus::sentUnconfirmed;
    // An empty pane text counts as no pane, the same as an unset one.
    if (!pending || !op.paneId || op.paneId->isEmpty()) continue;
    if (key.activePaneId && !key.activePaneId->isEmpty() && op.connectionId == key.connectionId &&
        *op.paneId == *key.activePaneId) {
      continue;
    }
    const std::pair<QString, QString> pane{op.connectionId, *op.paneId};
    auto& group = out[pane];
    // The first operation of a pane sets kind and time whatever its time is. After that only a
    // strictly later one replaces them, so on a tie the earlier entry in the journal stays.
    if (group.first++ == 0 || op.updatedAt > latest[pane]) {
      group.second = op.kind;
      latest[pane] = op.updatedAt;
    }
  }
  return out;
}

// A map alone would hide a pane that was listed twice, so a failed insert is reported here as a
// failure.
std::map<std::pair<QString, QString>, std::pair<int, UserOperationKind>> elsewhereGroupsAsMap(
    const std::vector<ElsewherePendingGroup>& groups) {
  std::map<std::pair<QString, QString>, std::pair<int, UserOperationKind>> out;
  for (const ElsewherePendingGroup& g : groups) {
    EXPECT_TRUE(out.emplace(std::pair{g.pane.connection, g.pane.pane}, std::pair{g.operationCount, g.kind}).second)
        << "two groups for " << g.pane.connection.toStdString() << " " << g.pane.pane.toStdString();
  }
  return out;
}

// Texts that differ only where a short key cannot see (the middle of long ids), that
// move a unit between connection and pane, or that differ in non-ASCII units: the
// groups are exactly those of the texts, also after texts change in the journal.
TEST(ElsewherePendingTest, GroupsAreThoseOfTheTextsForLookalikeIds) {
  // Connection "c1" with pane "%1" and connection "c1%" with pane "1" both join to "c1%1", so a
  // key made by plain joining would mix them. The two long ids differ in a single character near
  // the middle.
  const QString lookalikeConnections[] = {
      QStringLiteral("c1"), QStringLiteral("c1%"), QStringLiteral("abcd1efgh"), QStringLiteral("abcd2efgh"),
      QStringLiteral("6f1c2a3e-1b2c-4d5e-8f90-0a1b2c3d4e5f"), QStringLiteral("6f1c2a3e-1b2c-4d5f-8f90-0a1b2c3d4e5f"),
      QString()};
  // Here "%12" and "%21" hold the same characters in another order, and the last text is half of a
  // surrogate pair. That one is not valid UTF-16, so it has to be compared by its units and not
  // after a conversion.
  const QString lookalikePanes[] = {QStringLiteral("%1"),  QStringLiteral("1"),  QStringLiteral("%12"),
                                    QStringLiteral("%21"), QStringLiteral("%\u00e9"), QStringLiteral("%e"),
                                    QStringLiteral("%pane-0001-abcdef"), QStringLiteral("%pane-0002-abcdef"),
                                    QString(QChar(char16_t(0xD800)))};
  const UserOperationStatus statuses[] = {UserOperationStatus::queued, UserOperationStatus::confirmed,
                                          UserOperationStatus::sending, UserOperationStatus::accepted,
                                          UserOperationStatus::sentUnconfirmed, UserOperationStatus::failed};
  const UserOperationKind kinds[] = {UserOperationKind::terminalText, UserOperationKind::terminalSubmit,
                                     UserOperationKind::fileUpload};
  OperationJournalState journal;
  int n = 0;
  // Seven connections and nine panes make 63 pairs a round. As 63 leaves 3 when divided by 6, the
  // status of a pair moves by three places from round to round: the first pair is queued, then
  // accepted, then queued. The factor 37 scatters the times, which begin 0, 37, 74, 10, so the
  // journal is not in time order.
  for (int round = 0; round < 3; ++round) {
    for (const QString& conn : lookalikeConnections) {
      for (const QString& pane : lookalikePanes) {
        // Texts of their own, as records read from storage have.
        UserOperation op = pendingOp(QString(conn.constData(), conn.size()), QString(pane.constData(), pane.size()),
                                     statuses[n % 6], (n * 37) % 101, std::nullopt, kinds[n % 3]);
        journal.operations.push_back(std::move(op));
        ++n;
      }
    }
  }
  const MeshState mesh;
  const ElsewherePendingKey keys[] = {{QStringLiteral("c1"), QStringLiteral("%1")},
                                      {QStringLiteral("c1%"), QStringLiteral("1")},
                                      {QStringLiteral("6f1c2a3e-1b2c-4d5e-8f90-0a1b2c3d4e5f"), QStringLiteral("%pane-0001-abcdef")},
                                      {QString(), QStringLiteral("%1")},
                                      {QStringLiteral("c1"), std::nullopt}};
  // The lambda refers to the journal itself, so the calls further down see the changes made in
  // between.
  const auto expectPlainGroups = [&](const char* when) {
    for (const ElsewherePendingKey& key : keys) {
      SCOPED_TRACE(std::string(when) + " on screen " + key.connectionId.toStdString() + " " +
                   key.activePaneId.value_or(QStringLiteral("-")).toStdString());
      EXPECT_EQ(elsewhereGroupsAsMap(computeElsewherePendingGroups(key, journal, mesh, {})),
                plainElsewhereGroups(key, journal));
    }
  };
  // The second call runs on an unchanged journal, so whatever the first one kept must give the
  // same answer.
  expectPlainGroups("first");
  expectPlainGroups("again");
  // Texts changed in place after their keys were kept.
  (*journal.operations[0].paneId)[1] = u'2';
  // This was pane %21 on c1 and accepted, so it now forms a group of its own under c1x. The
  // operation at index 9 was accepted for pane %1 on c1% and leaves the groups when its pane is
  // reset. An answer based on the old texts would keep both where they were.
  journal.operations[3].connectionId.append(u'x');
  journal.operations[5].paneId = QStringLiteral("%1");
  journal.operations[9].paneId.reset();
  expectPlainGroups("after changes");
}

// The whole result as plainly as it can be written: groups found by comparing the
// two texts, in the order their first operation came, then stably newest first.
std::vector<ElsewherePendingGroup> plainElsewherePendingGroupsInOrder(const ElsewherePendingKey& key,
                                                                      const OperationJournalState& journal,
                                                                      const MeshState& mesh,
                                                                      const QList<Connection>& connections) {
  // The two pointers lead into the journal's vector, so they hold only while the journal is left
  // unchanged, as it is throughout this function.
  struct Found {
    PaneRef pane;
    int count = 0;
    const UserOperation* latest = nullptr;
    const UserOperation* firstKeyed = nullptr;
  };
  std::vector<Found> found;
  const bool paneOnScreen = key.activePaneId && !key.activePaneId->isEmpty();
  for (const UserOperation& op : journal.operations) {
    const bool pending = op.status == UserOperationStatus::accepted || op.status == UserOperationStatus::queued ||
                         op.status == UserOperationStatus::sending ||
                         op.status == UserOperationStatus::sentUnconfirmed;
    if (!pending || !op.paneId || op.paneId->isEmpty()) continue;
    if (paneOnScreen && op.connectionId == key.connectionId && *op.paneId == *key.activePaneId) continue;
    auto it = std::find_if(found.begin(), found.end(), [&](const Found& f) {
      return f.pane.connection == op.connectionId && f.pane.pane == *op.paneId;
    });
    // Adding at the end keeps the groups in the order in which their first operations came, and
    // the stable sort below relies on this for ties.
    if (it == found.end()) it = found.insert(found.end(), Found{PaneRef{op.connectionId, *op.paneId}});
    ++it->count;
    if (!it->latest || op.updatedAt > it->latest->updatedAt) it->latest = &op;
    // The first operation with a non-empty key stays the source of the session name, even when a
    // later or newer operation has another key.
    if (!it->firstKeyed && op.paneKey && !op.paneKey->isEmpty()) it->firstKeyed = &op;
  }
  std::vector<ElsewherePendingGroup> groups;
  for (const Found& f : found) {
    ElsewherePendingGroup g;
    g.pane = f.pane;
    bool placed = false;
    if (const MachineState* machine = mesh.machine(f.pane.connection); machine && machine->sessionTree) {
      for (const TmuxSession& session : *machine->sessionTree) {
        for (const TmuxWindow& window : session.windows) {
          for (const TmuxPane& pane : window.panes) {
            // An id may sit in several sessions or windows. The first one in tree order wins, and
            // after that the placed flag lets the remaining loops pass without effect.
            if (placed || pane.id != f.pane.pane) continue;
            g.sessionName = session.name;
            g.windowIndex = window.index;
            g.paneIndex = pane.index;
            placed = true;
          }
        }
      }
    }
    if (!placed && f.firstKeyed) {
      // The session is the part before the last: "host:dev:%1" gives "dev" and "a:b:c:d" gives
      // "c". With fewer than three parts, as in "a:b", there is no session name. An empty part
      // still counts, so "a::b" gives an empty name and not an unset one.
      const QStringList parts = f.firstKeyed->paneKey->split(u':');
      if (parts.size() >= 3) g.sessionName = parts[parts.size() - 2];
    }
    g.connectionName = f.pane.connection;
    // The first saved connection with this id gives the name, which matters when one id is saved
    // twice. Without a match the id stays as the name.
    for (const Connection& c : connections) {
      if (c.id == f.pane.connection) {
        g.connectionName = c.name;
        break;
      }
    }
    g.sameConnection = f.pane.connection == key.connectionId;
    g.operationCount = f.count;
    // The pointer is set here, because a group is only created together with its first operation,
    // which becomes the latest at once.
    g.kind = f.latest->kind;
    g.updatedAt = f.latest->updatedAt;
    groups.push_back(g);
  }
  // Groups with equal times must keep the order of their first operations. An unstable sort could
  // swap them and make the comparison with the computed list fail at random.
  std::stable_sort(groups.begin(), groups.end(), [](const ElsewherePendingGroup& a, const ElsewherePendingGroup& b) {
    return a.updatedAt > b.updatedAt;
  });
  return groups;
}

// Journals where a quicker grouping could go wrong, each checked whole (groups, their
// order and every field) against the plain pass: texts that share their first and
// last units or differ only in size, panes of one session in different windows,
// empty ids, enough panes that the table grows and slots collide, ties and an
// unsorted journal, long ids as separate copies and as shared data.
TEST(ElsewherePendingTest, QuickGroupingGivesThePlainResultInOrderAndPlace) {
  const QString c1 = QStringLiteral("c1");
  const QString longId = QStringLiteral("6f1c2a3e-1b2c-4d5e-8f90-0a1b2c3d4e5f");
  // Builds a copy with its own buffer, so two equal ids cannot be recognised by pointing to the
  // same data and their units have to be compared.
  const auto own = [](const QString& text) { return QString(text.constData(), text.size()); };
  const UserOperationKind kinds[] = {UserOperationKind::terminalText, UserOperationKind::terminalSubmit,
                                     UserOperationKind::terminalSpecialKey, UserOperationKind::fileUpload};
  struct Case {
    const char* name;
    std::vector<UserOperation> operations;
    ElsewherePendingKey key;
    MeshState mesh;
  };
  std::vector<Case> cases;

  {
    Case c{"texts alike but for their size or one inner unit", {}, {c1, QStringLiteral("%1")}, {}};
    // The view with an explicit length keeps two NUL units after "ab". A short key that pads with
    // zeros and leaves out the size would take this text for plain "ab".
    const QString panes[] = {QStringLiteral("aa"), QStringLiteral("aaa"), QStringLiteral("aaaa"),
                             QStringLiteral("%1"), QStringLiteral("%11"), QStringLiteral("%111"),
                             QStringLiteral("%1111"), QStringLiteral("%1x11"), QStringLiteral("%11x1"),
                             QStringLiteral("ab"), QStringView(u"ab\0\0", 4).toString(), QStringLiteral("p"), QStringLiteral("q"),
                             QStringLiteral("%123456789"), QStringLiteral("%123406789")};
    const QString connections[] = {c1, QStringLiteral("c11"), QStringLiteral("c1c1"), QStringLiteral("1c")};
    qint64 t = 1000;
    for (int round = 0; round < 2; ++round) {
      for (const QString& conn : connections) {
        for (const QString& pane : panes) {
          // A round has 60 operations, a multiple of 4, so without adding the round a pane's two
          // operations would get the same kind. With it they differ, and choosing the wrong one as
          // the latest shows in the result.
          const UserOperationKind kind = kinds[(t + round) % 4];
          c.operations.push_back(pendingOp(own(conn), own(pane), UserOperationStatus::queued, t--, std::nullopt, kind));
        }
      }
    }
    cases.push_back(std::move(c));
  }
  {
    Case c{"one session, panes in different windows", {}, {c1, QStringLiteral("%9")}, {}};
    TmuxSession session;
    session.name = QStringLiteral("main");
    for (int w = 0; w < 3; ++w) {
      TmuxWindow window;
      window.index = w;
      for (int p = 0; p < 2; ++p) {
        TmuxPane pane;
        // The three windows hold %0 and %1, %2 and %3, %4 and %5, so finding the right session is
        // not enough: the window must be right too.
        pane.id = QStringLiteral("%%1").arg(w * 2 + p);
        pane.index = p;
        window.panes.push_back(pane);
      }
      session.windows.push_back(window);
    }
    MachineState machine;
    machine.connectionId = c1;
    machine.sessionTree = QList<TmuxSession>{session};
    c.mesh.machines.insert(c1, machine);
    // The ids run from %0 to %6 and the tree ends at %5. The first six take "main" from the tree
    // in spite of their keys, while %6 has to take "other" from its key.
    for (int i = 0; i < 12; ++i) {
      c.operations.push_back(pendingOp(c1, QStringLiteral("%%1").arg(i % 7), UserOperationStatus::sending, 500 - i,
                                       QStringLiteral("host:other:%%1").arg(i % 7), kinds[i % 4]));
    }
    cases.push_back(std::move(c));
  }
  {
    Case c{"pane keys of every shape", {}, {c1, std::nullopt}, {}};
    const QString keys[] = {QStringLiteral("host:dev:%1"), QStringLiteral("a:b:c:d"), QStringLiteral("a::b"),
                            QStringLiteral("::"),          QStringLiteral(":x"),      QStringLiteral("x:"),
                            QStringLiteral("a:b"),         QStringLiteral("only"),    QString(),
                            QStringLiteral(":a:"),         QStringLiteral("h:s\u00e9:%1")};
    int n = 0;
    for (const QString& paneKey : keys) {
      // A keyless operation first: the group's first operation with a key names it.
      c.operations.push_back(pendingOp(c1, QStringLiteral("%%1").arg(n), UserOperationStatus::queued, 100 - n));
      // When the given key is empty, the next operation's key is the first usable one and the
      // session is "later". When it is "a:b", that key is already the group's first, so the
      // session stays unset although the next one would give a name.
      c.operations.push_back(pendingOp(c1, QStringLiteral("%%1").arg(n), UserOperationStatus::queued, 90 - n, paneKey));
      c.operations.push_back(pendingOp(c1, QStringLiteral("%%1").arg(n), UserOperationStatus::queued, 80 - n,
                                       QStringLiteral("h:later:%1")));
      ++n;
    }
    cases.push_back(std::move(c));
  }
  {
    Case c{"empty ids", {}, {QString(), QStringLiteral("%1")}, {}};
    // A null and an empty QString compare equal, so the first two rounds are one connection, the
    // one on screen. Its %1 is left out and its %2 counts two operations; with %1 and %2 of c1
    // that makes three groups.
    for (const QString& conn : {QString(), QStringLiteral(""), c1}) {
      for (const std::optional<QString>& pane :
           {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("%1")),
            std::optional<QString>(QStringLiteral("%2"))}) {
        c.operations.push_back(pendingOp(conn, pane, UserOperationStatus::accepted, 10));
      }
    }
    cases.push_back(std::move(c));
  }
  {
    Case c{"many panes, some with long ids", {}, {longId, QStringLiteral("%3")}, {}};
    const QString connections[] = {c1, QStringLiteral("ab1cd"), longId, QStringLiteral("6f1c2a3e-1b2c-4d5e-8f90-0a1b2c3d4e5e")};
    qint64 t = 0;
    // 400 panes on four connections give 1600 operations with a group each, less the one on
    // screen. The last connection id differs from longId in its final character alone.
    for (int pane = 0; pane < 400; ++pane) {
      for (const QString& conn : connections) {
        const QString paneId = pane % 5 == 0 ? QStringLiteral("%pane-%1-abcdefgh").arg(pane) : QStringLiteral("%%1").arg(pane);
        const QString connectionId = pane % 2 ? own(conn) : conn;  // separate copies and shared data
        c.operations.push_back(pendingOp(connectionId, paneId, UserOperationStatus::sentUnconfirmed, ++t, std::nullopt,
                                         kinds[pane % 4]));
      }
    }
    // Times rose while adding, so after the reversal the newest operation comes first and the
    // journal already stands in the order the result must have.
    std::reverse(c.operations.begin(), c.operations.end());
    cases.push_back(std::move(c));
  }
  {
    Case c{"ties and an unsorted journal", {}, {c1, std::nullopt}, {}};
    // Time 7 comes three times and 9 twice in a run of eight. Spread over 15 pairs of connection
    // and pane, this gives ties between groups as well as inside them.
    const qint64 times[] = {5, 7, 7, 3, 9, 9, 1, 7};
    for (int i = 0; i < 32; ++i) {
      c.operations.push_back(pendingOp(QStringLiteral("c%1").arg(i % 3), QStringLiteral("%%1").arg(i % 5),
                                       UserOperationStatus::queued, times[i % 8], std::nullopt, kinds[i % 4]));
    }
    cases.push_back(std::move(c));
  }

  const QList<Connection> saved = {savedConnection(c1, QStringLiteral("Laptop")),
                                   savedConnection(longId, QStringLiteral("Studio"))};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperationJournalState journal;
    journal.operations = c.operations;
    const auto expected = plainElsewherePendingGroupsInOrder(c.key, journal, c.mesh, saved);
    // Two empty lists would compare equal, so a case that yields no groups is reported and not
    // passed over.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(computeElsewherePendingGroups(c.key, journal, c.mesh, saved), expected);
  }
}

// The index kept between calls places the groups as a fresh scan of the tree does
// while trees change in place, are replaced by equal copies, shared between machines,
// emptied, dropped and brought back, with journal changes between; and once every
// machine is placed, a journal change builds no places again.
TEST(ElsewherePendingTest, KeptTreeIndexPlacesAsAFreshScanAcrossTreeChanges) {
  const QString machines[] = {QStringLiteral("c0"), QStringLiteral("c1"), QStringLiteral("c2")};
  const QList<Connection> saved = {savedConnection(machines[1], QStringLiteral("Laptop"))};
  const UserOperationStatus statuses[] = {UserOperationStatus::queued, UserOperationStatus::confirmed,
                                          UserOperationStatus::sending, UserOperationStatus::accepted,
                                          UserOperationStatus::sentUnconfirmed, UserOperationStatus::failed};
  for (unsigned seed = 1; seed <= 80; ++seed) {
    std::mt19937 rng(seed);
    // Gives a number from 0 to n - 1. n must be above zero, so callers that pass a list's size
    // check first that the list is not empty.
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // Few ids, so one id sits in several sessions and windows and the first must win.
    const auto paneId = [&] { return QStringLiteral("%%1").arg(pick(10)); };
    // A count may come out as zero at each level, so trees without sessions, sessions without
    // windows and windows without panes all occur.
    const auto randomTree = [&] {
      QList<TmuxSession> tree;
      for (int s = pick(4); s > 0; --s) {
        TmuxSession session;
        session.name = QStringLiteral("s%1").arg(pick(6));
        for (int w = pick(3); w > 0; --w) {
          TmuxWindow window;
          window.index = pick(5);
          for (int p = pick(4); p > 0; --p) window.panes.push_back(TmuxPane{.index = pick(4), .id = paneId()});
          session.windows.push_back(window);
        }
        tree.push_back(session);
      }
      return tree;
    };

    MeshState mesh;
    OperationJournalState journal;
    // Kept for the whole run of a seed, because the test is about what the index still holds from
    // earlier steps.
    ElsewhereTreeIndex trees;
    bool failed = false;
    for (int step = 0; step < 40 && !failed; ++step) {
      const QString& machineId = machines[pick(3)];
      const MachineState* current = mesh.machine(machineId);
      // This copy shares its tree data with the mesh, as QList copies do, until one side is
      // written to.
      MachineState machine = current ? *current : MachineState{};
      machine.connectionId = machineId;
      switch (pick(8)) {
        case 0:
        case 1:  // the journal changes
          for (int n = pick(6); n > 0; --n) {
            // No machine has the id "c9", so its groups can get a session from a pane key alone.
            const QString conn = pick(5) == 0 ? QStringLiteral("c9") : machines[pick(3)];
            const std::optional<QString> paneKey =
                pick(3) == 0 ? std::optional<QString>(QStringLiteral("h:k%1:x").arg(pick(3))) : std::nullopt;
            journal.operations.push_back(pendingOp(conn, paneId(), statuses[pick(6)], pick(50), paneKey));
          }
          if (!journal.operations.empty() && pick(2)) {
            journal.operations.erase(journal.operations.begin() + pick(int(journal.operations.size())));
          }
          break;
        case 2:  // a new tree
          machine.sessionTree = randomTree();
          mesh.machines.insert(machineId, machine);
          break;
        case 3:  // a pane, a session name or the order changed in the tree the index holds a share of
          if (machine.sessionTree && !machine.sessionTree->isEmpty()) {
            // Writing through a non-const reference detaches the list if its data is shared. The
            // edit then lands in this machine's own copy, and the old data stays with the other
            // holders, the index among them. An index that went on answering from its old share
            // would give the places from before the edit.
            QList<TmuxSession>& tree = *machine.sessionTree;
            TmuxSession& session = tree[pick(int(tree.size()))];
            switch (pick(3)) {
              case 0:
                for (TmuxWindow& window : session.windows) {
                  if (!window.panes.isEmpty()) window.panes[pick(int(window.panes.size()))].id = paneId();
                }
                break;
              case 1:
                session.name = QStringLiteral("renamed%1").arg(step);
                break;
              default:
                std::reverse(tree.begin(), tree.end());
                break;
            }
            mesh.machines.insert(machineId, machine);
          }
          break;
        case 4:  // an equal tree as another object
          if (machine.sessionTree) {
            // Adding the sessions one by one gives a list that is equal but has its own storage,
            // so an index that recognises trees by their data sees a new one. It may read it
            // again, but the places must not change.
            QList<TmuxSession> copy;
            for (const TmuxSession& session : *machine.sessionTree) copy.push_back(session);
            machine.sessionTree = copy;
            mesh.machines.insert(machineId, machine);
          }
          break;
        case 5:  // another machine's tree object, shared
          // The draw may hit the same machine, in which case nothing changes. Otherwise two
          // machines point to one tree, and their places must still be kept apart by connection.
          if (const MachineState* other = mesh.machine(machines[pick(3)]); other && other->sessionTree) {
            machine.sessionTree = other->sessionTree;
            mesh.machines.insert(machineId, machine);
          }
          break;
        case 6:  // no tree, or a tree without sessions
          // A machine with no known tree and one with an empty tree are different values, but
          // neither can place a pane, so the groups fall back to the pane keys.
          machine.sessionTree = pick(2) ? std::nullopt : std::optional<QList<TmuxSession>>(QList<TmuxSession>{});
          mesh.machines.insert(machineId, machine);
          break;
        default:  // the machine leaves
          mesh.machines.remove(machineId);
          break;
      }

      // The pane on screen is drawn anew at each step, so the kept index must not depend on the
      // key it was last used with.
      const ElsewherePendingKey key{machines[pick(3)],
                                    pick(3) ? std::optional<QString>(paneId()) : std::nullopt};
      // Three answers must agree: the one using the kept index, the plain reference, and the
      // overload that takes no index. If the first alone differs, the index has gone stale.
      const auto expectFresh = [&](const OperationJournalState& j, const char* what) {
        const auto kept = computeElsewherePendingGroups(key, j, mesh, saved, trees);
        EXPECT_EQ(kept, plainElsewherePendingGroupsInOrder(key, j, mesh, saved)) << what << " at step " << step;
        EXPECT_EQ(kept, computeElsewherePendingGroups(key, j, mesh, saved)) << what << " at step " << step;
      };
      expectFresh(journal, "after the change");
      // A pending input on every machine (on a pane never on screen) places every
      // tree; a journal change then reads none of them.
      OperationJournalState everyMachine = journal;
      // Drawn pane ids run from %0 to %9, so "%elsewhere" cannot be the pane on screen, and these
      // operations are not filtered out.
      for (const QString& id : machines) {
        everyMachine.operations.push_back(pendingOp(id, QStringLiteral("%elsewhere"), UserOperationStatus::queued, 60));
      }
      expectFresh(everyMachine, "with every machine named");
      // Read after the call above has placed all machines. The mesh stays as it is from here to
      // the end of the step, so a higher count later can only come from the journal change.
      const int placed = trees.builds();
      // This may remove one of the operations just added, so that a machine is no longer named.
      // Its places must still be kept, and not built again for the operation added next.
      everyMachine.operations.erase(everyMachine.operations.begin() + pick(int(everyMachine.operations.size())));
      everyMachine.operations.push_back(pendingOp(machines[pick(3)], paneId(), UserOperationStatus::sending, 70));
      expectFresh(everyMachine, "after a journal change");
      EXPECT_EQ(trees.builds(), placed) << "a journal change built places again at step " << step;
      // Stops the run at its first bad step, and the seed is then reported below, so the useful
      // message is not buried under those that would follow from it.
      failed = ::testing::Test::HasFailure();
    }
    if (failed) {
      ADD_FAILURE() << "failing seed " << seed;
      return;
    }
  }
}

// The three views the terminal screen derives on each journal change (the dock's
// groups through the kept tree index, the pending count of a scope, the upload lane)
// answer as their plain forms across random journals, trees and saved connections,
// with ids that look alike in their first and last units, long ids, duplicate saved
// connections and missing machines.
TEST(ElsewherePendingTest, JournalViewsAnswerAsTheirPlainFormsAcrossRandomChanges) {
  const QString connectionIds[] = {QStringLiteral("c1"),         QStringLiteral("c10"),
                                   QStringLiteral("c1c"),        QStringLiteral("abcdefgh"),
                                   QStringLiteral("abcdXfgh"),   QStringLiteral("host-a-0001"),
                                   QStringLiteral("host-b-0001"), QString()};
  // Two of these pairs are eight and nine units long and differ in one inner unit, so a compare
  // that reads the first and the last few units has to cover the middle as well.
  const QString paneIds[] = {QStringLiteral("%1"),        QStringLiteral("%12"),       QStringLiteral("%1234567"),
                             QStringLiteral("%1234X67"),  QStringLiteral("%12345678"), QStringLiteral("%12345X78"),
                             QStringLiteral("%pane-a-x"), QStringLiteral("%pane-b-x"), QStringLiteral("")};
  const UserOperationKind kinds[] = {UserOperationKind::terminalText, UserOperationKind::terminalSubmit,
                                     UserOperationKind::fileUpload, UserOperationKind::voiceTranscript};
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const auto connectionId = [&] { return connectionIds[pick(int(std::size(connectionIds)))]; };
    // Copies made anew, so equal ids are mostly not shared data.
    const auto paneId = [&] {
      const QString& id = paneIds[pick(int(std::size(paneIds)))];
      return QString(id.constData(), id.size());
    };
    // Gives an unset value in one draw of four, an empty text in another and a real one in the
    // other two. It takes a function, so an id is drawn only when it is used.
    const auto maybe = [&](auto make) {
      switch (pick(4)) {
        case 0: return std::optional<QString>();
        case 1: return std::optional<QString>(QString());
        default: return std::optional<QString>(make());
      }
    };
    // The pane id is appended after arg() has run, because its own percent sign and digit would
    // otherwise be read as a place to fill in.
    const auto paneKey = [&] { return QStringLiteral("h:s%1:").arg(pick(3)) + paneId(); };
    const auto randomTree = [&] {
      QList<TmuxSession> tree;
      for (int s = pick(4); s > 0; --s) {
        TmuxSession session;
        session.name = QStringLiteral("s%1").arg(pick(5));
        for (int w = pick(3); w > 0; --w) {
          TmuxWindow window;
          window.index = pick(4);
          for (int p = pick(6); p > 0; --p) window.panes.push_back(TmuxPane{.index = pick(5), .id = paneId()});
          session.windows.push_back(window);
        }
        tree.push_back(session);
      }
      return tree;
    };

    MeshState mesh;
    OperationJournalState journal;
    QList<Connection> saved;
    ElsewhereTreeIndex trees;
    for (int step = 0; step < 60 && !::testing::Test::HasFailure(); ++step) {
      switch (pick(9)) {
        case 0:
        case 1:
        case 2:  // operations come
          for (int n = 1 + pick(5); n > 0 && journal.operations.size() < std::size_t(kOperationJournalCap); --n) {
            // The status is drawn by number, from 0 to 9, so a status added to the enum beyond
            // that range would not be covered until this bound is raised. The same holds where a
            // status is changed below.
            UserOperation op = pendingOp(connectionId(), maybe(paneId), UserOperationStatus(pick(10)), pick(40),
                                         maybe(paneKey), kinds[pick(4)]);
            // The drawn times repeat often, so the helper's ids would collide. Step and counter
            // make them distinct.
            op.id += QStringLiteral("-%1-%2").arg(step).arg(n);
            // The position may be anywhere, the end included, so the order in the journal says
            // nothing about the times.
            journal.operations.insert(journal.operations.begin() + pick(int(journal.operations.size()) + 1), op);
          }
          break;
        case 3:  // one leaves or changes its status
          if (!journal.operations.empty()) {
            const int at = pick(int(journal.operations.size()));
            if (pick(2)) {
              journal.operations.erase(journal.operations.begin() + at);
            } else {
              // The journal keeps its size here, so a view that looked for changes by counting
              // operations would miss this one.
              journal.operations[at].status = UserOperationStatus(pick(10));
              journal.operations[at].updatedAt = LocalMicros{pick(40)};
            }
          }
          break;
        case 4:
        case 5: {  // a machine's tree is new, changed in place, or gone
          const QString id = connectionId();
          const MachineState* current = mesh.machine(id);
          MachineState machine = current ? *current : MachineState{};
          machine.connectionId = id;
          if (pick(3) == 0 && machine.sessionTree && !machine.sessionTree->isEmpty()) {
            TmuxSession& session = (*machine.sessionTree)[pick(int(machine.sessionTree->size()))];
            // If the first window has no pane to change, the session is renamed instead, so the
            // tree differs in this branch too, unless the new pane id equals the old.
            if (!session.windows.isEmpty() && !session.windows[0].panes.isEmpty()) {
              session.windows[0].panes[0].id = paneId();
            } else {
              session.name = QStringLiteral("renamed%1").arg(step);
            }
          } else {
            machine.sessionTree = pick(5) == 0 ? std::nullopt : std::optional<QList<TmuxSession>>(randomTree());
          }
          mesh.machines.insert(id, machine);
          break;
        }
        case 6:  // a machine leaves
          mesh.machines.remove(connectionId());
          break;
        default:  // a connection is saved, renamed or forgotten; one id may be saved twice
          if (!saved.isEmpty() && pick(3) == 0) {
            saved.removeAt(pick(int(saved.size())));
          } else if (!saved.isEmpty() && pick(2)) {
            saved[pick(int(saved.size()))].name = QStringLiteral("renamed%1").arg(step);
          } else {
            // The id may already be saved under another name. The groups must then use the entry
            // that stands first in the list.
            saved.append(savedConnection(connectionId(), QStringLiteral("name%1").arg(step)));
          }
          break;
      }

      const ElsewherePendingKey key{connectionId(), maybe(paneId)};
      const auto groups = computeElsewherePendingGroups(key, journal, mesh, saved, trees);
      EXPECT_EQ(groups, plainElsewherePendingGroupsInOrder(key, journal, mesh, saved)) << "groups at step " << step;
      EXPECT_EQ(computeElsewherePendingGroups(key, journal, mesh, saved), groups) << "scanned groups at step " << step;

      // Unset in one draw of four, which makes the pending count run over all connections.
      const std::optional<QString> scopeConnection = pick(4) ? std::optional<QString>(connectionId()) : std::nullopt;
      const std::optional<QString> scopePane = maybe(paneId);
      const std::optional<QString> scopeKey = maybe(paneKey);
      int pending = 0;
      for (const UserOperation& op : journal.operations) {
        const bool open = op.status == UserOperationStatus::accepted || op.status == UserOperationStatus::queued ||
                          op.status == UserOperationStatus::sending ||
                          op.status == UserOperationStatus::sentUnconfirmed;
        const bool paneGiven = scopePane && !scopePane->isEmpty();
        // With a non-empty key an operation counts if its key matches, or if a pane is given and
        // matches. So for key "h:s1:%1" and pane "%1", an operation on that pane without a key
        // still counts. Without a key the pane decides, and without either the whole connection is
        // in scope.
        const bool inScope = (!scopeConnection || op.connectionId == *scopeConnection) &&
                             (scopeKey && !scopeKey->isEmpty()
                                  ? op.paneKey == scopeKey || (paneGiven && op.paneId == scopePane)
                                  : !paneGiven || op.paneId == scopePane);
        if (open && inScope) ++pending;
      }
      EXPECT_EQ(journal.pendingCountForScope(scopeConnection, scopePane, scopeKey), pending)
          << "pending count at step " << step;

      // An unset connection turns into the empty id. That is one of the ids drawn for operations,
      // so this case can still find uploads.
      const QString uploadConnection = scopeConnection.value_or(QString());
      std::vector<UserOperation> uploads;
      for (const UserOperation& op : journal.operations) {
        // Wider than the pending test above: uploads that are uncertain, blocked or failed stay in
        // the lane.
        const bool active = op.status != UserOperationStatus::draft && op.status != UserOperationStatus::confirmed &&
                            op.status != UserOperationStatus::cancelled;
        // An unset value on either side matches anything, but an empty text is a value and needs
        // an equal one. This differs from the pending count, where an empty pane or key is treated
        // as not given.
        const auto either = [](const std::optional<QString>& a, const std::optional<QString>& b) {
          return !a || !b || *a == *b;
        };
        // The lane takes the first two matches in journal order, whatever their times.
        if (op.kind == UserOperationKind::fileUpload && active && op.connectionId == uploadConnection &&
            either(scopeKey, op.paneKey) && either(scopePane, op.paneId) && uploads.size() < 2) {
          uploads.push_back(op);
        }
      }
      EXPECT_EQ(composerActiveUploads(journal, uploadConnection, scopePane, scopeKey), uploads)
          << "upload lane at step " << step;
    }
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "failing seed " << seed;
      return;
    }
  }
}

// The short compare of the views' ids answers as QString's ==, for every size it reads
// in its own way and for a null text against an empty one.
TEST(ElsewherePendingTest, SameUnitsAnswersAsQStringEquality) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    // Sizes run from 0 to 13, and the extra letter added below makes 14 possible. With two letters
    // to draw from, short texts are often equal and unequal ones often differ in a single place.
    const int size = int(rng() % 14);
    QString a;
    for (int i = 0; i < size; ++i) a.append(QChar(u'a' + char16_t(rng() % 2)));
    QString b = rng() % 2 ? QString(a.constData(), a.size()) : a;  // another copy or shared data
    // The write detaches b when it shares data with a, so a keeps its text. The letter drawn may
    // be the one already there, so the two can still be equal.
    if (size > 0 && rng() % 2) b[int(rng() % unsigned(size))] = QChar(u'a' + char16_t(rng() % 2));
    if (rng() % 5 == 0) b.append(u'a');
    EXPECT_EQ(sameUnits(a, b), a == b) << "'" << a.toStdString() << "' and '" << b.toStdString() << "'";
  }
  // A null text equals an empty one. An unset optional equals neither, though a set optional
  // holding a null text equals the empty one.
  EXPECT_TRUE(sameUnits(QString(), QStringLiteral("")));
  EXPECT_FALSE(sameUnits(std::optional<QString>(), QString()));
  EXPECT_TRUE(sameUnits(std::optional<QString>(QString()), QStringLiteral("")));
}

TEST(ElsewherePendingTest, ProviderFollowsTheJournal) {
  FakeClock clock;
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(
                                                   std::make_shared<MemoryPreferenceBackend::Disk>()))
                             .value());
  // Declared after the store, so the container and its providers go first and the store they were
  // given is still there while they do.
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, prefs.get())});
  const auto& provider = elsewherePendingPanesProvider({QStringLiteral("c1"), QStringLiteral("%1")});
  auto sub = container.listen(provider, [](const std::vector<ElsewherePendingGroup>&) {});
  EXPECT_TRUE(container.read(provider).empty());
  // The input goes to %2 while %1 is on screen. Nothing here refreshes the groups, so the read
  // below can only see it if the provider follows the journal itself.
  container.read(operationJournalProvider)
      .acceptTerminalText(QStringLiteral("c1"), QStringLiteral("%2"), std::nullopt, true,
                          UserOperationSource::modalInput, QStringLiteral("ls"));
  ASSERT_EQ(container.read(provider).size(), 1u);
  EXPECT_EQ(container.read(provider)[0].pane.pane, QStringLiteral("%2"));
}

}  // namespace
}  // namespace wendrake
