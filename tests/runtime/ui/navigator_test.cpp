/*
 * Exercises a stack of pages over a root that cannot be popped. A push hands a page to the
 * navigator and returns a future, which completes when that page leaves the stack, with the value
 * given to pop() or empty. The stack itself changes within the call, while awaiters, guards and
 * page deletion wait for the clock, so the tests check once before clock_.flush() and again after
 * it. A page has to outlive the resumption of its awaiter, even when the navigator itself is
 * destroyed.
 */
#include "runtime/ui/navigator.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QToolTip>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "runtime/async/completer.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

using Result = testing::Outcome<QVariant>;

class NavigatorTest : public ::testing::Test {
 protected:
  // The members are built in declaration order, so root_ is set before the navigator takes it. The
  // signal is connected afterwards, and changes_ records only what comes after construction.
  NavigatorTest() : root_(new QLabel("root")), navigator_(std::make_unique<Navigator>(root_, "root")) {
    QObject::connect(navigator_.get(), &Navigator::currentChanged,
                     [this](const QString& name) { changes_.push_back(name); });
  }

  QWidget* page(const QString& text) { return new QLabel(text); }

  // Declared first, so it is in force before the navigator exists and is destroyed after it.
  FakeClock clock_;
  // The navigator owns the root. The QPointer turns null when the root is deleted, which a test
  // can then check.
  QPointer<QWidget> root_;
  std::unique_ptr<Navigator> navigator_;
  QStringList changes_;
};

TEST_F(NavigatorTest, PopDeliversTheResultOnALaterTurnThenDeletesThePage) {
  QPointer<QWidget> details = page("details");
  // Empty means the awaiter has not resumed; otherwise the value says whether the page was still
  // there when it did.
  auto seenAlive = std::make_shared<std::optional<bool>>();
  // The coroutine takes everything as parameters, which are copied into its frame. Captures would
  // live in the temporary lambda, which is gone when this statement ends, before the coroutine
  // resumes.
  spawn(
      [](Future<QVariant> f, QPointer<QWidget> page,
         std::shared_ptr<std::optional<bool>> alive) -> QCoro::Task<void> {
        co_await f;
        *alive = !page.isNull();
      }(navigator_->push(details, "details"), details, seenAlive),
      "test");
  QPointer<QWidget> edit = page("edit");
  // The outcome points to an optional: result->has_value() says whether the future has completed,
  // and **result is the value it delivered.
  Result result = testing::start(navigator_->push(edit, "edit"));

  EXPECT_EQ(navigator_->names(), (QStringList{"root", "details", "edit"}));
  EXPECT_EQ(navigator_->depth(), 3);
  EXPECT_TRUE(navigator_->isCurrent(edit));
  EXPECT_FALSE(navigator_->isCurrent(details));
  EXPECT_EQ(navigator_->currentPage(), edit.data());
  EXPECT_EQ(edit->parentWidget(), navigator_.get());

  ASSERT_TRUE(navigator_->pop(42));
  EXPECT_FALSE(result->has_value()) << "the awaiter must not run inside pop()";
  EXPECT_EQ(navigator_->currentName(), "details");
  EXPECT_TRUE(navigator_->isCurrent(details));
  clock_.flush();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(**result, QVariant(42));
  EXPECT_TRUE(edit.isNull());

  ASSERT_TRUE(navigator_->pop());
  clock_.flush();
  EXPECT_EQ(*seenAlive, true) << "the page must outlive its awaiter's resumption";
  EXPECT_TRUE(details.isNull());
  // One entry for each change of the top, naming the page that came up: two pushes, then two pops.
  EXPECT_EQ(changes_, (QStringList{"details", "edit", "details", "root"}));
}

TEST_F(NavigatorTest, TheRootStays) {
  // At the root pop() returns false and its value goes nowhere.
  EXPECT_FALSE(navigator_->pop(1));
  auto popped = testing::start(navigator_->maybePop());
  navigator_->popUntilFirst();
  clock_.flush();
  EXPECT_EQ(*popped, false);
  EXPECT_EQ(navigator_->depth(), 1);
  EXPECT_TRUE(navigator_->isCurrent(root_));
  EXPECT_FALSE(root_.isNull());
  EXPECT_TRUE(changes_.isEmpty());
}

