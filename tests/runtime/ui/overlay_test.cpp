/*
 * Puts an OverlayHost over a one-page window and checks dialogs, modal and persistent sheets,
 * snack bars and toasts through what a user would see, hit or type into. The host is hidden while
 * it has nothing to show; a modal overlay adds a scrim that takes the pointer and keeps the
 * keyboard inside. Closing hides a modal surface at once, but futures complete and widgets are
 * deleted on a later turn, so the tests flush the fake clock before they look at results. Timeouts
 * run on that clock too, and the ends of drags are mapped in global coordinates because the
 * surface moves under the pointer.
 */
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <optional>

#include "runtime/async/spawn.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/overlay_look.h"

namespace wendrake {
namespace {

using testing::Outcome;

// A window with one page filling it and an overlay host over it.
class OverlayTest : public ::testing::Test {
 public:
  // The window is 400 by 800, and the fixed points in the tests rest on that: (200, 100) is on the
  // page above the sheets, and (200, 700) is inside a sheet 200 high.
  OverlayTest() {
    window_.resize(400, 800);
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new QPushButton("page", &window_);
    page_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(page_);
    host_ = new OverlayHost(&window_);
    window_.show();
    clock_.flush();
  }

  template <class W = QWidget>
  W* find(const char* name) const {
    // Gives the first match by object name and type, or null when there is none, which is how the
    // tests see that an overlay has gone.
    return window_.findChild<W*>(QString::fromLatin1(name));
  }
  // What a pointer at `pos` (window coordinates) would hit.
  QWidget* hit(QPoint pos) const { return window_.childAt(pos); }

  static QLabel* content(int height = 240) {
    auto* label = new QLabel("content");
    // The fixed height sets the height of a sheet around it, so the drag distances in the tests
    // can be given in proportion to 240.
    label->setFixedHeight(height);
    return label;
  }

  // Drags `widget` by `dy` pixels down over `ms` milliseconds (event timestamps; no time passes).
  static void drag(QWidget* widget, int dy, int ms) {
    const QPoint start = widget->rect().center();
    // The end is kept in global coordinates and mapped back for each event, because the widget
    // moves with its sheet during the drag and a local point would move along with it.
    const QPoint globalEnd = widget->mapToGlobal(start) + QPoint(0, dy);
    QTest::mousePress(widget, Qt::LeftButton, {}, start);
    QTest::mouseMove(widget, widget->mapFromGlobal(globalEnd), ms);
    // The release comes 1 ms after the move at the same point, so dy over ms decides the speed: 40
    // px in 20 ms is 2 px per ms, in 500 ms only 0.08.
    QTest::mouseRelease(widget, Qt::LeftButton, {}, widget->mapFromGlobal(globalEnd), 1);
  }

  // Declared before the window, so it outlives the window, the host and the overlays in it.
  FakeClock clock_;
  QWidget window_;
  QPushButton* page_ = nullptr;
  // The window owns the host; a test that deletes the host itself must set this to null.
  OverlayHost* host_ = nullptr;
};

TEST_F(OverlayTest, HostCoversTheWindowStaysOnTopAndIsOutOfTheWayWhenEmpty) {
  EXPECT_EQ(host_->geometry(), window_.rect());
  EXPECT_TRUE(host_->isHidden());
  EXPECT_EQ(hit({200, 400}), page_);
  EXPECT_EQ(OverlayHost::of(page_), host_);

  window_.resize(500, 700);
  // The host follows the window's size at once, without a flush.
  EXPECT_EQ(host_->geometry(), QRect(0, 0, 500, 700));

  host_->showDialog(content(100));
  clock_.flush();
  // A child added later normally lies above its older siblings, so the host has to raise itself
  // again to stay on top.
  auto* late = new QLabel("late sibling", &window_);
  late->setGeometry(window_.rect());
  late->show();
  clock_.flush();
  // Qt keeps children in stacking order, with the last one on top.
  EXPECT_EQ(window_.children().last(), host_);
  EXPECT_EQ(hit({5, 5})->objectName(), "scrim");
}

TEST_F(OverlayTest, ModalSheetReturnsTheResultItIsClosedWith) {
  QLabel* inside = content();
  auto result = testing::start(host_->showModalBottomSheet(inside));
  // Watches the surface across the close: hidden at once, deleted only after the flush.
  QPointer<QWidget> sheet = find("modalBottomSheet");
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(find("scrim"));
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->geometry().bottom(), window_.rect().bottom());
  EXPECT_EQ(sheet->height(), 240);
  EXPECT_EQ(hit({200, 100})->objectName(), "scrim") << "the page below is out of reach";
  EXPECT_EQ(OverlayHost::of(inside), host_);

