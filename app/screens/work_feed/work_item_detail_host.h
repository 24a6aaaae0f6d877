#pragma once
// The page of one resumable conversation, found in the work feed by its id. It
// shows, by what the work offers: the live terminal of its pane, embedded; the
// saved record of finished (or unreachable) work with its recap and a way to resume
// it; a way to start new work in the same place; or, when the feed no longer holds
// it, a note that it is gone. Above the body stand the pane's follow-up candidates
// and the project's plugin contributions. "More" lists the item's infrastructure
// and ways to fork, start fresh, copy its resume command (copied, never run) or
// browse the raw panes. Hub texts are shown as plain text.

#include <optional>
#include <vector>

#include <QDateTime>
#include <QPointer>
#include <QString>

#include "app/models/connection.h"
#include "app/models/resume_item.h"
#include "app/models/work_followup.h"
#include "app/components/scoped_view.h"
#include "app/services/work_resume/work_item_availability.h"

class QVBoxLayout;
class QToolButton;

namespace wendrake {

class FollowupPanel;
class ProviderContainer;
class ThemedLabel;
struct WorkFeedState;
struct WorkListSourceData;

inline constexpr const char* kWorkItemDetailPageName = "work-item-detail";

// "just now", "5 minutes ago", "2 hours ago", "1 week ago", "2 months ago", ...
QString workItemElapsedPhrase(const QDateTime& now, const QDateTime& t);
// "3 Mar 2026".
QString workItemAbsoluteDate(const QDateTime& t);

// The follow-up panel's inputs for `item`: the first source row of its pane on its
// machine, with candidates. None when there is no such row or it carries none.
struct WorkItemFollowupInputs {
  std::vector<WorkFollowup> candidates;
  std::optional<QString> paneKey;
  std::optional<QString> node;  // the pane key without its ":" + pane id ending
  bool operator==(const WorkItemFollowupInputs&) const = default;
};
std::optional<WorkItemFollowupInputs> workItemFollowupInputs(const WorkListSourceData& source, const ResumeItem& item);

// Selects the conversation in the work navigation state and pushes its page on the
// navigator of `context`.
void openWorkItemDetail(QWidget* context, const QString& conversationId);

class WorkItemDetailHost : public ScopedView<> {
 public:
  explicit WorkItemDetailHost(QString itemId, QWidget* parent = nullptr);
  ~WorkItemDetailHost() override;

  // The first feed item with this conversation id.
  static std::optional<ResumeItem> _resolve(const WorkFeedState& feed, const QString& id);

  const QString& itemId() const { return itemId_; }
  // None while the item is missing.
  std::optional<WorkAvailability> availability() const { return availability_; }
  QWidget* body() const { return body_; }
  FollowupPanel* followupPanel() const;

  void _showSubstrateSheet();
  // Pops the page, or closes the detail when it was not pushed.
  void _back();

 protected:
  void render(Consumer& c) override;

 private:
  void setBody(QWidget* body, const QString& key);
  void updateFollowups(Consumer& c, const ResumeItem& item);
  void updatePlugins(ProviderContainer& container, const ResumeItem& item);

  QString itemId_;
  std::optional<ResumeItem> item_;
  std::optional<Connection> connection_;
  std::optional<WorkAvailability> availability_;
  ThemedLabel* title_ = nullptr;
  QToolButton* more_ = nullptr;
  QVBoxLayout* sections_ = nullptr;
  QVBoxLayout* bodySlot_ = nullptr;
  QPointer<QWidget> body_;
  QString bodyKey_;
  QPointer<QWidget> followups_;  // the FollowupPanel
  QString followupsKey_;
  QPointer<QWidget> plugins_;
  QString pluginsKey_;
};

// The saved record of finished or unreachable work: when it ended or was last seen,
// where it ran, the recap section, and the resume dock under it.
class ArchivedWorkBody : public ScopedView<> {
 public:
  ArchivedWorkBody(ResumeItem item, std::optional<Connection> connection, bool resumable, QWidget* parent = nullptr);

  bool ready() const { return resumable_ && connection_.has_value(); }

 protected:
  void render(Consumer& c) override;

 private:
  ResumeItem item_;
  std::optional<Connection> connection_;
  bool resumable_;
  QVBoxLayout* recapSlot_ = nullptr;
  QVBoxLayout* dockHolder_ = nullptr;
  QPointer<QWidget> recap_;
  QWidget* dock_ = nullptr;
};

}  // namespace wendrake
