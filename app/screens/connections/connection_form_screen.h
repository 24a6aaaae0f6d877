#pragma once
// The page on which a saved machine is added by hand or edited: a name and, under a
// fold of advanced settings, the daemon port, a direct daemon WebSocket address, the
// route policy, the daemon id, the deep link id and the hub node name. Every field is
// checked on save, the folded ones too (the fold opens on the first that fails).
// Closes with true after a save, empty when cancelled.

#include <optional>

#include <QDateTime>
#include <QString>

#include "app/models/connection.h"
#include "app/components/scoped_view.h"
#include "runtime/async/alive.h"

class QComboBox;

namespace QCoro {
template <typename T>
class Task;
}

namespace wendrake {

class AppButton;
class AppTextField;
class ThemedLabel;

// What the page's fields hold, as typed.
struct ConnectionFormValues {
  QString name;
  QString daemonPort;
  QString directDaemonWsUrl;
  DaemonRoutePolicy routePolicy = DaemonRoutePolicy::directWithHubFallback;
  QString daemonId;
  QString deepLinkId;
  QString hubNodeName;
};

// The message under each field that fails its check; none where it passes.
struct ConnectionFormErrors {
  std::optional<QString> name, daemonPort, directDaemonWsUrl, daemonId, deepLinkId, hubNodeName;
  bool any() const { return name || advanced(); }
  bool advanced() const { return daemonPort || directDaemonWsUrl || daemonId || deepLinkId || hubNodeName; }
};
ConnectionFormErrors checkConnectionForm(const ConnectionFormValues& values);

// The record to save: texts trimmed, empty ones stored as none; an edit keeps the
// stored record's id, creation and last-connected times.
Connection connectionFromForm(const ConnectionFormValues& values, const QString& id,
                              const std::optional<Connection>& stored, const QDateTime& now);

// The drop-down label of each route policy.
QString connectionFormPolicyLabel(DaemonRoutePolicy policy);

class ConnectionFormScreen : public ScopedView<> {
 public:
  // Without an id the page adds a machine; with one it edits that saved machine.
  explicit ConnectionFormScreen(std::optional<QString> connectionId = std::nullopt, QWidget* parent = nullptr);
  ~ConnectionFormScreen() override;

  ConnectionFormValues values() const;
  bool advancedShown() const { return advancedShown_; }
  bool isSaving() const { return saving_; }
  // Runs the checks and saves when they pass.
  void save();

 protected:
  void render(Consumer& c) override;

 private:
  void loadExisting(Consumer& c);
  void setAdvancedShown(bool shown);
  void showErrors(const ConnectionFormErrors& errors);
  void renderHubNodePicker(Consumer& c);
  QCoro::Task<void> _save(AliveToken alive);

  std::optional<QString> connectionId_;
  bool loaded_ = false;
  bool saving_ = false;
  bool advancedShown_ = false;

  AppButton* saveButton_ = nullptr;
  AppButton* fold_ = nullptr;
  QWidget* advanced_ = nullptr;
  AppTextField* name_ = nullptr;
  AppTextField* port_ = nullptr;
  AppTextField* directUrl_ = nullptr;
  QComboBox* policy_ = nullptr;
  AppTextField* daemonId_ = nullptr;
  AppTextField* deepLinkId_ = nullptr;
  AppTextField* hubNode_ = nullptr;
  QComboBox* hubNodePicker_ = nullptr;
  AliveFlag alive_;
};

}  // namespace wendrake
