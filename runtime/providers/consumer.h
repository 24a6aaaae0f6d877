#pragma once
// How a widget watches providers: a Consumer belongs to its widget (a QObject
// child), re-renders it after a watched record changes (once per turn, however
// many changed) and ends its subscriptions when the widget goes.

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>

#include "runtime/providers/provider_container.h"

class QWidget;

namespace wendrake {

class Consumer : public QObject {
 public:
  // `rebuild` runs on a later turn after a change; by default the widget repaints.
  Consumer(QWidget* owner, ProviderContainer& container, std::function<void()> rebuild = {});
  ~Consumer() override;

  template <class N>
  const typename N::State& watch(const NotifierProvider<N>& provider) {
    track(provider);
    return container_.state(provider);
  }
  template <class V>
  const V& watch(const Provider<V>& provider) {
    track(provider);
    return container_.read(provider);
  }
  template <class P>
  decltype(auto) read(const P& provider) {
    return container_.read(provider);
  }

  ProviderContainer& container() { return container_; }
  // Rebuilds that ran so far (tests).
  int rebuildCount() const { return rebuilds_; }

 private:
  void track(const ProviderBase& provider);
  void changed();

  ProviderContainer& container_;
  QPointer<QWidget> owner_;
  std::function<void()> rebuild_;
  std::vector<std::pair<const ProviderBase*, ProviderSubscription>> subscriptions_;
  bool pending_ = false;
  int rebuilds_ = 0;
  AliveFlag alive_;
};

// The container that a widget tree below `root` uses.
class ProviderScope {
 public:
  static void attach(QWidget* root, ProviderContainer* container);
  // The nearest attached container up the parent chain, or null.
  static ProviderContainer* of(const QWidget* widget);
};

}  // namespace wendrake
