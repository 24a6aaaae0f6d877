#pragma once
// Providers: the top-level variables through which state holders are reached
// (`settingsProvider`). A provider is only a recipe and an identity; each
// ProviderContainer creates its own object per provider on first use.

#include <concepts>
#include <functional>
#include <map>
#include <memory>

#include "runtime/providers/notifier.h"

namespace wendrake {

class ProviderContainer;
class Ref;

// autoDispose: disposed once nothing watches or listens to it any more.
// keepAlive: lives until the container goes or it is invalidated.
enum class Lifetime { autoDispose, keepAlive };

class OverrideBase {
 public:
  explicit OverrideBase(const void* target) : target_(target) {}
  virtual ~OverrideBase() = default;
  const void* target() const { return target_; }

 private:
  const void* target_;
};
using Override = std::shared_ptr<const OverrideBase>;

class ProviderBase {
 public:
  ProviderBase(const char* name, Lifetime lifetime) : name_(name), lifetime_(lifetime) {}
  ProviderBase(const ProviderBase&) = delete;
  ProviderBase& operator=(const ProviderBase&) = delete;
  virtual ~ProviderBase() = default;

  const char* name() const { return name_; }
  Lifetime lifetime() const { return lifetime_; }
  // The family this provider belongs to, or null.
  const void* family() const { return family_; }

  // Creates the object; `override` is the one matching this provider or its family.
  virtual std::unique_ptr<NotifierBase> build(Ref& ref, const OverrideBase* override) const = 0;
  // Whether a rebuilt object shows the same value as the old one (then nobody is told).
  virtual bool sameValue(const NotifierBase&, const NotifierBase&) const { return false; }
  // Plain values are compared across a rebuild; holders are disposed before their
  // successor is built, since they may own files, sockets or stored keys.
  virtual bool comparesAcrossRebuild() const { return false; }

 protected:
  const void* family_ = nullptr;

 private:
  const char* name_;
  Lifetime lifetime_;
};

template <class N>
concept StateHolder = std::derived_from<N, NotifierBase> && requires(const N& n) {
  typename N::State;
  { n.state() } -> std::convertible_to<const typename N::State&>;
};

template <class N>
class NotifierProvider;

template <class N>
class NotifierOverride final : public OverrideBase {
 public:
  using Create = std::function<std::unique_ptr<N>(Ref&)>;
  NotifierOverride(const void* target, Create create) : OverrideBase(target), create(std::move(create)) {}
  Create create;
};

// A provider of one state holder of type N.
template <class N>
class NotifierProvider : public ProviderBase {
 public:
  using Holder = N;
  using State = typename N::State;
  using Create = std::function<std::unique_ptr<N>(Ref&)>;

  NotifierProvider(const char* name, Create create, Lifetime lifetime = Lifetime::autoDispose)
      : ProviderBase(name, lifetime), create_(std::move(create)) {}

  std::unique_ptr<NotifierBase> build(Ref& ref, const OverrideBase* override) const override {
    if (auto* o = dynamic_cast<const NotifierOverride<N>*>(override)) return o->create(ref);
    return create_(ref);
  }


 protected:
  Create create_;
};

// A computed value, rebuilt when a provider it watches changes.
template <class V>
class Provider : public ProviderBase {
 public:
  using Value = V;
  using Compute = std::function<V(Ref&)>;

  Provider(const char* name, Compute compute, Lifetime lifetime = Lifetime::autoDispose)
      : ProviderBase(name, lifetime), compute_(std::move(compute)) {}

  std::unique_ptr<NotifierBase> build(Ref& ref, const OverrideBase* override) const override;

  bool sameValue(const NotifierBase& a, const NotifierBase& b) const override {
    if constexpr (std::equality_comparable<V>) {
      return static_cast<const ValueHolder<V>&>(a).value() == static_cast<const ValueHolder<V>&>(b).value();
    }
    return false;
  }
  bool comparesAcrossRebuild() const override { return true; }

 private:
  Compute compute_;
};

template <class V>
class ValueOverride final : public OverrideBase {
 public:
  ValueOverride(const void* target, std::function<V(Ref&)> compute)
      : OverrideBase(target), compute(std::move(compute)) {}
  std::function<V(Ref&)> compute;
};

template <class V>
std::unique_ptr<NotifierBase> Provider<V>::build(Ref& ref, const OverrideBase* override) const {
  if (auto* o = dynamic_cast<const ValueOverride<V>*>(override)) return std::make_unique<ValueHolder<V>>(o->compute(ref));
  return std::make_unique<ValueHolder<V>>(compute_(ref));
}

template <class N, class Arg>
class FamilyOverride final : public OverrideBase {
 public:
  using Create = std::function<std::unique_ptr<N>(Ref&, const Arg&)>;
  FamilyOverride(const void* target, Create create) : OverrideBase(target), create(std::move(create)) {}
  Create create;
};

// One state holder per argument (per connection id, per pane key, ...). Each member
// is a provider of its own, created on first use and kept for the process.
template <class N, class Arg>
class NotifierProviderFamily {
 public:
  using Create = std::function<std::unique_ptr<N>(Ref&, const Arg&)>;

  NotifierProviderFamily(const char* name, Create create, Lifetime lifetime = Lifetime::autoDispose)
      : name_(name), create_(std::move(create)), lifetime_(lifetime) {}
  NotifierProviderFamily(const NotifierProviderFamily&) = delete;
  NotifierProviderFamily& operator=(const NotifierProviderFamily&) = delete;

  const NotifierProvider<N>& operator()(const Arg& arg) const {
    auto it = members_.find(arg);
    if (it == members_.end()) it = members_.emplace(arg, std::make_unique<Member>(*this, arg)).first;
    return *it->second;
  }

 private:
  class Member final : public NotifierProvider<N> {
   public:
    Member(const NotifierProviderFamily& family, Arg arg)
        : NotifierProvider<N>(family.name_, nullptr, family.lifetime_), owner_(family), arg_(std::move(arg)) {
      this->family_ = &family;
    }
    std::unique_ptr<NotifierBase> build(Ref& ref, const OverrideBase* override) const override {
      if (auto* o = dynamic_cast<const FamilyOverride<N, Arg>*>(override)) return o->create(ref, arg_);
      if (auto* o = dynamic_cast<const NotifierOverride<N>*>(override)) return o->create(ref);
      return owner_.create_(ref, arg_);
    }

   private:
    const NotifierProviderFamily& owner_;
    Arg arg_;
  };

  const char* name_;
  Create create_;
  Lifetime lifetime_;
  mutable std::map<Arg, std::unique_ptr<Member>> members_;
};

// Overrides, given to a container at construction, replace what a provider builds.
template <class N>
Override overrideWith(const NotifierProvider<N>& provider, typename NotifierOverride<N>::Create create) {
  return std::make_shared<NotifierOverride<N>>(&provider, std::move(create));
}

template <class V>
Override overrideWithValue(const Provider<V>& provider, V value) {
  return std::make_shared<ValueOverride<V>>(&provider, [value](Ref&) { return value; });
}

template <class N, class Arg>
Override overrideFamily(const NotifierProviderFamily<N, Arg>& family,
                        typename FamilyOverride<N, Arg>::Create create) {
  return std::make_shared<FamilyOverride<N, Arg>>(&family, std::move(create));
}

}  // namespace wendrake
