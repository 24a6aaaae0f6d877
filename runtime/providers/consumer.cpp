#include "runtime/providers/consumer.h"

#include "runtime/ui/toolkit_errors.h"

#include <QVariant>
#include <QWidget>

#include "runtime/async/microtask.h"

namespace wendrake {
namespace {
constexpr const char* kScopeProperty = "_wendrake_provider_container";
}

Consumer::Consumer(QWidget* owner, ProviderContainer& container, std::function<void()> rebuild)
    : QObject(owner), container_(container), owner_(owner), rebuild_(std::move(rebuild)) {}

Consumer::~Consumer() = default;

void Consumer::track(const ProviderBase& provider) {
  for (const auto& [p, _] : subscriptions_) {
    if (p == &provider) return;
  }
  subscriptions_.emplace_back(&provider, container_.listenAny(provider, [this] { changed(); }));
}

void Consumer::changed() {
  if (pending_) return;
  pending_ = true;
  AliveToken alive = alive_.token();
  scheduleMicrotask([this, alive] {
    if (!alive.alive()) return;
    pending_ = false;
    ++rebuilds_;
    runReportingToolkitErrors(
        [this] {
          if (rebuild_) {
            rebuild_();
          } else if (owner_) {
            owner_->update();
          }
        },
        "widgets");
  });
}

void ProviderScope::attach(QWidget* root, ProviderContainer* container) {
  root->setProperty(kScopeProperty, QVariant::fromValue(static_cast<void*>(container)));
}

ProviderContainer* ProviderScope::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kScopeProperty);
    if (v.isValid()) return static_cast<ProviderContainer*>(v.value<void*>());
  }
  return nullptr;
}

}  // namespace wendrake
