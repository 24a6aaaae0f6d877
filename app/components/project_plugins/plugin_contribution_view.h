#pragma once
// The views of one plugin contribution: the decoration chip of the terminal header
// and the work item page, the inline badge of a work row, the wrapping row of chips,
// and the action button with its phase. All of them take values and report through
// callbacks; none changes plugin state.

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

#include "app/components/chip_run_row.h"
#include "app/components/project_plugins/plugin_icon.h"
#include "app/components/terminal_chrome_chip.h"
#include "app/services/project_plugins/plugin_contribution.h"

class QAbstractButton;

namespace wendrake {

struct ThemeData;

// A phase of an action as its button shows it.
enum class PluginActionPhase { idle, running, success, failure, timeout, truncated };

// What a decoration chip draws, worked out from the contribution alone.
struct PluginChipLook {
  PluginIcon icon = PluginIcon::extension;
  QColor toneColor;  // at the chip's opacity
  double opacity = 1.0;
  bool italic = false;
  bool elastic = false;
  bool stacked = false;
  std::vector<ChipRun> firstLine;   // the content runs after the icon
  std::vector<ChipRun> secondLine;  // a stacked chip's later segments
  QString progressText;             // "current/total", empty without progress
  std::optional<double> fill;       // the progress fraction
  std::optional<QColor> accent;     // none: the plain chip
  QString tooltip;
};

// None without a decoration.
std::optional<PluginChipLook> pluginChipLook(const ResolvedContribution& contribution, bool singleLine,
                                             const ThemeData& theme);

class PluginDecorationChip : public TerminalChromeChip {
  Q_OBJECT
 public:
  // `contribution` must have a decoration. Without `onTap` the chip takes no taps.
  PluginDecorationChip(const ResolvedContribution& contribution, std::function<void()> onTap, bool singleLine,
                       const ThemeData& theme, QWidget* parent = nullptr);
  const PluginChipLook& look() const { return look_; }
  const QString& pluginId() const { return pluginId_; }

 private:
  PluginChipLook look_;
  QString pluginId_;
};

// One badge inside a line of text: icon one point above the text, a 2 px gap, the label.
class PluginInlineDecoration : public QWidget {
  Q_OBJECT
 public:
  PluginInlineDecoration(const ResolvedContribution& contribution, const ThemeData& theme, QFont font = {},
                         QWidget* parent = nullptr);
  QColor color() const { return color_; }
  const QString& label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PluginIcon icon_;
  QString label_;
  QColor color_;
  QFont font_;
  int iconSize_;
};

// The contributions that have a decoration, as chips without taps wrapped over runs
// 4 px apart and 2 px between runs. Null when none has a decoration.
QWidget* makePluginDecorationRow(const std::vector<ResolvedContribution>& contributions, const ThemeData& theme);

// The leading mark and label of an action button in a phase.
struct PluginActionButtonLook {
  PluginIcon mark = PluginIcon::play;  // unused while running: a progress ring
  QColor markColor;          // invalid: the button's foreground
  QString label;
  bool spinner = false;
  bool danger = false;  // the foreground is the error colour
  bool enabled = false;
  QString tooltip;
};

PluginActionButtonLook pluginActionButtonLook(const PluginAction& action, PluginActionPhase phase, bool hasHandler,
                                              const ThemeData& theme);

// A text button of one contribution's action in its phase; null without an action.
QAbstractButton* makePluginActionButton(const ResolvedContribution& contribution, PluginActionPhase phase,
                                        std::function<void()> onPressed, const ThemeData& theme,
                                        QWidget* parent = nullptr);

}  // namespace wendrake
