#include "runtime/ui/inherited_scope.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QWidget>

namespace wendrake {
namespace {

class ValueScope : public InheritedScope<ValueScope> {
 public:
  using InheritedScope::InheritedScope;
  void changed() { notifyDependants(); }
};

// A scope above the screens sees page after page of readers come and go while its
// value never changes: what it keeps stays in proportion to the readers alive, and
// the readers that stay are all still told of the next change.
TEST(InheritedScopeTest, ReadersOfPagesThatWentAreNotKeptUntilTheNextChange) {
  QWidget root;
  auto* scope = new ValueScope(&root);
  std::vector<std::unique_ptr<QWidget>> stayers;
  for (int i = 0; i < 10; ++i) {
    stayers.push_back(std::make_unique<QWidget>(&root));
    scope->depend(stayers.back().get());
  }
  int changes = 0;
  const Subscription heard = scope->listen([&] { ++changes; });
  for (int page = 0; page < 200; ++page) {
    auto body = std::make_unique<QWidget>(&root);
    for (int i = 0; i < 50; ++i) {
      auto* reader = new QWidget(body.get());
      ValueScope* found = ValueScope::nearest(reader);
      ASSERT_EQ(found, scope);
      found->depend(reader);
    }
    // The page's readers are all there while it is open.
    ASSERT_GE(scope->dependantCount(), 60) << "page " << page;
    body.reset();
    ASSERT_LE(scope->dependantCount(), 4 * (10 + 50) + 64) << "page " << page;
  }
  scope->changed();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(scope->dependantCount(), 10) << "a reader that stayed was dropped, or a gone one kept";
}

}  // namespace
}  // namespace wendrake
