#pragma once
// A box around one child that reports the child's on-screen rectangle to the
// layout jitter log on every frame while it is shown, under its region label.

#include <optional>

#include <QRectF>
#include <QWidget>

namespace wendrake {

class JitterProbe : public QWidget {
 public:
  // Takes ownership of `child`, which fills the probe.
  JitterProbe(QString region, QWidget* child, QWidget* parent = nullptr);
  ~JitterProbe() override;

  const QString& region() const { return region_; }
  // A new label reports the old region as "hidden" first.
  void setRegion(const QString& region);
  // Null while the probe is not shown or has no size yet.
  std::optional<QRectF> currentRect() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void detach();

  QString region_;
  bool attached_ = false;
};

}  // namespace wendrake
