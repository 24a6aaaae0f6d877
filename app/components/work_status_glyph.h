#pragma once
// The status mark of a work row: one small glyph per display status, and how strongly
// a row of that status is drawn.

#include <QColor>
#include <QWidget>

#include "app/models/work_list_item.h"

namespace wendrake {

enum class WorkGlyphDensity { regular, compact };

// needsYou 1, running 0.72, captured 0.5, idle 0.34, unreachable 0.22, closing 0.2, closed 0.18.
double workRowStatusStrength(WorkRowStatus status);

class WorkStatusGlyph : public QWidget {
  Q_OBJECT
 public:
  WorkStatusGlyph(WorkRowStatus status, WorkGlyphDensity density, const QColor& accent, QWidget* parent = nullptr);
  static WorkStatusGlyph* forItem(const WorkListItem& item, WorkGlyphDensity density, const QColor& accent,
                                  QWidget* parent = nullptr);

  WorkRowStatus status() const { return status_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WorkRowStatus status_;
  WorkGlyphDensity density_;
  QColor accent_;
};

}  // namespace wendrake
