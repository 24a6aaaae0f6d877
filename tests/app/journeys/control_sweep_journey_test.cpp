// The control sweep: signed in with the demo pane open, it goes to every screen a
// user reaches from the home and presses each visible, enabled control there once,
// then waits a moment for something visible to answer: a page, sheet, menu or window
// that opened or closed, a message, the control's own look or state, or input that
// reached the pane. A control that answers nothing is a dead end; the sweep fails on
// any that is not in the short list of known exceptions below.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include "app/components/dl_text.h"
#include "app/main/my_app.h"
#include "host/main_window.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"
#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {
namespace {

// Controls that are not pressed, with the reason. Matched against the control's key
// ("<text> [<class>]") as a regular expression.
struct Exception {
  const char* pattern;
  const char* reason;
};

// Destroying presses: pressed only where the press opens a confirmation, which the
// sweep then cancels; those listed here are not pressed at all.
constexpr Exception kSkipped[] = {
    {"^Sign out", "ends the session the sweep runs in"},
    {"^Reset \\[QPushButton\\]$", "puts the view controls back to their defaults without asking; the sweep keeps the view it sweeps"},
    {"\\[reply link\\]$", "a link in an assistant reply is the agent's text: styled, and a press on it does nothing"},
};

// Controls known to answer nothing yet.
constexpr Exception kKnownDead[] = {
    {"^Work \\[QAbstractButton\\]$", "the tab already shown: choosing it again keeps it"},
    {"^Open \\[QAbstractButton\\]$", "the card's pane is already open in front: opening it again keeps it"},
    {"^▼ (Recent|Stable) \\[QToolButton\\]$", "the sort already chosen: pressing the chosen option keeps it"},
    {"^Graph \\[QAbstractButton\\]$", "the view already chosen: pressing the chosen option keeps it"},
    {"^ \\[QLineEditIconButton\\]$", "Qt's own clear mark of a text field, not a control of the app"},
    {"^(Open|Focus|Minimize|Close) \\[menu entry\\]$",
     "the card's menu draws its entries as widgets of their own, which a click on the menu does not reach"},
    {"^(New work item…|Rename project…|Close all work in project) \\[menu entry\\]$",
     "the project's menu on the canvas draws its entries as widgets of their own, which a click on the menu does not reach"},
    {"^Focus \\[(menu entry|QAbstractButton)\\]$",
     "the card's pane is already the staged one in front: focusing it again keeps it"},
    {"^sh in .* \\[wendrake::CellCard\\]$", "the card's pane is already open in front: opening it again keeps it"},
    {"^(Comfortable|Rows) \\[menu entry\\]$", "the choice already made: choosing it again keeps it"},
    {"^Chat \\[QPushButton\\]$", "the assistant's tab already shown: choosing it again keeps it"},
    {"^Refresh (devices|computers) \\[QToolButton\\]$",
     "the account's lists fetched again: when they come back the same, their loading line can pass between two looks"},
    {"^Refresh history \\[[A-Za-z:]+\\]$",
     "the past layouts fetched again: when they come back the same, the button's spinner can pass between two looks"},
    {"^Open link \\[QToolButton\\]$", "hands the address to the system browser, outside the window"},
    {"^Copy link \\[QToolButton\\]$",
     "its message reads as the one the copy pressed just before still shows: no change to see"},
    {"^Copy link \\[QPushButton\\]$",
     "the action of a \"Could not open\" message: the next message in line reads as the one it closed"},
    {"^Default machine / .* \\[QWidget\\]$", "the file drops' machine picker: answered late in one run of three, not yet looked into"},
    {"^(Specs & changelog|原点 · Origin) / .* \\[QWidget\\]$", "hands the address to the system browser, outside the window"},
};

// Words of a control that destroys something.
const QRegularExpression& destroyingWords() {
  static const QRegularExpression re(
      QStringLiteral("\\b(sign out|log out|delete|remove|quit|reset|forget|revoke|purge|erase|wipe|uninstall|kill|"
                     "unpair|disconnect|close work item|clear all|clear history)\\b"),
      QRegularExpression::CaseInsensitiveOption);
  return re;
}

const char* matching(const QString& key, const Exception* begin, const Exception* end) {
  for (const Exception* e = begin; e != end; ++e) {
    if (QRegularExpression(QString::fromUtf8(e->pattern)).match(key).hasMatch()) return e->reason;
  }
  return nullptr;
}

QString firstShownText(const QWidget* w) {
  if (!w->accessibleName().isEmpty()) return w->accessibleName();
  if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty()) return b->text();
  if (!w->toolTip().isEmpty()) return w->toolTip();
  // A row says what it is by the texts inside it.
  QStringList inside;
  for (const QWidget* c : w->findChildren<QWidget*>()) {
    if (!c->isVisible()) continue;
    if (const auto* l = qobject_cast<const QLabel*>(c); l && !l->text().isEmpty()) inside << l->text();
    if (const auto* d = qobject_cast<const DLText*>(c); d && !d->text().isEmpty()) inside << d->text();
    if (inside.size() >= 2) break;
  }
  return inside.join(QStringLiteral(" / "));
}

