#pragma once
// A broadcast stream: the publisher owns it and calls add(); listeners hold a
// Subscription, and destroying the subscription ends it. Delivery is synchronous,
// in subscription order. A listener added during delivery gets the next event,
// not the current one; one cancelled during delivery gets nothing more.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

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
  ~Stream() {
    // Destroyed by a listener: the core holds itself until the delivery ends.
    if (core_->depth > 0) core_->self = std::move(core_);
  }

  [[nodiscard]] Subscription listen(Listener listener) {
    const std::uint64_t id = ++core_->nextId;
    core_->entries.push_back({id, std::move(listener), false});
    std::weak_ptr<Core> weak = core_;
    return Subscription([weak, id] {
      if (auto core = weak.lock()) core->remove(id);
    });
  }

  void add(const T& event) {
    // No shared_ptr copy per event (two atomic operations): a stream destroyed during
    // the delivery hands its core to the core itself, and the scope frees it.
    Core& core = *core_;
    const DeliveryScope scope(core);
    if (core.entries.size() == 1) {
      // The common case, kept small enough to inline.
      Entry& entry = core.entries.front();
      if (!entry.removed) entry.fn(event);
      return;
    }
    deliverToAll(core, event);
  }

  bool hasListeners() const { return core_->live() > 0; }
  std::size_t listenerCount() const { return core_->live(); }

 private:
  struct Entry {
    std::uint64_t id;
    Listener fn;
    bool removed;
  };
  struct Core {
    std::uint64_t nextId = 0;
    std::deque<Entry> entries;  // ordered by id
    std::size_t removedCount = 0;
    int depth = 0;
    std::shared_ptr<Core> self;  // only while a destroyed stream's delivery runs

    std::size_t live() const { return entries.size() - removedCount; }

    void remove(std::uint64_t id) {
      // Ids only grow, so the entries are sorted by id.
      auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                 [](const Entry& e, std::uint64_t v) { return e.id < v; });
      if (it == entries.end() || it->id != id || it->removed) return;
      it->removed = true;
      ++removedCount;
      compactIfIdle();
    }

    void compactIfIdle() {
      if (depth > 0 || removedCount == 0) return;
      if (removedCount * 2 < entries.size() && removedCount < 32) return;
      std::erase_if(entries, [](const Entry& e) { return e.removed; });
      removedCount = 0;
    }
  };
  static void deliverToAll(Core& core, const T& event) {
    // Entries live in a deque: appends made by listeners move no element, and nothing
    // is erased while delivering, so the running listener stays valid.
    const std::size_t count = core.entries.size();
    for (std::size_t i = 0; i < count; ++i) {
      Entry& entry = core.entries[i];
      if (!entry.removed) entry.fn(event);
    }
  }

  // Counts a delivery; the last one to end frees the core of a destroyed stream, or
  // drops the entries cancelled meanwhile.
  class DeliveryScope {
   public:
    explicit DeliveryScope(Core& core) : core_(core) { ++core_.depth; }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;
    ~DeliveryScope() {
      if (--core_.depth > 0) return;
      if (core_.self) {
        const std::shared_ptr<Core> last = std::move(core_.self);
        return;
      }
      core_.compactIfIdle();
    }

   private:
    Core& core_;
  };

  std::shared_ptr<Core> core_;
};

}  // namespace wendrake
