#pragma once
// A feed of three projects and twelve cards for the canvas view's tests and
// pictures, a recorder of the view's callbacks, and frame stepping on the fake clock.

#include <functional>
#include <optional>

#include <QApplication>
#include <QPainter>
#include <QStringList>
#include <QWidget>

#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>

#include "app/canvas/ui/animated_world.h"
#include "app/canvas/ui/canvas_camera.h"
#include "app/canvas/ui/canvas_view.h"
#include "app/canvas/ui/dish_inputs.h"
#include "app/theme/app_theme.h"
#include "runtime/async/microtask.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/widget_harness.h"

namespace wendrake::dishtest {

inline CanvasItem fixtureItem(const QString& id, const QString& project, CellStatus status, const QString& title) {
  CanvasItem item;
  item.id = id;
  item.project = project;
  item.title = title;
  item.englishTitle = title;
  item.status = status;
  item.agent = QStringLiteral("CLAUDE");
  item.machine = QStringLiteral("studio-mac");
  item.paneId = QStringLiteral("%") + id.right(1);
  item.live = status == CellStatus::running || status == CellStatus::needsYou;
  item.ageText = QStringLiteral("12m");
  item.summary = QStringLiteral("Working through the change set; two checks still fail on the refresh path.");
  item.panes = {PaneBox{QStringLiteral("%1"), 0, 0, 80, 40}, PaneBox{QStringLiteral("%2"), 81, 0, 79, 40}};
  return item;
}

inline const QStringList& fixtureProjects() {
  static const QStringList projects{QStringLiteral("api"), QStringLiteral("web"), QStringLiteral("infra")};
  return projects;
}

// api: a1..a5, web: w1..w4, infra: i1..i3.
inline QList<CanvasItem> fixtureItems() {
  const QStringList titles{QStringLiteral("Approve the migration plan"),    QStringLiteral("Fix the flaky login test"),
                           QStringLiteral("Refactor the settings sync"),    QStringLiteral("Benchmark the packer"),
                           QStringLiteral("Review the release notes"),      QStringLiteral("Landing page copy"),
                           QStringLiteral("Dark theme contrast pass"),      QStringLiteral("Bundle size budget"),
                           QStringLiteral("Upgrade the router"),            QStringLiteral("Rotate the staging keys"),
                           QStringLiteral("Nightly backup check"),          QStringLiteral("Terraform drift report")};
  const CellStatus statuses[] = {CellStatus::needsYou, CellStatus::running, CellStatus::idle,     CellStatus::running,
                                 CellStatus::idle,     CellStatus::running, CellStatus::needsYou, CellStatus::idle,
                                 CellStatus::closed,   CellStatus::running, CellStatus::idle,     CellStatus::needsYou};
  QList<CanvasItem> out;
  int t = 0;
  const auto add = [&](const QString& prefix, const QString& project, int n) {
    for (int i = 1; i <= n; ++i, ++t) out.append(fixtureItem(prefix + QString::number(i), project, statuses[t], titles[t]));
  };
  add(QStringLiteral("a"), QStringLiteral("api"), 5);
  add(QStringLiteral("w"), QStringLiteral("web"), 4);
  add(QStringLiteral("i"), QStringLiteral("infra"), 3);
  return out;
}

// Every callback the view reports, in order.
struct Calls {
  QStringList opened, focused, travelled, retracted, closed, hovered, folds;
  int hoverExits = 0;
};

inline DishInputs fixtureInputs(Calls* calls = nullptr) {
  DishInputs in;
  in.items = fixtureItems();
  in.projects = fixtureProjects();
  in.spaceProjects = fixtureProjects();
  in.layoutRevision = 1;
  in.paneColumns = 1;
  if (calls) {
    in.onOpen = [calls](const CanvasItem& item) { calls->opened.append(item.id); };
    in.onFocus = [calls](const QString& id) { calls->focused.append(id); };
    in.onTravel = [calls](const QString& project) { calls->travelled.append(project); };
    in.onRetract = [calls](const CanvasItem& item) { calls->retracted.append(item.id); };
    in.onClose = [calls](const CanvasItem& item) { calls->closed.append(item.id); };
    in.onHoverEnter = [calls](const QString& id, const QRect&) { calls->hovered.append(id); };
    in.onHoverExit = [calls] { ++calls->hoverExits; };
    in.onFoldChanged = [calls](const QString& project, bool folded) {
      calls->folds.append(project + (folded ? QStringLiteral(":fold") : QStringLiteral(":unfold")));
    };
  }
  return in;
}

// A stand-in terminal for a staged pane's slot.
class FakePane : public QWidget {
 public:
  explicit FakePane(QString label) : label_(std::move(label)) { setObjectName(QStringLiteral("fake-pane-") + label_); }
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter p(this);
    p.fillRect(rect(), QColor(0x10, 0x12, 0x16));
    p.setPen(QColor(0x3A, 0x40, 0x4A));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(QColor(0x7C, 0xE3, 0x8B));
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(12);
    p.setFont(f);
    int y = 18;
    for (const QString& line : {QStringLiteral("$ ") + label_, QStringLiteral("running 42 tests..."),
                                QStringLiteral("ok  session refresh"), QStringLiteral("FAIL token rotation"),
                                QStringLiteral("$ _")}) {
      p.drawText(10, y, line);
      y += 18;
    }
  }

