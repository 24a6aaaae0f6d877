// The rules of the file-drop screens as tables: summaries, tokens, hub ranks, the
// order of share targets over a small fleet, sizes, machine and folder choices, the
// history's texts and folders, and the settings' names and slugs.
#include <gtest/gtest.h>

#include "app/screens/file_drops/file_drop_screen_logic.h"

namespace wendrake {
namespace {

// An argument left out stays absent, which the rules tell apart from a blank string. Mind the
// order: name, size, text, subject.
SharedDropItem item(const char* kind, std::optional<QString> name = std::nullopt, std::optional<qint64> size = std::nullopt,
                    std::optional<QString> text = std::nullopt, std::optional<QString> subject = std::nullopt) {
  SharedDropItem i;
  i.kind = QString::fromLatin1(kind);
  i.displayName = std::move(name);
  i.sizeBytes = size;
  i.text = std::move(text);
  i.subject = std::move(subject);
  return i;
}

SharedDropPayload payload(std::vector<SharedDropItem> items) {
  SharedDropPayload p;
  p.payloadId = QStringLiteral("p1");
  p.items = std::move(items);
  return p;
}

// Without a pane the plan still has an anchored strand, only one with no pane id. A plan with no
// strand at all has to be built by hand, as HubRanks does.
RankedPlan plan(const char* machine, std::optional<QString> pane) {
  RankedPlan p;
  p.kind = QStringLiteral("continue");
  p.machine = QString::fromLatin1(machine);
  if (pane) p.anchoredStrand = AnchoredStrand{.conversationId = QString(), .paneId = pane};
  else p.anchoredStrand = AnchoredStrand{};
  return p;
}

Connection machine(const char* id, const char* name) {
  Connection c;
  c.id = QString::fromLatin1(id);
  c.name = QString::fromLatin1(name);
  return c;
}

// Files and texts are counted, links are not, and with nothing counted the line starts with
// "Shared item". One name follows, the first that is not blank, with the subject used when an item
// has none. A named file, an unnamed file and a text give "2 files", "1 text snippet" and the
// first file's name.
TEST(ShareTargetRules, SummaryLines) {
  struct Case {
    const char* what;
    SharedDropPayload payload;
    QString expected;
  } cases[] = {
      {"two files and a text", payload({item("file", QStringLiteral("Q3 Report.pdf")), item("file"), item("text")}),
       QStringLiteral("2 files \u00B7 1 text snippet \u00B7 Q3 Report.pdf")},
      {"links only", payload({item("url", QStringLiteral("example.com"))}), QStringLiteral("Shared item \u00B7 example.com")},
      {"links without names", payload({item("url")}), QStringLiteral("Shared item")},
      {"subject stands in for a name", payload({item("text", std::nullopt, std::nullopt, QStringLiteral("x"), QStringLiteral("Note"))}),
       QStringLiteral("1 text snippet \u00B7 Note")},
      {"blank name", payload({item("file", QStringLiteral("  "))}), QStringLiteral("1 file")},
      {"no items", payload({}), QStringLiteral("Shared item")},
  };
  for (const Case& c : cases) EXPECT_EQ(shareSummaryLine(c.payload), c.expected) << c.what;
}

TEST(ShareTargetRules, TokensAndRankingAsset) {
  const QSet<QString> tokens = shareAssetTokens(payload({item("file", QStringLiteral("Q3 Report.pdf")), item("text", std::nullopt,
                                                                                                       std::nullopt, QStringLiteral("a Déjà vu"))}));
  // Text is lowercased and cut at everything but plain letters and digits, and single characters
  // are dropped. "a" goes for its length, and the accents cut "Déjà" into "d" and "j", which go
  // too, leaving "vu" from the text.
  EXPECT_EQ(tokens, (QSet<QString>{"q3", "report", "pdf", "vu"}));
  EXPECT_TRUE(shareAssetTokens(payload({})).isEmpty());

  EXPECT_FALSE(shareRankingAsset(payload({})));
  // A link is ranked as text: its text is trimmed, and its name is kept while the blank subject is
  // ignored.
  const std::optional<WorkPlanAsset> link = shareRankingAsset(payload({item("url", QStringLiteral("site"), std::nullopt,
                                                                            QStringLiteral(" https://x.test "), QStringLiteral("  "))}));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->kind, "text");
  EXPECT_EQ(link->text, QStringLiteral("https://x.test"));
  EXPECT_EQ(link->displayName, QStringLiteral("site"));
  const std::optional<WorkPlanAsset> file = shareRankingAsset(payload({item("file", QStringLiteral("a.pdf"))}));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, "file");
  // A file without text leaves the field absent, not empty.
  EXPECT_FALSE(file->text);
}

