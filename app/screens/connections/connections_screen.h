#pragma once
// The machines list: the saved machines as expandable cards (their projects, a new
// project, edit, delete or remove from the account), a search over name, hub node
// name and deep-link id, four sorts, and the add-computer sheet. It holds no state of
// its own beyond what the providers hold; the search field's visibility, the search
// text and the sort outlive the page.

#include <functional>
#include <optional>

#include <QSet>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/components/scoped_view.h"
#include "app/models/connection.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider.h"

class QLineEdit;
class QLabel;
class QVBoxLayout;

namespace wendrake {

class Consumer;

inline constexpr const char* kConnectionsPageName = "connections";

// Makes the page for pushing.
extern Provider<std::function<QWidget*()>> connectionsScreenProvider;  // keepAlive

// Pushes it on the navigator of `context`; nothing without a navigator or a scope.
void pushConnectionsScreen(QWidget* context);

// "session-" + the smallest n from 1 not among `existing`.
QString newSessionDefaultName(const QStringList& existing);
// None when valid; otherwise the message in `language` ("zh", "ja", else English).
// Names with "." or ":" are refused: tmux would store them under another name.
std::optional<QString> validateNewSessionName(const QString& name, const QStringList& existing,
                                              const QString& language);
// The snack of a removal from the account, from the hub's answer.
QString machineRemovedText(const QString& machineId, const Json& answer);
// "now", "Nm ago", "Nh ago", "Nd ago" (up to 6 days), else "Nw ago".
QString connectionCardAge(qint64 seconds);
// The daemon badge: none unless up; "daemon·O" outbound, "daemon·I" inbound, else "daemon".
std::optional<QString> daemonBadgeText(bool up, const std::optional<QString>& mode);

class ConnectionsScreen : public ScopedView<> {
  Q_OBJECT
 public:
  explicit ConnectionsScreen(QWidget* parent = nullptr);
  ~ConnectionsScreen() override;

  // The card's delete action: a local delete, or a removal from the account when the
  // account grants the machine. Asks first.
  QCoro::Task<void> deleteConnection(Connection connection);
  // Opens a project of the machine on the work tab.
  void connectToServer(const Connection& connection, const std::optional<QString>& sessionName);
  // Creates `sessionName` on the machine (tmux new-session through the hub), then opens it.
  QCoro::Task<void> createProject(Connection connection, QString sessionName);

 private:
  void render(Consumer& c) override;
  QWidget* buildBody(Consumer& c);
  void showSortSheet();
  void addConnection();
  void editConnection(const Connection& connection);
  QCoro::Task<void> deregisterMachine(Connection connection, QString machineId);
  void snack(const QString& text);

  QWidget* header_ = nullptr;
  QLineEdit* search_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* body_ = nullptr;
  QSet<QString> expanded_;
};

}  // namespace wendrake
