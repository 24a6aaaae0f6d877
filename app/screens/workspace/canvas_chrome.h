#pragma once
// The bar above the canvas (a search field that also starts new work, facet chips
// and sort chips) and the first-run state that replaces bar and canvas when there
// is no work at all. The chrome keeps no state: the host owns the text, the facets
// and the sort, and gets the user's taps back.

#include <functional>

#include <QSet>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QHBoxLayout;

namespace wendrake {

class Consumer;

struct CanvasChromeInputs {
  QSet<QString> activeFacets;
  std::function<void(const QString& text)> onQueryChanged;
  std::function<void(const QString& facet)> onFacetToggled;
  std::function<bool(const QString& facet)> facetHasItems;
  QStringList sortLabels;
  QString currentSortLabel;
  std::function<void(int index)> onSortSelected;
  std::function<void()> onStartWork;
};

class CanvasChrome : public QWidget {
  Q_OBJECT
 public:
  explicit CanvasChrome(QWidget* parent = nullptr);
  // The search field is the host's: its text survives rebuilds of the chips.
  QLineEdit* searchField() const { return search_; }
  void setInputs(CanvasChromeInputs inputs);
  // The chip of a facet or sort label, or null.
  QToolButton* chip(const QString& label) const;
  bool clearShown() const;

 private:
  void _rebuildChips();

  CanvasChromeInputs in_;
  // What the last build drew; an equal picture is not built again.
  QStringList drawn_;
  QLineEdit* search_ = nullptr;
  QToolButton* clear_ = nullptr;
  QToolButton* add_ = nullptr;
  QWidget* strip_ = nullptr;
  QHBoxLayout* stripRow_ = nullptr;
};

// Shown by the host only; it watches the sign-in and account state itself.
class CanvasFirstRunEmpty : public QWidget {
  Q_OBJECT
 public:
  explicit CanvasFirstRunEmpty(QWidget* parent = nullptr);
  void render(Consumer& c);
  // "" (signed out), "computers" or "noComputers".
  const QString& form() const { return form_; }

 private:
  QString form_;
};

}  // namespace wendrake