TEST_F(NavigatorTest, EscapeThatNoPageTookGoesBackAboveTheRootOnly) {
  QKeyEvent atRoot(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(navigator_.get(), &atRoot);
  clock_.flush();
  // A key event starts out accepted, so it reads false only when the navigator lets it pass.
  EXPECT_FALSE(atRoot.isAccepted()) << "at the root Escape belongs to whoever holds the window";
  EXPECT_EQ(navigator_->depth(), 1);

  QPointer<QWidget> graph = page("graph");
  Result result = testing::start(navigator_->push(graph, "graph"));
  // Escape with a modifier is someone else's shortcut.
  QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier);
  QCoreApplication::sendEvent(navigator_.get(), &shifted);
  clock_.flush();
  EXPECT_EQ(navigator_->depth(), 2);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(navigator_.get(), &escape);
  // The key counts as taken at once; the page and its awaiter are checked only after the flush.
  EXPECT_TRUE(escape.isAccepted());
  clock_.flush();
  EXPECT_EQ(navigator_->depth(), 1);
  ASSERT_TRUE(result->has_value());
  EXPECT_TRUE(graph.isNull());
}

TEST_F(NavigatorTest, ARefusingGuardKeepsThePageAndPopIgnoresIt) {
  QWidget* form = page("form");
  Result result = testing::start(navigator_->push(form, "form"));
  int asked = 0;
  navigator_->setPopGuard(form, [&asked]() -> QCoro::Task<bool> {
    ++asked;
    co_return false;
  });

  auto popped = testing::start(navigator_->maybePop("kept"));
  clock_.flush();
  EXPECT_EQ(*popped, false);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(navigator_->isCurrent(form));
  // The refused request also drops its value: "kept" never reaches the awaiter of the form.
  EXPECT_FALSE(result->has_value());

  ASSERT_TRUE(navigator_->pop("forced"));
  clock_.flush();
  // Still 1: pop() does not ask the guard, which only maybePop() does.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(**result, QVariant("forced"));
}

TEST_F(NavigatorTest, ADelayingGuardDecidesLater) {
  for (const bool allow : {true, false}) {
    SCOPED_TRACE(allow ? "allows" : "refuses");
    QWidget* form = page("form");
    Result result = testing::start(navigator_->push(form, "form"));
    Completer<bool> answer;
    // The captured copy shares its state with answer, so completing answer below lets the waiting
    // guard go on.
    navigator_->setPopGuard(form, [answer]() -> QCoro::Task<bool> { co_return co_await answer.future(); });

    auto popped = testing::start(navigator_->maybePop("saved"));
    auto second = testing::start(navigator_->maybePop("again"));
    clock_.flush();
    EXPECT_EQ(*second, false) << "a second request while the guard decides is refused";
    // The first request stays open while the guard waits. If it is allowed later, its own value
    // "saved" is delivered and not "again".
    EXPECT_FALSE(popped->has_value());
    EXPECT_TRUE(navigator_->isCurrent(form));

    answer.complete(allow);
    clock_.flush();
    EXPECT_EQ(*popped, allow);
    if (allow) {
      EXPECT_EQ(**result, QVariant("saved"));
      EXPECT_EQ(navigator_->depth(), 1);
    } else {
      EXPECT_FALSE(result->has_value());
      EXPECT_TRUE(navigator_->isCurrent(form));
      // The refused form is still on the stack and has to go before the test ends.
      navigator_->pop();
      clock_.flush();
    }
  }
}

