#pragma once
// The card of one pane in search results: 140 high, tinted by the pane's command,
// with the command's icon, the title, a secondary label, the window's name when it
// says something, and a status word or relative time. A working pane's tile carries
// a sheen that sweeps across it on the shared motion clock.

#include <functional>
#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

#include "app/components/glyph.h"
#include "app/components/pane_title_text.h"
#include "app/components/themed.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class MotionDriver;
struct AgentRegistryTables;
struct MeshPane;

inline constexpr int kPaneTileHeight = 140;
inline constexpr Millis kPaneTileSheenPeriod{3200};
inline constexpr double kPaneTileSheenStillValue = 0.35;

struct PaneTileData {
  PaneTitleLines title;
  std::optional<QString> secondaryLabel;
  Glyph icon = Glyph::terminal;
  QColor accent;
  QString windowName;
  bool showWindowBadge = false;
  bool unread = false;
  bool working = false;
  QString status;  // "working", "ready" or the relative time
  QString seed;    // connection id | session | pane id
  bool operator==(const PaneTileData&) const = default;
};

// "working" while working, else "ready" when unread, else the tile's relative time.
QString paneTileStatus(bool working, bool unread, qint64 nowMs, qint64 lastSeenMs);
// The tile of a pane; `title` comes from the caller's title rules (languages, translation).
PaneTileData paneTileDataFor(const MeshPane& pane, const PaneTitleLines& title, bool working,
                             const AgentRegistryTables& registry, qint64 nowMs);
// The band's left edge for value t (0..1) across a tile of width w.
double paneTileSheenLeft(double w, double t);
double paneTileSheenWidth(double w);

class PaneTile : public QWidget, public Themed {
  Q_OBJECT
 public:
  explicit PaneTile(QWidget* parent = nullptr);

  void setData(const PaneTileData& data);
  const PaneTileData& data() const { return data_; }
  std::function<void()> onTap;

  void applyTheme(const ThemeData& theme) override;
  double sheenValue() const;
  bool sheenRunning() const;

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void placeTitle();
  void restyle();

  PaneTileData data_;
  PaneTitleText* title_;
  MotionDriver* motion_;
  QColor text_ = Qt::white;
  QColor muted_ = Qt::gray;
};

}  // namespace wendrake
