// The launcher's keep-out owners and its placement between floor and ceiling.
#include "app/components/tessarch_launcher_placement.h"

#include <gtest/gtest.h>

#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

TEST(LauncherPlacement, BottomIsClampedBetweenFloorAndCeiling) {
  using P = TessarchButtonPosition;
  struct Row {
    const char* name;
    std::optional<double> saved;
    LauncherWindowMetrics window;
    double keepoutTop;
    P side;
    double floor, ceiling, result;
  };
  // The floor is 8 on the left and 68 on the right, above the safe area: 34 + 8 = 42. A keyboard
  // of 300 lifts it to 324, but one of 10 under a safe area of 40 leaves it at 48. The ceiling is
  // the height less the top inset, the keep-out and 60, as in 800 - 44 - 60 = 696. When the floor
  // passes the ceiling, as 68 over 60, the floor wins.
  const Row rows[] = {
      {"no keep-out", 1000, {800, 0, 0, 0}, 0, P::right, 68, 740, 740},
      {"keep-out of 120", 1000, {800, 0, 0, 0}, 120, P::right, 68, 620, 620},
      {"keyboard on the left", 400, {800, 0, 0, 300}, 0, P::left, 324, 740, 400},
      {"saved below the floor", 10, {800, 0, 0, 0}, 0, P::right, 68, 740, 68},
      {"no saved bottom", std::nullopt, {800, 0, 0, 0}, 120, P::left, 8, 620, 8},
      {"window too low", 50, {120, 0, 0, 0}, 0, P::right, 68, 60, 68},
      {"safe areas", 1000, {800, 44, 34, 0}, 0, P::left, 42, 696, 696},
      {"keyboard under the safe area", 200, {800, 0, 40, 10}, 0, P::left, 48, 740, 200},
  };
  for (const Row& r : rows) {
    const LauncherKeepout keepout{r.keepoutTop, 0};
    EXPECT_EQ(launcherFloorBottom(r.window, keepout, r.side), r.floor) << r.name;
    EXPECT_EQ(launcherCeilingBottom(r.window, keepout), r.ceiling) << r.name;
    EXPECT_EQ(resolveLauncherBottom(r.saved, r.window, keepout, r.side), r.result) << r.name;
  }
  // The middle itself counts as right. The wished bottom puts the launcher's centre at the
  // pointer: 800 - 700 - 26 = 74.
  EXPECT_EQ(launcherSideForPointer(400, 800), P::right);
  EXPECT_EQ(launcherSideForPointer(399, 800), P::left);
  EXPECT_EQ(launcherWishedBottom(700, 800), 74);
}

TEST(LauncherKeepout, OwnersReportAndOnlyTheOwnerReleases) {
  ProviderContainer container;
  LauncherKeepoutNotifier& keepout = container.read(launcherKeepoutProvider);
  int published = 0;
  Subscription sub = keepout.addListener([&] { ++published; });
  // Only the addresses matter: they tell the owners apart. The publishes are 96, 130 and the empty
  // keep-out.
  int first = 0, second = 0;
  keepout.reportTop(&first, 96);
  keepout.reportTop(&first, 96);
  EXPECT_EQ(published, 1) << "the same top twice publishes once";
  keepout.reportTop(&second, 130);
  EXPECT_EQ(keepout.state(), (LauncherKeepout{130, 0}));
  keepout.release(&first);
  EXPECT_EQ(keepout.state().top, 130) << "a screen that lost the ownership changes nothing";
  keepout.release(&second);
  EXPECT_EQ(keepout.state(), LauncherKeepout{});
  EXPECT_EQ(published, 3);
  EXPECT_EQ(LauncherKeepout({120, 0}).toString(), QStringLiteral("LauncherKeepout(top: 120, bottom: 0)"));
}

}  // namespace
}  // namespace wendrake
