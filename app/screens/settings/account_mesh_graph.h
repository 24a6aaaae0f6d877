#pragma once
// The drawing of the account mesh inside the computers card's diagnostics: the
// link from this device to the hub, a one-line summary, and a chip per daemon with
// a badge for each of its two route legs. Colours tell states.

#include <QString>
#include <QWidget>

#include "app/components/themed.h"
#include "app/screens/settings/account_mesh_topology.h"

namespace wendrake {

struct MeshStatus {
  QString text;
  ColorRole role;
};

// "Direct" / "Proxy".
QString meshLegKindWord(AccountMeshRouteKind kind);
// "active", "checking", ..., "automatic" for notConfigured, "offline" for unavailable.
QString meshLegStateWord(AccountMeshRouteLegState state);
ColorRole meshLegColorRole(AccountMeshRouteLegState state);
QString meshLegTooltip(const AccountMeshRouteLeg& leg);
MeshStatus meshDaemonStatus(const AccountMeshDaemon& daemon);
QString meshDaemonTooltip(const AccountMeshDaemon& daemon);
QString meshSummaryText(const AccountMeshTopology& topology);

inline constexpr int kMeshChipMinWidth = 132;
inline constexpr int kMeshChipMaxWidth = 188;
inline constexpr int kMeshBadgeMaxWidth = 118;

class AccountMeshGraph : public QWidget, public Themed {
 public:
  explicit AccountMeshGraph(const AccountMeshTopology& topology, QWidget* parent = nullptr);
  void applyTheme(const ThemeData& theme) override;

 private:
  QColor hubLine_;
  bool hubHealthy_;
  QWidget* line_;
};

}  // namespace wendrake
