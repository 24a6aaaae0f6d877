#pragma once
// The canvas view (the "dish"): project bands of cards in a cell column and, beside
// it, the pane column with the current project's staged panes and queued chips,
// under an eased vertical camera. One widget that paints the backdrop and band
// frames itself and places keyed children for flags, cards, chips and panes; its
// state lives in one small object per concern (layout pass, camera, keys, world,
// scene). It reads no providers: the host sets its inputs and gets its callbacks.

#include <memory>
#include <optional>

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include "app/canvas/core/pack_types.h"
#include "app/canvas/ui/dish_inputs.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class AnimatedWorld;
class CanvasCamera;
class CanvasLayoutPass;
class CanvasScene;
class CardThrow;
class KeyedChildren;
class VelocityTracker;
struct WorldEntity;

// Movement before a press becomes a drag (mouse precision).
inline constexpr double kDishDragSlop = 4;

class DishView : public QWidget {
  Q_OBJECT

 public:
  explicit DishView(QWidget* parent = nullptr);
  ~DishView() override;

  // An update of the view: the previous inputs are compared with these.
  void setInputs(DishInputs inputs);
  const DishInputs& inputs() const { return in_; }

  const CanvasLayoutPass& layoutPass() const { return *pass_; }
  CanvasCamera& camera() { return *camera_; }
  const AnimatedWorld& world() const { return *world_; }
  const QList<Placement>& placements() const;
  // The widget shown for an entity key ("cell:" + id, ...), or null.
  QWidget* entityWidget(const QString& key) const;
  // The band frame that unfolds a folded project, or null.
  QWidget* foldedBand(const QString& project) const;
  // The opacity an entity is drawn at now (spotlight and fade).
  double entityOpacity(const QString& key) const;
  // The tether shown now and its progress 0..1; none without one.
  std::optional<double> tetherProgress() const;
  bool emptyStageShown() const;

  // The layout pass now; it also runs on every update and resize, and on a camera
  // frame when something besides the camera changed since the last one.
  void relayout();
  // Full passes since creation; a camera-only frame runs none.
  int fullPasses() const { return fullPasses_; }
  // What of the view's own painting a camera-only frame changes: the cell column
  // (the stage beside it stays; its panes repaint as they move).
  QRect cameraDamage() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Entity;
  class Overlay;
  friend class Entity;
  friend class Overlay;

  void runLayoutPass();
  void cameraFrame();
  std::optional<QString> activeProject() const;
  void cameraSteps(const CanvasAtlas& atlas);
  void showWorld();
  void buildEntity(Entity* box, const WorldEntity& e);
  void placeBands();
  void placeChrome();
  void stackLayers();
  void afterFrame(std::function<void()> action);
  void followHero(const DishInputs* previous);
  void teleportToSpace(const QString& project);
  void relayoutSoon();

  QRectF cellRegion() const;
  bool rtl() const { return layoutDirection() == Qt::RightToLeft; }
  double viewWidth() const { return width(); }
  double viewHeight() const { return height(); }
  QColor hue(const QString& project) const;
  QString signatureOf(const Placement& p) const;
  bool isFrontPane(const CanvasItem& item) const;
  QString projectOf(const Placement& p) const;

  void pointerDown(QPointF pos, const QString& cardId);
  void pointerMove(QPointF pos);
  void pointerUp(QPointF pos);

  DishInputs in_;
  bool hasInputs_ = false;
  std::unique_ptr<CanvasLayoutPass> pass_;
  std::unique_ptr<CanvasCamera> camera_;
  std::unique_ptr<AnimatedWorld> world_;
  std::unique_ptr<CanvasScene> scene_;
  std::unique_ptr<CardThrow> throw_;
  std::unique_ptr<VelocityTracker> dragVelocity_;
  QHash<QString, quint64> itemHashes_;
  bool laidOut_ = false;
  // What the last full pass was built from besides the inputs; a camera frame that
  // finds any of it changed runs the full pass again.
  bool layoutDirty_ = true;
  double laidTextScale_ = 0;
  bool laidRtl_ = false;
  std::optional<QString> laidFocus_;
  QSet<QString> laidGrace_;
  // What the last full pass left on the stage: its panes, whether it was empty, and
  // the view's size. A pass that leaves them as they were repaints the column alone.
  QList<Placement> laidPanes_;
  bool laidStageEmpty_ = false;
  QSize laidSize_;
  QString laidStageColours_;
  int fullPasses_ = 0;
  bool inLayout_ = false;
  bool layoutAgain_ = false;
  bool relayoutQueued_ = false;

  QWidget* bandLayer_ = nullptr;
  QWidget* worldLayer_ = nullptr;
  QWidget* rail_ = nullptr;
  QWidget* divider_ = nullptr;
  Overlay* overlay_ = nullptr;
  std::unique_ptr<KeyedChildren> flags_;
  std::unique_ptr<KeyedChildren> entities_;

  // The pointer sequence in progress.
  enum class Axis { none, vertical, horizontal };
  bool pressed_ = false;
  Axis axis_ = Axis::none;
  QPointF pressPos_;
  QPointF lastPos_;
  QString pressCard_;
};

}  // namespace wendrake
