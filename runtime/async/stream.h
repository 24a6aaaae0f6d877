#pragma once
// A broadcast stream: the publisher owns it and calls add(); listeners hold a
// Subscription, and destroying the subscription ends it. Delivery is synchronous,
// in subscription order. A listener added during delivery gets the next event,
// not the current one; one cancelled during delivery gets nothing more.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace wendrake {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::move(other.cancel_)) { other.cancel_ = nullptr; }
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::move(other.cancel_);
      other.cancel_ = nullptr;
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel() {
    if (auto c = std::move(cancel_)) {
      cancel_ = nullptr;
      c();
    }
  }
  bool active() const { return cancel_ != nullptr; }

 private:
  std::function<void()> cancel_;
};

template <class T>
class Stream {
 public:
  using Listener = std::function<void(const T&)>;

  Stream() : core_(std::make_shared<Core>()) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  [[nodiscard]] Subscription listen(Listener listener) {
    const std::uint64_t id = ++core_->nextId;
    core_->entries.push_back({id, std::make_shared<Listener>(std::move(listener))});
    std::weak_ptr<Core> weak = core_;
    return Subscription([weak, id] {
      if (auto core = weak.lock()) core->remove(id);
    });
  }

  void add(const T& event) {
    // A snapshot, so listeners may subscribe or cancel while we deliver.
    auto snapshot = core_->entries;
    std::weak_ptr<Core> weak = core_;
    for (auto& entry : snapshot) {
      auto core = weak.lock();
      if (!core || !core->contains(entry.id)) continue;
      auto fn = entry.fn;
      core.reset();
      (*fn)(event);
    }
  }

  bool hasListeners() const { return !core_->entries.empty(); }
  std::size_t listenerCount() const { return core_->entries.size(); }

 private:
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<Listener> fn;
  };
  struct Core {
    std::uint64_t nextId = 0;
    std::vector<Entry> entries;
    void remove(std::uint64_t id) {
      std::erase_if(entries, [id](const Entry& e) { return e.id == id; });
    }
    bool contains(std::uint64_t id) const {
      for (const auto& e : entries)
        if (e.id == id) return true;
      return false;
    }
  };
  std::shared_ptr<Core> core_;
};

}  // namespace wendrake
