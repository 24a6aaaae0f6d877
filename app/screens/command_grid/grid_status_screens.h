#pragma once
// The bodies the command grid shows while it has nothing to list: a centred status
// layout (badge, title, message, up to two actions, a footer), the list of machine
// statuses under the no-panes state, and the cleaning of error texts.

#include <functional>
#include <optional>

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include "app/components/glyph.h"
#include "app/components/themed.h"

namespace wendrake {

struct MachineEntry;

inline constexpr int kStatusTextMaxLength = 180;
inline constexpr int kMachineStatusListRows = 5;
inline constexpr int kMachineStatusListMaxWidth = 520;
inline constexpr QRgb kGridErrorColor = 0xFFEF4444;
inline constexpr QRgb kGridWaitingColor = 0xFFF59E0B;
inline constexpr QRgb kGridLiveColor = 0xFF22C55E;

// Line breaks become blanks, trimmed; longer than 180: the first 177 and "...".
QString cleanStatusText(const QString& text);

struct GridAction {
  QString label;
  Glyph icon = Glyph::refresh;
  std::function<void()> run;
};

struct DiscoveryStateSpec {
  Glyph icon = Glyph::info;
  QString title;
  QString message;
  QString kicker;  // a small line under the title; none when empty
  bool isError = false;
  bool showProgress = false;
  std::optional<GridAction> primary;
  std::optional<GridAction> secondary;  // shown only beside a primary action
  std::optional<GridAction> textAction;
};

// Takes ownership of `footer` (may be null).
QWidget* buildDiscoveryState(const DiscoveryStateSpec& spec, QWidget* footer);

struct MachineStatus {
  QString label;
  std::optional<QColor> colour;  // none: the theme's primary colour
  bool operator==(const MachineStatus&) const = default;
};
MachineStatus machineStatusForEntry(const MachineEntry& entry);

// The first five entries with their status, then "+N more servers waiting".
class MachineStatusList : public QWidget, public Themed {
  Q_OBJECT
 public:
  explicit MachineStatusList(const QList<MachineEntry>& entries, QWidget* parent = nullptr);
  int rowCount() const { return rows_; }
  QString moreText() const { return more_; }
  void applyTheme(const ThemeData& theme) override;

 private:
  int rows_ = 0;
  QString more_;
};

}  // namespace wendrake
