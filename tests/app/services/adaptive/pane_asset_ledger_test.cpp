// The pane asset ledger: what one frame's link candidates add or count, the limits,
// the debounced save and the restore that merges under what start-up recorded.
#include "app/services/adaptive/pane_asset_ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "app/services/terminal/terminal_link_candidate.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

// A frame's candidates from short texts: "u:" a URL, "d:" a folder, else a path.
QList<TerminalLinkCandidate> ledgerFrameOf(std::initializer_list<const char*> items) {
  QList<TerminalLinkCandidate> out;
  for (const char* item : items) {
    QString text = QString::fromUtf8(item);
    TerminalLinkCandidate c;
    if (text.startsWith(u"u:")) c.isUrl = true;
    if (text.startsWith(u"d:")) c.isDir = true;
    if (c.isUrl || c.isDir) text = text.mid(2);
    c.target = text;
    out.push_back(c);
  }
  return out;
}

// "target×occurrences" of the pane's list, newest first.
QStringList ledgerSummary(const PaneAssetLedger& ledger, const QString& pane) {
  QStringList out;
  // The kind comes first and the count follows an "x" with no space, so "path /a/one.txtx2" means
  // /a/one.txt counted twice.
  for (const PaneAsset& a : ledger.state().assetsOf(pane))
    out << paneAssetKindName(a.kind) + u' ' + a.target + QStringLiteral("x") + QString::number(a.occurrences);
  return out;
}

// Empty when the ledger's kept identity index of every pane is the one its list gives,
// and no pane without a list has one; else what differs.
std::string ledgerIndexMismatch(const PaneAssetLedger& ledger) {
  QList<QString> held = ledger.state().panes.keys();
  QList<QString> indexed = ledger._indexedPanes();
  std::sort(held.begin(), held.end());
  std::sort(indexed.begin(), indexed.end());
  if (held != indexed) return "indexed panes " + indexed.join(u',').toStdString() + " for " + held.join(u',').toStdString();
  // Rebuilds the index from the list, from kind and target to the last sighting, and compares it
  // whole. The message gives sizes alone: when both are equal, an id or a time differs.
  for (const auto& [pane, list] : ledger.state().panes) {
    PaneAssetLedger::AssetIndex rebuilt;
    for (const PaneAsset& a : list) rebuilt.insert(PaneAssetId{a.kind, a.target}, a.lastSeenAtMs);
    if (ledger._assetIndex(pane) != rebuilt)
      return "index of " + pane.toStdString() + " holds " + std::to_string(ledger._assetIndex(pane).size()) + " for " +
             std::to_string(rebuilt.size());
  }
  return {};
}

// The NUL inside the key is an ordinary character to QString, but a C string would end at "c1".
// Calling arg() on the key would replace its %1.
const QString kLedgerTestPane = QStringLiteral("c1") + QChar(u'\0') + QStringLiteral("%1");

