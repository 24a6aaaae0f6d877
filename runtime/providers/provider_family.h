#pragma once
// One computed value per argument (per pane, per connection, ...). Each member is a
// provider of its own, created on first use and kept for the process.

#include <functional>
#include <map>
#include <memory>

#include "runtime/providers/provider.h"

namespace wendrake {

template <class V, class Arg, class Less = std::less<Arg>>
class ProviderFamily {
 public:
  using Compute = std::function<V(Ref&, const Arg&)>;

  ProviderFamily(const char* name, Compute compute) : name_(name), compute_(std::move(compute)) {}
  ProviderFamily(const ProviderFamily&) = delete;
  ProviderFamily& operator=(const ProviderFamily&) = delete;

  const Provider<V>& operator()(const Arg& arg) const {
    auto it = members_.find(arg);
    if (it == members_.end()) it = members_.emplace(arg, std::make_unique<Member>(*this, arg)).first;
    return *it->second;
  }

 private:
  class Member final : public Provider<V> {
   public:
    Member(const ProviderFamily& family, const Arg& arg)
        : Provider<V>(
              family.name_, [&family, arg](Ref& ref) { return family.compute_(ref, arg); }, Lifetime::keepAlive) {
      this->family_ = &family;
    }
  };

  const char* name_;
  Compute compute_;
  mutable std::map<Arg, std::unique_ptr<Member>, Less> members_;
};

}  // namespace wendrake
