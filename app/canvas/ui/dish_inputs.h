#pragma once
// What the host hands the canvas view on every build: the items to show in their
// order, the project order, the stage, the fold state and the actions the view
// reports through. The view never reads providers; a new value of this record is an
// update of the view.

#include <functional>
#include <optional>

#include <QList>
#include <QRect>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "app/canvas/core/canvas_item.h"
#include "app/canvas/core/pack_types.h"

class QWidget;

namespace wendrake {

struct DishInputs {
  QList<CanvasItem> items;  // host order
  QStringList projects;     // band order of the cell column
  // Order the project colours are taken from; `projects` when none.
  std::optional<QStringList> colourAxis;
  QStringList spaceProjects;  // projects that may get a space in the pane column
  std::optional<QString> heroId;
  std::optional<QString> spotlightId;
  std::optional<QString> hoveredId;
  qint64 layoutRevision = 0;
  qint64 viewRevision = 0;
  int paneColumns = 1;
  ProjectIdLists stages;  // staged ids per project, oldest first
  ProjectIdLists queues;
  QSet<QString> folded;

  std::function<void(const CanvasItem& item)> onOpen;
  std::function<void(const QString& id)> onFocus;
  std::function<void(const QString& project)> onTravel;
  std::function<void(const CanvasItem& item)> onRetract;
  std::function<void(const CanvasItem& item)> onClose;
  // The item id and the card's box in global coordinates (empty for a chip).
  std::function<void(const QString& id, const QRect& globalRect)> onHoverEnter;
  std::function<void()> onHoverExit;
  std::function<void(const QString& project)> onNewWork;
  std::function<void(const QString& project)> onRenameProject;
  std::function<void(const QString& project)> onCloseProject;
  std::function<void(const QString& project, bool folded)> onFoldChanged;
  // Whether project commands are offered; none offers them everywhere.
  std::function<bool(const QString& project)> projectActionsAllowed;
  // The live pane of a staged item for its slot. The view owns what it returns; a
  // builder that hands back the widget it returned before keeps that widget alive
  // (a terminal keeps its connection and scrollback).
  std::function<QWidget*(const CanvasItem& item, bool front, QSizeF slot)> paneBuilder;

  const QStringList& paletteAxis() const { return colourAxis ? *colourAxis : projects; }
};

}  // namespace wendrake
