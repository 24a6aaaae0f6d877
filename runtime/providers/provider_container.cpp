#include "runtime/providers/provider_container.h"

#include <algorithm>
#include <queue>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "runtime/async/microtask.h"
#include "runtime/core/log.h"

namespace wendrake {

using detail::Element;

namespace {
std::logic_error providerContainerGoingError(const ProviderBase& provider) {
  return std::logic_error(std::string("provider container is being destroyed; not building ") + provider.name());
}
}  // namespace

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
  // What watches or listens to an element goes before it, so that a clean-up can still
  // read what it uses; build stamps only order the rest, newest first. A stamp says
  // nothing about watching: a value recomputed to an equal result is newer than the
  // holder that watches it. Listening can form a cycle; it is broken at its newest element.
  std::unordered_map<Element*, std::vector<Element*>> uses;
  std::unordered_map<Element*, std::size_t> users;
  for (auto& [_, owned] : elements_) users.emplace(owned.get(), 0);
  for (auto& [_, owned] : elements_) {
    Element* e = owned.get();
    std::vector<Element*> used = e->dependencies;
    for (const auto& sub : e->ownedSubscriptions) {
      if (!sub || !sub->active()) continue;
      if (auto it = elements_.find(sub->provider_); it != elements_.end() && it->second.get() != e) {
        used.push_back(it->second.get());
      }
    }
    for (Element* u : used) ++users[u];
    uses.emplace(e, std::move(used));
  }
  auto older = [](const Element* a, const Element* b) { return a->order < b->order; };
  std::priority_queue<Element*, std::vector<Element*>, decltype(older)> ready(older);
  for (auto& [e, count] : users) {
    if (count == 0) ready.push(e);
  }
  std::unordered_set<Element*> gone;
  while (gone.size() < users.size()) {
    Element* next = nullptr;
    if (!ready.empty()) {
      next = ready.top();
      ready.pop();
      if (gone.count(next)) continue;
    } else {
      for (auto& [e, _] : users) {
        if (!gone.count(e) && (!next || e->order > next->order)) next = e;
      }
    }
    gone.insert(next);
    teardown(next);
    for (Element* u : uses[next]) {
      if (--users[u] == 0 && !gone.count(u)) ready.push(u);
    }
  }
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
    if (destroying_) {
      // The clean-ups that run now may read what is still there, stale or not; nothing
      // that went is built again.
      if (!e->object) throw providerContainerGoingError(provider);
      return e;
    }
    // The caller holds e from here on: a failed rebuild leaves it in place and throws.
    if (e->dirty) rebuild(e, RebuildFailure::rethrow);
    // A holder whose rebuild failed on an earlier turn is built again here, so its caller sees why.
    if (!e->object) {
      try {
        build(e);
      } catch (...) {
        scheduleDisposeCheck(e);
        throw;
      }
      e->order = nextSeq_++;
    }
    return e;
  }
  if (destroying_) throw providerContainerGoingError(provider);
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
  if (destroying_) throw providerContainerGoingError(*e->provider);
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

void ProviderContainer::rebuild(Element* e, RebuildFailure onFailure) {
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
    // Keep watching what it watched, so a later change tries again.
    for (Element* dep : oldDependencies) addDependency(e, dep);
    if (previous) {
      // A value keeps its last good result.
      e->object = std::move(previous);
      e->holderSubscription = e->object->addListener([this, e] { onPublished(e); });
    } else {
      // The holder stays empty and is built again on next use. If nothing uses it, it
      // goes on a later turn, never here: whoever called us may still hold e.
      scheduleDisposeCheck(e);
    }
    if (onFailure == RebuildFailure::rethrow) throw;
    // Last, since the handler may reach into the container.
    reportUncaught(std::current_exception(), "provider rebuild");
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
    if (!alive.alive() || destroying_) return;
    auto it = elements_.find(provider);
    if (it != elements_.end() && it->second->seq == seq) fn(it->second.get());
  });
}

void ProviderContainer::onPublished(Element* e) {
  e->changed.add(Element::Tick{});
  // A clean-up that publishes while the container goes rebuilds nothing.
  if (destroying_) return;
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
  // While the container goes, elements_ is being emptied; counts no longer matter.
  if (destroying_) return;
  auto it = elements_.find(provider);
  if (it == elements_.end()) return;
  Element* e = it->second.get();
  if (e->listenerCount > 0) --e->listenerCount;
  scheduleDisposeCheck(e);
}

KeepAliveLink ProviderContainer::openKeepAliveLink(Element* e) {
  ++e->keepAliveLinks;
  return KeepAliveLink(this, e->provider, e->seq, alive_.token());
}

void ProviderContainer::closeKeepAliveLink(const ProviderBase* provider, std::uint64_t seq) {
  if (destroying_) return;
  auto it = elements_.find(provider);
  if (it == elements_.end() || it->second->seq != seq) return;
  Element* e = it->second.get();
  if (e->keepAliveLinks > 0) --e->keepAliveLinks;
  scheduleDisposeCheck(e);
}

void KeepAliveLink::close() {
  ProviderContainer* container = std::exchange(container_, nullptr);
  if (container && alive_.alive()) container->closeKeepAliveLink(provider_, seq_);
}

bool ProviderContainer::isUnused(const Element* e) const {
  if (e->building || e->listenerCount > 0 || e->keepAliveLinks > 0 || !e->dependents.empty()) return false;
  // An element left empty by a failed rebuild goes whatever its lifetime: it holds no
  // object, and the next use builds one anew.
  return !e->object || (e->provider->lifetime() == Lifetime::autoDispose && !e->keepAlive);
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
  // Everything goes anyway while the container is destroyed; nothing is rebuilt then.
  if (destroying_) return;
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
