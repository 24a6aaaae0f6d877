// Settings, files and the grid opened and closed over and over: once the first rounds
// have built what is built once (fonts, icons, the account's records), each further
// round ends with as many objects, widgets and provider holders alive as the one
// before, so a long day of moving between screens does not grow the client.
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QWidget>
// The pixmap cache's fill (in whole MB, rounded up), which Qt shows to tests.
#define Q_TEST_QPIXMAPCACHE
#include <QPixmapCache>

#include "app/canvas/core/project_accent_scope.h"
#include "runtime/providers/provider_container.h"
#include "tests/app/journeys/journey_fixture.h"

// Qt's hook table for tools that follow QObjects (exported by QtCore, declared only in
// its private headers): slot 3 is called as each QObject is built, slot 4 as it goes.
extern quintptr Q_CORE_EXPORT qtHookData[];

namespace wendrake::testing {
namespace open_close {
namespace {

constexpr int kAddObjectHook = 3;
constexpr int kRemoveObjectHook = 4;

std::atomic<qint64> liveObjects{0};
quintptr previousAdd = 0;
quintptr previousRemove = 0;

void objectAdded(QObject* object) {
  liveObjects.fetch_add(1, std::memory_order_relaxed);
  if (previousAdd) reinterpret_cast<void (*)(QObject*)>(previousAdd)(object);
}
void objectRemoved(QObject* object) {
  liveObjects.fetch_sub(1, std::memory_order_relaxed);
  if (previousRemove) reinterpret_cast<void (*)(QObject*)>(previousRemove)(object);
}

class OpenCloseJourney : public JourneyTest {
 protected:
  // What is alive after a round.
  struct Alive {
    qint64 objects = 0;
    qsizetype widgets = 0;
    std::size_t holders = 0;
    qsizetype accentReaders = 0;  // widgets the project colour scope above the screens keeps
    int pixmapCacheMb = 0;        // the pictures the style and the icons keep for the next paint
  };

  // Counting starts before the client is built, so each object's end is paired with
  // its start.
  void SetUp() override {
    previousAdd = qtHookData[kAddObjectHook];
    previousRemove = qtHookData[kRemoveObjectHook];
    qtHookData[kAddObjectHook] = reinterpret_cast<quintptr>(&objectAdded);
    qtHookData[kRemoveObjectHook] = reinterpret_cast<quintptr>(&objectRemoved);
    JourneyTest::SetUp();
  }
  void TearDown() override {
    JourneyTest::TearDown();
    qtHookData[kAddObjectHook] = previousAdd;
    qtHookData[kRemoveObjectHook] = previousRemove;
  }

  bool openTab(const QString& tab) {
    QWidget* item = waitForWidget(tab);
    if (!item) return false;
    click(item);
    return true;
  }

  // Settings and one of its pages, the Files tab, then the grid from the Work tab and
  // back to the pane list; the step that did not get through, or empty.
  QString round() {
    const std::vector<std::pair<const char*, std::function<bool()>>> steps{
        {"open settings", [&] { return openTab(QStringLiteral("Settings")); }},
        {"open a settings page", [&] { return click(QStringLiteral("Appearance & language")); }},
        {"see the page", [&] { return waitForWidget(QStringLiteral("Theme color")) != nullptr; }},
        {"leave the page", [&] { return click(QStringLiteral("Back")); }},
        {"see settings again", [&] { return waitUntil([&] { return !find(QStringLiteral("Theme color")); }); }},
        {"open files", [&] { return openTab(QStringLiteral("Files")); }},
        {"leave settings", [&] { return waitUntil([&] { return !find(QStringLiteral("Appearance & language")); }); }},
        {"open work", [&] { return openTab(QStringLiteral("Work")); }},
        {"open the grid", [&] { return click(QStringLiteral("All panes")); }},
        {"see the grid", [&] { return waitForWidget(QStringLiteral("demo")) != nullptr; }},
        {"leave the grid", [&] { return click(QStringLiteral("Back")); }},
        {"see the work tab", [&] { return waitForWidget(QStringLiteral("All panes")) != nullptr; }},
    };
    for (const auto& [name, step] : steps) {
      if (!step()) {
        picture(QStringLiteral("open-close-") + QString::fromLatin1(name).replace(u' ', u'-'));
        return QString::fromLatin1(name);
      }
    }
    return {};
  }

