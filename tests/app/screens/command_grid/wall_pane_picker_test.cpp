/*
 * Checks the list of panes offered for the wall and the way from a pick to opening it.
 * wallPanePicks combines the fleet state, the saved connections and the account; a pick becomes a
 * WorkspacePaneKey, and such a key becomes the options for opening a terminal.
 */
#include <gtest/gtest.h>

#include "app/screens/command_grid/wall_pane_picker.h"
#include "tests/app/screens/command_grid/grid_fixtures.h"

namespace wendrake {
namespace {

using Account = AsyncValue<std::optional<AccountInfo>>;

// Builds a loaded account record; ids also named in `revoked` get a revocation time.
Account accountWith(const QStringList& ids, const QStringList& revoked = {}) {
  AccountInfo info;
  for (const QString& id : ids) {
    AccountMachineInfo m;
    m.machineId = id;
    if (revoked.contains(id)) m.revokedAt = 1;
    info.machines.push_back(m);
  }
  return Account::data(info);
}

TEST(WallPanePickerTest, ChoicesComeFromTheAccountsMachinesThatHaveAFleetState) {
  MeshState mesh;
  mesh.machines.insert("studio", testing::gridMachine("studio", {{"dev", {{"%1", 0, 0, 5}, {"%3", 2, 0, 5}}}}));
  mesh.machines.insert("old", testing::gridMachine("old", {{"x", {{"%1", 0, 0, 5}}}}));
  const QList<Connection> saved{testing::gridConnection("studio", "studio"), testing::gridConnection("old", "old"),
                                testing::gridConnection("nofleet", "nofleet")};
  // Until the account has loaded, and when it has failed, nothing is offered, although the mesh
  // already has panes.
  EXPECT_TRUE(wallPanePicks(mesh, saved, Account::loading()).empty());
  EXPECT_TRUE(wallPanePicks(mesh, saved, Account::error("x")).empty());

  // "old" is revoked and "nofleet" has no state in the mesh, so only studio's two panes remain,
  // and the second is %3 in window 2.
  const auto picks = wallPanePicks(mesh, saved, accountWith({"studio", "old", "nofleet"}, {"old"}));
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[1].label, "studio · dev (%3)");
  const WorkspacePaneKey key = wallKeyForPick(picks[1]);
  EXPECT_EQ(key, (WorkspacePaneKey{"studio", "dev", 2, "%3"}));
  EXPECT_EQ(key.canonical(), "studio/dev/2/%3");
}

TEST(WallPanePickerTest, OpeningAWallKeyNeedsAConnectionASessionAndAPane) {
  const auto options = wallOpenOptions({"studio", "dev", 2, "%3"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->sessionName, std::optional<QString>("dev"));
  EXPECT_EQ(options->windowIndex, std::optional<int>(2));
  EXPECT_EQ(options->paneId, std::optional<QString>("%3"));
  // Each of these blanks one part of the key that opened above, so each refusal has a single
  // cause.
  EXPECT_FALSE(wallOpenOptions({"studio", "dev", 2, ""}));
  EXPECT_FALSE(wallOpenOptions({"studio", "", 2, "%3"}));
  EXPECT_FALSE(wallOpenOptions({"", "dev", 2, "%3"}));
}

}  // namespace
}  // namespace wendrake
