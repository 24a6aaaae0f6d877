#pragma once
// A view of the account and settings pages that binds to the nearest provider
// scope once it is put into one, and renders again after a watched provider
// changes; every render starts by applying the theme in force to the whole view.

#include <QPointer>
#include <QWidget>

namespace wendrake {

class Consumer;

class ScopedView : public QWidget {
 public:
  explicit ScopedView(QWidget* parent = nullptr);
  ~ScopedView() override;

  Consumer* consumer() const;

 protected:
  bool event(QEvent* event) override;
  // Watches what it needs through `c`; the theme is already applied.
  virtual void render(Consumer& c) = 0;
  // Binds now when a scope is reachable; subclasses call it at the end of their
  // constructor (render is virtual).
  void bindScope();
  // Renders now and applies the theme, as after a watched change.
  void rerender();

 private:
  QPointer<Consumer> consumer_;
};

}  // namespace wendrake
