#pragma once
// The status mark of a work row: one small glyph per display status, and how strongly
// a row of that status is drawn.

#include <QColor>
#include <QWidget>

#include "app/models/work_list_item.h"

namespace wendrake {

enum class WorkGlyphDensity { regular, compact };

// The identity strength of the card status of the same name: needsYou 1 ... closed 0.18.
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
