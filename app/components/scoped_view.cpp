/*
 * Makes the consumer a connected view renders through, at most once while that consumer lives,
 * over the enclosing scope's container or over one handed in.
 */
#include "app/components/scoped_view.h"

#include "app/components/themed.h"
#include "app/providers/theme_provider.h"
#include "runtime/providers/consumer.h"

namespace wendrake {

// bindTo() stores nothing but a Consumer here, so the downcast holds; it yields null before
// binding.
Consumer* ScopeBinding::consumer() const { return static_cast<Consumer*>(consumer_.data()); }

bool ScopeBinding::bind(QWidget* owner, std::function<void()> onChange) {
  if (consumer_) return false;
  ProviderContainer* container = ProviderScope::of(owner);
  if (!container) return false;
  return bindTo(owner, *container, std::move(onChange));
}

bool ScopeBinding::bindTo(QWidget* owner, ProviderContainer& container, std::function<void()> onChange) {
  if (consumer_) return false;
  consumer_ = new Consumer(owner, container, std::move(onChange));
  return true;
}

void ScopeBinding::applyTheme(QWidget* owner, Consumer& c) { applyThemeToTree(owner, c.watch(appThemeProvider)); }

}  // namespace wendrake