  // close() takes a widget of the content and finds the overlay around it, so content can close
  // its own overlay without holding a handle.
  EXPECT_TRUE(OverlayHost::close(inside, "picked"));
  EXPECT_FALSE(result->has_value());
  EXPECT_FALSE(sheet->isVisible());
  clock_.flush();
  EXPECT_EQ(**result, QVariant("picked"));
  EXPECT_TRUE(sheet.isNull());
  EXPECT_EQ(find("scrim"), nullptr);
  EXPECT_TRUE(host_->isHidden());
  EXPECT_EQ(hit({200, 100}), page_);
  // The page is in no overlay, so there is nothing to close and the call says so.
  EXPECT_FALSE(OverlayHost::close(page_, "nothing"));
}

enum class Gesture { scrimTap, escape, longSlowDrag, shortFling, shortSlowDrag, upwardFling };

// One way of trying to dismiss one overlay. A dialog uses only the dismissible option; a sheet
// gets all of them.
struct DismissCase {
  const char* name;
  bool dialog;
  SheetOptions options;
  Gesture gesture;
  bool closes;
};

TEST_F(OverlayTest, ModalOverlaysCloseEmptyOnlyTheWaysTheirOptionsAllow) {
  const DismissCase cases[] = {
      {"sheet scrim tap", false, {}, Gesture::scrimTap, true},
      {"sheet escape", false, {}, Gesture::escape, true},
      {"sheet dragged past a third", false, {}, Gesture::longSlowDrag, true},
      {"sheet flung down", false, {}, Gesture::shortFling, true},
      {"sheet dragged a little", false, {}, Gesture::shortSlowDrag, false},
      {"sheet flung up", false, {}, Gesture::upwardFling, false},
      {"fixed sheet scrim tap", false, {.dismissible = false}, Gesture::scrimTap, false},
      {"fixed sheet escape", false, {.dismissible = false}, Gesture::escape, false},
      {"fixed sheet still drags", false, {.dismissible = false}, Gesture::longSlowDrag, true},
      {"undraggable sheet", false, {.draggable = false}, Gesture::longSlowDrag, false},
      {"dialog scrim tap", true, {}, Gesture::scrimTap, true},
      {"dialog escape", true, {}, Gesture::escape, true},
      {"dialog does not drag", true, {}, Gesture::longSlowDrag, false},
      {"fixed dialog scrim tap", true, {.dismissible = false}, Gesture::scrimTap, false},
      {"fixed dialog escape", true, {.dismissible = false}, Gesture::escape, false},
  };
  // The cases share one host, so each has to leave it empty and hidden for the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QLabel* inside = content();
    auto result = testing::start(c.dialog ? host_->showDialog(inside, c.options.dismissible)
                                        : host_->showModalBottomSheet(inside, c.options));
    QWidget* surface = find(c.dialog ? "dialog" : "modalBottomSheet");
    ASSERT_TRUE(surface);
    const QRect placed = surface->geometry();
    switch (c.gesture) {
      case Gesture::scrimTap:
        // The top left corner of the scrim, clear of both the sheet at the bottom and the centred
        // dialog.
        QTest::mouseClick(find("scrim"), Qt::LeftButton, {}, QPoint(20, 20));
        break;
      case Gesture::escape:
        // The key goes to the label, which does not use it, so it travels up to the overlay.
        QTest::keyClick(inside, Qt::Key_Escape);
        break;
      case Gesture::longSlowDrag:
        // 120 px is half of the 240 px sheet, past a third (80 px), at only 0.24 px per ms: the
        // distance closes it.
        drag(inside, 120, 500);
        break;
      case Gesture::shortFling:
        // 40 px is a sixth of the height, too little by distance; at 2 px per ms the speed closes
        // it.
        drag(inside, 40, 20);
        break;
      case Gesture::shortSlowDrag:
        // The same 40 px at 0.08 px per ms is neither far nor fast enough.
        drag(inside, 40, 500);
        break;
      case Gesture::upwardFling:
        // Fast, but upwards: speed counts only towards the bottom edge.
        drag(inside, -60, 20);
        break;
    }
    clock_.flush();
    if (c.closes) {
      ASSERT_TRUE(result->has_value());
      EXPECT_FALSE((*result)->isValid());
      EXPECT_EQ(find("scrim"), nullptr);
    } else {
      EXPECT_FALSE(result->has_value());
      EXPECT_TRUE(surface->isVisible());
      EXPECT_EQ(surface->geometry(), placed) << "back in place";
      // Closes what the gesture left open; otherwise the next case would find this surface and
      // scrim by name.
      OverlayHost::close(inside);
      clock_.flush();
    }
    EXPECT_TRUE(host_->isHidden());
  }
}