TEST_F(NavigatorTest, AGuardThatAllowsAfterTheStackChangedPopsNothingElse) {
  // In both rounds the guard of the form says yes when the form is no longer on top, so the
  // request must end in false and leave the stack as it is.
  for (const bool coveredMeanwhile : {false, true}) {
    SCOPED_TRACE(coveredMeanwhile ? "another page pushed meanwhile" : "popped meanwhile");
    QWidget* list = page("list");
    navigator_->push(list, "list");
    QWidget* form = page("form");
    navigator_->push(form, "form");
    Completer<bool> answer;
    navigator_->setPopGuard(form, [answer]() -> QCoro::Task<bool> { co_return co_await answer.future(); });

    auto popped = testing::start(navigator_->maybePop());
    clock_.flush();
    QWidget* picker = page("picker");
    if (coveredMeanwhile) {
      navigator_->push(picker, "picker");
    } else {
      // Now list is on top. Acting on the late yes would pop it in place of the form.
      navigator_->pop();
      // Never pushed, so no navigator owns it.
      delete picker;
    }
    answer.complete(true);
    clock_.flush();
    EXPECT_EQ(*popped, false);
    EXPECT_EQ(navigator_->names(), coveredMeanwhile ? (QStringList{"root", "list", "form", "picker"})
                                                    : (QStringList{"root", "list"}));
    // Brings the stack back to the root, from which the next round expects to start.
    navigator_->popUntilFirst();
    clock_.flush();
  }
}

TEST_F(NavigatorTest, PopUntilFirstCompletesEveryAwaiterEmpty) {
  std::vector<Result> results;
  std::vector<QPointer<QWidget>> pages;
  for (const QString name : {"a", "b", "c"}) {
    pages.emplace_back(page(name));
    results.push_back(testing::start(navigator_->push(pages.back(), name)));
  }
  changes_.clear();
  navigator_->popUntilFirst();
  EXPECT_EQ(navigator_->names(), QStringList{"root"});
  // One change for the whole jump: c and b go without a or b being announced as current on the
  // way.
  EXPECT_EQ(changes_, QStringList{"root"});
  clock_.flush();
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_TRUE(results[i]->has_value()) << i;
    // A page that leaves without a value completes its future with an invalid QVariant.
    EXPECT_FALSE((*results[i])->isValid()) << i;
    EXPECT_TRUE(pages[i].isNull()) << i;
  }
}

TEST_F(NavigatorTest, ReplacePutsThePageInPlaceOfTheTop) {
  QPointer<QWidget> login = page("login");
  Result loginResult = testing::start(navigator_->push(login, "login"));
  QWidget* home = page("home");
  // The third argument answers the page that is replaced. The returned future belongs to the new
  // page.
  Result homeResult = testing::start(navigator_->replace(home, "home", "signed in"));
  EXPECT_EQ(navigator_->names(), (QStringList{"root", "home"}));
  EXPECT_TRUE(navigator_->isCurrent(home));
  clock_.flush();
  EXPECT_EQ(**loginResult, QVariant("signed in"));
  EXPECT_TRUE(login.isNull());

  navigator_->pop(7);
  clock_.flush();
  EXPECT_EQ(**homeResult, QVariant(7));

  // Nothing above the root to replace: the page goes on top.
  QWidget* other = page("other");
  navigator_->replace(other, "other");
  EXPECT_EQ(navigator_->names(), (QStringList{"root", "other"}));
  // The replace shows up as "home" alone: the root is not announced between login and home.
  EXPECT_EQ(changes_, (QStringList{"login", "home", "root", "other"}));
}

TEST_F(NavigatorTest, APageDestroyedElsewhereLeavesTheStack) {
  QWidget* middle = page("middle");
  Result middleResult = testing::start(navigator_->push(middle, "middle"));
  QWidget* top = page("top");
  Result topResult = testing::start(navigator_->push(top, "top"));

  // Deleting a covered page takes it out of the middle of the stack and leaves top current.
  delete middle;
  EXPECT_EQ(navigator_->names(), (QStringList{"root", "top"}));
  delete top;
  EXPECT_EQ(navigator_->names(), QStringList{"root"});
  EXPECT_EQ(navigator_->currentPage(), root_.data());
  // The deleted pages no longer count, so only the root is left and pop() refuses.
  EXPECT_FALSE(navigator_->pop());
  clock_.flush();
  EXPECT_FALSE((*middleResult)->isValid());
  EXPECT_FALSE((*topResult)->isValid());
  EXPECT_EQ(changes_.last(), "root");
  // The navigator was never shown here, so isVisible() would be false in any case. isVisibleTo()
  // asks whether the root would show along with it.
  EXPECT_TRUE(root_->isVisibleTo(navigator_.get()));
}

