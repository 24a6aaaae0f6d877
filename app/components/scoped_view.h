#pragma once
// The one base of a widget connected to the providers: it binds to the nearest
// provider scope once it is put into one (on parent change, polish or show,
// whichever first finds a scope) and renders again after a watched provider
// changes. By default every render ends by applying the theme in force to the
// whole view; a view that keeps its own look turns that off.
//
// `Base` is the widget class the view is (a plain widget, a scroll area, a
// graphics view, a button...).

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace wendrake {

class Consumer;
class ProviderContainer;

// What a connected view holds whatever its widget class: the consumer, once bound.
class ScopeBinding {
 public:
  Consumer* consumer() const;
  // Makes the consumer when `owner` sits in a scope, calling `onChange` after each
  // watched change; true when it made it now.
  bool bind(QWidget* owner, std::function<void()> onChange);
  // Applies the theme in force to `owner` and everything in it, watching it.
  static void applyTheme(QWidget* owner, Consumer& c);
  // The events on which a view looks for its scope.
  static bool bindsOn(const QEvent* e) {
    return e->type() == QEvent::ParentChange || e->type() == QEvent::Polish || e->type() == QEvent::Show;
  }

 private:
  QPointer<QObject> consumer_;
};

template <class Base = QWidget>
class ScopedView : public Base {
 public:
  using Base::Base;

  Consumer* consumer() const { return binding_.consumer(); }

 protected:
  bool event(QEvent* e) override {
    if (ScopeBinding::bindsOn(e)) bindScope();
    return Base::event(e);
  }
  // Watches what it needs through `c`; when the view themes itself, the theme is
  // applied right after.
  virtual void render(Consumer& c) = 0;
  // Called once, when the scope is found, before the first render.
  virtual void bound(Consumer&) {}
  // Binds now when a scope is reachable; subclasses call it at the end of their
  // constructor when they may already sit in one (render is virtual).
  void bindScope() {
    if (binding_.bind(this, [this] { rerender(); })) {
      bound(*binding_.consumer());
      rerender();
    }
  }
  // Renders now, as after a watched change; nothing before the view is bound.
  void rerender() {
    Consumer* c = binding_.consumer();
    if (!c) return;
    render(*c);
    // After the render, so that what it made takes the theme too.
    if (themesWholeView_) ScopeBinding::applyTheme(this, *c);
  }
  // For a view that keeps its own look: renders leave its colours alone.
  void keepOwnLook() { themesWholeView_ = false; }

 private:
  ScopeBinding binding_;
  bool themesWholeView_ = true;
};

}  // namespace wendrake
