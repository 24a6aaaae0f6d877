/*
 * Fixes the decision rules behind the extension settings rows and the terminal rail. A row is
 * resolved from the user's choice and four flags into a state, which tells why it is on or off,
 * and an outcome, which tells what comes of that. The rail registry takes the entries of one
 * placement, sorts them and asks the supported ones whether they may show. All of it runs in
 * memory on plain values, so the tests need no fixture.
 */
#include <gtest/gtest.h>

#include "app/services/extensions/rail_registry.h"

namespace wendrake {
namespace {

using S = ExtensionPreferenceState;
using O = ExtensionOutcome;

TEST(ExtensionRows, ResolveTable) {
  // The rows show the precedence. Protected beats everything, even a choice of false without
  // support or grant. Otherwise the choice decides, and the default only if there is none. For an
  // entry that is on, a missing platform outranks a missing grant: with both absent the outcome is
  // unsupportedPlatform.
  const struct {
    std::optional<bool> choice;
    bool defaultEnabled;
    bool isProtected;
    bool supported;
    bool granted;
    ExtensionRowState expected;
    bool warning;
  } cases[] = {
      {std::nullopt, true, false, true, true, {S::on, O::noContext}, false},
      {std::nullopt, false, false, true, true, {S::offByDefault, O::suppressed}, false},
      {std::nullopt, false, false, true, false, {S::offByDefault, O::permissionBlocked}, true},
      {false, true, false, true, true, {S::offByUser, O::suppressed}, false},
      {false, true, false, true, false, {S::offByUser, O::permissionBlocked}, false},
      {true, false, false, true, true, {S::on, O::noContext}, false},
      {true, false, false, false, true, {S::on, O::unsupportedPlatform}, true},
      {true, false, false, false, false, {S::on, O::unsupportedPlatform}, true},
      {true, true, false, true, false, {S::on, O::permissionBlocked}, true},
      {false, false, true, false, false, {S::protectedEntry, O::showing}, false},
      {std::nullopt, false, true, true, true, {S::protectedEntry, O::showing}, false},
      {false, true, false, false, true, {S::offByUser, O::suppressed}, false},
  };
  for (const auto& c : cases) {
    const ExtensionRowState row = resolveExtensionRow({c.choice, c.defaultEnabled, c.isProtected, c.supported, c.granted});
    EXPECT_EQ(row, c.expected) << row.toString().toStdString();
    // A missing grant warns when the entry is on or off by default, but not when the user switched
    // it off: {false, true, false, true, false} is permissionBlocked without a warning.
    EXPECT_EQ(row.isWarning(), c.warning) << row.toString().toStdString();
  }
  EXPECT_EQ((ExtensionRowState{S::offByUser, O::permissionBlocked}.toString()),
            "ExtensionRowState(offByUser, permissionBlocked)");
  // The text says "protected", shorter than the enumerator's name.
  EXPECT_EQ((ExtensionRowState{S::protectedEntry, O::showing}.toString()), "ExtensionRowState(protected, showing)");
}

TEST(ExtensionRows, StatusOrderIsBinding) {
  const O outcomes[] = {O::showing,        O::noContext,    O::notUsedHere,       O::unavailable,
                        O::unsupportedPlatform, O::clientTooOld, O::missingRuntime, O::permissionBlocked,
                        O::capacity,       O::equivalentShown, O::suppressed};
  const char* names[] = {"showing",      "noContext",      "notUsedHere",       "unavailable",
                         "unsupportedPlatform", "clientTooOld", "missingRuntime", "permissionBlocked",
                         "capacity",     "equivalentShown", "suppressed"};
  // The bound must grow with both arrays, or an added outcome goes unchecked.
  for (int i = 0; i < 11; ++i) {
    // The numeric values are part of the contract: a new outcome put in the middle would shift
    // those after it and fail here.
    EXPECT_EQ(static_cast<int>(outcomes[i]), i);
    EXPECT_EQ(extensionOutcomeName(outcomes[i]), names[i]);
  }
  EXPECT_EQ(static_cast<int>(S::on), 0);
  EXPECT_EQ(static_cast<int>(S::offByUser), 1);
  EXPECT_EQ(static_cast<int>(S::offByDefault), 2);
  EXPECT_EQ(static_cast<int>(S::protectedEntry), 3);
}

TEST(RailIds, EqualWhenMadeFromTheSameTexts) {
  const ContributionId a{"wendrake.files", "button"};
  // Built from typed and run-time strings, to show that equality goes by the text and not by how
  // the id was made.
  const ContributionId b{ExtensionId(QStringLiteral("wendrake.files")), QStringLiteral("button")};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.qualified(), b.qualified());
  EXPECT_EQ(a.qualified(), "wendrake.files/button");
  // Both pairs join to the same letters, "wendrake.filesbutton", when the separator is left out,
  // so the two parts must be compared one by one.
  EXPECT_NE(a, (ContributionId{"wendrake.file", "sbutton"}));
}

// Every registration of the manifest, always available and enabled.
RailRegistry manifestRegistry(int* asked = nullptr) {
  // The registrations get no builder, since the tests using this registry ask for ids alone.
  std::vector<RailRegistration> regs;
  for (const TerminalRailEntry& e : terminalRailManifest()) {
    regs.push_back({e.id, e.placement, e.platforms, e.order, nullptr,
                    [asked] {
                      // Counts just this first callback, not the one for enabled. The pointer is
                      // copied into the registry, so a counter passed in must outlive it.
                      if (asked) ++*asked;
                      return true;
                    },
                    [] { return true; }});
  }
  return RailRegistry(std::move(regs));
}

TEST(RailRegistryResolve, TheManifestShowsTheSameOnMacosAndLinux) {
  for (const TerminalRailEntry& e : terminalRailManifest())
    EXPECT_EQ(e.platforms.supportsOn(RailPlatform::macos), e.platforms.supportsOn(RailPlatform::linux))
        << e.id.qualified().toStdString();
  const RailRegistry registry = manifestRegistry();
  // Compares whole lists, so a difference in order between the two platforms would fail as well as
  // a missing entry.
  for (RailPlacement p : {RailPlacement::scrolling, RailPlacement::pinned})
    EXPECT_EQ(registry.visibleIds(p, RailPlatform::macos), registry.visibleIds(p, RailPlatform::linux));
  EXPECT_EQ(registry.visibleIds(RailPlacement::scrolling),
            (QStringList{"wendrake.assets/ledger", "wendrake.plugins/terminal_chips", "wendrake.plugins/terminal_actions",
                         "wendrake.terminal/connectivity", "wendrake.terminal/zoom", "wendrake.terminal/recent_prompts",
                         "wendrake.files/transfers"}));
  EXPECT_EQ(registry.visibleIds(RailPlacement::pinned),
            (QStringList{"wendrake.terminal/work_item_lock", "wendrake.files/button", "wendrake.narration/speak_pane",
                         "wendrake.terminal/text_selection"}));
  // Compared with the list above, the web drops speak_pane and keeps the order of the rest.
  EXPECT_EQ(registry.visibleIds(RailPlacement::pinned, RailPlatform::web),
            (QStringList{"wendrake.terminal/work_item_lock", "wendrake.files/button", "wendrake.terminal/text_selection"}));
}

TEST(RailRegistryResolve, AnUnsupportedEntryIsNotAskedAndAnOffOneStaysInTheResult) {
  int asked = 0;
  // Registered in the reverse of the expected order, so that the sorting has work to do. The
  // web-only entry counts calls to either of its callbacks.
  std::vector<RailRegistration> regs{
      {{"wendrake.narration", "speak_pane"}, RailPlacement::pinned, PlatformReach{RailPlatform::web}, 30, nullptr,
       [&asked] { return ++asked > 0; }, [&asked] { return ++asked > 0; }},
      {{"wendrake.files", "button"}, RailPlacement::pinned, PlatformReach::all(), 20, nullptr, [] { return true; },
       [] { return false; }},
      {{"wendrake.assets", "ledger"}, RailPlacement::pinned, PlatformReach::all(), 20, nullptr, [] { return true; },
       [] { return true; }},
  };
  const RailRegistry registry(std::move(regs));
  const auto resolved = registry.resolve(RailPlacement::pinned);
  ASSERT_EQ(resolved.size(), 3u);
  // Both have order 20, so the id decides: "wendrake.assets/ledger" sorts before
  // "wendrake.files/button", although it was registered later.
  EXPECT_EQ(resolved[0].registration.id.qualified(), "wendrake.assets/ledger") << "ties by qualified id";
  EXPECT_EQ(resolved[1].registration.id.qualified(), "wendrake.files/button");
  // Supported and available but switched off. resolve() keeps such entries, and a caller that
  // wants the visible ones has to check shows().
  EXPECT_EQ(resolved[1].visibility, (RailVisibility{false, true, true}));
  EXPECT_FALSE(resolved[1].shows());
  // The unsupported entry stays in the result too, last because of its order 30, with all three
  // answers false.
  EXPECT_EQ(resolved[2].visibility, (RailVisibility{false, false, false}));
  EXPECT_EQ(resolved[2].probe, RailVisibilityProbe::unsupported());
  // Zero proves that those answers were filled in without running either callback.
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(registry.build(RailPlacement::pinned).empty()) << "no builders: nothing, and no gaps";
}

}  // namespace
}  // namespace wendrake
