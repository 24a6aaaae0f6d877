#pragma once
// The provider container: creates each provider's object on first use, tells
// watchers when it publishes, rebuilds what watches it, disposes auto-dispose
// objects when their last watcher goes, and disposes everything when it is
// destroyed: what watches or listens before what it uses, otherwise newest first.
// Single-threaded, like the rest of the app.

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/async/alive.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ProviderSubscription;

namespace detail {

struct Element {
  const ProviderBase* provider = nullptr;
  std::uint64_t seq = 0;    // identity: tells a recreated element from an old one
  std::uint64_t order = 0;  // when its object was last built; disposal goes newest first
  std::unique_ptr<NotifierBase> object;
  std::unique_ptr<Ref> ref;
  Subscription holderSubscription;
  struct Tick {};
  Stream<Tick> changed;               // outside listeners
  std::vector<Element*> dependencies;  // what this element watches
  std::vector<Element*> dependents;    // what watches this element
  std::vector<std::function<void()>> disposers;
  std::vector<std::shared_ptr<ProviderSubscription>> ownedSubscriptions;  // made through Ref::listen
  int listenerCount = 0;
  int keepAliveLinks = 0;  // open KeepAliveLinks of the current object
  bool keepAlive = false;
  bool building = false;
  bool dirty = false;  // a watched provider changed; rebuilt on next use or next turn
};

}  // namespace detail

// A watch or listen from outside the container; destroying it ends it.
class ProviderSubscription {
 public:
  ProviderSubscription() = default;
  ProviderSubscription(ProviderSubscription&& other) noexcept
      : container_(other.container_),
        provider_(other.provider_),
        alive_(std::move(other.alive_)),
        inner_(std::move(other.inner_)) {
    other.container_ = nullptr;
  }
  ProviderSubscription& operator=(ProviderSubscription&& other) noexcept {
    if (this != &other) {
      close();
      container_ = other.container_;
      provider_ = other.provider_;
      alive_ = std::move(other.alive_);
      inner_ = std::move(other.inner_);
      other.container_ = nullptr;
    }
    return *this;
  }
  ~ProviderSubscription() { close(); }
  void close();
  bool active() const { return container_ != nullptr; }

 private:
  friend class ProviderContainer;
  ProviderContainer* container_ = nullptr;
  const ProviderBase* provider_ = nullptr;
  AliveToken alive_;
  Subscription inner_;
};

// Keeps an auto-dispose object alive while it is open; closing it (or destroying it,
// which the object's owner does with the object) lets the object go once unused.
class KeepAliveLink {
 public:
  KeepAliveLink() = default;
  KeepAliveLink(ProviderContainer* container, const ProviderBase* provider, std::uint64_t seq, AliveToken alive)
      : container_(container), provider_(provider), seq_(seq), alive_(std::move(alive)) {}
  KeepAliveLink(KeepAliveLink&& other) noexcept { *this = std::move(other); }
  KeepAliveLink& operator=(KeepAliveLink&& other) noexcept {
    if (this != &other) {
      close();
      container_ = std::exchange(other.container_, nullptr);
      provider_ = other.provider_;
      seq_ = other.seq_;
      alive_ = std::move(other.alive_);
    }
    return *this;
  }
  ~KeepAliveLink() { close(); }
  void close();
  bool isOpen() const { return container_ != nullptr; }

 private:
  ProviderContainer* container_ = nullptr;
  const ProviderBase* provider_ = nullptr;
  std::uint64_t seq_ = 0;
  AliveToken alive_;
};

class ProviderContainer {
 public:
  explicit ProviderContainer(std::vector<Override> overrides = {});
  ~ProviderContainer();
  ProviderContainer(const ProviderContainer&) = delete;
  ProviderContainer& operator=(const ProviderContainer&) = delete;

  // The holder itself, created if needed. An auto-dispose holder read without a
  // watcher is disposed on a later turn unless someone starts watching it.
  template <class N>
  N& read(const NotifierProvider<N>& provider) {
    return static_cast<N&>(*objectFor(provider));
  }
  template <class V>
  const V& read(const Provider<V>& provider) {
    return static_cast<ValueHolder<V>&>(*objectFor(provider)).value();
  }
  template <class N>
  const typename N::State& state(const NotifierProvider<N>& provider) {
    return read(provider).state();
  }

  // Calls onChange with the new state after each publish or rebuild; keeps the
  // holder alive while the subscription lives.
  template <class N>
  [[nodiscard]] ProviderSubscription listen(const NotifierProvider<N>& provider,
                                            std::function<void(const typename N::State&)> onChange,
                                            bool fireImmediately = false) {
    detail::Element* e = elementFor(provider);
    return subscribe(
        e, [e, cb = std::move(onChange)](const detail::Element::Tick&) { cb(static_cast<N&>(*e->object).state()); },
        fireImmediately);
  }
  template <class V>
  [[nodiscard]] ProviderSubscription listen(const Provider<V>& provider, std::type_identity_t<std::function<void(const V&)>> onChange,
                                            bool fireImmediately = false) {
    detail::Element* e = elementFor(provider);
    return subscribe(
        e,
        [e, cb = std::move(onChange)](const detail::Element::Tick&) {
          cb(static_cast<ValueHolder<V>&>(*e->object).value());
        },
        fireImmediately);
  }
  // A change signal without the value, for helpers that watch many kinds of provider.
  [[nodiscard]] ProviderSubscription listenAny(const ProviderBase& provider, std::function<void()> onChange);

