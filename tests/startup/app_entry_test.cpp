#include <QWidget>

#include <gtest/gtest.h>

#include "app/main/my_app.h"
#include "runtime/engine/engine.h"
#include "runtime/engine/engine_view.h"
#include "runtime/platform/lazy_library.h"
#include "runtime/ui/navigator.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// The engine finds App beside the test program, as it does beside Wendrake; the
// start-up then runs every step and mounts the root component in place of the
// start-up page.
TEST(AppEntry, EngineLoadsAppWhichStartsUpAndMountsTheRootComponent) {
  EngineView view;
  const auto started = view.engine().run();
  ASSERT_TRUE(started.ok()) << started.error().toStdString();
  EXPECT_TRUE(view.engine().isRunning());

  ASSERT_TRUE(testing::waitFor([&] { return view.findChild<MyApp*>() != nullptr; }, 20'000));
  auto* app = view.findChild<MyApp*>();
  EXPECT_EQ(view.engine().mounted(), app);
  EXPECT_EQ(app->parentWidget(), &view);
  EXPECT_NE(app->navigator(), nullptr);
  EXPECT_EQ(appNavigator(), app->navigator());
  EXPECT_FALSE(app->savedRoute().has_value());

  // At the sign-in gate none of the heavy libraries is mapped: each is loaded the
  // first time a screen needs it (lazy_libraries_test.cpp).
  for (const char* heavy : {"libQt6WebEngineCore", "libQt6Pdf", "libQt6MultimediaWidgets", "mediaplugin",
                            "libwendrake_preview_media", "libwendrake_web_engine"}) {
    EXPECT_FALSE(processHasLibraryMapped(QString::fromLatin1(heavy))) << heavy << " is mapped at start";
  }

  // A second run is the first one's outcome and starts nothing more.
  EXPECT_TRUE(view.engine().run().ok());
  EXPECT_EQ(view.findChildren<MyApp*>().size(), 1u);
}

}  // namespace
}  // namespace wendrake