TEST(PaneAssetLedger, FramesAddCountAndResetAsTheyShowAssets) {
  FakeClock clock;
  PaneAssetLedger ledger;
  int publishes = 0;
  auto sub = ledger.addListener([&] { ++publishes; });
  // The expected texts are compared with the front of the list, so older entries may follow them.
  // An empty list of them skips the check, as for the missing frame.
  struct Step {
    std::optional<QList<TerminalLinkCandidate>> frame;
    QStringList expected;
    bool publishes;
  };
  // An asset counts again when it was absent from the pane's previous frame. The folder frame
  // empties that memory, so /a/one.txt goes to 2 on its return; the URL stays at 1 until the frame
  // after that shows it. Leaving the screen does not remove an asset from the list. The file named
  // twice in the first frame counts once.
  const Step steps[] = {
      {ledgerFrameOf({"/a/one.txt", "u:https://h/x.png", "/a/one.txt"}), {"path /a/one.txtx1", "url https://h/x.pngx1"}, true},
      // Unchanged on screen: counted once, nothing published.
      {ledgerFrameOf({"u:https://h/x.png", "/a/one.txt"}), {"path /a/one.txtx1", "url https://h/x.pngx1"}, false},
      // Only folders and blanks: the screen shows no asset, the next sighting counts.
      {ledgerFrameOf({"d:/a/", "   "}), {"path /a/one.txtx1", "url https://h/x.pngx1"}, false},
      {ledgerFrameOf({"/a/one.txt"}), {"path /a/one.txtx2", "url https://h/x.pngx1"}, true},
      // Still shown: not counted again; the URL reappears, and new ones join.
      {ledgerFrameOf({"/a/one.txt", "u:https://h/x.png", "/s/shot.PNG:12", "C:/img/logo.png", "  /b/two.md  "}),
       {"url https://h/x.pngx2", "image /s/shot.PNG:12x1", "image C:/img/logo.pngx1", "path /b/two.mdx1",
        "path /a/one.txtx2"},
       true},
      {std::nullopt, {}, false},
      // A URL keeps no user information, query or fragment.
      {ledgerFrameOf({"u:https://u:p@h/x?token=1#f"}), {"url https://h/xx1"}, true},
  };
  int step = 0;
  for (const Step& s : steps) {
    const int before = publishes;
    clock.advance(Millis(10));
    ledger.recordTerminalLinks(kLedgerTestPane, s.frame);
    if (!s.expected.isEmpty()) {
      const QStringList got = ledgerSummary(ledger, kLedgerTestPane);
      EXPECT_EQ(got.mid(0, s.expected.size()), s.expected) << "step " << step;
    }
    EXPECT_EQ(publishes > before, s.publishes) << "step " << step;
    ++step;
  }
  // Reappearing moves the last sighting on and keeps the first.
  const QList<PaneAsset> list = ledger.state().assetsOf(kLedgerTestPane);
  const auto one = std::find_if(list.begin(), list.end(), [](const PaneAsset& a) { return a.target == u"/a/one.txt"; });
  ASSERT_NE(one, list.end());
  EXPECT_LT(one->firstSeenAtMs, one->lastSeenAtMs);
}

TEST(PaneAssetLedger, TimesStrictlyIncreaseWithinAMillisecond) {
  FakeClock clock;
  PaneAssetLedger ledger;
  // The clock stands still between the first two reads, and 300 µs more is less than a
  // millisecond, so the ledger has to step past its own last value. Without that, sightings made
  // close together would tie in the newest-first order.
  const qint64 a = ledger._now();
  const qint64 b = ledger._now();
  clock.advanceMicros(300);
  const qint64 c = ledger._now();
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

TEST(PaneAssetLedger, KeepsAHundredAssetsAPaneAndSixtyPanes) {
  FakeClock clock;
  PaneAssetLedger ledger;
  for (int i = 0; i <= PaneAssetLedger::kMaxAssetsPerPane; ++i) {
    clock.advance(Millis(1));
    ledger.recordTerminalLinks(kLedgerTestPane, ledgerFrameOf({qPrintable(QStringLiteral("/f/%1.txt").arg(i))}));
  }
  const QList<PaneAsset> kept = ledger.state().assetsOf(kLedgerTestPane);
  ASSERT_EQ(kept.size(), PaneAssetLedger::kMaxAssetsPerPane);
  EXPECT_EQ(kept.front().target, QStringLiteral("/f/100.txt"));
  EXPECT_EQ(kept.back().target, QStringLiteral("/f/1.txt")) << "the oldest sighting went";

  // Panes p0..p59; p0 then sees something new, so p1 holds the oldest newest asset.
  PaneAssetLedger panes;
  auto key = [](int i) { return QStringLiteral("p%1").arg(i); };
  for (int i = 0; i < PaneAssetLedger::kMaxPanes; ++i) {
    clock.advance(Millis(1));
    panes.recordTerminalLinks(key(i), ledgerFrameOf({"/x"}));
  }
  clock.advance(Millis(1));
  // /x is still on screen and is not counted again; /y is what makes p0's newest asset recent.
  panes.recordTerminalLinks(key(0), ledgerFrameOf({"/x", "/y"}));
  clock.advance(Millis(1));
  panes.recordTerminalLinks(key(60), ledgerFrameOf({"/x"}));
  const QList<QString> order = panes.state().panes.keys();
  ASSERT_EQ(order.size(), PaneAssetLedger::kMaxPanes);
  EXPECT_EQ(order.front(), key(0)) << "a pane keeps its place when its list changes";
  EXPECT_FALSE(order.contains(key(1)));
  EXPECT_EQ(order.back(), key(60));
}

class PaneAssetLedgerStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  }
  std::optional<QString> stored() const { return prefs->getString(QString::fromLatin1(kPaneAssetsPrefKey)); }

  FakeClock clock;
  std::unique_ptr<PreferenceStore> prefs;
};

