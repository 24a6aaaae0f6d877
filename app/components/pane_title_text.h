#pragma once
// A pane's title, the same everywhere: the primary-language line (with a short
// disambiguator in front when panes share a title), an optional secondary-language
// line under it, and the projection's emoji in a square to the left. The caller
// hands in the locale targets and the content translation; the component looks
// nothing up itself (paneTitleInputs gathers them from a container).

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QWidget>

#include "app/providers/locale_providers.h"
#include "app/theme/app_theme.h"

namespace wendrake {

class ProviderContainer;
struct PaneStateProjection;

struct PaneTitleInputs {
  QString text;  // shown as is without a projection; the primary line's fallback
  std::shared_ptr<const PaneStateProjection> projection;
  LocaleTargets targets;
  // Content translation of a title for a target (the text itself when none).
  std::function<QString(const QString& text, const LocaleTarget& target)> translate;
  // The language of the dialect resolved for a target, when there is one.
  std::function<std::optional<QString>(const LocaleTarget& target)> dialectLanguageOf;
  bool showSecondary = false;
  std::optional<QString> disambiguator;
};

struct PaneTitleLines {
  QString primary;
  std::optional<QString> secondary;
  QString emoji;  // trimmed; empty: no glyph
  bool operator==(const PaneTitleLines&) const = default;
};

// The inputs for `text` under `projection` in the app's locale: the targets in force,
// content translation through the dynamic strings, and each target's dialect.
// The translations read `c` when the lines are resolved; `c` outlives the inputs.
PaneTitleInputs paneTitleInputs(ProviderContainer& c, const QString& text, const PaneStateProjection& projection);

// `line` with "d / " in front, unless it already is d or starts with d and a blank.
QString withTitleDisambiguator(const QString& line, const std::optional<QString>& disambiguator);
PaneTitleLines resolvePaneTitleLines(const PaneTitleInputs& inputs);

inline constexpr double kPaneTitleSecondaryScale = 0.78;
inline constexpr double kPaneTitleEmojiSquare = 1.55;  // times the font size
inline constexpr int kPaneTitleEmojiGap = 6;

class PaneTitleText : public QWidget {
  Q_OBJECT
 public:
  explicit PaneTitleText(QWidget* parent = nullptr);

  void setLines(const PaneTitleLines& lines);
  const PaneTitleLines& lines() const { return lines_; }
  // The primary line's style; its colour (else `fallbackColor`) also tints the second line.
  void setStyle(const TextStyle& style, const QColor& fallbackColor);
  void setMaxLines(int maxLines);
  void setItalic(bool italic);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Geometry;
  Geometry layoutFor(int width) const;
  QFont primaryFont() const;
  QFont secondaryFont() const;
  double fontSize() const;

  PaneTitleLines lines_;
  TextStyle style_;
  QColor fallbackColor_;
  int maxLines_ = 1;
  bool italic_ = false;
};

}  // namespace wendrake
