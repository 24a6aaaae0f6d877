// The browser engine, the PDF library and the video widgets come in the first time a
// screen needs them (that none is mapped at start is checked where App starts up,
// app_entry_test.cpp).
#include <QWidget>

#include <gtest/gtest.h>

#include "app/screens/files/pdf_preview_view.h"
#include "runtime/platform/lazy_library.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

TEST(LazyLibraries, EachComesWithTheFirstScreenThatNeedsIt) {
  // The PDF viewer, even of a file that does not open, brings the PDF library.
  QWidget holder;
  std::optional<QString> error;
  QWidget* pdf = makePdfPreviewView(QStringLiteral("/nonexistent/file.pdf"),
                                    {.onReady = {}, .onError = [&](const QString& e) { error = e; }}, &holder);
  ASSERT_NE(pdf, nullptr);
  EXPECT_TRUE(processHasLibraryMapped(QStringLiteral("libwendrake_preview_media")));
  EXPECT_TRUE(processHasLibraryMapped(QStringLiteral("libQt6Pdf")));
  ASSERT_TRUE(error.has_value()) << "a file that does not open says so";
  EXPECT_NE(*error, QStringLiteral("The PDF viewer is not installed"));

  // The same library holds the toolkit's player (not made here: its back end needs
  // the machine's media plugins), with the video widgets.
  LazyLibrary media(QStringLiteral("wendrake_preview_media"));
  EXPECT_NE(media.resolve("wendrake_make_system_media_player"), nullptr);
  EXPECT_TRUE(processHasLibraryMapped(QStringLiteral("libQt6MultimediaWidgets")));
  EXPECT_FALSE(processHasLibraryMapped(QStringLiteral("mediaplugin"))) << "no back end before a player is made";

  // The engine's frame library resolves (a page is not built: its sandbox refuses root).
  LazyLibrary engine(QStringLiteral("wendrake_web_engine"));
  if (!engine.present()) GTEST_SKIP() << "built without the browser engine";
  EXPECT_NE(engine.resolve("wendrake_build_plugin_engine_frame"), nullptr);
  EXPECT_TRUE(processHasLibraryMapped(QStringLiteral("libQt6WebEngineCore")));
}

}  // namespace
}  // namespace wendrake
