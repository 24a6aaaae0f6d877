#pragma once
// How a host that embeds terminal screens (the wall, the canvas) tells them that it
// owns the pane geometry and in which phase it is. The scope is a child object of
// the host widget; a screen finds the nearest one by walking up its parents and is
// told when the size, phase or generation changes.


#include <QObject>

#include "app/models/wall_geometry_phase.h"
#include "runtime/async/stream.h"

class QWidget;

namespace wendrake {

struct HostPaneGeometry {
  int cols = 0;
  int rows = 0;
  WallGeometryPhase phase = WallGeometryPhase::applied;
  qint64 generation = 0;          // advanced by the host whenever it changes the geometry
  bool reportsGuestRows = false;  // the screen reports its measured rows as guest rows

  // Whether dependants must adopt the new value; reportsGuestRows alone does not count.
  bool updateShouldNotify(const HostPaneGeometry& previous) const {
    return cols != previous.cols || rows != previous.rows || phase != previous.phase ||
           generation != previous.generation;
  }
  bool operator==(const HostPaneGeometry&) const = default;
};

class HostOwnsPaneGeometry final : public QObject {
  Q_OBJECT

 public:
  // Installs the scope on `host`; the host owns it.
  HostOwnsPaneGeometry(QWidget* host, const HostPaneGeometry& geometry);

  const HostPaneGeometry& geometry() const { return geometry_; }
  // The host's new geometry; dependants are told only when updateShouldNotify says so.
  void update(const HostPaneGeometry& geometry);
  Stream<HostPaneGeometry>& changes() { return changes_; }

  // The scope on `context` or its nearest enclosing widget, or null.
  static HostOwnsPaneGeometry* maybeOf(const QWidget* context);

 private:
  HostPaneGeometry geometry_;
  Stream<HostPaneGeometry> changes_;
};

}  // namespace wendrake
