#pragma once
// The small rounded chip the terminal chrome is built from: an icon, an icon with a
// label, or custom content, tinted by an accent colour or a tone, with an optional
// progress fill from the left, a count badge, a tooltip and a tap action.

#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

#include "app/components/glyph.h"
#include "app/components/themed.h"

namespace wendrake {

class AnimationController;

enum class ChipTone { neutral, cyan, green, amber, danger };

inline constexpr int kChromeChipHeight = 28;
inline constexpr int kChromeChipIconSize = 16;
inline constexpr int kChromeChipMaxLabelWidth = 220;
inline constexpr QRgb kChromeChipBadgeColor = 0xFF06B6D4;

struct TerminalChromeChipSpec {
  Glyph icon = Glyph::none;
  QString label;  // empty: none
  QString mode = QStringLiteral("fixed");
  std::optional<double> progress;
  ChipTone tone = ChipTone::neutral;
  std::optional<QColor> color;  // wins over the tone
  bool selected = false;
  bool enabled = true;
  int badgeCount = 0;
  QString tooltip;  // empty: the label
  std::optional<double> contentMaxWidth;
};

struct ChipColors {
  QColor foreground;
  QColor fill;
  QColor border;
  bool operator==(const ChipColors&) const = default;
};

// Changes of the chip's colours and progress fill ease over this time.
inline constexpr int kChromeChipColorMs = 140;

// The accent: the colour, else the tone's (none for neutral; danger is `error`).
std::optional<QColor> chipAccent(const TerminalChromeChipSpec& spec, const QColor& error);
ChipColors chipColors(const TerminalChromeChipSpec& spec, const ThemeData& theme);

class TerminalChromeChip : public QWidget, public Themed {
  Q_OBJECT
 public:
  explicit TerminalChromeChip(const TerminalChromeChipSpec& spec = {}, QWidget* parent = nullptr);
  ~TerminalChromeChip() override;

  void setSpec(const TerminalChromeChipSpec& spec);
  const TerminalChromeChipSpec& spec() const { return spec_; }
  // Shown instead of the icon, in a 16 × 16 box; the chip takes ownership.
  void setLeading(QWidget* leading);
  // Replaces icon and label; the chip takes ownership.
  void setContent(QWidget* content);
  // Without it the chip takes no taps.
  void setOnTap(std::function<void()> onTap);

  void applyTheme(const ThemeData& theme) override;
  // The colours the chip was last given; drawnColors() are the ones on screen while they ease there.
  const ChipColors& colors() const { return colors_; }
  ChipColors drawnColors() const;
  double drawnProgress() const;
  // The label as drawn (cut with an ellipsis beyond 220).
  QString shownLabel() const;
  QString accessibleLabel() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void refresh();
  void placeChildren();
  QFont labelFont() const;

  TerminalChromeChipSpec spec_;
  ThemeData theme_;
  ChipColors colors_;
  ChipColors fromColors_;
  double progress_ = 0;
  double fromProgress_ = 0;
  std::unique_ptr<AnimationController> ease_;
  QWidget* leading_ = nullptr;
  QWidget* content_ = nullptr;
  std::function<void()> onTap_;
  bool pressed_ = false;
};

}  // namespace wendrake
