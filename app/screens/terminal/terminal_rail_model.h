#pragma once
// The pure decisions of the context rail: which connectivity chip shows, the
// set-up status wording, the transfers label. Functions of their inputs only.

#include <optional>
#include <vector>

#include <QString>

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


// The pane's key in the asset ledger: connection id, NUL, pane id (empty when none).
QString paneAssetKey(const QString& connectionId, const std::optional<QString>& paneId);

}  // namespace wendrake
