// The profile choice over the real providers and a memory preference store: the
// default, the stored choice read after start, select with its write and console
// line, unknown ids, the shared registry, the offered profiles and the wall switch.
#include <gtest/gtest.h>

#include "app/providers/pane_surface_profile_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/services/pane_surface/builtin_profiles.h"
#include "app/services/pane_surface/surface_host.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "tests/app/services/pane_surface/pane_surface_test_support.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

const QString kKey = QStringLiteral("pane_surface_profile_v1");

class ProfileSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override { prefs = memory.open(); }
  ProviderContainer& make() {
    // The container gets a plain pointer to the store, which the fixture owns, so prefs must
    // outlive every container made here.
    container = std::make_unique<ProviderContainer>(
        std::vector<Override>{overrideWithValue(preferenceStoreProvider, prefs.get())});
    return *container;
  }
  PaneSurfaceProfileNotifier& notifier() { return container->read(paneSurfaceProfileProvider); }
  void select(const char* id) {
    // The selection is started first and finishes when the clock is flushed; the result is read
    // only after that.
    auto done = testing::start(notifier().select(QString::fromLatin1(id)));
    clock.flush();
    EXPECT_TRUE(*done);
  }

  // Members are destroyed in reverse order, so the container goes before the store it points to,
  // and the clock goes last.
  FakeClock clock;
  testing::MemoryPrefs memory;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
};

TEST_F(ProfileSelectionTest, StartsOnTheStickyProfileAndWritesNothing) {
  make();
  EXPECT_EQ(container->state(paneSurfaceProfileProvider), QStringLiteral("sticky-workspace"));
  clock.flush();
  EXPECT_EQ(container->state(paneSurfaceProfileProvider), QStringLiteral("sticky-workspace"));
  EXPECT_EQ(notifier().descriptor().id, kStickyWorkspaceDescriptor.id);
  // Falling back to the default is not a choice, so it must not be stored as one.
  EXPECT_FALSE(prefs->contains(kKey));
}

TEST_F(ProfileSelectionTest, AStoredChoiceIsTakenShortlyAfterStartAndAnUnknownOneIgnored) {
  ASSERT_TRUE(prefs->setString(kKey, QStringLiteral("masonry-stream")));
  make();
  // The first read comes before the clock is flushed, so it still sees the default although a
  // choice is stored.
  EXPECT_EQ(container->state(paneSurfaceProfileProvider), QStringLiteral("sticky-workspace")) << "until it is read";
  clock.flush();
  EXPECT_EQ(container->state(paneSurfaceProfileProvider), QStringLiteral("masonry-stream"));
  EXPECT_EQ(notifier().descriptor().id, QStringLiteral("masonry-stream"));

  // Drops the first container, so the second start reads the store afresh and does not keep
  // masonry-stream from before.
  container.reset();
  ASSERT_TRUE(prefs->setString(kKey, QStringLiteral("other")));
  make();
  clock.flush();
  EXPECT_EQ(container->state(paneSurfaceProfileProvider), QStringLiteral("sticky-workspace"));
  EXPECT_EQ(prefs->getString(kKey), QStringLiteral("other")) << "left in place";
}

TEST_F(ProfileSelectionTest, SelectStoresAndPublishesOnceAndIgnoresUnknownIds) {
  make();
  clock.flush();
  int published = 0;
  // Listening starts after the flush, so the counter sees the selections and nothing from the
  // start.
  auto sub = container->listen(paneSurfaceProfileProvider, [&](const QString&) { ++published; });
  testing::ConsoleCapture console;
  select("masonry-stream");
  // The repeated choice must add neither a publication nor a console line: both are counted once
  // below.
  select("masonry-stream");
  EXPECT_EQ(container->state(paneSurfaceProfileProvider), QStringLiteral("masonry-stream"));
  EXPECT_EQ(prefs->getString(kKey), QStringLiteral("masonry-stream"));
  EXPECT_EQ(published, 1);
  EXPECT_EQ(console.startingWith(QStringLiteral("[PaneSurface] ")),
            QStringList{QStringLiteral("[PaneSurface] active profile \u2192 masonry-stream")});

  // Taken just before the unknown id, so an unchanged count shows that nothing was committed for
  // it.
  const int writes = memory.disk->committedWrites;
  select("unknown");
  EXPECT_EQ(container->state(paneSurfaceProfileProvider), QStringLiteral("masonry-stream"));
  EXPECT_EQ(memory.disk->committedWrites, writes);
  EXPECT_EQ(published, 1);

  select("sticky-workspace");
  // Going back to the default writes its id; the key is not removed.
  EXPECT_EQ(prefs->getString(kKey), QStringLiteral("sticky-workspace"));
  EXPECT_EQ(published, 2);
}

TEST_F(ProfileSelectionTest, OneRegistryForEveryReaderWithBothProfilesOffered) {
  make();
  const auto registry = container->read(paneSurfaceRegistryProvider);
  ASSERT_TRUE(registry);
  // The addresses are compared, so a second registry with equal contents would fail.
  EXPECT_EQ(container->read(paneSurfaceRegistryProvider).get(), registry.get());
  for (const PaneSurfaceProfileDescriptor& d : {kStickyWorkspaceDescriptor, kMasonryStreamDescriptor}) {
    EXPECT_NE(registry->composition(d.component(ComponentRole::composition)->ref), nullptr);
    EXPECT_NE(registry->layout(d.component(ComponentRole::layout)->ref), nullptr);
  }
  QStringList offered;
  for (const PaneSurfaceProfileDescriptor& d : availableProfiles()) offered << d.id;
  EXPECT_EQ(offered, (QStringList{"sticky-workspace", "masonry-stream"}));
  // Without an override the wall goes through the host.
  EXPECT_TRUE(container->read(wallRouteThroughHostProvider));
}

}  // namespace
}  // namespace wendrake
