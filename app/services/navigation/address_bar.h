#pragma once
// The platform's side of routing, and the pane a route opens. Desktop
// hosts have no address bar: the default one only records the last route reported
// to it, and the app opens at "/".

#include <optional>

#include <QString>

#include "app/services/navigation/route_uri.h"

namespace wendrake {

class AddressBar {
 public:
  virtual ~AddressBar() = default;
  // The route URI the application was opened with.
  virtual QString initialUri() const = 0;
  // The router moved to `uri`: push adds a history entry, replace takes the place of
  // the current one. Only changes are reported.
  virtual void routeReported(const QString& uri, HistoryAction action) = 0;
};

class RecordingAddressBar final : public AddressBar {
 public:
  explicit RecordingAddressBar(QString initialUri = QStringLiteral("/")) : initialUri_(std::move(initialUri)) {}

  QString initialUri() const override { return initialUri_; }
  void routeReported(const QString& uri, HistoryAction action) override {
    lastUri_ = uri;
    lastAction_ = action;
    ++reportCount_;
  }

  // Empty and none until the first report.
  const QString& lastUri() const { return lastUri_; }
  HistoryAction lastAction() const { return lastAction_; }
  int reportCount() const { return reportCount_; }

 private:
  QString initialUri_;
  QString lastUri_;
  HistoryAction lastAction_ = HistoryAction::none;
  int reportCount_ = 0;
};

// A pane to open on top of the navigator.
struct PaneOpenRequest {
  QString connectionId;
  std::optional<QString> sessionName;
  std::optional<qint64> windowIndex;
  std::optional<QString> paneId;
  std::optional<QString> machine;  // the saved connection's node key
  QString reason;                  // "address-bar", "route-restore", "deep-link"
  // A deep link names the tmux window by name and the pane by its index.
  std::optional<QString> deepLinkWindowName;
  std::optional<qint64> deepLinkPaneIndex;
  bool operator==(const PaneOpenRequest&) const = default;
};

}  // namespace wendrake