TEST_F(OverlayTest, DialogIsCentredAndEscapeClosesOnlyTheTopmostModal) {
  QLabel* sheetContent = content();
  auto sheet = testing::start(host_->showModalBottomSheet(sheetContent));
  auto dialog = testing::start(host_->showDialog(content(100)));
  QWidget* dialogSurface = find("dialog");
  ASSERT_TRUE(dialogSurface);
  EXPECT_EQ(dialogSurface->geometry().center(), window_.rect().center());
  EXPECT_EQ(window_.findChildren<QWidget*>("scrim").size(), 2);
  // The label cannot take the focus, so the dialog surface holds it itself and Escape has
  // somewhere to go.
  EXPECT_EQ(window_.focusWidget(), dialogSurface);

  // Only the dialog answers. The sheet below keeps its scrim and its open result until it is the
  // topmost one.
  QTest::keyClick(dialogSurface, Qt::Key_Escape);
  clock_.flush();
  EXPECT_TRUE(dialog->has_value());
  EXPECT_FALSE(sheet->has_value());
  EXPECT_EQ(window_.findChildren<QWidget*>("scrim").size(), 1);

  QTest::keyClick(sheetContent, Qt::Key_Escape);
  clock_.flush();
  EXPECT_TRUE(sheet->has_value());
}

TEST_F(OverlayTest, AnOverlayWhoseContentIsDestroyedClosesEmpty) {
  QLabel* inside = content();
  auto result = testing::start(host_->showModalBottomSheet(inside));
  // The overlay has to notice the deletion itself; nobody calls close().
  delete inside;
  clock_.flush();
  ASSERT_TRUE(result->has_value());
  EXPECT_FALSE((*result)->isValid());
  EXPECT_EQ(find("modalBottomSheet"), nullptr);
  EXPECT_TRUE(host_->isHidden());
}

TEST_F(OverlayTest, PersistentSheetLeavesThePageUsableAndReportsItsClose) {
  BottomSheetHandle first = host_->showBottomSheet(content(200));
  QWidget* sheet = find("bottomSheet");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(find("scrim"), nullptr);
  EXPECT_EQ(sheet->geometry().bottom(), window_.rect().bottom());
  EXPECT_EQ(hit({200, 100}), page_);
  // The sheet takes the lowest 200 px, so y = 700 is inside it while y = 100 still reaches the
  // page.
  EXPECT_TRUE(sheet->isAncestorOf(hit({200, 700})));
  EXPECT_TRUE(first.isOpen());

  bool firstClosed = false;
  first.closed().whenComplete([&] { firstClosed = true; });
  // There is room for one persistent sheet. Showing the second closes the first and completes its
  // closed() future.
  BottomSheetHandle second = host_->showBottomSheet(content(150));
  clock_.flush();
  EXPECT_TRUE(firstClosed) << "a new persistent sheet replaces the open one";
  EXPECT_FALSE(first.isOpen());
  EXPECT_EQ(window_.findChildren<QWidget*>("bottomSheet").size(), 1);

  second.close();
  clock_.flush();
  EXPECT_FALSE(second.isOpen());
  EXPECT_TRUE(second.closed().isCompleted());
  EXPECT_EQ(find("bottomSheet"), nullptr);
  EXPECT_TRUE(host_->isHidden());
}

