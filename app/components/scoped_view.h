#pragma once
// The one base of a widget connected to the providers: it binds to the nearest
// provider scope once it is put into one (on parent change, polish or show,
// whichever first finds a scope), or to the container it was handed when it was
// made, and renders again after a watched provider changes. By default every
// render ends by applying the theme in force to the whole view; a view that keeps
// its own look turns that off.
//
// `Base` is the widget class the view is (a plain widget, a scroll area, a
// graphics view, a button...).

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <utility>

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
  // The same over `container`, whatever scope encloses `owner`.
  bool bindTo(QWidget* owner, ProviderContainer& container, std::function<void()> onChange);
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
  // A view handed its container when it is made renders over that one alone: no
  // scope found from its parent binds it, and nothing renders before its
  // constructor calls bindScope().
  template <class... Args>
  explicit ScopedView(ProviderContainer& container, Args&&... args)
      : Base(std::forward<Args>(args)...), handed_(&container) {}

  Consumer* consumer() const { return binding_.consumer(); }

 protected:
  bool event(QEvent* e) override {
    if (!handed_ && ScopeBinding::bindsOn(e)) bindScope();
    return Base::event(e);
  }
  // Watches what it needs through `c`; when the view themes itself, the theme is
  // applied right after.
  virtual void render(Consumer& c) = 0;
  // Called once, when the scope is found, before the first render.
  virtual void bound(Consumer&) {}
  // Binds now to the handed container, else when a scope is reachable; subclasses
  // call it at the end of their constructor when they may already sit in one or
  // were handed one (render is virtual).
  void bindScope() {
    auto onChange = [this] { rerender(); };
    if (handed_ ? binding_.bindTo(this, *handed_, onChange) : binding_.bind(this, onChange)) {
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
  ProviderContainer* handed_ = nullptr;
  bool themesWholeView_ = true;
};

}  // namespace wendrake
