#pragma once
// The status mark of a work row: the status's symbol on a soft disc of its colour
// (or, with a project accent, in the accent at the status's strength on no disc),
// and a presence dot at its lower right for a row that is focused or on screen;
// and how strongly a row of each status shows its project colour.

#include <optional>

#include <QColor>
#include <QWidget>

#include "app/components/work_list/work_list_widget.h"
#include "app/models/work_list_item.h"
#include "app/services/work_list/work_list_query.h"

namespace wendrake {

enum class Glyph;

// The identity strength of the card status of the same name: needsYou 1 ... closed 0.18.
double workRowStatusStrength(WorkRowStatus status);
WorkRowPresence workRowPresenceOf(WorkPresence presence);

// The symbol of each status and its colour in `theme`.
struct WorkStatusLook {
  Glyph glyph;
  QColor colour;
};
WorkStatusLook workStatusLook(WorkRowStatus status, const ThemeData& theme);

class WorkStatusGlyph : public WorkListWidget {
  Q_OBJECT
 public:
  // An invalid accent is none.
  WorkStatusGlyph(WorkRowStatus status, WorkRowPresence presence, WorkListDensity density,
                  const QColor& accent = QColor(), QWidget* parent = nullptr);
  static WorkStatusGlyph* forItem(const WorkListItem& item, WorkListDensity density = WorkListDensity::comfortable,
                                  const QColor& accent = QColor(), QWidget* parent = nullptr);

  WorkRowStatus status() const { return status_; }
  WorkRowPresence presence() const { return presence_; }
  WorkListDensity density() const { return density_; }
  std::optional<QColor> accent() const;
  // Icon side and disc radius: 18/16 comfortable, 14/12 compact; the dot 10 or 8.
  int iconSize() const;
  int discRadius() const;
  int dotSize() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WorkRowStatus status_;
  WorkRowPresence presence_;
  WorkListDensity density_;
  QColor accent_;
};

}  // namespace wendrake