TEST_F(OverlayTest, SnackBarsShowOneAtATimeAndTimeOutOnTheClock) {
  auto first = testing::start(host_->snackBars().show({.text = "Saved"}));
  auto second = testing::start(host_->snackBars().show({.text = "Synced", .duration = Millis(1000)}));
  ASSERT_NE(host_->snackBars().current(), nullptr);
  EXPECT_EQ(host_->snackBars().current()->text, "Saved");
  // Counts only the bars that wait, not the one on screen.
  EXPECT_EQ(host_->snackBars().queued(), 1);
  EXPECT_EQ(window_.findChildren<QWidget*>("snackBar").size(), 1);
  QWidget* bar = find("snackBar");
  // The pointer may meet the bar itself or a child such as its text; both belong to the bar.
  EXPECT_TRUE(bar->isAncestorOf(hit(bar->geometry().center())) || hit(bar->geometry().center()) == bar);
  EXPECT_EQ(hit({200, 100}), page_) << "outside the snack bar the page takes the pointer";
  EXPECT_EQ(find("snackBarAction"), nullptr);

  // Without a duration a bar stays 4000 ms: still there at 3999, gone at 4000.
  clock_.advance(Millis(3999));
  EXPECT_FALSE(first->has_value());
  clock_.advance(Millis(1));
  EXPECT_EQ(*first, SnackBarClosedReason::timeout);
  ASSERT_NE(host_->snackBars().current(), nullptr);
  EXPECT_EQ(host_->snackBars().current()->text, "Synced");
  EXPECT_EQ(find<QLabel>("snackBarText")->text(), "Synced");

  // The second bar came up at 4000, so its 1000 ms end at 5000. Counted from show() they would
  // have run out long before.
  clock_.advance(Millis(999));
  EXPECT_FALSE(second->has_value()) << "its duration starts when it shows";
  clock_.advance(Millis(1));
  EXPECT_EQ(*second, SnackBarClosedReason::timeout);
  EXPECT_EQ(host_->snackBars().current(), nullptr);
  EXPECT_EQ(find("snackBar"), nullptr);
  EXPECT_TRUE(host_->isHidden());
}

// One way for a bar to go: close carries it out, reason is what the awaiter must hear, and
// nextShows says whether the queued bar then comes up.
struct CloseCase {
  const char* name;
  std::function<void(OverlayTest&, SnackBarMessenger&)> close;
  SnackBarClosedReason reason;
  bool nextShows;
};

TEST_F(OverlayTest, SnackBarsTellWhyTheyClosed) {
  const CloseCase cases[] = {
      {"action",
       [](OverlayTest& t, SnackBarMessenger&) {
         QTest::mouseClick(t.find("snackBarAction"), Qt::LeftButton);
       },
       SnackBarClosedReason::action, true},
      {"hidden", [](OverlayTest&, SnackBarMessenger& m) { m.hideCurrent(); }, SnackBarClosedReason::hidden,
       true},
      {"swiped",
       [](OverlayTest& t, SnackBarMessenger&) {
         // The swipe starts on the text inside the bar. Its end is kept in global coordinates, as
         // the bar moves along under the pointer.
         QWidget* bar = t.find<QLabel>("snackBarText");
         const QPoint start = bar->rect().center();
         const QPoint end = bar->mapToGlobal(start) + QPoint(250, 0);
         QTest::mousePress(bar, Qt::LeftButton, {}, start);
         QTest::mouseMove(bar, bar->mapFromGlobal(end), 400);
         QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(end), 1);
       },
       SnackBarClosedReason::dismissed, true},
      {"cleared", [](OverlayTest&, SnackBarMessenger& m) { m.clear(); }, SnackBarClosedReason::removed,
       false},
  };
  SnackBarMessenger& messenger = host_->snackBars();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The action captures this by reference, so the bar must be gone before the round ends.
    int actions = 0;
    auto shown = testing::start(
        messenger.show({.text = "Deleted", .actionLabel = "Undo", .action = [&] { ++actions; }}));
    auto next = testing::start(messenger.show({.text = "Next"}));
    c.close(*this, messenger);
    clock_.flush();
    EXPECT_EQ(*shown, c.reason);
    // The action runs once for a click on its button and not at all when the bar goes another way.
    EXPECT_EQ(actions, c.reason == SnackBarClosedReason::action ? 1 : 0);
    if (c.nextShows) {
      ASSERT_NE(messenger.current(), nullptr);
      EXPECT_EQ(messenger.current()->text, "Next");
      EXPECT_FALSE(next->has_value());
      // Takes the queued bar down as well, so that the next case starts with no bar and an empty
      // queue.
      messenger.hideCurrent();
      clock_.flush();
    } else {
      // clear() also answers the bars that never showed; an awaiter of a queued bar is not left
      // hanging.
      EXPECT_EQ(*next, SnackBarClosedReason::removed);
      EXPECT_EQ(messenger.current(), nullptr);
    }
    EXPECT_EQ(find("snackBar"), nullptr);
  }
}