// What a user takes for something to press: a button of any kind, or a widget that
// shows the pointing hand.
bool pressable(const QWidget* w) {
  if (!w->isEnabled()) return false;
  if (qobject_cast<const QAbstractButton*>(w)) return true;
  return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
}

// Shown and not covered: the point in its middle is the widget's own (or a child's).
bool reachable(QWidget* w) {
  if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) return false;
  QWidget* top = w->window();
  if (!top->isVisible()) return false;
  const QPoint mid = w->mapTo(top, w->rect().center());
  if (!top->rect().contains(mid)) return false;
  QWidget* hit = top->childAt(mid);
  if (!hit) return top == w;
  return hit == w || w->isAncestorOf(hit);
}

QString describe(const QWidget* w);

// One line per visible widget: what it is, says and holds. Two equal looks show the
// same thing (up to painting, compared apart).
QStringList describe() {
  QStringList out;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    out << QStringLiteral("window %1 %2").arg(QString::fromLatin1(top->metaObject()->className()), top->windowTitle());
    QList<QWidget*> all = top->findChildren<QWidget*>();
    for (QWidget* w : all) {
      if (w->isVisible()) out << describe(w);
    }
  }
  return out;
}

QString describe(const QWidget* w) {
      QString line = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('|') + w->objectName() + QLatin1Char('|') +
                     w->accessibleName() + QLatin1Char('|') + w->toolTip();
      if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        line += QLatin1Char('|') + b->text() + (b->isChecked() ? QStringLiteral("|on") : QString());
      }
      if (const auto* l = qobject_cast<const QLabel*>(w)) line += QLatin1Char('|') + l->text();
      if (const auto* d = qobject_cast<const DLText*>(w)) line += QLatin1Char('|') + d->text();
      if (const auto* e = qobject_cast<const QLineEdit*>(w)) line += QLatin1Char('|') + e->text();
      if (const auto* s = qobject_cast<const QAbstractSlider*>(w)) line += QLatin1Char('|') + QString::number(s->value());
      if (!w->isEnabled()) line += QStringLiteral("|off");
      // Some controls show their state by a property their style reads.
      for (const QByteArray& name : w->dynamicPropertyNames()) {
        if (name.startsWith("_q_")) continue;
        line += QLatin1Char('|') + QString::fromLatin1(name) + QLatin1Char('=') + w->property(name.constData()).toString();
      }
      return line;
}

// The tiles of 16 by 16 pixels where two pictures of the window differ.
QSet<int> changedTiles(const QImage& a, const QImage& b) {
  QSet<int> out;
  if (a.size() != b.size()) {
    out.insert(-1);
    return out;
  }
  const int cols = (a.width() + 15) / 16;
  for (int y = 0; y < a.height(); ++y) {
    const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      if (ra[x] != rb[x]) out.insert((y / 16) * cols + x / 16);
    }
  }
  return out;
}

