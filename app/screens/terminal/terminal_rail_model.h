#pragma once
// The pure decisions of the context rail: which connectivity chip shows, the
// set-up status wording, the transfers label. Functions of their inputs only.

#include <optional>
#include <vector>

#include <QString>

#include "app/components/glyph.h"

#include "app/screens/terminal/terminal_chrome_seams.h"

namespace wendrake {

struct SessionState;
struct SessionCapabilities;

enum class ContextChipIcon { swap, sync, keyboardHide, noSignal, hourglass, zoomIn, quote, attachment, files, speak,
                             select };

struct ContextChipSpec {
  ContextChipIcon icon = ContextChipIcon::sync;
  QString label;  // empty: the icon only
  unsigned accent = 0;  // 0xAARRGGBB; 0 for the neutral tone
  QString tooltip;
  bool operator==(const ContextChipSpec&) const = default;
};

inline constexpr unsigned kRailSwitchAccent = 0xFF06B6D4;
inline constexpr unsigned kRailWarnAccent = 0xFFF59E0B;

// "Retrying terminal stream", "Checking account and SSH credentials", ...
QString terminalSetupStatusLabel(const SessionState& session);

// `awaitingContent`: the pane content is awaited; `awaitingPreviewShown`: awaited
// with its preview painted.
std::optional<ContextChipSpec> connectivityChipSpec(const SessionState& session, const SessionCapabilities& caps,
                                                    bool awaitingContent, bool awaitingPreviewShown);

// "1 transfer", "3 transfers"; none when nothing is queued or downloading.
std::optional<QString> transfersLabel(const std::vector<DownloadTaskState>& tasks);

// "150%": the zoom factor times 100 without decimals.
QString zoomLabel(double zoomScale);

// The narration tooltip of a phase.
QString narrationTooltip(NarrationPhase phase);


// The work-item lock chip of one lease status; none for the statuses it does not show
// ("released" and any other). `accent` 0 stands for the theme's primary colour.
struct DaemonLeaseChipSpec {
  Glyph icon = Glyph::none;
  QString label;
  unsigned accent = 0;
  QString tooltip;
  bool operator==(const DaemonLeaseChipSpec&) const = default;
};
inline constexpr unsigned kLeaseChipAmber = 0xFFF59E0B;
inline constexpr unsigned kLeaseChipRed = 0xFFEF4444;
// " 5s" for 4500 ms left: a blank, the seconds rounded up and "s"; empty under 1 s.
QString daemonLeaseCountdownSuffix(qint64 remainingMs);
bool daemonLeaseChipShown(const QString& status);
std::optional<DaemonLeaseChipSpec> daemonLeaseChipSpec(const QString& status, qint64 remainingMs,
                                                       const QString& recoveringText);

// The elapsed time from `thenMs` to `nowMs` in whole units, truncated: "59s", "1m",
// "3h", "1d".
QString formatTimeAgo(qint64 thenMs, qint64 nowMs);
// The agent registry's display name of a prompt's source, else "Agent".
QString agentPromptSourceLabel(const QString& source);
// The recent prompts sheet shows at most this many, in the given order.
inline constexpr int kRecentPromptSheetLimit = 40;

// The pane's key in the asset ledger: connection id, NUL, pane id (empty when none).
QString paneAssetKey(const QString& connectionId, const std::optional<QString>& paneId);

}  // namespace wendrake