TEST_F(OverlayTest, ToastsStackAndExpireOnTheClock) {
  host_->showToast("Copied");
  clock_.advance(Millis(500));
  host_->showToast("Copied again", Millis(3000));
  const auto toasts = window_.findChildren<QLabel*>("toast");
  ASSERT_EQ(toasts.size(), 2);
  // Told apart by their text, so the test does not rest on the order in which findChildren lists
  // them.
  const QRect older = toasts[0]->text() == "Copied" ? toasts[0]->geometry() : toasts[1]->geometry();
  const QRect newer = toasts[0]->text() == "Copied" ? toasts[1]->geometry() : toasts[0]->geometry();
  EXPECT_LT(older.bottom(), newer.top()) << "the newest lowest, none overlapping";
  EXPECT_EQ(hit({200, 100}), page_);

  // The clock is at 2000 ms now, where the first toast ends without a duration of its own. The
  // second came at 500 with 3000 ms, so it is there at 3499 and gone at 3500.
  clock_.advance(Millis(1500));
  ASSERT_EQ(window_.findChildren<QLabel*>("toast").size(), 1);
  EXPECT_EQ(find<QLabel>("toast")->text(), "Copied again");
  clock_.advance(Millis(1499));
  EXPECT_EQ(window_.findChildren<QLabel*>("toast").size(), 1);
  clock_.advance(Millis(1));
  EXPECT_EQ(find("toast"), nullptr);
  EXPECT_TRUE(host_->isHidden());
}


// Two fields and a button, as a small form in a dialog or sheet.
QWidget* overlayFormContent() {
  // Made without a parent, because the overlay that shows it takes it over. The object names are
  // what the focus tests collect while they tab through the form.
  auto* form = new QWidget;
  form->setFixedHeight(200);
  auto* column = new QVBoxLayout(form);
  for (const char* name : {"firstField", "secondField"}) {
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(name));
    column->addWidget(field);
  }
  auto* button = new QPushButton("OK");
  button->setObjectName("okButton");
  column->addWidget(button);
  return form;
}

// The page under the overlays has a field of its own, and shortcuts.
class OverlayFocusTest : public OverlayTest {
 public:
  OverlayFocusTest() {
    pageField_ = new QLineEdit(&window_);
    pageField_->setObjectName("pageField");
    window_.layout()->addWidget(pageField_);
    window_.activateWindow();
    // QApplication::focusWidget() is null unless a window of the application is active, so the
    // focus checks need this wait. It is an EXPECT because the fatal ASSERT macros return from the
    // function and do not compile in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
    pageField_->setFocus();
    clock_.flush();
  }

  static QWidget* focused() { return QApplication::focusWidget(); }
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Keys go to whichever widget has the focus, as from a real keyboard, or to the window when
    // none has. The flush lets a close or a focus change caused by the key take effect before the
    // test looks.
    QTest::keyClick(focused() ? focused() : &window_, static_cast<Qt::Key>(key), modifiers);
    clock_.flush();
  }

  QLineEdit* pageField_ = nullptr;
};

