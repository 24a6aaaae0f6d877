#pragma once
// The terminal on screen as other screens see it: the handle the top terminal
// screen registers, the panes other than the one on screen that still have input on
// its way, and the hand-off intent that waits for a new pane's composer.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "app/models/local_micros.h"
#include "app/models/pending_handoff_intent.h"
#include "app/models/pane_ref.h"
#include "app/services/operations/user_operation.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

struct Connection;
struct MeshState;
struct OperationJournalState;

// Made by the terminal screen; compared by identity (the same object), never by value.
struct ActiveTerminalHandle {
  QString connectionId;
  // The pane the screen shows or waits for; none once the screen is gone.
  std::function<std::optional<QString>()> currentPaneId;
  // Once the screen is gone these only record an inert tap (the screen's own choice).
  std::function<void()> openControlSheet;
  std::function<void()> openOperationQueue;
};

// None at start. The state is the registered handle object itself.
class ActiveTerminalNotifier final : public Notifier<std::shared_ptr<const ActiveTerminalHandle>> {
 public:
  void set(std::shared_ptr<const ActiveTerminalHandle> handle) { setState(std::move(handle)); }
  // Clears only when `handle` is the current object; a later screen's handle stays.
  void clearIfOwner(const std::shared_ptr<const ActiveTerminalHandle>& handle);
};

struct ElsewherePendingGroup {
  PaneRef pane;
  QString connectionName;  // the saved connection's name, else its id
  bool sameConnection = false;
  std::optional<QString> sessionName;
  std::optional<int> windowIndex;
  std::optional<int> paneIndex;
  int operationCount = 0;
  UserOperationKind kind = UserOperationKind::terminalText;  // of the latest pending operation
  LocalMicros updatedAt;

  bool operator==(const ElsewherePendingGroup&) const = default;
  // "w" + window + ".p" + pane when both are known, else the pane id.
  QString identityLabel() const;
};

// The pane on screen: its connection and pane (none or empty: no pane on screen).
struct ElsewherePendingKey {
  QString connectionId;
  std::optional<QString> activePaneId;

  bool operator==(const ElsewherePendingKey&) const = default;
  friend bool operator<(const ElsewherePendingKey& a, const ElsewherePendingKey& b) {
    if (a.connectionId != b.connectionId) return a.connectionId < b.connectionId;
    if (a.activePaneId.has_value() != b.activePaneId.has_value()) return !a.activePaneId.has_value();
    return a.activePaneId && *a.activePaneId < *b.activePaneId;
  }
};

// Where each pane id first sits in each machine's session tree, kept between calls:
// a machine's places are built again only when its tree is another object, so a
// journal change reads no tree. It holds a share of every tree it placed, so an
// object it still knows is never one freed and made anew at the same address, and
// changing a shared tree makes it another object.
class ElsewhereTreeIndex {
 public:
  ElsewhereTreeIndex();
  ~ElsewhereTreeIndex();
  ElsewhereTreeIndex(const ElsewhereTreeIndex&) = delete;
  ElsewhereTreeIndex& operator=(const ElsewhereTreeIndex&) = delete;

  // Where the panes of one machine's tree sit.
  struct Places;
  // The places of the machine's tree, built when the tree is another object than the
  // one they were built of; none when the mesh holds no tree for the machine. Valid
  // until `forgetMissing` or the index's end.
  const Places* placesOf(const MeshState& mesh, const QString& connectionId);
  // The session, window and pane of the first of the machine's panes with the group's
  // pane id; left unset when there are no places or the pane is missing.
  static void locate(const Places* places, ElsewherePendingGroup& group);
  // Lets go of the trees of machines the mesh no longer holds a tree for.
  void forgetMissing(const MeshState& mesh);
  // How many times a machine's places were built, for tests of the reuse.
  int builds() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Pending input (accepted, queued, sending, sent-unconfirmed) of every pane but the
// one on screen, one group per pane, newest latest update first.
std::vector<ElsewherePendingGroup> computeElsewherePendingGroups(const ElsewherePendingKey& key,
                                                                 const OperationJournalState& journal,
                                                                 const MeshState& mesh,
                                                                 const QList<Connection>& connections);
// The same, placing the groups through `trees`, which it keeps up with `mesh`.
std::vector<ElsewherePendingGroup> computeElsewherePendingGroups(const ElsewherePendingKey& key,
                                                                 const OperationJournalState& journal,
                                                                 const MeshState& mesh,
                                                                 const QList<Connection>& connections,
                                                                 ElsewhereTreeIndex& trees);


struct PostedHandoff {
  PendingHandoffIntent pendingHandoff;
  // Every request is a new posting, also for an equal intent, so listeners always see it.
  quint64 posting = 0;

  bool operator==(const PostedHandoff&) const = default;
};

class PendingHandoffIntentNotifier final : public Notifier<std::optional<PostedHandoff>> {
 public:
  void request(PendingHandoffIntent intent);
  void clear() { setState(std::nullopt); }

 private:
  quint64 postings_ = 0;
};

}  // namespace wendrake
