/*
 * Feeds a registry of pane controllers one set of wanted keys after another and checks which
 * controllers are made, kept, cooled or dropped. The factory counts what it makes, so a reused
 * controller shows both as the same pointer and as an unchanged count. Cooling periods are
 * measured on a fake clock, which lets the tests stop one millisecond short of the deadline.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/services/daemon/pane_connection_registry.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

class PaneConnectionRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousRoot_ = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(folders_.path());
    previousSink_ = setConsoleSink([](LogLevel, const QString&) {});
  }
  void TearDown() override {
    // The controllers go first and the event loop runs once more while the temporary folder and
    // silent log sink are still in place, so late work does not touch the real ones.
    registry.clear();
    testing::pumpEvents(30);
    setConsoleSink(previousSink_);
    AppFolders::overrideRoot(previousRoot_);
  }

  static PaneDemand demand(const QString& key, int cols = 80, int rows = 24) {
    PaneDemand d;
    d.key = key;
    d.connectionId = QStringLiteral("c1");
    d.paneId = QStringLiteral("%") + key;
    d.cols = cols;
    d.rows = rows;
    return d;
  }
  std::vector<PaneDemand> demands(std::initializer_list<const char*> keys) {
    std::vector<PaneDemand> out;
    for (const char* k : keys) out.push_back(demand(QString::fromLatin1(k)));
    return out;
  }

  FakeClock clock;
  int created = 0;
  // Declared after the clock and the counter, so it is destroyed before them. The factory writes
  // to the counter.
  PaneConnectionRegistry registry{[this](const PaneDemand& d) {
    ++created;
    return std::make_shared<DaemonTileController>(d.connectionId, std::nullopt, std::nullopt, d.paneId, std::nullopt,
                                                  d.sessionName, d.windowIndex);
  }};

 private:
  LogSink previousSink_;
  QTemporaryDir folders_;
  QString previousRoot_;
};

TEST_F(PaneConnectionRegistryTest, TheSameKeyTwiceInOnePassMakesOneControllerAndResizesIt) {
  // Both sizes are declared in one call, and the later one, 120 by 40, must win.
  registry.declare({demand("a", 80, 24), demand("a", 120, 40)}, 4);
  EXPECT_EQ(created, 1);
  ASSERT_TRUE(registry["a"]);
  EXPECT_EQ(registry["a"]->cols(), 120);
  EXPECT_EQ(registry["a"]->rows(), 40);
  EXPECT_TRUE(registry["a"]->hot());
  EXPECT_EQ(registry["missing"], nullptr);
}

TEST_F(PaneConnectionRegistryTest, APaneBackWithin15sKeepsItsControllerAndOneGoneFor15sIsDisposed) {
  registry.declare(demands({"a", "b"}), 4);
  DaemonTileController* a = registry["a"];
  registry.declare(demands({"b"}), 4);
  EXPECT_TRUE(registry.isCooling("a"));
  EXPECT_FALSE(a->hot());  // cooling tiles stop driving the size
  clock.advance(14'999ms);
  registry.declare(demands({"a", "b"}), 4, false);
  EXPECT_EQ(registry["a"], a);
  EXPECT_FALSE(registry.isCooling("a"));
  EXPECT_EQ(created, 2);
  // Now 15,999 ms have passed since "a" was first left out, beyond the original deadline, so a
  // timer still running would have removed it.
  clock.advance(1s);
  EXPECT_TRUE(registry["a"]);  // its timer was cancelled

  registry.declare(demands({"b"}), 4);
  clock.advance(15s);
  EXPECT_FALSE(registry["a"]);
  EXPECT_EQ(registry.liveKeys(), QStringList{"b"});
}

TEST_F(PaneConnectionRegistryTest, CapacityEvictsTheOldestUndeclaredKeys) {
  registry.declare(demands({"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8"}), 8);
  // Capacity 2 gives a limit of 6: the two oldest undeclared keys go at once.
  registry.declare(demands({"k2", "k5", "k8"}), 2);
  // Five of the eight keys are undeclared. Getting from 8 to 6 removes two, k1 and k3, and the
  // other three start cooling.
  EXPECT_EQ(registry.liveKeys(), (QStringList{"k2", "k4", "k5", "k6", "k7", "k8"}));
  for (const char* cooling : {"k4", "k6", "k7"}) EXPECT_TRUE(registry.isCooling(cooling)) << cooling;

  // Capacity 0 counts as 1: the limit is 5, and the most recently declared stay.
  registry.declare({}, 0);
  EXPECT_EQ(registry.liveCount(), 5u);
  // Six keys were live and one must go. k4, k6 and k7 were last declared in the first pass, and k4
  // comes first among them.
  EXPECT_FALSE(registry["k4"]);

  registry.clear();
  EXPECT_TRUE(registry.liveKeys().isEmpty());
  // A second clear on an empty registry must do nothing.
  registry.clear();
}

}  // namespace
}  // namespace wendrake