TEST(ShareTargetRules, HubRanks) {
  // Two plans on one pane keep the first rank; a plan without a pane takes none and
  // shifts nothing.
  const QHash<QString, int> ranks =
      shareHubRanks({plan("mac", QStringLiteral("%2")), plan("mac", std::nullopt), plan("mac", QStringLiteral("%2")),
                     plan("box", QStringLiteral("%1")), plan("mac", QStringLiteral(""))});
  // Traced: the first plan gives mac|%2 rank 0, the second has no pane, the third repeats a known
  // key, and box|%1 takes the next free rank, 1, although it is fourth in the list. The last
  // plan's empty pane id counts as none.
  EXPECT_EQ(ranks, (QHash<QString, int>{{"mac|%2", 0}, {"box|%1", 1}}));
  // This plan has no anchored strand at all, so there is nothing to read a pane id from.
  RankedPlan bare;
  bare.machine = QStringLiteral("mac");
  EXPECT_TRUE(shareHubRanks({bare}).isEmpty());
}

TEST(ShareTargetRules, RelativeTimes) {
  // Ten days after the epoch, so that a time of zero lies a plausible ten days back and only a
  // rule of its own can turn it into an empty text.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(10LL * 86400 * 1000);
  struct Case {
    qint64 agoMs;
    const char* expected;
  } cases[] = {{0, "now"}, {59'999, "now"}, {60'000, "1m"}, {5 * 60'000 + 5, "5m"}, {3 * 3'600'000, "3h"},
               {86'399'000, "23h"}, {2 * 86'400'000, "2d"}};
  // Ages round down to the largest whole unit: 59,999 ms is still "now", and 86,399 s, one second
  // short of a day, is "23h".
  for (const Case& c : cases) EXPECT_EQ(shareFormatAgo(now.addMSecs(-c.agoMs), now), c.expected) << c.agoMs;
  // Zero and negative times mean that no activity is known, so they give no text instead of an
  // age.
  EXPECT_EQ(shareFormatAgo(QDateTime::fromMSecsSinceEpoch(0), now), "");
  EXPECT_EQ(shareFormatAgo(QDateTime::fromMSecsSinceEpoch(-5), now), "");
}

// A fleet of two online machines and one offline, three live panes.
struct Fleet {
  QList<Connection> machines{machine("c1", "mac"), machine("c2", "box"), machine("c3", "off")};
  MeshState mesh;
  // Pane ids are unique only within a machine: %1 exists on both mac and box. The offline machine
  // has the most recent pane, 900, so it would come first in any list that failed to leave it out.
  Fleet() {
    add("c1", MachineLiveness::online, "web", {{"%1", 100}, {"%2", 300}});
    add("c2", MachineLiveness::online, "reports", {{"%1", 200}});
    add("c3", MachineLiveness::offline, "gone", {{"%9", 900}});
  }
  // Builds one session with one window per machine. The activity times are in seconds and are
  // turned into milliseconds below.
  void add(const char* id, MachineLiveness liveness, const char* session, std::vector<std::pair<const char*, qint64>> panes) {
    MachineState m;
    m.connectionId = QString::fromLatin1(id);
    m.liveness = liveness;
    TmuxWindow w;
    w.index = 0;
    w.name = QStringLiteral("main");
    int index = 0;
    for (auto [paneId, seen] : panes) {
      TmuxPane p;
      p.index = index++;
      p.id = QString::fromLatin1(paneId);
      p.lastActivity = QDateTime::fromMSecsSinceEpoch(seen * 1000);
      w.panes << p;
    }
    // Taken after the loop, once all panes are in, and used again for the session's total so that
    // the counts agree with the lists.
    w.paneCount = static_cast<int>(w.panes.size());
    TmuxSession s;
    s.name = QString::fromLatin1(session);
    s.windowCount = 1;
    s.totalPaneCount = w.paneCount;
    s.windows << w;
    m.sessionTree = QList<TmuxSession>{s};
    mesh.machines.insert(m.connectionId, m);
  }
  QStringList keys(const QList<ShareCandidate>& list) const {
    QStringList out;
    // Uses the machine's name and not its connection id, the same form as the keys of the hub
    // ranks.
    for (const ShareCandidate& c : list) out << c.machine.name + "|" + c.pane.pane.id;
    return out;
  }
};

TEST(ShareTargetRules, OrderOverAFleet) {
  Fleet fleet;
  const QList<ShareCandidate> live = shareLivePanes(fleet.machines, fleet.mesh);
  // Live panes come in the order of the machines and their panes, not yet sorted by activity.
  ASSERT_EQ(fleet.keys(live), (QStringList{"mac|%1", "mac|%2", "box|%1"}));
  // Hub rank decides first, then a token match, then recency. By recency alone the order is 300,
  // 200, 100. The token "reports" is the name of box's session and lifts its pane from second to
  // first; rank 0 then lifts mac|%1, the oldest, above that. Panes without a rank follow the
  // ranked ones.
  struct Case {
    const char* what;
    ShareOrderInputs in;
    QStringList expected;
  } cases[] = {
      {"recency alone", {}, {"mac|%2", "box|%1", "mac|%1"}},
      {"a name match beats recency", {.tokens = {"reports"}}, {"box|%1", "mac|%2", "mac|%1"}},
      {"a hub rank beats the boost", {.ranks = {{"mac|%1", 0}}, .tokens = {"reports"}}, {"mac|%1", "box|%1", "mac|%2"}},
      {"lower rank first", {.ranks = {{"box|%1", 1}, {"mac|%1", 0}}}, {"mac|%1", "box|%1", "mac|%2"}},
      {"a rank under another machine's name ranks nothing", {.ranks = {{"other|%1", 0}}}, {"mac|%2", "box|%1", "mac|%1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(fleet.keys(orderShareTargets(live, QString(), c.in, fleet.mesh)), c.expected) << c.what;

  // The current pane of the selected machine comes before every rank.
  MachineState mac = *fleet.mesh.machine("c1");
  // The cursor sits on mac's oldest pane, which has no rank in the next inputs, so only being
  // current can bring it to the front.
  mac.cursor = TmuxCursor{.session = "web", .windowIndex = 0, .paneIndex = 0, .paneId = QStringLiteral("%1")};
  // mac is a copy, so the cursor takes effect only once it is put back into the mesh.
  fleet.mesh.machines.insert("c1", mac);
  const ShareOrderInputs current{.ranks = {{"box|%1", 0}}, .selectedConnectionId = QStringLiteral("c1")};
  EXPECT_EQ(fleet.keys(orderShareTargets(live, QString(), current, fleet.mesh)), (QStringList{"mac|%1", "box|%1", "mac|%2"}));
  // Without a selected machine the cursor makes nothing current.
  const ShareOrderInputs unselected{.ranks = {{"box|%1", 0}}};
  EXPECT_EQ(fleet.keys(orderShareTargets(live, QString(), unselected, fleet.mesh)).front(), "box|%1");

  // A query keeps only what the search returns, ranks playing no part.
  EXPECT_EQ(fleet.keys(orderShareTargets(live, QStringLiteral("reports"), current, fleet.mesh)), (QStringList{"box|%1"}));
  // A query without matches gives an empty list and does not fall back to the ranked order.
  EXPECT_TRUE(orderShareTargets(live, QStringLiteral("zzz-nothing"), current, fleet.mesh).isEmpty());
}

// The list says it is loading while a saved machine has not said whether it is
// online, or is online without its sessions yet; an offline one is settled.
TEST(ShareTargetRules, StillLoadingUntilEveryMachineHasAnswered) {
  Fleet fleet;
  EXPECT_FALSE(shareTargetsStillLoading(fleet.machines, fleet.mesh));
  // The << appends to fleet.machines itself, so c4 stays in the list for the rows below. They rely
  // on that, since they only change its state in the mesh.
  EXPECT_TRUE(shareTargetsStillLoading(fleet.machines << machine("c4", "new"), fleet.mesh)) << "no state yet";
  MachineState waiting;
  waiting.connectionId = "c4";
  const struct {
    const char* what;
    MachineLiveness liveness;
    bool tree;
    bool loading;
  } rows[] = {{"unknown", MachineLiveness::unknown, false, true},
              {"online without sessions yet", MachineLiveness::online, false, true},
              {"online with an empty tree", MachineLiveness::online, true, false},
              {"offline", MachineLiveness::offline, false, false},
              {"stale", MachineLiveness::stale, false, false}};
  for (const auto& row : rows) {
    waiting.liveness = row.liveness;
    // No tree means the sessions have not arrived; an empty tree means they have and there are
    // none. Only the first counts as loading.
    waiting.sessionTree = row.tree ? std::optional<QList<TmuxSession>>(QList<TmuxSession>{}) : std::nullopt;
    // Inserting under the same key replaces the state of the previous row.
    fleet.mesh.machines.insert("c4", waiting);
    EXPECT_EQ(shareTargetsStillLoading(fleet.machines, fleet.mesh), row.loading) << row.what;
  }
}

TEST(ShareTargetRules, EmptyNotes) {
  EXPECT_EQ(shareEmptyNote(false, QString()), "No live terminals to send to.\nOpen one first, then share again.");
  // The query is quoted without its surrounding spaces.
  EXPECT_EQ(shareEmptyNote(true, QStringLiteral(" zz ")), QStringLiteral("No terminals match \u201Czz\u201D"));
  // The offline machine does have a pane in the mesh, yet it offers nothing to send to.
  EXPECT_TRUE(shareLivePanes({machine("c3", "off")}, Fleet().mesh).isEmpty());
}

TEST(FileUnderRules, SummaryAndSizes) {
  EXPECT_EQ(fileUnderSummaryTitle(payload({item("file", QStringLiteral("a"), 1536)})), "1 file");
  EXPECT_EQ(fileUnderFormatBytes(fileUnderTotalBytes(payload({item("file", QStringLiteral("a"), 1536)}))), "1.5 KB");
  const SharedDropPayload texts = payload({item("text"), item("text"), item("text")});
  EXPECT_EQ(fileUnderSummaryTitle(texts), "3 text items");
  // None of the three items has a size, so their total reads as unknown and not as "0 B".
  EXPECT_EQ(fileUnderFormatBytes(fileUnderTotalBytes(texts)), "Size unknown");
  EXPECT_EQ(fileUnderSummaryTitle(payload({item("file"), item("file"), item("text")})), "2 files, 1 text item");
  // A link is neither a file nor a text item, so it leaves the title empty.
  EXPECT_EQ(fileUnderSummaryTitle(payload({item("url")})), "");
  struct Case {
    qint64 bytes;
    const char* expected;
  } cases[] = {{0, "Size unknown"}, {-4, "Size unknown"}, {512, "512 B"}, {1023, "1023 B"}, {1536, "1.5 KB"},
               {10 * 1024, "10 KB"}, {20LL << 20, "20 MB"}, {2048LL << 30, "2048 GB"}};
  // Units change at 1024: 1023 stays in bytes and 1536 / 1024 gives 1.5, while whole values show
  // no decimal. GB is the largest unit, so 2048 GB is not turned into a larger one.
  for (const Case& c : cases) EXPECT_EQ(fileUnderFormatBytes(c.bytes), c.expected) << c.bytes;
  EXPECT_EQ(fileUnderDroppedText(1), "Dropped 1 item");
  EXPECT_EQ(fileUnderDroppedText(4), "Dropped 4 items");
}

TEST(FileUnderRules, MachineAndFolderOfASet) {
  const QList<Connection> saved{machine("m1", "one"), machine("m2", "two")};
  FileDropDefaults defaults;
  defaults.defaultMachineId = QStringLiteral("m2");
  defaults.defaultBasePath = QStringLiteral("~/base");
  FileDropSet own;
  own.defaultMachineId = QStringLiteral("m1");
  FileDropSet inherit;
  FileDropSet stale;
  stale.defaultMachineId = QStringLiteral("gone");
  // A set's own machine wins if it is saved, and a set without one takes the defaults' machine.
  EXPECT_EQ(fileUnderMachineFor(own, defaults, saved), QStringLiteral("m1"));
  EXPECT_EQ(fileUnderMachineFor(inherit, defaults, saved), QStringLiteral("m2"));
  // Not the defaults' machine: straight to the first saved one.
  EXPECT_EQ(fileUnderMachineFor(stale, defaults, saved), QStringLiteral("m1"));
  // With no saved machine there is no choice at all, even though the defaults still name m2.
  EXPECT_FALSE(fileUnderMachineFor(inherit, defaults, {}));
  FileDropSet blankBase;
  blankBase.defaultBasePath.clear();
  // A blank folder means the defaults' base; a set's own path is used as it is.
  EXPECT_EQ(fileUnderFolderFor(blankBase, defaults), "~/base");
  FileDropSet ownBase;
  ownBase.defaultBasePath = QStringLiteral("/srv/in");
  EXPECT_EQ(fileUnderFolderFor(ownBase, defaults), "/srv/in");

  FileDropSettings settings;
  FileDropSet neither;
  neither.acceptsFiles = neither.acceptsText = false;
  settings.sets = {neither};
  // A set that takes neither files nor text is left out, so settings with sets can still offer
  // nothing.
  EXPECT_TRUE(fileUnderKeptSets(settings).empty());
  settings.sets.push_back(own);
  // own never sets its accept flags, so its being kept rests on the defaults of the struct.
  EXPECT_EQ(fileUnderKeptSets(settings).size(), 1u);
}

// Generated name first, then the original one. Every item gets the same id, so these cases cannot
// tell items apart by it.
FileDropBatchItem batchItem(std::optional<QString> generated, std::optional<QString> original, FileDropItemStatus status,
                            std::optional<QString> remote = std::nullopt) {
  return FileDropBatchItem{.itemId = "i", .originalDisplayName = original, .generatedFilename = generated, .remotePath = remote,
                           .status = status};
}

TEST(FileDropHistoryRules, TitlesSubtitlesAndFolders) {
  FileDropBatch five;
  for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
    five.items.push_back(batchItem(QString::fromLatin1(n), std::nullopt, FileDropItemStatus::dropped));
  // Only the first three names are shown, with no hint of the other two.
  EXPECT_EQ(fileDropBatchTitle(five, "Set"), "a.txt, b.txt, c.txt");
  FileDropBatch unnamed;
  unnamed.items = {batchItem(std::nullopt, std::nullopt, FileDropItemStatus::queued), batchItem(QString(), QString(), FileDropItemStatus::queued)};
  // An absent name and an empty one both count as missing; with no name left, the set's name
  // becomes the title.
  EXPECT_EQ(fileDropBatchTitle(unnamed, "Tax receipts"), "Tax receipts");
  FileDropBatch mixed;
  mixed.items = {batchItem(std::nullopt, QStringLiteral("x.pdf"), FileDropItemStatus::dropped),
                 batchItem(std::nullopt, QStringLiteral("y.pdf"), FileDropItemStatus::dropped),
                 batchItem(std::nullopt, QStringLiteral("z.pdf"), FileDropItemStatus::failed)};
  // The items have only original names, and just the counts appear here: two dropped and one
  // failed.
  EXPECT_EQ(fileDropBatchSubtitle(mixed, "Tax", QStringLiteral("mac")), "Tax \u00B7 mac \u00B7 2 dropped, 1 failed");
  // Parts with nothing to say vanish together with their separator: no machine, and no "0 failed".
  EXPECT_EQ(fileDropBatchSubtitle(five, "Tax", std::nullopt), "Tax \u00B7 5 dropped");

  const QList<Connection> saved{machine("m1", "mac")};
  EXPECT_EQ(fileDropMachineName(QStringLiteral("m1"), saved), QStringLiteral("mac"));
  // A machine that is no longer saved is shown by its id, while an empty id gives no name at all.
  EXPECT_EQ(fileDropMachineName(QStringLiteral("m9"), saved), QStringLiteral("m9"));
  EXPECT_FALSE(fileDropMachineName(QString(), saved));
  FileDropSet set;
  set.setId = "s1";
  set.name = "Receipts";
  EXPECT_EQ(fileDropSetName("s1", {set}), "Receipts");
  EXPECT_EQ(fileDropSetName("s9", {set}), "s9");

  FileDropBatch batch;
  // The trailing slash is deliberate input: joined with the slug it must give "~/drops/tax" with a
  // single slash.
  batch.selectedBasePath = QStringLiteral("~/drops/");
  batch.selectedFolderSlug = QStringLiteral("tax");
  batch.items = {batchItem(QStringLiteral("a"), std::nullopt, FileDropItemStatus::failed, QStringLiteral("/x/a")),
                 batchItem(QStringLiteral("b"), std::nullopt, FileDropItemStatus::dropped, QStringLiteral("/home/u/drops/tax/b.pdf"))};
  // The first item has a remote path too but failed, so the path comes from the second.
  const std::optional<QString> remote = fileDropFirstDroppedRemotePath(batch);
  EXPECT_EQ(remote, QStringLiteral("/home/u/drops/tax/b.pdf"));
  struct Case {
    std::optional<QString> remote;
    const char* folder;
  } cases[] = {{remote, "/home/u/drops/tax"}, {QStringLiteral("/b.pdf"), "~/drops/tax"}, {QStringLiteral("b.pdf"), "~/drops/tax"},
               {std::nullopt, "~/drops/tax"}};
  // A remote path gives its folder by losing its last part. "/b.pdf" would leave nothing before
  // the slash and "b.pdf" has no slash, so both use the batch's base and slug, as does a missing
  // path.
  for (const Case& c : cases) EXPECT_EQ(fileDropFolderForRemotePath(c.remote, batch), c.folder) << c.remote.value_or("none").toStdString();
}

TEST(FileDropSettingsRules, NamesAndSlugs) {
  const QList<Connection> saved{machine("m1", "mac"), machine("m2", "box")};
  FileDropDefaults defaults;
  EXPECT_FALSE(fileDropEffectiveDefaultMachine(defaults, {}));
  // Without a chosen default the first saved machine is taken; with nothing saved there is none.
  EXPECT_EQ(fileDropEffectiveDefaultMachine(defaults, saved), QStringLiteral("m1"));
  defaults.defaultMachineId = QStringLiteral("m2");
  EXPECT_EQ(fileDropEffectiveDefaultMachine(defaults, saved), QStringLiteral("m2"));
  FileDropSet set;
  // A set without a machine of its own gives no name here; the defaults are not consulted.
  EXPECT_FALSE(fileDropSetMachineName(set, saved));
  set.defaultMachineId = QStringLiteral("gone");
  EXPECT_EQ(fileDropSetMachineName(set, saved), QStringLiteral("gone"));
  // An empty slug is derived from the name, lowercased and with a hyphen for the space.
  EXPECT_EQ(fileDropSetSlugFor(QString(), QStringLiteral("Tax receipts")), "tax-receipts");
  // The trailing punctuation disappears without leaving a hyphen behind.
  EXPECT_EQ(fileDropSetSlugFor(QStringLiteral("My Folder!!"), QStringLiteral("x")), "my-folder");
  // A slug that was typed but has nothing usable in it becomes the fixed "file-drop"; the name "x"
  // is not tried.
  EXPECT_EQ(fileDropSetSlugFor(QStringLiteral("!!"), QStringLiteral("x")), "file-drop");
}

}  // namespace
}  // namespace wendrake
