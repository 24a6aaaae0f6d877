#pragma once
// The texts, orders and choices of the share-target, file-under, history and
// settings screens, as plain functions over records, so each rule is tested alone.

#include <optional>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "app/models/connection.h"
#include "app/models/file_drop.h"
#include "app/models/mesh_state.h"
#include "app/models/resume_item.h"
#include "app/models/shared_drop_payload.h"

namespace wendrake {

// ---- share target ----

// A live pane and the saved machine it runs on.
struct ShareCandidate {
  Connection machine;
  MeshPane pane;
};

// "2 files · 1 text snippet · Q3 Report.pdf"; "Shared item" when nothing counts.
QString shareSummaryLine(const SharedDropPayload& payload);
// Lower-case runs of a-z0-9 of two characters or more, over every item's name,
// subject and text.
QSet<QString> shareAssetTokens(const SharedDropPayload& payload);
// What the hub is asked to rank places for: the first item; none without items.
std::optional<WorkPlanAsset> shareRankingAsset(const SharedDropPayload& payload);
// "machine|paneId" -> rank (0 best), the first plan on a pane giving its rank.
QHash<QString, int> shareHubRanks(const std::vector<RankedPlan>& plans);
QString shareRankKey(const QString& machineName, const QString& paneId);
// 1 when any token occurs in the session name, pane title or primary label.
int shareLexicalBoost(const QSet<QString>& tokens, const MeshPane& pane, const QString& primaryLabel);
// "" at or before the epoch, "now", "5m", "3h", "2d".
QString shareFormatAgo(const QDateTime& seen, const QDateTime& now);
// Every pane of every online saved machine, machines in saved order.
QList<ShareCandidate> shareLivePanes(const QList<Connection>& machines, const MeshState& mesh);
// Whether a saved machine has yet to say whether it is online, or is online and has
// yet to send its sessions: its panes may still come.
bool shareTargetsStillLoading(const QList<Connection>& machines, const MeshState& mesh);
// Whether `c` is the pane under the selected machine's tmux cursor.
bool shareIsCurrentPane(const ShareCandidate& c, const std::optional<QString>& selectedConnectionId,
                        const MeshState& mesh);

struct ShareOrderInputs {
  QHash<QString, int> ranks;
  QSet<QString> tokens;
  std::optional<QString> selectedConnectionId;
  std::optional<QString> primaryLanguage;
  std::optional<QString> secondaryLanguage;
};
// Blank query: current pane, hub rank, boost, then the most recently seen. Otherwise
// the pane search's order, and only the panes it returns.
QList<ShareCandidate> orderShareTargets(QList<ShareCandidate> candidates, const QString& query,
                                        const ShareOrderInputs& in, const MeshState& mesh);
// The centred note of an empty list.
QString shareEmptyNote(bool anyLivePane, const QString& query);

// ---- file under ----

// "1 file, 3 text items"; empty for links only.
QString fileUnderSummaryTitle(const SharedDropPayload& payload);
qint64 fileUnderTotalBytes(const SharedDropPayload& payload);
// "Size unknown", "512 B", "1.5 KB", "10 KB", "2048 GB".
QString fileUnderFormatBytes(qint64 bytes);
// Sets that take files or text, in order.
std::vector<FileDropSet> fileUnderKeptSets(const FileDropSettings& settings);
// The set's machine, else the defaults' one, when a saved machine has it; else the
// first saved machine; none without saved machines.
std::optional<QString> fileUnderMachineFor(const FileDropSet& set, const FileDropDefaults& defaults,
                                           const QList<Connection>& machines);
QString fileUnderFolderFor(const FileDropSet& set, const FileDropDefaults& defaults);
// "Dropped 1 item", "Dropped 4 items".
QString fileUnderDroppedText(int count);

// ---- history ----

inline constexpr int kFileDropHistoryRows = 50;

QString fileDropSetName(const QString& setId, const std::vector<FileDropSet>& sets);
// None for an absent or empty id; the saved name, else the id.
std::optional<QString> fileDropMachineName(const std::optional<QString>& id, const QList<Connection>& machines);
QString fileDropBatchTitle(const FileDropBatch& batch, const QString& setName);
QString fileDropBatchSubtitle(const FileDropBatch& batch, const QString& setName,
                              const std::optional<QString>& machineName);
std::optional<QString> fileDropFirstDroppedRemotePath(const FileDropBatch& batch);
// The folder of the remote path, unless its only "/" leads; else the destination.
QString fileDropFolderForRemotePath(const std::optional<QString>& remotePath, const FileDropBatch& batch);

// ---- settings ----

// The defaults' machine, else the first saved one; none without saved machines.
std::optional<QString> fileDropEffectiveDefaultMachine(const FileDropDefaults& defaults,
                                                       const QList<Connection>& machines);
// The set's own machine: its saved name, else its id; none without one.
std::optional<QString> fileDropSetMachineName(const FileDropSet& set, const QList<Connection>& machines);
// The folder slug Save uses: of the folder text, else of the name.
QString fileDropSetSlugFor(const QString& folderText, const QString& name);

}  // namespace wendrake
