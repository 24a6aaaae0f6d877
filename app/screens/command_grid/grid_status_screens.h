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
#include "app/services/auth/auth_state.h"

namespace wendrake {

struct MachineEntry;
enum class GridBody;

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

// What the status bodies show besides their fixed texts.
struct GridStatusInput {
  AuthStatus authStatus = AuthStatus::restoring;
  std::optional<QString> authError;
  QString accountError;
  QString serversError;
  // The account record grants machines, none of them connected.
  bool reachableMachines = false;
  bool hubHealthy = false;
  std::optional<QString> hubError;
  bool canAddMachine = false;
};

// What the status bodies' buttons ask for.
struct GridStatusActions {
  std::function<void()> openAccount;
  std::function<void()> retryAccount;
  std::function<void()> retryServers;
  // Reconnects the hub and discovers every machine's tree again.
  std::function<void()> retryHub;
  std::function<void()> reconnectHub;
  std::function<void()> addMachine;
  std::function<void()> startProject;
};

using GridTextLookup = std::function<QString(const char* key, const char* fallback)>;

// The body of a status kind (checking the account or machine access, the record or
// the servers failed or loading, no computers, no panes, signed out); null for the
// kinds that list something. The no-panes body lists the entries' statuses.
QWidget* gridStatusBody(GridBody kind, const GridStatusInput& in, const QList<MachineEntry>& entries,
                        const GridStatusActions& actions, const GridTextLookup& text);

}  // namespace wendrake