TEST_F(OverlayFocusTest, TabAndBacktabGoRoundInsideAModalAndEscapeStillCloses) {
  for (const bool dialog : {true, false}) {
    SCOPED_TRACE(dialog ? "dialog" : "sheet");
    for (const int tabKey : {int(Qt::Key_Tab), int(Qt::Key_Backtab)}) {
      SCOPED_TRACE(tabKey == Qt::Key_Tab ? "Tab" : "Backtab");
      auto result = testing::start(dialog ? host_->showDialog(overlayFormContent()) : host_->showModalBottomSheet(overlayFormContent()));
      QWidget* surface = find(dialog ? "dialog" : "modalBottomSheet");
      ASSERT_TRUE(surface);
      // The overlay must hold the focus as soon as it shows, either on its surface or inside it;
      // this runs before any flush.
      ASSERT_TRUE(focused() == surface || surface->isAncestorOf(focused()));
      QSet<QString> visited;
      // Ten presses over three stops go round more than three times, so the step from the last
      // stop to the first is passed in both directions.
      for (int i = 0; i < 10; ++i) {
        key(tabKey);
        ASSERT_TRUE(focused());
        EXPECT_TRUE(surface->isAncestorOf(focused())) << "press " << i << " left it for "
                                                      << focused()->objectName().toStdString();
        visited.insert(focused()->objectName());
      }
      EXPECT_EQ(visited, (QSet<QString>{"firstField", "secondField", "okButton"})) << "it goes round";
      EXPECT_FALSE(result->has_value());
      key(Qt::Key_Escape);
      ASSERT_TRUE(result->has_value()) << "Escape closes it after any number of Tabs";
      EXPECT_EQ(focused(), pageField_) << "the page gets its focus back";
    }
  }
}

TEST_F(OverlayFocusTest, FocusThatLandsOnThePageIsTakenBackAndTypingStaysInside) {
  auto result = testing::start(host_->showDialog(overlayFormContent()));
  auto* first = find<QLineEdit>("firstField");
  ASSERT_TRUE(first);
  // Gives the dialog a focus of its own to go back to. The same field must get it back each time
  // the page takes it.
  first->setFocus();
  clock_.flush();
  // Something under the scrim asks for the keyboard, as a terminal would on output.
  pageField_->setFocus();
  clock_.flush();
  EXPECT_EQ(focused(), first);
  page_->setFocus();
  // Checked without a flush: the focus must already be back when setFocus() returns.
  EXPECT_EQ(focused(), first);
  QTest::keyClicks(focused(), "abc");
  EXPECT_EQ(first->text(), "abc");
  EXPECT_TRUE(pageField_->text().isEmpty());

  // A persistent sheet does not hold the keyboard.
  OverlayHost::close(first);
  clock_.flush();
  ASSERT_TRUE(result->has_value());
  BottomSheetHandle sheet = host_->showBottomSheet(overlayFormContent());
  pageField_->setFocus();
  clock_.flush();
  EXPECT_EQ(focused(), pageField_);
  sheet.close();
  clock_.flush();
}

