#pragma once
// The hub's follow-up candidates of one agent pane, on its work item page: a row per
// candidate with an "Add" button and its reason folded under "why", and "Dismiss
// all". Only one hub call runs at a time: both actions are refused while one is
// running. A successful accept or any dismissal settles the panel, which then shows
// nothing for the rest of its life; a failed accept leaves it as it was.

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/components/work_list/work_list_widget.h"
#include "app/models/work_followup.h"
#include "runtime/async/alive.h"

class QVBoxLayout;

namespace wendrake {

class AppButton;

// What the panel reports to the hub; the page binds them to the follow-up calls.
struct FollowupPanelCalls {
  // True only when the hub took the candidates.
  std::function<QCoro::Task<bool>(std::vector<WorkFollowup> candidates, std::optional<QString> node, QString paneId,
                                  std::optional<QString> paneKey, QString sourceTitle)>
      accept;
  std::function<QCoro::Task<void>(std::optional<QString> paneKey)> dismiss;
};

// "1 follow-up found", "3 follow-ups found".
QString followupHeading(int count);

class FollowupPanel : public WorkListWidget {
  Q_OBJECT
 public:
  FollowupPanel(std::vector<WorkFollowup> candidates, std::optional<QString> paneKey, std::optional<QString> node,
                QString paneId, QString sourceTitle, FollowupPanelCalls calls, QWidget* parent = nullptr);

  // The pane's candidates changed; the panel's own state stays.
  void setCandidates(std::vector<WorkFollowup> candidates);

  bool busy() const { return busy_; }
  bool settled() const { return hidden_; }
  bool expanded(const QString& candidateId) const { return expanded_.count(candidateId) > 0; }

  void _accept(std::vector<WorkFollowup> candidates);
  void _dismiss();
  void _toggleWhy(const QString& candidateId);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void themeChanged() override;

 private:
  void rebuild();
  void applyBusy();
  QCoro::Task<void> _runAccept(std::vector<WorkFollowup> candidates);
  QCoro::Task<void> _runDismiss();

  std::vector<WorkFollowup> candidates_;
  std::optional<QString> paneKey_;
  std::optional<QString> node_;
  QString paneId_;
  QString sourceTitle_;
  FollowupPanelCalls calls_;
  bool busy_ = false;
  bool hidden_ = false;
  bool rebuilding_ = false;
  std::set<QString> expanded_;
  QVBoxLayout* column_ = nullptr;
  std::vector<AppButton*> buttons_;
  AliveFlag alive_;
};

}  // namespace wendrake