  // Throws the object away; it is built again now if something watches it, else on next use.
  void invalidate(const ProviderBase& provider);
  void reset(std::initializer_list<const ProviderBase*> providers);
  // Invalidates every member of a family that this container holds.
  void invalidateFamily(const void* family);

  bool exists(const ProviderBase& provider) const { return elements_.count(&provider) > 0; }
  std::size_t size() const { return elements_.size(); }

  // Internal, for Ref and the typed helpers.
  detail::Element* elementFor(const ProviderBase& provider);
  NotifierBase* objectFor(const ProviderBase& provider) { return elementFor(provider)->object.get(); }
  void addDependency(detail::Element* from, detail::Element* to);
  void releaseListener(const ProviderBase* provider);
  KeepAliveLink openKeepAliveLink(detail::Element* e);
  void closeKeepAliveLink(const ProviderBase* provider, std::uint64_t seq);

 private:
  ProviderSubscription subscribe(detail::Element* e, Stream<detail::Element::Tick>::Listener fn,
                                 bool fireImmediately);
  const OverrideBase* overrideFor(const ProviderBase& provider) const;
  void build(detail::Element* e);
  void teardown(detail::Element* e);
  // A caller that asked for the object gets a failed rebuild thrown; elsewhere it is reported.
  enum class RebuildFailure { report, rethrow };
  void rebuild(detail::Element* e, RebuildFailure onFailure = RebuildFailure::report);
  void markDirty(detail::Element* e);
  // Runs fn on a later turn with the same element, if it still exists then.
  void onLaterTurn(detail::Element* e, std::function<void(detail::Element*)> fn);
  void unlinkDependencies(detail::Element* e);
  void onPublished(detail::Element* e);
  void scheduleDisposeCheck(detail::Element* e);
  void dispose(detail::Element* e);
  bool isUnused(const detail::Element* e) const;

  std::unordered_map<const void*, Override> overrides_;
  std::unordered_map<const ProviderBase*, std::unique_ptr<detail::Element>> elements_;
  std::uint64_t nextSeq_ = 0;
  bool destroying_ = false;
  AliveFlag alive_;
};

// What a provider's create function gets: access to other providers, with the
// subscriptions and clean-ups it makes tied to this provider's object.
class Ref {
 public:
  Ref(ProviderContainer& container, detail::Element* element) : container_(container), element_(element) {}

  // Reads another provider and rebuilds this one when it changes.
  template <class N>
  const typename N::State& watch(const NotifierProvider<N>& provider) {
    return static_cast<N&>(*watchObject(provider)).state();
  }
  template <class V>
  const V& watch(const Provider<V>& provider) {
    return static_cast<ValueHolder<V>&>(*watchObject(provider)).value();
  }
  template <class N>
  N& read(const NotifierProvider<N>& provider) {
    return container_.read(provider);
  }
  template <class V>
  const V& read(const Provider<V>& provider) {
    return container_.read(provider);
  }
  // Listens for as long as this provider's object lives.
  template <class P, class F>
  void listen(const P& provider, F&& onChange, bool fireImmediately = false) {
    auto sub = std::make_shared<ProviderSubscription>(
        container_.listen(provider, std::forward<F>(onChange), fireImmediately));
    element_->ownedSubscriptions.push_back(std::move(sub));
  }
  void onDispose(std::function<void()> fn) { element_->disposers.push_back(std::move(fn)); }
  // Keeps an auto-dispose object alive from now on.
  void keepAlive() { element_->keepAlive = true; }
  // Keeps it alive until the link is closed or destroyed; the object owns the link
  // (often beside a timer that closes it).
  [[nodiscard]] KeepAliveLink keepAliveLink() { return container_.openKeepAliveLink(element_); }
  // Like listen, with the value before the change (none on an immediate first call).
  template <class V>
  void listenWithPrevious(const Provider<V>& provider,
                          std::function<void(const std::optional<V>& previous, const V& next)> onChange,
                          bool fireImmediately = false) {
    auto last = std::make_shared<std::optional<V>>();
    listen(
        provider,
        [last, fn = std::move(onChange)](const V& next) {
          const std::optional<V> previous = std::exchange(*last, next);
          fn(previous, next);
        },
        fireImmediately);
    // Read after listening, which builds it: the first change then has its previous
    // value even when nothing had read the provider before.
    if (!fireImmediately) *last = container_.read(provider);
  }
  void invalidateSelf() { container_.invalidate(*element_->provider); }
  ProviderContainer& container() { return container_; }

 private:
  NotifierBase* watchObject(const ProviderBase& provider) {
    detail::Element* target = container_.elementFor(provider);
    container_.addDependency(element_, target);
    return target->object.get();
  }

  ProviderContainer& container_;
  detail::Element* element_;
};

}  // namespace wendrake
