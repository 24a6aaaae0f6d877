#pragma once
// A value placed above a widget subtree, found from any widget below it by walking
// up the parents (the nearest scope of that type wins). A widget that reads through
// a scope may register as its dependant; the scope repaints its dependants, and
// tells its listeners, when its owner says the value changed.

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
  }
  ~InheritedScope() override {
    auto it = registry().find(host_);
    if (it != registry().end() && *it == this) registry().erase(it);
  }

  // The nearest scope at or above `context`, or null.
  static Derived* nearest(const QWidget* context) {
    const auto& scopes = registry();
    if (scopes.isEmpty()) return nullptr;
    for (const QWidget* w = context; w; w = w->parentWidget()) {
      // Registered while the derived part was still being built; complete by now.
      if (auto it = scopes.constFind(w); it != scopes.constEnd()) return static_cast<Derived*>(*it);
    }
    return nullptr;
  }

  QWidget* host() const { return host_; }

  // `dependant` is repainted at the next change; a destroyed one is skipped.
  void depend(const QWidget* dependant) {
    if (!dependant) return;
    auto it = dependants_.find(dependant);
    if (it != dependants_.end() && !it->isNull()) return;
    dependants_.insert(dependant, QPointer<QWidget>(const_cast<QWidget*>(dependant)));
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

  QWidget* host_;
  QHash<const QWidget*, QPointer<QWidget>> dependants_;
  Stream<int> changes_;
};

}  // namespace wendrake
