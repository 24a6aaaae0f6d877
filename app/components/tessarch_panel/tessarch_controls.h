#pragma once
// Small views of the assistant: the press-to-talk pill over the launcher, the
// "Speak last reply" button and the player that stands for a reply's narration.

#include <functional>

#include <QAbstractButton>
#include <QWidget>

#include "app/components/tessarch_panel/tessarch_look.h"
#include "app/models/narration_phase.h"
#include "app/services/narration/narration_manifest.h"

namespace wendrake {

class NarrationStatusIcon;

inline constexpr int kTessarchPillMaxWidth = 280;

// "Listening…" while nothing (or only blanks) was heard.
QString tessarchPillText(const QString& transcript);
QString tessarchSpeakTooltip(NarrationPhase phase);
bool tessarchNarrationBusy(NarrationPhase phase);

class TessarchPressToTalkPill final : public QWidget {
  Q_OBJECT
 public:
  explicit TessarchPressToTalkPill(QWidget* parent = nullptr);
  void setTranscript(const QString& transcript);
  const QString& text() const { return text_; }
  void setLook(const TessarchLook& look);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  TessarchLook look_;
};

// Narrates the last reply, or stops a running narration (also while disabled).
class TessarchSpeakLastReplyButton final : public QAbstractButton {
  Q_OBJECT
 public:
  TessarchSpeakLastReplyButton(std::function<void()> speak, std::function<void()> stop, QWidget* parent = nullptr);
  void setView(NarrationPhase phase, bool enabled);
  NarrationPhase phase() const { return phase_; }
  void setLook(const TessarchLook& look);
  QSize sizeHint() const override { return QSize(40, 40); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> speak_;
  std::function<void()> stop_;
  NarrationPhase phase_ = NarrationPhase::idle;
  NarrationStatusIcon* icon_;
  TessarchLook look_;
};

class TessarchNarrationMessagePlayer final : public QWidget {
  Q_OBJECT
 public:
  TessarchNarrationMessagePlayer(NarrationManifest manifest, std::function<void(const NarrationManifest&)> replay,
                                 const TessarchLook& look, QWidget* parent = nullptr);
  const NarrationManifest& manifest() const { return manifest_; }
  void tap();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  NarrationManifest manifest_;
  std::function<void(const NarrationManifest&)> replay_;
};

}  // namespace wendrake
