#include <memory>

#include <gtest/gtest.h>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "runtime/async/microtask.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

class Number : public Notifier<int> {
 public:
  Number() : Notifier(0) {}
  void set(int v) { setState(v); }
};

const NotifierProvider<Number> numberProvider("scopedViewNumber", [](Ref&) { return std::make_unique<Number>(); });

// Shows the number of the container it is bound to. Built with a container, it is
// also put into a scope and shown before its constructor binds it, as a widget that
// lays itself out in its constructor may be.
class NumberView : public ScopedView<> {
 public:
  explicit NumberView(QWidget* parent) : ScopedView(parent) { keepOwnLook(); }
  NumberView(ProviderContainer& handed, QWidget* scopedParent) : ScopedView(handed) {
    keepOwnLook();
    setParent(scopedParent);
    show();
    rendersBeforeBinding = renders;
    bindScope();
  }

  int shown = -1;
  int renders = 0;
  int rendersBeforeBinding = -1;

 protected:
  void render(Consumer& c) override {
    ++renders;
    shown = c.watch(numberProvider);
  }
};

struct Scopes {
  ProviderContainer handed, parents, other;
  QWidget parent, otherParent;
  Scopes() {
    ProviderScope::attach(&parent, &parents);
    ProviderScope::attach(&otherParent, &other);
    handed.read(numberProvider).set(1);
    parents.read(numberProvider).set(2);
    other.read(numberProvider).set(3);
  }
};

TEST(ScopedView, HandedContainerIsTheOnlyOneItRendersOver) {
  Scopes s;
  auto* view = new NumberView(s.handed, &s.parent);
  EXPECT_EQ(view->rendersBeforeBinding, 0);
  EXPECT_EQ(view->renders, 1);
  EXPECT_EQ(view->shown, 1);

  // Moved into another scope, it stays with the container it was handed.
  view->setParent(&s.otherParent);
  view->show();
  s.parents.read(numberProvider).set(20);
  s.other.read(numberProvider).set(30);
  runPendingMicrotasks();
  EXPECT_EQ(view->renders, 1);
  s.handed.read(numberProvider).set(10);
  runPendingMicrotasks();
  EXPECT_EQ(view->renders, 2);
  EXPECT_EQ(view->shown, 10);
}

TEST(ScopedView, WithoutAContainerItBindsToTheFirstScopeItIsPutInto) {
  Scopes s;
  auto* view = new NumberView(nullptr);
  EXPECT_EQ(view->renders, 0);
  view->setParent(&s.parent);
  EXPECT_EQ(view->shown, 2);
  view->setParent(&s.otherParent);
  s.parents.read(numberProvider).set(20);
  runPendingMicrotasks();
  EXPECT_EQ(view->shown, 20);
  EXPECT_EQ(view->renders, 2);
}

}  // namespace
}  // namespace wendrake
