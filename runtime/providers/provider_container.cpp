#include "runtime/providers/provider_container.h"

#include <algorithm>
#include <stdexcept>

#include "runtime/async/microtask.h"
#include "runtime/core/log.h"

namespace wendrake {

using detail::Element;

void ProviderSubscription::close() {
  ProviderContainer* container = container_;
  container_ = nullptr;
  inner_.cancel();
  if (container && alive_.alive()) container->releaseListener(provider_);
}

ProviderContainer::ProviderContainer(std::vector<Override> overrides) {
  for (auto& o : overrides) {
    if (o) overrides_[o->target()] = std::move(o);
  }
}

ProviderContainer::~ProviderContainer() {
  destroying_ = true;
  std::vector<Element*> order;
  order.reserve(elements_.size());
  for (auto& [_, e] : elements_) order.push_back(e.get());
  std::sort(order.begin(), order.end(), [](Element* a, Element* b) { return a->order > b->order; });
  for (Element* e : order) teardown(e);
  elements_.clear();
}

const OverrideBase* ProviderContainer::overrideFor(const ProviderBase& provider) const {
  if (auto it = overrides_.find(&provider); it != overrides_.end()) return it->second.get();
  if (provider.family()) {
    if (auto it = overrides_.find(provider.family()); it != overrides_.end()) return it->second.get();
  }
  return nullptr;
}

Element* ProviderContainer::elementFor(const ProviderBase& provider) {
  if (auto it = elements_.find(&provider); it != elements_.end()) {
    Element* e = it->second.get();
    if (e->building) throw std::logic_error(std::string("provider cycle through ") + provider.name());
    if (e->dirty) rebuild(e);
    // A holder whose rebuild failed is built again here, so its caller sees why.
    if (!e->object) {
      build(e);
      e->order = nextSeq_++;
    }
    return e;
  }
  if (destroying_) throw std::logic_error("provider container is being destroyed");
  auto owned = std::make_unique<Element>();
  Element* e = owned.get();
  e->provider = &provider;
  e->seq = nextSeq_++;
  elements_.emplace(&provider, std::move(owned));
  try {
    build(e);
  } catch (...) {
    teardown(e);
    elements_.erase(&provider);
    throw;
  }
  // Ordered once built, so what it watched during its build counts as older and
  // outlives it when the container goes.
  e->order = nextSeq_++;
  scheduleDisposeCheck(e);
  return e;
}

void ProviderContainer::build(Element* e) {
  e->building = true;
  e->ref = std::make_unique<Ref>(*this, e);
  try {
    e->object = e->provider->build(*e->ref, overrideFor(*e->provider));
  } catch (...) {
    e->building = false;
    throw;
  }
  e->building = false;
  if (!e->object) throw std::logic_error(std::string("provider built nothing: ") + e->provider->name());
  e->holderSubscription = e->object->addListener([this, e] { onPublished(e); });
}

void ProviderContainer::unlinkDependencies(Element* e) {
  for (Element* dep : e->dependencies) std::erase(dep->dependents, e);
}

void ProviderContainer::teardown(Element* e) {
  e->holderSubscription.cancel();
  // Unlinked first, so a clean-up that publishes elsewhere cannot rebuild this element.
  unlinkDependencies(e);
  auto dependencies = std::move(e->dependencies);
  e->dependencies.clear();
  // Clean-ups run newest first, like destructors.
  auto disposers = std::move(e->disposers);
  e->disposers.clear();
  for (auto it = disposers.rbegin(); it != disposers.rend(); ++it) runGuarded(*it, "provider dispose");
  e->ownedSubscriptions.clear();
  e->object.reset();
  e->ref.reset();
  if (!destroying_) {
    for (Element* dep : dependencies) scheduleDisposeCheck(dep);
  }
}

void ProviderContainer::rebuild(Element* e) {
  e->dirty = false;
  e->holderSubscription.cancel();
  unlinkDependencies(e);
  auto oldDependencies = std::move(e->dependencies);
  e->dependencies.clear();
  // Marked as building while the old object goes, so nothing rebuilds it meanwhile.
  e->building = true;
  auto disposers = std::move(e->disposers);
  e->disposers.clear();
  for (auto it = disposers.rbegin(); it != disposers.rend(); ++it) runGuarded(*it, "provider dispose");
  e->ownedSubscriptions.clear();
  std::unique_ptr<NotifierBase> previous = std::move(e->object);
  e->building = false;
  if (!e->provider->comparesAcrossRebuild()) previous.reset();
  try {
    build(e);
  } catch (...) {
    reportUncaught(std::current_exception(), "provider rebuild");
    // Keep watching what it watched, so a later change tries again.
    for (Element* dep : oldDependencies) addDependency(e, dep);
    if (previous) {
      // A value keeps its last good result.
      e->object = std::move(previous);
      e->holderSubscription = e->object->addListener([this, e] { onPublished(e); });
    } else if (e->listenerCount == 0 && e->dependents.empty()) {
      dispose(e);
    }
    // Otherwise the holder stays empty and is built again on next use.
    return;
  }
  e->order = nextSeq_++;
  for (Element* dep : oldDependencies) scheduleDisposeCheck(dep);
  const bool same = previous && e->provider->sameValue(*previous, *e->object);
  previous.reset();
  if (!same) onPublished(e);
}

void ProviderContainer::markDirty(Element* e) {
  if (e->dirty) return;
  e->dirty = true;
  // Holders are rebuilt on a later turn (or on next use), never inside the publish that
  // made them stale: the publisher may be one of their own operations still running.
  onLaterTurn(e, [this](Element* same) {
    if (same->dirty && !same->building) rebuild(same);
  });
}

void ProviderContainer::onLaterTurn(Element* e, std::function<void(Element*)> fn) {
  // By provider and number, not pointer: the element may be gone or recreated by then.
  const ProviderBase* provider = e->provider;
  const std::uint64_t seq = e->seq;
  AliveToken alive = alive_.token();
  scheduleMicrotask([this, alive, provider, seq, fn = std::move(fn)] {
    if (!alive.alive()) return;
    auto it = elements_.find(provider);
    if (it != elements_.end() && it->second->seq == seq) fn(it->second.get());
  });
}

void ProviderContainer::onPublished(Element* e) {
  e->changed.add(Element::Tick{});
  // Dependents may be rebuilt while we go; walk a copy and skip the ones that left
  // (teardown removes them from our list, so the check never touches a freed one).
  auto dependents = e->dependents;
  const std::uint64_t seq = e->seq;
  const ProviderBase* provider = e->provider;
  for (Element* d : dependents) {
    auto self = elements_.find(provider);
    if (self == elements_.end() || self->second.get() != e || e->seq != seq) return;
    if (std::find(e->dependents.begin(), e->dependents.end(), d) == e->dependents.end()) continue;
    if (d->building) continue;
    if (d->provider->comparesAcrossRebuild()) {
      rebuild(d);
    } else {
      markDirty(d);
    }
  }
}

void ProviderContainer::addDependency(Element* from, Element* to) {
  if (from == to) throw std::logic_error(std::string("provider watches itself: ") + from->provider->name());
  if (std::find(from->dependencies.begin(), from->dependencies.end(), to) != from->dependencies.end()) return;
  from->dependencies.push_back(to);
  to->dependents.push_back(from);
}

ProviderSubscription ProviderContainer::subscribe(Element* e, Stream<Element::Tick>::Listener fn,
                                                 bool fireImmediately) {
  ++e->listenerCount;
  ProviderSubscription sub;
  sub.container_ = this;
  sub.provider_ = e->provider;
  sub.alive_ = alive_.token();
  if (fireImmediately) fn(Element::Tick{});
  sub.inner_ = e->changed.listen(std::move(fn));
  return sub;
}

ProviderSubscription ProviderContainer::listenAny(const ProviderBase& provider, std::function<void()> onChange) {
  return subscribe(elementFor(provider), [fn = std::move(onChange)](const Element::Tick&) { fn(); }, false);
}

void ProviderContainer::releaseListener(const ProviderBase* provider) {
  auto it = elements_.find(provider);
  if (it == elements_.end()) return;
  Element* e = it->second.get();
  if (e->listenerCount > 0) --e->listenerCount;
  scheduleDisposeCheck(e);
}

bool ProviderContainer::isUnused(const Element* e) const {
  return e->provider->lifetime() == Lifetime::autoDispose && !e->keepAlive && e->listenerCount == 0 &&
         e->dependents.empty();
}

void ProviderContainer::scheduleDisposeCheck(Element* e) {
  if (destroying_ || !isUnused(e)) return;
  // On a later turn, so that a rebuilt screen can take over a watch without the
  // holder being disposed and created again in between.
  onLaterTurn(e, [this](Element* same) {
    if (isUnused(same)) dispose(same);
  });
}

void ProviderContainer::dispose(Element* e) {
  const ProviderBase* provider = e->provider;
  teardown(e);
  elements_.erase(provider);
}

void ProviderContainer::invalidate(const ProviderBase& provider) {
  auto it = elements_.find(&provider);
  if (it == elements_.end()) return;
  Element* e = it->second.get();
  if (e->building) return;
  if (e->listenerCount > 0 || !e->dependents.empty()) {
    rebuild(e);
  } else {
    dispose(e);
  }
}

void ProviderContainer::reset(std::initializer_list<const ProviderBase*> providers) {
  for (const ProviderBase* p : providers) {
    if (p) invalidate(*p);
  }
}

void ProviderContainer::invalidateFamily(const void* family) {
  std::vector<const ProviderBase*> members;
  for (auto& [p, _] : elements_) {
    if (p->family() == family) members.push_back(p);
  }
  for (const ProviderBase* p : members) invalidate(*p);
}

}  // namespace wendrake