 private:
  QString label_;
};

// Frames on the fake clock: each step advances 16 ms and runs what it posted.
inline void frames(FakeClock& clock, int n = 1) {
  for (int i = 0; i < n; ++i) {
    clock.advance(Millis(16));
    runPendingMicrotasks();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// A dish of 1280 x 800 on the fake clock over the fixture feed, with stand-in panes.
struct DishRig {
  FakeClock clock;
  testing::WidgetHarness harness{{}, QSize(1280, 800)};
  DishView* view = nullptr;
  Calls calls;
  DishInputs in = fixtureInputs(&calls);
  QHash<QString, QPointer<QWidget>> panes;

  DishRig() {
    // The host paints the canvas background beneath the view.
    harness.window().setPalette(AppTheme::dark().palette());
    harness.window().setAutoFillBackground(true);
    view = new DishView;
    view->setPalette(AppTheme::dark().palette());
    harness.mount(view);
    in.paneBuilder = [this](const CanvasItem& item, bool, QSizeF) -> QWidget* {
      QPointer<QWidget>& pane = panes[item.id];
      if (!pane) pane = new FakePane(item.id);
      return pane;
    };
  }
  void set() {
    view->setInputs(in);
    harness.settle();
  }
  void run(int n) { frames(clock, n); }
  // Frames until the camera and the world are at rest.
  bool settleMotion(int limit = 200) {
    return runUntil([this] { return !view->camera().ticking && !view->world().running(); }, limit);
  }
  // Frames until `done` holds, at most `limit`; answers whether it held.
  bool runUntil(const std::function<bool()>& done, int limit = 200) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      frames(clock, 1);
    }
    return done();
  }

  // Sends a mouse event to the deepest widget under `pos` (view coordinates), as a
  // pointer would.
  void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* target = view->childAt(pos.toPoint());
    if (!target) target = view;
    const QPointF local = target->mapFrom(view, pos.toPoint());
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, local, view->mapToGlobal(pos.toPoint()), type == QEvent::MouseMove ? Qt::NoButton : button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
  // A drag from `from` by `delta` in `steps` moves, `stepMs` of fake time apart.
  void drag(QPointF from, QPointF delta, int steps, int stepMs) {
    mouse(QEvent::MouseButtonPress, from);
    for (int i = 1; i <= steps; ++i) {
      clock.advance(Millis(stepMs));
      mouse(QEvent::MouseMove, from + delta * (double(i) / steps));
    }
    mouse(QEvent::MouseButtonRelease, from + delta);
    harness.settle();
  }
  // Sent to the view: Qt propagates only spontaneous wheel events from a child.
  void wheel(QPointF pos, QPoint pixelDelta, QPoint angleDelta = {}) {
    QWidget* target = view;
    QWheelEvent event(pos, view->mapToGlobal(pos.toPoint()), pixelDelta, angleDelta,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    harness.settle();
  }
};

}  // namespace wendrake::dishtest
