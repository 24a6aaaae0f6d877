#pragma once
// "Send to…": where a share from another application goes. Lists the live panes of
// every online machine, ordered for the shared items (the current pane, the hub's
// plan, a name match, then the most recently seen), and sends the share to a pane
// (opened through the pane-open router, its upload sheet then offered the prepared
// files) or to a new terminal through the new work sheet.

#include <optional>
#include <vector>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/prepared_upload.h"
#include "app/models/shared_drop_payload.h"
#include "app/components/scoped_view.h"

class QLabel;
class QVBoxLayout;

namespace wendrake {

class PaneSearchField;
struct ShareCandidate;

inline constexpr const char* kShareTargetScreenName = "shareTargetScreen";
inline constexpr int kShareTargetPlanTimeoutMs = 6000;

class ShareTargetScreen : public ScopedView<> {
 public:
  explicit ShareTargetScreen(SharedDropPayload payload, QWidget* parent = nullptr);
  ~ShareTargetScreen() override;

  const SharedDropPayload& payload() const { return payload_; }
  const QString& query() const { return query_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& errorText() const { return error_; }
  const QHash<QString, int>& hubRanks() const { return ranks_; }
  // The rows in the order shown; "connectionId|paneId" each.
  QStringList shownKeys() const { return shownKeys_; }
  QString emptyNote() const { return emptyNote_; }
  // Whether the list says that machines have yet to bring their panes.
  bool loading() const { return loading_; }
  PaneSearchField* searchField() const { return search_; }

  void setQuery(const QString& query);
  void pickPane(const QString& connectionId, const QString& paneId);
  void startNewTerminal();

 protected:
  void render(Consumer& c) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<void> _rankWithHub();
  // Marks the screen busy and prepares the shared files for upload; nothing when it
  // is busy already, gone meanwhile, or the preparing failed (the error then shows).
  QCoro::Task<std::optional<std::vector<PreparedUpload>>> _prepareUploads();
  QCoro::Task<void> _pickPane(QString connectionId, QString paneId);
  QCoro::Task<void> _startNewTerminal();
  void _setBusy(bool busy);

  SharedDropPayload payload_;
  QString query_;
  bool busy_ = false;
  std::optional<QString> error_;
  QHash<QString, int> ranks_;
  std::optional<QSet<QString>> assetTokens_;
  bool ranked_ = false;
  QStringList shownKeys_;
  QString emptyNote_;
  bool loading_ = false;
  QWidget* loadingRow_ = nullptr;  // inside the list body; goes with it

  QLabel* title_ = nullptr;
  QLabel* newTerminalTitle_ = nullptr;
  QLabel* newTerminalSubtitle_ = nullptr;
  QLabel* banner_ = nullptr;
  PaneSearchField* search_ = nullptr;
  QWidget* newTerminal_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QWidget* scrim_ = nullptr;
  QPointer<QWidget> listBody_;
};

// Pushes the screen for a payload map on the navigator; a map of the wrong shape is
// logged and dropped.
class Navigator;
void openShareTargetScreen(Navigator& navigator, const Json& payload);

}  // namespace wendrake
