#pragma once
// The builders of work rows: one row from a live tmux pane of the fleet, from a
// resumable conversation of the work feed, or from a visited page; and the rules
// that read a strand's liveness. Pure functions over values.

#include <optional>
#include <vector>

#include <QSet>
#include <QString>

#include "app/models/work_list_item.h"

namespace wendrake {

struct MeshPane;
struct NavigationHistoryEntry;
struct ResumeItem;

struct MeshPaneRowInput {
  QString connectionId;
  bool focused = false;
  QString machine;
  QString title;
  std::optional<QString> titleOriginal;
  std::optional<QString> titleEmoji;
  bool closing = false;
};

WorkListItem workItemFromMeshPane(const MeshPane& pane, const MeshPaneRowInput& input);
WorkListItem workItemFromResumeItem(const ResumeItem& item, WorkAttention attention, bool closing,
                                    WorkLifecycle lifecycle, bool machineReachable);
WorkListItem workItemFromVisit(const NavigationHistoryEntry& entry, bool brief = false);

// The last non-empty "/" segment; none for none, empty text or only slashes.
std::optional<QString> repoFromPath(const std::optional<QString>& path);
// The claim keys (machine ":" pane id) that more than one item holds.
QSet<QString> contestedPanes(const std::vector<ResumeItem>& items);

WorkAttention attentionOfStrand(const ResumeItem& item);
WorkLifecycle lifecycleOfStrand(const ResumeItem& item);
bool machineReachableOfStrand(const ResumeItem& item);

}  // namespace wendrake
