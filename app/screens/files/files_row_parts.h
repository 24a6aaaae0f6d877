#pragma once
// Pieces the files screen's views share: their wordings, a row that reports taps and
// long presses, and the body of a list view with its states.

#include <functional>

#include <QColor>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWidget>

#include "app/components/glyph.h"
#include "runtime/clock/timer.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace wendrake {

class ProviderContainer;

// A wording of the files screen, by its localisation key and English text.
QString filesText(ProviderContainer& c, const char* key, const char* english);

// The body a list view puts in its scroll area: its rows in a column, or one state
// centred in it.
class FilesListBody {
 public:
  explicit FilesListBody(const QString& objectName);
  QWidget* widget() const { return list_; }

  // A centred line of the body, in `colour` when one is given.
  QLabel* line(const QString& name, const QString& text, const QString& colour, bool wrap = false) const;
  // A state alone in the body (loading, empty).
  void fill(QWidget* state) const;
  // What failed over a button that runs `retry`, centred; `icon` above them when given.
  void failure(QLabel* text, const QString& retryName, const QString& retryLabel, std::function<void()> retry,
               QWidget* icon = nullptr) const;
  // The rows from the top.
  template <class Rows, class MakeRow>
  void rows(const Rows& rows, MakeRow makeRow) const {
    for (const auto& row : rows) addRow(makeRow(row));
    endRows();
  }
  // Puts the body in `scroll` where its reader had scrolled to.
  void showIn(QScrollArea* scroll) const;

 private:
  void addRow(QWidget* row) const;
  void endRows() const;

  QWidget* list_;
  QVBoxLayout* column_;
};

// A row that reports taps and long presses (a press held 500 ms, or a right click).
class FilesTapRow : public QWidget {
 public:
  explicit FilesTapRow(QWidget* parent = nullptr) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }
  std::function<void()> onTap;
  std::function<void()> onLongPress;
  bool highlighted = false;
  QColor tint;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!highlighted) return;
    QPainter p(this);
    p.fillRect(rect(), tint);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::RightButton) {
      if (onLongPress) onLongPress();
      return;
    }
    longFired_ = false;
    hold_.start(Millis(500), [this] {
      longFired_ = true;
      if (onLongPress) onLongPress();
    });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    hold_.stop();
    if (e->button() == Qt::LeftButton && !longFired_ && rect().contains(e->position().toPoint()) && onTap) onTap();
  }

 private:
  Timer hold_;
  bool longFired_ = false;
};

}  // namespace wendrake