  // Read once what the last round set off (replies, deferred deletes) has settled: the
  // same figures twice, a quarter of a second apart.
  Alive settled() {
    Alive last = now();
    for (int i = 0; i < 40; ++i) {
      (void)waitUntil([] { return false; }, 250);
      const Alive next = now();
      if (next.objects == last.objects && next.widgets == last.widgets && next.holders == last.holders &&
          next.accentReaders == last.accentReaders)
        break;
      last = next;
    }
    return last;
  }

  Alive now() {
    const ProjectAccentScope* accents = ProjectAccentScope::nearest(&window());
    return Alive{.objects = liveObjects.load(),
                 .widgets = QApplication::allWidgets().size(),
                 .holders = container().size(),
                 .accentReaders = accents ? accents->dependantCount() : -1,
                 .pixmapCacheMb = QPixmapCache::totalUsed()};
  }
};

TEST_F(OpenCloseJourney, OpeningAndClosingScreensLeavesNothingBehind) {
  signIn();
  ASSERT_NE(waitForWidget(QStringLiteral("All panes")), nullptr) << "no way to the grid from the Work tab";
  constexpr int kWarmUp = 5;
  constexpr int kRounds = 20;
  for (int i = 0; i < kWarmUp; ++i) ASSERT_EQ(round(), QString()) << "warm-up round " << i;
  const Alive before = settled();
  ASSERT_GE(before.accentReaders, 0) << "no project colour scope above the screens";
  for (int i = 0; i < kRounds; ++i) ASSERT_EQ(round(), QString()) << "round " << i;
  const Alive after = settled();
  // Less than one a round: what a round leaves behind adds up over the rounds, what is
  // merely in flight at the reading does not.
  EXPECT_LT(after.objects - before.objects, kRounds) << "objects alive: " << before.objects << " -> " << after.objects;
  EXPECT_LT(after.widgets - before.widgets, kRounds) << "widgets alive: " << before.widgets << " -> " << after.widgets;
  EXPECT_LE(after.holders, before.holders) << "provider holders alive: " << before.holders << " -> " << after.holders;
  // What the screens' cards and rows read through the scope: the readers of closed
  // screens may wait for a sweep, but not pile up round after round.
  EXPECT_LT(after.accentReaders - before.accentReaders, kRounds)
      << "readers kept by the project colour scope: " << before.accentReaders << " -> " << after.accentReaders;
  // The pictures the style drew for the screens' buttons are found again when the
  // screens are built again; a picture per build filled the cache by a few MB here.
  EXPECT_LE(after.pixmapCacheMb - before.pixmapCacheMb, 1)
      << "pixmap cache (MB): " << before.pixmapCacheMb << " -> " << after.pixmapCacheMb;
  RecordProperty("objects_before", static_cast<int>(before.objects));
  RecordProperty("objects_after", static_cast<int>(after.objects));
  RecordProperty("widgets_before", static_cast<int>(before.widgets));
  RecordProperty("widgets_after", static_cast<int>(after.widgets));
  RecordProperty("accent_readers_before", static_cast<int>(before.accentReaders));
  RecordProperty("accent_readers_after", static_cast<int>(after.accentReaders));
  RecordProperty("pixmap_cache_mb_before", before.pixmapCacheMb);
  RecordProperty("pixmap_cache_mb_after", after.pixmapCacheMb);
}

}  // namespace
}  // namespace open_close
}  // namespace wendrake::testing