TEST_F(PaneAssetLedgerStoreTest, ABurstIsSavedOnceASecondAfterItsLastChange) {
  PaneAssetLedger ledger(prefs.get());
  int writes = 0;
  auto sub = prefs->changes().listen([&](const QString& key) { writes += key == QLatin1String(kPaneAssetsPrefKey); });
  // The last change falls at 980 ms and the loop ends at 1,000 ms. Adding 979 makes 999 ms of
  // quiet, one short of the save. A delay counted from the first change would have saved already.
  for (int i = 0; i < 50; ++i) {
    ledger.recordTerminalLinks(kLedgerTestPane, ledgerFrameOf({qPrintable(QStringLiteral("/f/%1").arg(i))}));
    clock.advance(Millis(20));
  }
  clock.advance(Millis(979));
  EXPECT_FALSE(stored());
  clock.advance(Millis(1));
  ASSERT_TRUE(stored());
  EXPECT_EQ(writes, 1);
  // What was saved comes back, in order, in a new ledger.
  PaneAssetLedger again(prefs.get());
  again._restore();
  EXPECT_EQ(again.state(), ledger.state());

  // The last pane cleared: saved as the empty text, which restores nothing.
  ledger.clear(kLedgerTestPane);
  clock.advance(Millis(1000));
  EXPECT_EQ(stored(), QString());
  PaneAssetLedger empty(prefs.get());
  empty._restore();
  EXPECT_TRUE(empty.state().panes.empty());
}