TEST_F(NavigatorTest, DestroyingTheNavigatorAnswersEveryAwaiter) {
  Result result = testing::start(navigator_->push(page("pending"), "pending"));
  navigator_.reset();
  clock_.flush();
  ASSERT_TRUE(result->has_value());
  EXPECT_FALSE((*result)->isValid());
}

TEST_F(NavigatorTest, AwaitersOfANavigatorThatGoesStillReadTheirPage) {
  QPointer<QLabel> form = new QLabel("draft");
  auto seen = std::make_shared<std::optional<QString>>();
  spawn(
      [](Future<QVariant> f, QPointer<QLabel> page, std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<void> {
        co_await f;
        // Reads the page's fields after it left, as a form's caller does.
        *out = page ? page->text() : QStringLiteral("<gone>");
      }(navigator_->push(form, "form"), form, seen),
      "test");
  // The root goes with the navigator at once, while the form has to stay until its awaiter has
  // read it.
  navigator_.reset();
  EXPECT_TRUE(root_.isNull());
  clock_.flush();
  ASSERT_TRUE(seen->has_value());
  EXPECT_EQ(**seen, QStringLiteral("draft"));
  // The first flush resumed the awaiter; by the end of this second one the form must be deleted as
  // well.
  clock_.flush();
  EXPECT_TRUE(form.isNull()) << "the page goes once its awaiter ran";
}

// A widget that builds itself when first polished, as the lazily bound screens do.
class PolishCounter : public QWidget {
 public:
  explicit PolishCounter(QWidget* parent, int* polished) : QWidget(parent), polished_(polished) {}
  // Qt sends Polish before a widget is first shown, so the count tells whether that ever happened.
  // The event still goes on to QWidget.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Polish) ++*polished_;
    return QWidget::event(e);
  }

 private:
  int* polished_;
};

TEST_F(NavigatorTest, GoingAwayShowsNoPageAgain) {
  navigator_->push(page("top"), "top");
  // Added to the root while a page covers it: never polished yet.
  int polished = 0;
  // The root is hidden under the page, so showing it is what would polish this child. A teardown
  // that popped page by page would bring the root up and do so.
  new PolishCounter(root_, &polished);
  navigator_.reset();
  clock_.flush();
  EXPECT_EQ(polished, 0) << "the root was shown again while its window went away";
}

TEST_F(NavigatorTest, OfFindsTheNearestNavigatorAbove) {
  auto* outerPage = new QWidget;
  auto* layout = new QVBoxLayout(outerPage);
  auto* inner = new Navigator(new QLabel("inner root"), "inner", outerPage);
  layout->addWidget(inner);
  auto* button = new QLabel("deep");
  inner->push(button, "deep");
  // The outer page now has navigators both above and inside it. The search goes upwards, so button
  // finds inner and outerPage finds navigator_.
  navigator_->push(outerPage, "outer");

  EXPECT_EQ(Navigator::of(button), inner);
  EXPECT_EQ(Navigator::of(outerPage), navigator_.get());
  QLabel stray("stray");
  EXPECT_EQ(Navigator::of(&stray), nullptr);
}

// A tip raised over a button of the page that went stayed over the page that came.
TEST_F(NavigatorTest, ATipOfTheLastPageGoesWhenAnotherPageComesUp) {
  navigator_->resize(300, 200);
  navigator_->show();
  // The order matters: the second round pops the page that the first one pushed.
  for (const char* change : {"push", "pop"}) {
    SCOPED_TRACE(change);
    // The tip is tied to the navigator, which stays visible through both changes, so Qt has no
    // hidden widget to take it down for.
    QToolTip::showText(navigator_->mapToGlobal(QPoint(10, 10)), QStringLiteral("Recent pages"), navigator_.get());
    ASSERT_TRUE(QToolTip::isVisible());
    if (QLatin1String(change) == QLatin1String("push")) {
      (void)navigator_->push(page("pane"), "pane");
    } else {
      EXPECT_TRUE(navigator_->pop());
    }
    // Qt lets a hidden tip go on its own short timer.
    EXPECT_TRUE(testing::waitFor([] { return !QToolTip::isVisible(); }, 2000));
  }
  clock_.flush();
}

}  // namespace
}  // namespace wendrake
