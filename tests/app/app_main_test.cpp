#include <QWidget>

#include <gtest/gtest.h>

#include "runtime/engine/engine.h"
#include "runtime/engine/engine_view.h"

namespace wendrake {
namespace {

// The engine finds App beside the test program, as it does beside Wendrake.
TEST(AppEntry, EngineLoadsAppAndItMountsTheMainPage) {
  EngineView view;
  const auto started = view.engine().run();
  ASSERT_TRUE(started.ok()) << started.error().toStdString();
  EXPECT_TRUE(view.engine().isRunning());
  auto* page = view.findChild<QWidget*>(QStringLiteral("mainPage"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->parentWidget(), &view);
  EXPECT_EQ(view.engine().mounted(), page);
  EXPECT_TRUE(view.engine().run().ok());
  EXPECT_EQ(view.findChildren<QWidget*>(QStringLiteral("mainPage")).size(), 1);
}

}  // namespace
}  // namespace wendrake