TEST_F(PaneAssetLedgerStoreTest, ARestoreAfterTheFirstFramesKeepsThemInTheirPlaces) {
  {
    PaneAssetLedger before(prefs.get());
    before.recordTerminalLinks(QStringLiteral("A"), ledgerFrameOf({"/a/old"}));
    before.recordTerminalLinks(QStringLiteral("B"), ledgerFrameOf({"/b/old"}));
    clock.advance(Millis(1000));
  }
  PaneAssetLedger ledger(prefs.get());
  // These frames arrive before the restore. C is in memory alone, B in both and A in the store
  // alone, so the result shows stored panes first in their saved order, then the rest. For B the
  // whole list from memory replaces the stored one; /b/old is not merged in.
  ledger.recordTerminalLinks(QStringLiteral("C"), ledgerFrameOf({"/c/new"}));
  ledger.recordTerminalLinks(QStringLiteral("B"), ledgerFrameOf({"/b/new"}));
  ledger._restore();
  EXPECT_EQ(ledger.state().panes.keys(), (QList<QString>{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
  EXPECT_EQ(ledgerSummary(ledger, QStringLiteral("A")), QStringList{QStringLiteral("path /a/oldx1")});
  EXPECT_EQ(ledgerSummary(ledger, QStringLiteral("B")), QStringList{QStringLiteral("path /b/newx1")}) << "memory wins";
  EXPECT_EQ(ledgerIndexMismatch(ledger), "");
  // The restored pane's asset is held: shown again it is counted, not added twice.
  ledger.recordTerminalLinks(QStringLiteral("A"), ledgerFrameOf({"/a/old", "/a/new"}));
  // A restored asset does not count as on screen, so /a/old goes to 2 at its first sighting. Both
  // share a time, and the asset already held stays ahead of the new one.
  EXPECT_EQ(ledgerSummary(ledger, QStringLiteral("A")),
            (QStringList{QStringLiteral("path /a/oldx2"), QStringLiteral("path /a/newx1")}));
  EXPECT_EQ(ledgerIndexMismatch(ledger), "");
}

TEST_F(PaneAssetLedgerStoreTest, DamagedRecordsRestoreNothingOrSkipTheirBadEntries) {
  struct Case {
    const char* stored;
    int panes;
    bool failure;
  };
  // A field of the wrong type spoils the whole record: in the second case the good pane q is lost
  // with p. Valid JSON that is not an object restores nothing and logs nothing. In the last case
  // three entries are skipped and q ends up empty, which leaves p with its image.
  const Case cases[] = {
      {R"({"p":[{"kind":"path","target":"/a","firstSeenAtMs":"soon"}]})", 0, true},
      {R"({"p":[{"kind":"path","target":"/a","occurrences":"2"}],"q":[{"kind":"url","target":"https://h"}]})", 0, true},
      {"not json", 0, true},
      {R"([1,2])", 0, false},
      // Skipped quietly: no target, an unknown kind, a non-object, an emptied pane.
      {R"({"p":[{"kind":"path"},{"kind":"gif","target":"/x"},3,{"kind":"image","target":"/i.png","lastSeenAtMs":7.9}],"q":[]})",
       1, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(prefs->setString(QString::fromLatin1(kPaneAssetsPrefKey), QString::fromUtf8(c.stored)).ok());
    QStringList lines;
    // The sink is process-wide and this one refers to the local lines, so the previous sink goes
    // back before the loop body ends. An assertion that returns early must not be put between the
    // two calls.
    const LogSink previous = setConsoleSink([&](LogLevel, const QString& line) { lines << line; });
    PaneAssetLedger ledger(prefs.get());
    ledger._restore();
    setConsoleSink(previous);
    EXPECT_EQ(ledger.state().panes.size(), c.panes) << c.stored;
    const bool logged = !lines.filter(QStringLiteral("[pane-assets] restore failed: ")).isEmpty();
    EXPECT_EQ(logged, c.failure) << c.stored;
  }
  // The last case's asset: first seen defaults to 0, last seen truncated, counted once.
  PaneAssetLedger ledger(prefs.get());
  ledger._restore();
  const QList<PaneAsset> list = ledger.state().assetsOf(QStringLiteral("p"));
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].firstSeenAtMs, 0);
  EXPECT_EQ(list[0].lastSeenAtMs, 7);
  EXPECT_EQ(list[0].occurrences, 1);
}

}  // namespace
}  // namespace wendrake

namespace wendrake {
namespace {

// The ledger's rules written out plainly, one step as the text gives it, with text
// keys and copies everywhere: what the ledger must agree with after every operation.
struct LedgerModel {
  // Pairs in the order panes were added, since the order is compared too. A pane's list is not
  // empty: record puts something in, and remove and replace drop a pane that would be left without
  // assets.
  QList<std::pair<QString, QList<PaneAsset>>> panes;
  std::map<QString, QStringList> lastKeys;

  qsizetype find(const QString& pane) const {
    for (qsizetype i = 0; i < panes.size(); ++i)
      if (panes[i].first == pane) return i;
    return -1;
  }

  void record(const QString& pane, const std::optional<QList<TerminalLinkCandidate>>& frame, qint64 now) {
    QList<PaneAsset> sightings;
    QStringList keys;
    for (const TerminalLinkCandidate& c : frame.value_or(QList<TerminalLinkCandidate>{})) {
      if (c.isDir || c.target.trimmed().isEmpty()) continue;
      PaneAsset a;
      a.target = c.target.trimmed();
      a.kind = c.isUrl ? PaneAssetKind::url : PaneAsset::classifyPath(a.target);
      if (a.kind == PaneAssetKind::url) a.target = curationSafeTarget(a);
      if (keys.contains(a.key())) continue;
      a.firstSeenAtMs = a.lastSeenAtMs = now;
      keys << a.key();
      sightings << a;
    }
    // The old keys are copied out before they are replaced, and the replacement comes before the
    // early returns: an empty or missing frame must clear the memory, or an asset that vanished
    // and came back would not be counted again.
    const QStringList previous = lastKeys[pane];
    lastKeys[pane] = keys;
    if (keys.isEmpty()) return;
    QStringList a = keys, b = previous;
    a.sort();
    b.sort();
    if (a == b) return;
    const qsizetype at = find(pane);
    QList<PaneAsset> merged = at < 0 ? QList<PaneAsset>{} : panes[at].second;
    bool changed = false;
    for (const PaneAsset& s : sightings) {
      qsizetype i = 0;
      while (i < merged.size() && merged[i].key() != s.key()) ++i;
      // An asset not held is added, one held but absent from the previous frame is counted again,
      // and one still on screen is left alone. A frame that merely loses an asset therefore
      // changes nothing.
      if (i == merged.size()) {
        merged << s;
        changed = true;
      } else if (!previous.contains(s.key())) {
        merged[i].lastSeenAtMs = now;
        merged[i].occurrences += 1;
        changed = true;
      }
    }
    if (!changed) return;
    // The stable sort keeps held assets ahead of new ones with the same time, which decides what
    // goes when the list is cut.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const PaneAsset& x, const PaneAsset& y) { return x.lastSeenAtMs > y.lastSeenAtMs; });
    merged = merged.mid(0, PaneAssetLedger::kMaxAssetsPerPane);
    if (at < 0)
      panes.push_back({pane, merged});
    else
      panes[at].second = merged;
    // The pane whose first asset is oldest goes, the earlier one on a tie, but not the pane just
    // recorded. Its remembered frame goes too, so showing the same frame again adds its assets
    // anew.
    if (panes.size() > PaneAssetLedger::kMaxPanes) {
      qsizetype oldest = 0;
      for (qsizetype i = 1; i < panes.size(); ++i)
        if (panes[i].second.front().lastSeenAtMs < panes[oldest].second.front().lastSeenAtMs) oldest = i;
      if (panes[oldest].first != pane) {
        lastKeys.erase(panes[oldest].first);
        panes.removeAt(oldest);
      }
    }
  }

  // Leaves the remembered frame alone: an asset removed while on screen does not come back when
  // the same frame is seen again.
  void remove(const QString& pane, const QString& key) {
    const qsizetype at = find(pane);
    if (at < 0) return;
    panes[at].second.removeIf([&](const PaneAsset& a) { return a.key() == key; });
    if (panes[at].second.isEmpty()) panes.removeAt(at);
  }

  // Unlike remove, this forgets the last frame, so the same frame brings the assets back. A pane
  // that holds nothing keeps its remembered frame, because the return comes first.
  void clear(const QString& pane) {
    const qsizetype at = find(pane);
    if (at < 0) return;
    panes.removeAt(at);
    lastKeys.erase(pane);
  }

  // Takes the list as it is, without sorting or cutting it, and leaves the remembered frame alone.
  void replace(const QString& pane, const QList<PaneAsset>& list) {
    const qsizetype at = find(pane);
    if (list.isEmpty()) {
      if (at >= 0) panes.removeAt(at);
    } else if (at < 0) {
      panes.push_back({pane, list});
    } else {
      panes[at].second = list;
    }
  }
};


TEST(PaneAssetLedgerModel, RandomFramesRemovalsAndClearsAgreeWithThePlainRules) {
  for (int seed = 1; seed <= 8; ++seed) {
    FakeClock clock;
    std::mt19937 random(static_cast<unsigned>(seed));
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Odd seeds work near the limits: many panes and more targets than a pane keeps.
    const int paneCount = seed % 2 ? 64 : 3;
    const int targetCount = seed % 2 ? 130 : 12;
    PaneAssetLedger ledger;
    LedgerModel model;
    for (int step = 0; step < 2000; ++step) {
      const QString pane = QStringLiteral("p%1").arg(pick(paneCount));
      // Steps of 0, 400 or 800 µs put many frames within one millisecond, where the ledger's times
      // must still differ.
      clock.advanceMicros(pick(3) * 400);
      // Out of ten, about seven steps are frames, two remove an asset and one clears a pane. Now
      // and then a removal becomes a whole-list replacement, 1 in 40, or a clear becomes a purge,
      // 1 in 200.
      const int op = pick(10);
      if (op < 7) {
        std::optional<QList<TerminalLinkCandidate>> frame;
        if (pick(12) > 0) {
          frame.emplace();
          const int shown = pick(8);
          for (int i = 0; i < shown; ++i) {
            const int t = pick(targetCount);
            TerminalLinkCandidate c;
            // Mixes in inputs to be skipped, folders and blank targets. Target 0 is both URL and
            // folder and is skipped as a folder; 3 gives " /w/f3.PNG ", whose spaces must be
            // trimmed.
            c.isUrl = t % 7 == 0;
            c.isDir = t % 11 == 0;
            c.target = c.isUrl ? QStringLiteral("https://u@h/%1?k=%2").arg(t).arg(pick(3))
                               : (t % 13 == 0 ? QStringLiteral("  ") : QStringLiteral(" /w/f%1.%2 ").arg(t).arg(t % 3 ? "md" : "PNG"));
            frame->push_back(c);
          }
        }
        // The ledger's own clock decides the time; a changed pane's newest asset shows
        // it, and the model takes the same.
        ledger.recordTerminalLinks(pane, frame);
        // If the frame changed nothing, this is merely an older time, and the model returns before
        // storing it.
        qint64 now = 0;
        for (const auto& [key, list] : ledger.state().panes)
          for (const PaneAsset& a : list) now = std::max(now, a.lastSeenAtMs);
        model.record(pane, frame, now);
      } else if (op < 9 && pick(40) == 0) {
        // A list put whole, out of time order (as a damaged record may restore it).
        const qsizetype at = model.find(pane);
        QList<PaneAsset> list = at < 0 ? QList<PaneAsset>{} : model.panes[at].second;
        std::shuffle(list.begin(), list.end(), random);
        ledger.replacePane(pane, list);
        model.replace(pane, list);
      } else if (op < 9) {
        const qsizetype at = model.find(pane);
        if (at >= 0) {
          const QString key = model.panes[at].second[pick(static_cast<int>(model.panes[at].second.size()))].key();
          ledger.remove(pane, key);
          model.remove(pane, key);
        }
      } else if (pick(200) == 0) {
        ledger.resetForPurge();
        model = LedgerModel{};
      } else {
        ledger.clear(pane);
        model.clear(pane);
      }
      // The sizes are compared first, which keeps the index below in range; order counts as well
      // as content.
      bool same = ledger.state().panes.size() == model.panes.size();
      for (qsizetype i = 0; same && i < model.panes.size(); ++i)
        same = ledger.state().panes.entries()[i] == model.panes[i];
      ASSERT_TRUE(same) << "seed " << seed << " step " << step << " (" << pane.toStdString() << ")";
      const std::string mismatch = ledgerIndexMismatch(ledger);
      ASSERT_EQ(mismatch, "") << "seed " << seed << " step " << step << " (" << pane.toStdString() << ")";
    }
  }
}

}  // namespace
}  // namespace wendrake