TEST_F(OverlayFocusTest, ShortcutsOfTheCoveredPageDoNotFire) {
  int pageWindowShortcut = 0;
  int pageWidgetShortcut = 0;
  int dialogShortcut = 0;
  // Tied to the window, so Qt would fire it while the dialog has the focus in the same window. The
  // overlay has to hold this one back.
  auto* windowWide = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_2), page_);
  windowWide->setContext(Qt::WindowShortcut);
  QObject::connect(windowWide, &QShortcut::activated, [&] { ++pageWindowShortcut; });
  auto* pageOnly = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_3), pageField_);
  // Fires only while the focus is in pageField_, so it also shows whether the dialog really keeps
  // the focus away from the page.
  pageOnly->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(pageOnly, &QShortcut::activated, [&] { ++pageWidgetShortcut; });

  QWidget* form = overlayFormContent();
  auto* own = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_4), form);
  own->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(own, &QShortcut::activated, [&] { ++dialogShortcut; });
  auto result = testing::start(host_->showDialog(form));
  // Moves the focus on inside the form. The form's own shortcut needs the focus on the form or one
  // of its children, not on the surface around it.
  key(Qt::Key_Tab);
  key(Qt::Key_2, Qt::ControlModifier);
  key(Qt::Key_3, Qt::ControlModifier);
  key(Qt::Key_4, Qt::ControlModifier);
  EXPECT_EQ(pageWindowShortcut, 0);
  EXPECT_EQ(pageWidgetShortcut, 0);
  EXPECT_EQ(dialogShortcut, 1) << "the dialog's own shortcuts work";

  key(Qt::Key_Escape);
  ASSERT_TRUE(result->has_value());
  key(Qt::Key_2, Qt::ControlModifier);
  // This works again only because the focus went back to pageField_ when the dialog closed.
  key(Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(pageWindowShortcut, 1);
  EXPECT_EQ(pageWidgetShortcut, 1);
}

// What an awaiter of an overlay saw of its content when it resumed.
struct ReadBack {
  // Set apart from contentAlive, so that an awaiter that never ran is not taken for one that found
  // its content gone.
  bool resumed = false;
  bool contentAlive = false;
  QString text;
};

// All parameters are taken by value and live in the coroutine's frame, so they are still valid
// when it resumes after the caller has moved on.
QCoro::Task<void> readAfterClose(Future<QVariant> closed, QPointer<QLineEdit> field, std::shared_ptr<ReadBack> out) {
  co_await closed;
  out->resumed = true;
  out->contentAlive = !field.isNull();
  if (field) out->text = field->text();
}

TEST_F(OverlayTest, AwaitersOfAHostThatGoesStillReadTheirContent) {
  QWidget* dialogForm = overlayFormContent();
  QPointer<QLineEdit> dialogField = dialogForm->findChild<QLineEdit*>("firstField");
  dialogField->setText("typed");
  auto dialogRead = std::make_shared<ReadBack>();
  spawn(readAfterClose(host_->showDialog(dialogForm), dialogField, dialogRead), "dialog awaiter");
  QWidget* sheetForm = overlayFormContent();
  QPointer<QLineEdit> sheetField = sheetForm->findChild<QLineEdit*>("secondField");
  sheetField->setText("picked");
  auto sheetRead = std::make_shared<ReadBack>();
  spawn(readAfterClose(host_->showModalBottomSheet(sheetForm), sheetField, sheetRead), "sheet awaiter");

  // The host goes with two modal overlays open. Both futures still have to complete, and both
  // forms have to outlive the host until their awaiters have read them.
  delete host_;
  host_ = nullptr;
  EXPECT_FALSE(dialogRead->resumed) << "awaiters resume on a later turn";
  clock_.flush();
  ASSERT_TRUE(dialogRead->resumed);
  ASSERT_TRUE(sheetRead->resumed);
  EXPECT_TRUE(dialogRead->contentAlive);
  EXPECT_EQ(dialogRead->text, "typed");
  EXPECT_TRUE(sheetRead->contentAlive);
  EXPECT_EQ(sheetRead->text, "picked");
  // A second turn for the deletion: the first resumed the awaiters, and the forms may go only
  // after that.
  clock_.flush();
  EXPECT_TRUE(dialogField.isNull()) << "deleted once the awaiters ran";
  EXPECT_TRUE(sheetField.isNull());
}

// The colour at `pos` of `widget` as drawn on screen.
QColor overlayPixelAt(QWidget* widget, QPoint pos) {
  // Grabs the whole window and not just the widget, so whatever lies over the widget is in the
  // picture too.
  const QImage image = widget->window()->grab().toImage();
  // The point is mapped in logical pixels and then scaled, because the image is in device pixels.
  const QPoint at = widget->mapTo(widget->window(), pos) * widget->devicePixelRatioF();
  return image.pixelColor(at);
}

