#pragma once
// A value placed above a widget subtree, found from any widget below it by walking
// up the parents (the nearest scope of that type wins). A widget that reads through
// a scope may register as its dependant; the scope repaints its dependants, and
// tells its listeners, when its owner says the value changed.

#include <algorithm>
#include <iterator>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "runtime/async/stream.h"

namespace wendrake {

template <class Derived>
class InheritedScope : public QObject {
 public:
  // Lives as long as `host` (a child of it); one scope of a type per widget.
  explicit InheritedScope(QWidget* host) : QObject(host), host_(host) {
    registry().insert(host, this);
    hostMarks() |= markOf(host);
  }
  ~InheritedScope() override {
    auto it = registry().find(host_);
    if (it != registry().end() && *it == this) registry().erase(it);
    // Marks are only ever too many; drawn again from the hosts that remain.
    quint64 marks = 0;
    for (auto host = registry().keyBegin(); host != registry().keyEnd(); ++host) marks |= markOf(*host);
    hostMarks() = marks;
  }

  // The nearest scope at or above `context`, or null.
  static Derived* nearest(const QWidget* context) {
    const auto& scopes = registry();
    if (scopes.isEmpty()) return nullptr;
    const quint64 marks = hostMarks();
    for (const QWidget* w = context; w; w = w->parentWidget()) {
      // Most widgets on the way up host no scope: their mark is not set, so no lookup.
      if (!(marks & markOf(w))) continue;
      // Registered while the derived part was still being built; complete by now.
      if (auto it = scopes.constFind(w); it != scopes.constEnd()) return static_cast<Derived*>(*it);
    }
    return nullptr;
  }

  QWidget* host() const { return host_; }

  // `dependant` is repainted at the next change; a destroyed one is skipped.
  void depend(const QWidget* dependant) {
    if (!dependant) return;
    // The same widget asks many times in a row (a card per paint): while it lives, its
    // entry is there.
    if (dependant == lastDependant_ && !lastDependantGuard_.isNull()) return;
    auto it = dependants_.find(dependant);
    if (it == dependants_.end() || it->isNull()) {
      // A scope above the screens outlives every page opened below it: the entries of
      // the pages' destroyed widgets are dropped as the table grows, not only at the
      // next change, or each page opened leaves its readers behind.
      if (it == dependants_.end() && dependants_.size() >= sweepAt_) {
        dropDestroyedDependants();
        it = dependants_.end();
      }
      it = dependants_.insert(dependant, QPointer<QWidget>(const_cast<QWidget*>(dependant)));
    }
    lastDependant_ = dependant;
    lastDependantGuard_ = *it;
  }
  [[nodiscard]] Subscription listen(std::function<void()> onChange) {
    return changes_.listen([fn = std::move(onChange)](const int&) { fn(); });
  }
  qsizetype dependantCount() const { return dependants_.size(); }

 protected:
  void notifyDependants() {
    for (auto it = dependants_.begin(); it != dependants_.end();) {
      if (it->isNull()) {
        it = dependants_.erase(it);
        continue;
      }
      (*it)->update();
      ++it;
    }
    changes_.add(0);
  }

 private:
  static QHash<const QWidget*, InheritedScope*>& registry() {
    static QHash<const QWidget*, InheritedScope*> scopes;
    return scopes;
  }
  // One bit per host, from its address: a widget whose bit is clear hosts no scope.
  static quint64 markOf(const QWidget* w) {
    const auto bits = reinterpret_cast<quintptr>(w);
    return quint64(1) << ((bits >> 4 ^ bits >> 10) & 63);
  }
  void dropDestroyedDependants() {
    for (auto it = dependants_.begin(); it != dependants_.end();) it = it->isNull() ? dependants_.erase(it) : std::next(it);
    // Twice what lives, so the sweeps cost a constant per entry added.
    sweepAt_ = std::max<qsizetype>(kFirstSweep, 2 * dependants_.size());
  }
  static constexpr qsizetype kFirstSweep = 64;

  static quint64& hostMarks() {
    static quint64 marks = 0;
    return marks;
  }

  QWidget* host_;
  QHash<const QWidget*, QPointer<QWidget>> dependants_;
  qsizetype sweepAt_ = kFirstSweep;
  const QWidget* lastDependant_ = nullptr;
  QPointer<QWidget> lastDependantGuard_;
  Stream<int> changes_;
};

}  // namespace wendrake
