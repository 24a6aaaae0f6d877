// A launch view's notices as the user sees them: toasts on the view's overlay, in
// the user's language when they carry a key, and none once the view has gone.
#include "app/components/work_launch_notices.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

#include "app/services/localization/l10n_source.h"
#include "app/services/work_resume/work_launch.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

QStringList toastTexts(const QWidget& window) {
  QStringList out;
  for (const QLabel* toast : window.findChildren<QLabel*>(QStringLiteral("toast"))) out << toast->text();
  return out;
}

TEST(WorkLaunchNotices, NoticesToastOnTheViewsOverlayLookedUpByKeyInsideAScope) {
  struct Row {
    const char* name;
    bool scoped;
    const char* key;
    QStringList shown;
  };
  // A keyed notice shows the English table's text inside a scope and its own text
  // outside one.
  L10nSource::instance().installForTesting({{"en", {{"launchOpening", "Opening the pane"}}}});
  const Row rows[] = {
      {"plain, scoped", true, "", {QStringLiteral("Opening pane")}},
      {"keyed, scoped", true, "launchOpening", {QStringLiteral("Opening the pane")}},
      {"keyed, no scope", false, "launchOpening", {QStringLiteral("Opening pane")}},
  };
  for (const Row& r : rows) {
    FakeClock clock;
    ProviderContainer container;
    QWidget window;
    window.resize(400, 600);
    new OverlayHost(&window);
    if (r.scoped) ProviderScope::attach(&window, &container);
    auto* page = new QWidget(&window);
    window.show();

    const WorkLaunchView view = workLaunchViewFor(page);
    EXPECT_EQ(view.widget(), page) << r.name;
    view.notify(WorkLaunchNotice{.key = QString::fromLatin1(r.key), .text = QStringLiteral("Opening pane")});
    EXPECT_EQ(toastTexts(window), r.shown) << r.name;
  }
  L10nSource::instance().resetForTesting();
}

TEST(WorkLaunchNotices, AViewWhoseWidgetWentShowsNothing) {
  FakeClock clock;
  QWidget window;
  window.resize(400, 600);
  new OverlayHost(&window);
  auto* page = new QWidget(&window);
  window.show();

  const WorkLaunchView view = workLaunchViewFor(page);
  delete page;
  EXPECT_TRUE(view.gone());
  view.notify(WorkLaunchNotice{.text = QStringLiteral("Opening pane")});
  EXPECT_TRUE(toastTexts(window).isEmpty());
}

}  // namespace
}  // namespace wendrake