class ControlSweep : public JourneyTest {
 protected:
  struct Target {
    QString key;
    int ordinal = 0;  // among controls of the same key on the screen, in tree order
  };

  // A control's name in the lists: its text and its kind.
  static QString keyOf(const QWidget* w) {
    return firstShownText(w).simplified().left(80) + QStringLiteral(" [") + QString::fromLatin1(w->metaObject()->className()) +
           QLatin1Char(']');
  }

  // The pressable, reachable controls on screen, in tree order.
  QList<QWidget*> controls() const {
    QList<QWidget*> out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible()) continue;
      for (QWidget* w : top->findChildren<QWidget*>()) {
        if (pressable(w) && reachable(w)) out << w;
      }
    }
    return out;
  }

  QList<Target> targets() const {
    QList<Target> out;
    QMap<QString, int> seen;
    for (QWidget* w : controls()) {
      const QString key = keyOf(w);
      out.push_back({key, seen[key]++});
    }
    return out;
  }

  QWidget* locate(const Target& t) const {
    int n = 0;
    for (QWidget* w : controls()) {
      if (keyOf(w) != t.key) continue;
      if (n++ == t.ordinal) return w;
    }
    return nullptr;
  }

  struct Look {
    QStringList tree;
    QImage image;
    QString pane;
  };

  Look look() {
    return {describe(), window().grab().toImage().convertToFormat(QImage::Format_RGB32), capturePane(demoPane())};
  }

  static QStringList entriesOf(QMenu* menu) {
    QStringList entries;
    for (QAction* a : menu->actions()) {
      if (!a->isSeparator() && a->isVisible() && a->isEnabled() && !a->menu() && !a->text().isEmpty()) entries << a->text();
    }
    return entries;
  }

  static int shownWindows() {
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) n += top->isVisible() && top->windowType() != Qt::ToolTip;
    return n;
  }

  // Pops what the last press left open in front of the screen: menus and popups,
  // other windows (a file chooser), a dialog.
  void closeWhatIsInFront() {
    for (int i = 0; i < 5; ++i) {
      QWidget* popup = QApplication::activePopupWidget();
      if (!popup) break;
      popup->close();
      (void)waitUntil([] { return false; }, 30);
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top == &window() || !top->isVisible() || top->windowType() == Qt::ToolTip) continue;
      if (auto* d = qobject_cast<QDialog*>(top)) {
        d->reject();
      } else {
        top->close();
      }
    }
  }

  // Messages waiting behind the one on screen, in every window's overlays.
  static int waitingMessages() {
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (OverlayHost* host : top->findChildren<OverlayHost*>()) n += host->snackBars().queued();
    }
    return n;
  }

  // Presses `w` once and waits for an answer; empty when it answered, else why not.
  // `menuItem`: the entry of the menu that pressing `w` opens is what is pressed; the
  // answer is then measured against the screen before the menu opened.
  QString pressAndWatch(QWidget* w, const Target& target, const QString& menuItem = QString()) {
    // A control known to answer nothing is pressed (the app must take it), not waited on.
    const bool knownDead = matching(menuItem.isEmpty() ? target.key : menuItem + QStringLiteral(" [menu entry]"),
                                    std::begin(kKnownDead), std::end(kKnownDead)) != nullptr;
    QTest::mouseMove(w, w->rect().center());
    QPointer<QWidget> guard(w);
    (void)waitUntil([] { return false; }, 30);
    // The hover may have rebuilt it.
    if (!guard) guard = locate(target);
    if (!guard) return QStringLiteral("gone when the pointer came over it");
    w = guard;
    const QString objectName = w->objectName();
    const Look before = look();
    toggled_ = false;
    const QString ownBefore = describe(w);
    const int topsBefore = shownWindows();
    const int waitingBefore = waitingMessages();
    // A menu that runs a loop of its own (an instant popup's exec) is read, and its
    // entry pressed, from inside that loop.
    nestedMenu_ = false;
    menuEntries_.clear();
    QString entryFailure;
    bool entryPressed = false;
    const auto takeMenu = [&](QMenu* menu) {
      menuEntries_ = entriesOf(menu);
      if (menuItem.isEmpty()) return false;
      QAction* chosen = nullptr;
      for (QAction* a : menu->actions()) {
        if (a->text() == menuItem && a->isEnabled() && a->isVisible()) chosen = a;
      }
      entryPressed = true;
      if (!chosen) {
        entryFailure = QStringLiteral("the menu entry is gone");
        menu->close();
      } else {
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(chosen).center());
      }
      return true;
    };
    bool inPress = false;
    QTimer rescue;
    rescue.setInterval(100);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
      if (!inPress) return;
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        nestedMenu_ = true;
        if (!takeMenu(menu)) menu->close();
      }
    });
    rescue.start();
    inPress = true;
    click(w);
    inPress = false;
    rescue.stop();
    if (!menuItem.isEmpty() && !entryPressed) {
      QMenu* menu = nullptr;
      if (!waitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 1000)) {
        return QStringLiteral("its menu did not open again");
      }
      (void)takeMenu(menu);
    }
    if (!entryFailure.isEmpty()) return entryFailure;
    if (menuItem.isEmpty()) {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) menuEntries_ = entriesOf(menu);
    }
    bool answered = nestedMenu_ && menuItem.isEmpty();
    if (!answered) (void)waitUntil(
        [&] {
          if (capturePane(demoPane()) != before.pane) return answered = true;
          // A menu entry's own menu closing is not its answer.
          if (!menuItem.isEmpty() && QApplication::activePopupWidget()) return false;
          if (QApplication::activePopupWidget()) return answered = true;
          if (describe() != before.tree) return answered = true;
          // A message that waits its turn behind one on screen is an answer too.
          if (waitingMessages() > waitingBefore) return answered = true;
          return false;
        },
        knownDead ? 100 : 1000);
    if (!answered) {
      // Painting alone: what changed beyond what changes by itself in a moment.
      const QImage after = window().grab().toImage().convertToFormat(QImage::Format_RGB32);
      (void)waitUntil([] { return false; }, 150);
      const QImage later = window().grab().toImage().convertToFormat(QImage::Format_RGB32);
      QSet<int> moved = changedTiles(before.image, later);
      moved.subtract(changedTiles(after, later));
      answered = !moved.isEmpty();
    }
    // A switch or chip that only changed its own state is pressed again, so the
    // sweep leaves the screen and the settings as it found them.
    // (A control rebuilt by its screen is found again by its name, place and object
    // name: a confirmation's "Close" is not the card's.)
    const auto again = [&] {
      QWidget* found = locate(target);
      return found && found->objectName() == objectName ? found : nullptr;
    };
    if (!guard) guard = again();
    if (menuItem.isEmpty() && answered && guard && !QApplication::activePopupWidget() && reachable(guard) &&
        shownWindows() == topsBefore && describe(guard) != ownBefore) {
      click(guard);
      toggled_ = true;
      (void)waitUntil(
          [&] {
            if (!guard) guard = again();
            return guard && describe(guard) == ownBefore;
          },
          500);
    }
    return answered ? QString() : QStringLiteral("nothing visible answered");
  }

  // Goes home: what is in front closes, pages go back, until the home tabs show.
  void goHome() {
    closeWhatIsInFront();
    // The assistant's panel stays beside any screen until its close mark is pressed.
    if (auto* close = window().findChild<QWidget*>(QStringLiteral("tessarchClose")); close && reachable(close)) {
      click(close);
      (void)waitUntil([&] { return !close->isVisible(); }, 500);
    }
    for (int i = 0; i < 6 && !atHome(); ++i) {
      QWidget* back = nullptr;
      for (QWidget* w : findAll(QStringLiteral("Back"))) {
        if (pressable(w) && reachable(w)) back = w;
      }
      const QStringList before = describe();
      if (back) {
        click(back);
      } else {
        press(Qt::Key_Escape);
      }
      // An Escape that changed nothing will change nothing pressed again (a pane takes
      // it as a key): the way home is the back key below.
      if (!waitHomeOrSettled(before) && !back && describe() == before) break;
    }
    for (int i = 0; i < 4 && !atHome(); ++i) {
      const QStringList before = describe();
      press(Qt::Key_Left, Qt::AltModifier);
      (void)waitHomeOrSettled(before);
    }
  }

  // After a step on the way home: the home shows, or the screen changed and then held
  // still a moment. A step that only goes back a page must not wait out the whole
  // limit before the next step.
  bool waitHomeOrSettled(const QStringList& before) {
    QStringList last = before;
    QElapsedTimer still;
    still.start();
    QElapsedTimer sampled;
    sampled.start();
    return waitUntil(
        [&] {
          if (atHome()) return true;
          if (sampled.elapsed() < 30) return false;
          sampled.restart();
          QStringList now = describe();
          if (now != last) {
            last = std::move(now);
            still.restart();
            return false;
          }
          return last != before && still.elapsed() >= 150;
        },
        300);
  }

  // The home tabs show and nothing covers them.
  bool atHome() {
    if (QApplication::activePopupWidget()) return false;
    if (auto* close = window().findChild<QWidget*>(QStringLiteral("tessarchClose")); close && reachable(close)) return false;
    for (int i = 0; i < 4; ++i) {
      QWidget* tab = window().findChild<QWidget*>(QStringLiteral("homeTabItem-%1").arg(i));
      if (!tab || !reachable(tab)) return false;
    }
    return true;
  }

  static constexpr int kMenuDepth = 9;
  // Bringing a screen up again.
  static constexpr int kOpenMs = 1500;
  struct Screen {
    QString name;
    std::function<bool()> open;
    int depth = 0;
  };

  // Sweeps the screens and what their controls open, a level deep: each `open`
  // brings its screen up from the home. Every control not pressed before is pressed
  // once; when a press left the screen, the sweep goes home and opens it again.
  void sweep(const QList<Screen>& roots) {
    clock_.start();
    QList<Screen> queue = roots;
    while (!queue.isEmpty()) {
      const Screen screen = queue.takeFirst();
      queue = sweepOne(screen) + queue;
    }
  }

  QList<Screen> sweepOne(const Screen& screen) {
    QList<Screen> next;
    goHome();
    if (screen.depth == kMenuDepth) {
      (void)screen.open();
      return next;
    }
    if (!screen.open()) {
      unreached_ << screen.name + QStringLiteral(": could not open the screen");
      if (tracing() && !lostPicture_) lostPicture_ = !picture(QStringLiteral("not-opened")).isEmpty();
      return next;
    }
    QList<Target> all = targets();
    if (screen.depth == 0 && rootScope_) {
      QList<Target> inScope;
      for (const Target& t : all) {
        if (QWidget* w = locate(t); w && rootScope_(w)) inScope << t;
      }
      all = inScope;
    }
    noteReplyLinks();
    QSet<QString> here;
    for (const Target& t : all) here.insert(t.key);
    int pressed = 0;
    for (const Target& t : all) {
      const QString id = t.key + QLatin1Char('#') + QString::number(t.ordinal);
      if (done_.contains(id)) continue;
      done_.insert(id);
      if (const char* why = matching(t.key, std::begin(kSkipped), std::end(kSkipped))) {
        skipped_[t.key] = QString::fromUtf8(why);
        continue;
      }
      QWidget* w = locate(t);
      if (!w || QApplication::activePopupWidget()) {
        goHome();
        if (!screen.open()) {
          unreached_ << screen.name + QStringLiteral(": could not open the screen again after ") + t.key;
          if (tracing()) picture(QStringLiteral("lost"));
          break;
        }
        w = locate(t);
      }
      if (!w) {
        unreached_ << screen.name + QStringLiteral(": ") + t.key;
        continue;
      }
      const bool destroying = destroyingWords().match(t.key.section(QStringLiteral(" / "), 0, 0)).hasMatch();
      const bool cancelShown = cancelReachable() != nullptr;
      const QString failure = pressAndWatch(w, t);
      ++pressed;
      trace(screen.name, t.key, failure);
      // A confirmation is cancelled and not swept: its other control is the destroying one.
      const bool confirmation = cancelled(cancelShown);
      if (!confirmation && destroying) unconfirmed_ << screen.name + QStringLiteral(": ") + t.key;
      if (!failure.isEmpty()) {
        const char* known = matching(t.key, std::begin(kKnownDead), std::end(kKnownDead));
        (known ? knownDead_ : dead_) << screen.name + QStringLiteral(": ") + t.key;
        continue;
      }
      // What the press opened is swept after this screen: a menu's entries one by one,
      // a sheet or page as a screen of its own.
      const QString name = screen.name + QStringLiteral(" > ") + t.key.section(QStringLiteral(" ["), 0, 0);
      if (!menuEntries_.isEmpty()) {
        next << menuScreen(name, screen, t, menuEntries_);
      } else if (!destroying && !confirmation && !toggled_ && screen.depth < maxDepth_) {
        bool opened = false;
        for (const Target& n : targets()) opened = opened || (!here.contains(n.key) && !doneKey(n.key));
        if (opened) next << Screen{name, [this, screen, t] { return screen.open() && openBy(t); }, screen.depth + 1};
      }
      closeWhatIsInFront();
    }
    counts_[screen.name] += pressed;
    return next;
  }

  // Links in the assistant's replies are no controls: listed with their reason, not pressed.
  void noteReplyLinks() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible()) continue;
      for (auto* text : top->findChildren<QTextEdit*>(QStringLiteral("tessarchMarkdown"))) {
        if (!text->isVisible()) continue;
        for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next()) {
          for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().charFormat().isAnchor()) continue;
            const QString key = it.fragment().text().simplified() + QStringLiteral(" [reply link]");
            if (const char* why = matching(key, std::begin(kSkipped), std::end(kSkipped))) skipped_[key] = QString::fromUtf8(why);
          }
        }
      }
    }
  }

  bool doneKey(const QString& key) const { return done_.contains(key + QStringLiteral("#0")); }

  // Presses the control that opens a screen and lets what it opens show.
  bool openBy(const Target& t) {
    QWidget* w = locate(t);
    if (!w) return false;
    const QStringList before = describe();
    click(w);
    (void)waitUntil([&] { return describe() != before; }, 1000);
    (void)waitUntil([] { return false; }, 100);
    return true;
  }

  // A pseudo-screen whose sweep presses each entry of the menu `t` opens.
  Screen menuScreen(const QString& name, const Screen& on, const Target& t, const QStringList& entries) {
    return Screen{name,
                  [this, name, on, t, entries] {
                    int pressed = 0;
                    for (const QString& entry : entries) {
                      const QString key = entry + QStringLiteral(" [menu entry]");
                      if (done_.contains(name + key)) continue;
                      done_.insert(name + key);
                      if (const char* why = matching(key, std::begin(kSkipped), std::end(kSkipped))) {
                        skipped_[key] = QString::fromUtf8(why);
                        continue;
                      }
                      goHome();
                      QWidget* w = on.open() ? locate(t) : nullptr;
                      if (!w) {
                        unreached_ << name + QStringLiteral(": ") + key;
                        continue;
                      }
                      const bool destroying = destroyingWords().match(key).hasMatch();
                      const bool cancelShown = cancelReachable() != nullptr;
                      const QString failure = pressAndWatch(w, t, entry);
                      ++pressed;
                      trace(name, key, failure);
                      if (!cancelled(cancelShown) && destroying) unconfirmed_ << name + QStringLiteral(": ") + key;
                      if (!failure.isEmpty()) {
                        const char* known = matching(key, std::begin(kKnownDead), std::end(kKnownDead));
                        (known ? knownDead_ : dead_) << name + QStringLiteral(": ") + key;
                      }
                      closeWhatIsInFront();
                    }
                    counts_[name] += pressed;
                    // Nothing is left for the screen's own sweep.
                    return false;
                  },
                  kMenuDepth};
  }

  // WENDRAKE_SWEEP_TRACE=1 prints every press and keeps a picture of a screen lost.
  static bool tracing() { return qEnvironmentVariableIsSet("WENDRAKE_SWEEP_TRACE"); }

  void trace(const QString& screen, const QString& key, const QString& failure) {
    if (!tracing()) return;
    std::printf("[sweep] %6lld ms %s: %s -> %s\n", static_cast<long long>(clock_.restart()), qPrintable(screen), qPrintable(key),
                failure.isEmpty() ? "answered" : qPrintable(failure));
    std::fflush(stdout);
  }

  QWidget* cancelReachable() const {
    for (QWidget* w : findAll(QStringLiteral("Cancel"))) {
      if (pressable(w) && reachable(w)) return w;
    }
    return nullptr;
  }

  // A confirmation that the press brought up is answered "Cancel", as a user who
  // only looks around answers it; true when there was one.
  bool cancelled(bool cancelShownBefore) {
    if (cancelShownBefore) return false;
    QWidget* cancel = cancelReachable();
    if (!cancel) return false;
    click(cancel);
    (void)waitUntil([&] { return cancelReachable() == nullptr; }, 1000);
    return true;
  }

  void report() {
    EXPECT_FALSE(paneTitle(demoPane()).isEmpty()) << "the demo pane did not live through the sweep";
    EXPECT_TRUE(window().isVisible()) << "the window did not live through the sweep";
    std::printf("[sweep] controls pressed per screen:\n");
    int total = 0;
    for (auto it = counts_.cbegin(); it != counts_.cend(); ++it) {
      std::printf("[sweep]   %-32s %d\n", qPrintable(it.key()), it.value());
      total += it.value();
    }
    std::printf("[sweep]   %-32s %d\n", "all", total);
    for (auto it = skipped_.cbegin(); it != skipped_.cend(); ++it) {
      std::printf("[sweep] not pressed: %s (%s)\n", qPrintable(it.key()), qPrintable(it.value()));
    }
    for (const QString& d : knownDead_) std::printf("[sweep] known dead end: %s\n", qPrintable(d));
    for (const QString& u : unreached_) std::printf("[sweep] gone before its press: %s\n", qPrintable(u));
    std::fflush(stdout);
    EXPECT_TRUE(dead_.isEmpty()) << "controls that answered nothing:\n  " << dead_.join(QStringLiteral("\n  ")).toStdString();
    EXPECT_TRUE(unconfirmed_.isEmpty()) << "destroying controls that asked nothing:\n  "
                                        << unconfirmed_.join(QStringLiteral("\n  ")).toStdString();
  }

  // Signed in, the splash gone, the demo pane open.
  void start() {
    signIn();
    ASSERT_TRUE(waitUntil([&] {
      for (QWidget* w : window().findChildren<QWidget*>(QStringLiteral("introSplash"))) {
        if (w->isVisible()) return false;
      }
      return true;
    })) << "the splash stayed";
    ASSERT_TRUE(openWork()) << "the demo pane did not open";
  }

  // Chooses the light theme as a user does, in the settings.
  bool chooseLightTheme() {
    if (!openTab(QStringLiteral("Settings"))) return false;
    if (!click(QStringLiteral("Appearance & language"), kOpenMs)) return false;
    QWidget* row = nullptr;
    if (!waitUntil([&] { return (row = find(QStringLiteral("Theme")) ? find(QStringLiteral("Theme")) : find(QStringLiteral("settingsThemeTitle"))) != nullptr; }, kOpenMs))
      return false;
    click(row);
    if (!click(QStringLiteral("Light"), kOpenMs)) return false;
    return waitUntil([&] { return window().palette().window().color().lightness() > 128; }, kOpenMs);
  }

  // The Work tab with the demo pane open.
  bool openWork() {
    if (!openTab(QStringLiteral("Work"))) return false;
    if (find(QStringLiteral("Select project or work item"))) return true;
    return openDemoPane(kOpenMs);
  }

  bool openTab(const QString& tab) {
    QWidget* item = waitForWidget(tab, kOpenMs);
    if (!item) return false;
    // The selected tab answers a press with nothing: only a switch is waited for.
    const auto* button = qobject_cast<const QAbstractButton*>(item);
    const bool selected = button && button->isCheckable() && button->isChecked();
    click(item);
    if (selected) return true;
    const QStringList before = describe();
    (void)waitUntil([&] { return describe() != before; }, 300);
    return true;
  }

  // The last press only changed its control's own state, and was undone.
  bool toggled_ = false;
  QElapsedTimer clock_;
  // The last press opened a menu (in a loop of its own), with these entries.
  bool nestedMenu_ = false;
  QStringList menuEntries_;
  bool lostPicture_ = false;
  // How deep the sweep follows what presses open.
  int maxDepth_ = 1;
  // Which controls of a screen the sweep presses there (what they open is swept whole).
  std::function<bool(QWidget*)> rootScope_;
  QSet<QString> done_;
  QMap<QString, int> counts_;
  QMap<QString, QString> skipped_;
  QStringList dead_;
  QStringList knownDead_;
  QStringList unreached_;
  QStringList unconfirmed_;
};