TEST_F(OverlayTest, OverlaysFollowTheLookInForce) {
  OverlayLook first;
  first.dialogBackground = QColor(0x10, 0x20, 0x30);
  first.dialogBorder = QColor(0xA0, 0x10, 0x10);
  first.snackBarBackground = QColor(0x30, 0x20, 0x10);
  first.snackBarBorder = QColor(0x10, 0xA0, 0x10);
  // The current look is shared by the whole program, so the default is set again at the end of the
  // test.
  OverlayLook::setCurrent(first);
  host_->snackBars().show({.text = "Saved"});
  clock_.flush();
  QWidget* bar = find("snackBar");
  ASSERT_TRUE(bar);
  // 4 px in from the left is past the border and short of the text; x = 0 is on the border itself.
  const QPoint barInside(4, bar->height() / 2);
  const QPoint barEdge(0, bar->height() / 2);
  EXPECT_EQ(overlayPixelAt(bar, barInside), first.snackBarBackground);
  EXPECT_EQ(overlayPixelAt(bar, barEdge), first.snackBarBorder);

  QLabel* inside = content(100);
  host_->showDialog(inside);
  clock_.flush();
  QWidget* dialog = find("dialog");
  ASSERT_TRUE(dialog);
  // Clear of the label's text, which sits at the left in the middle.
  const QPoint dialogInside(4, 20);
  const QPoint dialogEdge(0, 20);
  EXPECT_EQ(overlayPixelAt(dialog, dialogInside), first.dialogBackground);
  EXPECT_EQ(overlayPixelAt(dialog, dialogEdge), first.dialogBorder);

  // All four colours are changed below, so a surface that kept any old one fails its check.
  OverlayLook second = first;
  second.dialogBackground = QColor(0xF0, 0xF0, 0xE0);
  second.dialogBorder = QColor(0x20, 0x20, 0xC0);
  second.snackBarBackground = QColor(0xE0, 0xF0, 0xF0);
  second.snackBarBorder = QColor(0x90, 0x90, 0x10);
  OverlayLook::setCurrent(second);
  clock_.flush();
  EXPECT_EQ(overlayPixelAt(dialog, dialogInside), second.dialogBackground);
  EXPECT_EQ(overlayPixelAt(dialog, dialogEdge), second.dialogBorder);
  // The dialog has to go before the bar is read, so that its scrim cannot tint the colours
  // underneath.
  OverlayHost::close(inside);
  clock_.flush();
  EXPECT_EQ(overlayPixelAt(bar, barInside), second.snackBarBackground) << "the bar on screen followed too";
  EXPECT_EQ(overlayPixelAt(bar, barEdge), second.snackBarBorder);
  OverlayLook::setCurrent(OverlayLook{});
}

TEST_F(OverlayTest, ASheetSizedByFractionsResizesBetweenItsBoundsAndClosesBelowThem) {
  // The heights are fractions of the 800 px window: it starts at 400 and may go from 200 to 600,
  // whatever the height of the content.
  SheetOptions options;
  options.initialHeight = 0.5;
  options.minHeight = 0.25;
  options.maxHeight = 0.75;
  options.noBackground = true;
  auto result = host_->showModalBottomSheet(content(100), options);
  clock_.flush();
  auto* sheet = find("modalBottomSheet");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->height(), 400);
  struct Step {
    int dy;
    int height;  // 0: closed
  };
  // Traced from 400: up 100 gives 500; up 400 would give 900 and stops at 600; down 300 gives 300;
  // down 250 would leave 50, below the minimum of 200, so the sheet closes.
  const Step steps[] = {{-100, 500}, {-400, 600}, {300, 300}, {250, 0}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.dy);
    // At 4000 ms even the longest drag moves 0.1 px per ms, so the height decides and no step
    // counts as a fling.
    drag(find("modalBottomSheet"), step.dy, 4000);
    clock_.flush();
    if (step.height == 0) {
      EXPECT_TRUE(result.isCompleted());
    } else {
      EXPECT_EQ(find("modalBottomSheet")->height(), step.height);
      // QRect::bottom() is the last row inside the rectangle, so a sheet that ends at the window's
      // edge gives 800 - 1.
      EXPECT_EQ(find("modalBottomSheet")->geometry().bottom(), 799);
    }
  }
}

}  // namespace
}  // namespace wendrake
