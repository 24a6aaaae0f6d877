// The new work sheet's pure rules: default machine, project folder seeding, paths,
// the hand-off block, its freshness and the project key.
#include <gtest/gtest.h>

#include "app/components/start_new_work_sheet/start_sheet_model.h"
#include "app/models/agent_registry.h"
#include "app/services/pane_plan/operation_progress_controller.h"

namespace wendrake {
namespace {

// Checks the sheet's pure rules by calling free functions with fixed inputs and comparing the
// results, with no widget, hub or tmux session involved. The two small builders make saved
// connections and live machine entries, which the default-machine rule joins by node name. Times
// are passed in as plain numbers, so no test depends on the real clock. Only the runner checks
// touch shared state, and they reset the agent registry before reading it.
Connection conn(const QString& id, const QString& node) {
  Connection c;
  c.id = id;
  c.name = id.toUpper();
  c.hubNodeName = node;
  return c;
}

// Either flag is enough for a machine to count as up: in the first row below, borea is not
// reachable but its daemon is up, and it is still chosen.
HubTreeMachine machine(const QString& node, bool reachable, bool daemonUp = false) {
  HubTreeMachine m;
  m.node = node;
  m.reachable = reachable;
  m.daemonUp = daemonUp;
  return m;
}

TEST(StartSheetRules, DefaultMachinePrefersAnUpSelectionThenTheFirstUpThenTheSelectionThenTheFirst) {
  // The padded name " Borea " has to match both "borea" and "BOREA" in the rows, so node names are
  // compared without case or surrounding spaces.
  const QList<Connection> saved{conn("a", "atlas"), conn("b", " Borea "), conn("c", "")};
  struct Row {
    std::optional<QList<HubTreeMachine>> machines;
    std::optional<QString> selected;
    std::optional<QString> expected;
  };
  // In the second row the selection "a" is down, so the first connection that is up, "b", replaces
  // it. In the third nothing is up and the selection is returned as given, even though "gone" is
  // not a saved connection. With no machine list and no selection, the first saved connection is
  // the answer.
  const std::vector<Row> rows = {
      {QList<HubTreeMachine>{machine("atlas", true), machine("borea", false, true)}, QStringLiteral("b"), QStringLiteral("b")},
      {QList<HubTreeMachine>{machine("atlas", false), machine("BOREA", true)}, QStringLiteral("a"), QStringLiteral("b")},
      {QList<HubTreeMachine>{machine("atlas", false)}, QStringLiteral("gone"), QStringLiteral("gone")},
      {std::nullopt, std::nullopt, QStringLiteral("a")},
      // A connection without a node key is never up.
      {QList<HubTreeMachine>{machine("", true)}, QStringLiteral("c"), QStringLiteral("c")},
  };
  for (const Row& r : rows) EXPECT_EQ(defaultStartMachine(saved, r.machines, r.selected), r.expected);
  // With nothing saved, even an explicit selection is dropped, unlike the "gone" row above.
  EXPECT_EQ(defaultStartMachine({}, std::nullopt, QStringLiteral("a")), std::nullopt);
}

TEST(StartSheetRules, ProjectSeedSkipsUnusableFoldersAndFallsBackToADeletedOne) {
  using Paths = QList<std::optional<QString>>;
  // A folder marked as deleted is only held in reserve: a usable folder later in the list wins
  // over it, and is trimmed on the way out.
  EXPECT_EQ(projectSeedCwd(Paths{QStringLiteral("/w/old (deleted)"), QStringLiteral(" /w/new ")}), QStringLiteral("/w/new"));
  // When the deleted folder is all there is, it is used without its marker.
  EXPECT_EQ(projectSeedCwd(Paths{QStringLiteral("/w/old (deleted)")}), QStringLiteral("/w/old"));
  EXPECT_EQ(projectSeedCwd(Paths{std::nullopt, QStringLiteral("/"), QStringLiteral("rel"), QStringLiteral("~/x")}),
            std::nullopt);
  // The marker is removed before the folder is judged, so the first entry becomes "/", which is as
  // unusable here as it is unmarked. The first deleted folder that remains, "/a", wins over "/b".
  EXPECT_EQ(projectSeedCwd(Paths{QStringLiteral("/ (deleted)"), QStringLiteral("/a (deleted)"), QStringLiteral("/b (deleted)")}),
            QStringLiteral("/a"));
}

TEST(StartSheetRules, SlugRunnerAndAbsolutePaths) {
  EXPECT_EQ(workLaunchSlug(QStringLiteral("   ")), QString());
  // A run of hyphens, underscores or spaces becomes one hyphen.
  EXPECT_EQ(workLaunchSlug(QStringLiteral("fix--the__drop down")), QStringLiteral("fix-the-drop-down"));
  // At most four words are kept, so "five" is dropped.
  EXPECT_EQ(workLaunchSlug(QStringLiteral("one two three four five")), QStringLiteral("one-two-three-four"));
  // The accented letter is lost, not turned into a plain "e".
  EXPECT_EQ(workLaunchSlug(QStringLiteral("café au lait")), QStringLiteral("caf-au-lait"));

  // The registry is reached through static calls and so is shared by the whole process. The reset
  // keeps tables set by another test from changing these answers.
  AgentRegistry::resetToBuiltIns();
  // The fallback runner is read from the table, so reordering the built-in runners does not break
  // the checks below.
  const QString first = AgentRegistry::tables()->launchableRunners.first();
  EXPECT_EQ(startSheetRunnerFromString(QString()), first);
  EXPECT_EQ(startSheetRunnerFromString(QStringLiteral("vim")), first);
  EXPECT_EQ(startSheetRunnerFromString(QStringLiteral("none")), QStringLiteral("none"));
  EXPECT_EQ(startSheetRunnerFromString(QStringLiteral("codex")), QStringLiteral("codex"));

  // A drive letter needs a slash of either kind after it, which is why "C:" alone is refused
  // further down.
  for (const char* yes : {"/srv", " /srv ", "C:\\work", "d:/x", "\\\\share\\x"})
    EXPECT_TRUE(startSheetIsAbsolutePath(QString::fromUtf8(yes))) << yes;
  for (const char* no : {"C:", "work", "~/x", ""}) EXPECT_FALSE(startSheetIsAbsolutePath(QString::fromUtf8(no))) << no;

  EXPECT_TRUE(sharedDaemonServesMachine(true, QStringLiteral("a"), QStringLiteral("a")));
  EXPECT_FALSE(sharedDaemonServesMachine(false, QStringLiteral("a"), QStringLiteral("a")));
  EXPECT_FALSE(sharedDaemonServesMachine(true, QStringLiteral("a"), QStringLiteral("b")));
  // Two empty optionals compare equal, so a plain comparison of the ids would wrongly say yes
  // here. Both ids must be present.
  EXPECT_FALSE(sharedDaemonServesMachine(true, std::nullopt, std::nullopt));
}

TEST(StartSheetRules, ProjectKeyAndFolderLabel) {
  EXPECT_EQ(contextProjectKey(QStringLiteral("/home/u/app/")), QStringLiteral("app"));
  EXPECT_EQ(contextProjectKey(QStringLiteral("C:\\work\\api")), QStringLiteral("api"));
  // The root has no last segment and so gives no project key, while the folder label below still
  // shows "/".
  EXPECT_EQ(contextProjectKey(QStringLiteral("/")), QString());
  EXPECT_EQ(contextProjectKey(std::nullopt), QString());
  EXPECT_EQ(startSheetFolderLabel(QStringLiteral("/")), QStringLiteral("/"));
  EXPECT_EQ(startSheetFolderLabel(QStringLiteral("/home/u/proj/")), QStringLiteral("proj"));
  EXPECT_EQ(normaliseStartFolder(QStringLiteral("//srv///app/")), QStringLiteral("/srv/app"));
  EXPECT_EQ(normaliseStartFolder(QStringLiteral("/")), QStringLiteral("/"));
}

TEST(StartSheetRules, FreshnessRoundsToMinutesAndHoursAndAgesOutAfterADay) {
  const qint64 now = 1'800'000'000'000LL;
  struct Row {
    qint64 ago;
    const char* key;
    const char* text;
  };
  // Ages are rounded, not cut: 30 s becomes 1 min, 59.5 min becomes 60 min and so 1 h, and 23 h 40
  // min becomes 24 h. The limit of one day is tested on the exact milliseconds, so exactly
  // 86,400,000 still reads as 24 h and one more is older. A time in the future counts as now.
  const std::vector<Row> rows = {
      {29'000, "startSheetHandoffFreshNow", "Just now"},
      {30'000, "startSheetHandoffFreshMin", "Based on activity 1 min ago"},
      {59 * 60'000 + 30'000, "startSheetHandoffFreshHr", "Based on activity 1 h ago"},
      {23 * 3'600'000LL + 40 * 60'000, "startSheetHandoffFreshHr", "Based on activity 24 h ago"},
      {86'400'000LL + 1, "startSheetHandoffOlder", "Older handoff"},
      {86'400'000LL, "startSheetHandoffFreshHr", "Based on activity 24 h ago"},
      {-5'000, "startSheetHandoffFreshNow", "Just now"},
  };
  for (const Row& r : rows) {
    const HandoffFreshness f = handoffFreshnessOf(now - r.ago, now);
    EXPECT_STREQ(f.key, r.key) << r.ago;
    EXPECT_EQ(f.english, QString::fromUtf8(r.text)) << r.ago;
  }
  // A zero timestamp is a special case: by its age alone it would read as an older handoff.
  EXPECT_EQ(handoffFreshnessText(0, now), QStringLiteral("Just now"));
}

TEST(StartSheetRules, FallbackBlockIsExactByteForByte) {
  // Tmux pane ids look like the place markers of QString::arg. The id "%3" must come out as it
  // went in, not be replaced by another argument.
  const QString block = fallbackHandoffBlock(QStringLiteral("build"), QStringLiteral("Atlas"), QStringLiteral("claude"),
                                             QStringLiteral("/srv/app"), QStringLiteral("%3"));
  const QString expected = QStringLiteral(
      "[Handoff from build on Atlas]\n"
      "This is a continuation of \"build\" (claude in /srv/app).\n"
      "\n"
      "More detail — run on your machine:\n"
      "  wendrake context %3      # the source agent's recent turns / IR summary\n"
      "  wendrake panes -m Atlas    # the full pane tree on Atlas\n"
      "[/Handoff]");
  EXPECT_EQ(block, expected);
  // Without a runner and a folder the whole bracket goes, along with the space before it.
  EXPECT_TRUE(fallbackHandoffBlock(QStringLiteral("t"), QStringLiteral("m"), {}, {}, QStringLiteral("%1"))
                  .contains(QStringLiteral("\nThis is a continuation of \"t\".\n")));
  const QString hash = handoffBlockHash(block);
  // The hash depends only on the text, and one trailing space is enough to change it, so two
  // blocks must be identical to share a hash.
  EXPECT_EQ(hash, handoffBlockHash(block));
  EXPECT_NE(hash, handoffBlockHash(block + u' '));
  EXPECT_EQ(hash, hash.toLower());
  EXPECT_EQ(hash.size(), 16);
}

}  // namespace
}  // namespace wendrake