// Inside the open pane: its header, chips and the sheets they open.
bool inPane(const QWidget* w) {
  for (; w; w = w->parentWidget()) {
    if (w->objectName() == QLatin1String("terminal-screen")) return true;
  }
  return false;
}

// The dark theme at 1280x800. The Work tab around the pane: the canvas, its chips and
// cards, the grid, the recent pages, the tabs and the assistant.
TEST_F(ControlSweep, WorkAroundThePane) {
  start();
  rootScope_ = [](QWidget* w) { return !inPane(w); };
  sweep({{QStringLiteral("Work"), [this] { return openWork(); }}});
  report();
}

// The pane's header controls, its chips and what they open.
TEST_F(ControlSweep, ThePane) {
  start();
  rootScope_ = [](QWidget* w) { return inPane(w); };
  sweep({{QStringLiteral("Work"), [this] { return openWork(); }}});
  report();
}

TEST_F(ControlSweep, FilesAndActivity) {
  start();
  sweep({{QStringLiteral("Files"), [this] { return openTab(QStringLiteral("Files")); }},
         {QStringLiteral("Activity"), [this] { return openTab(QStringLiteral("Activity")); }}});
  report();
}

TEST_F(ControlSweep, SettingsPages) {
  start();
  sweep({{QStringLiteral("Settings"), [this] { return openTab(QStringLiteral("Settings")); }}});
  report();
}

// The light theme at the window's smallest size: every screen of the home, a level
// less deep (the pages themselves are swept above).
TEST_F(ControlSweep, LightThemeAtTheSmallestWindow) {
  start();
  ASSERT_TRUE(chooseLightTheme()) << "the light theme could not be chosen";
  window().resize(kMinimumWindowSize);
  ASSERT_TRUE(waitUntil([&] { return window().size() == kMinimumWindowSize; }, kOpenMs));
  maxDepth_ = 0;
  sweep({{QStringLiteral("Work"), [this] { return openWork(); }},
         {QStringLiteral("Files"), [this] { return openTab(QStringLiteral("Files")); }},
         {QStringLiteral("Activity"), [this] { return openTab(QStringLiteral("Activity")); }},
         {QStringLiteral("Settings"), [this] { return openTab(QStringLiteral("Settings")); }}});
  picture(QStringLiteral("light-smallest"));
  report();
}

}  // namespace
}  // namespace wendrake::testing
