#pragma once
// The base of the work list's painted components: it keeps the theme applied last
// (applyThemeToTree) and, before any, the stock theme of its palette's brightness,
// so a component reads its colours from the theme in force when it paints.

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/components/themed.h"

namespace wendrake {

// The stock dark or light theme, by the lightness of the widget's window colour.
const ThemeData& stockThemeFor(const QWidget* widget);

class WorkListWidget : public QWidget, public Themed {
  Q_OBJECT
 public:
  explicit WorkListWidget(QWidget* parent = nullptr) : QWidget(parent) {}
  void applyTheme(const ThemeData& theme) override;
  const ThemeData& theme() const { return theme_ ? *theme_ : stockThemeFor(this); }

 protected:
  // After a new theme: restyle children made of toolkit widgets. Repaints by default.
  virtual void themeChanged() { update(); }
  // `label` without a key; with one, the key's text in the user's language with the
  // label as English fallback (English outside a provider scope). Once looked up in
  // a scope, a change of the language or of its translations calls textsChanged.
  QString localised(const QString& label, const std::optional<QString>& key) const;
  virtual void textsChanged();
  // For mouseReleaseEvent: a left release inside the widget runs `tap` (a copy: the
  // tap may delete this widget); any other release, or one with no tap, goes on to
  // the parent as a plain widget's does.
  void releaseAsTap(QMouseEvent* event, const std::function<void()>& tap);

 private:
  std::shared_ptr<const ThemeData> theme_;
  // Made by the first keyed lookup inside a scope, not before: most parts look up none.
  mutable ScopeBinding texts_;
};

}  // namespace wendrake
