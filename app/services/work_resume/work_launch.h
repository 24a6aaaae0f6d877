#pragma once
// From a resumable conversation to a working pane: the saved machine that holds it,
// whether its pane can simply be opened again, resuming or forking the agent in a
// new pane through the hub routine "launch_agent_pane", and the log of the user's
// choice. Stateless; nothing here raises. The caller passes the pane opener and a
// view whose messenger shows the short notices; a view that closes while an
// operation waits stops it from opening anything.

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/models/connection.h"
#include "app/models/connections_state.h"
#include "app/models/hub_tree.h"
#include "app/models/resume_item.h"
#include "app/services/work/hub_pane_calls.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class PaneOpener;

inline constexpr Millis kLaunchAgentPaneTimeout{30'000};
inline constexpr Millis kWorkLaunchNoticeShort{2'000};
inline constexpr Millis kWorkLaunchNoticeLong{4'000};

// A snack-bar message: a localisation key (empty: shown as is) and its English text.
struct WorkLaunchNotice {
  QString key;
  QString text;
  Millis duration = kWorkLaunchNoticeLong;
  bool operator==(const WorkLaunchNotice&) const = default;
};

// The calling view: its widget (the context of the pane opener) and its messenger.
// Built from a widget, it counts as gone once that widget is destroyed; built
// without one, it never does.
class WorkLaunchView {
 public:
  WorkLaunchView() = default;
  WorkLaunchView(QWidget* widget, std::function<void(const WorkLaunchNotice&)> notify)
      : widget_(widget), hadWidget_(widget != nullptr), notify_(std::move(notify)) {}

  QWidget* widget() const { return widget_.data(); }
  bool gone() const { return hadWidget_ && widget_.isNull(); }
  void notify(const WorkLaunchNotice& notice) const {
    if (notify_ && !gone()) notify_(notice);
  }

 private:
  QPointer<QWidget> widget_;
  bool hadWidget_ = false;
  std::function<void(const WorkLaunchNotice&)> notify_;
};

struct WorkTriageOptions {
  std::optional<double> confidence;
  bool overridden = false;
  QString proposed = QStringLiteral("continue");
  std::optional<QString> query;
  int rank = 0;
};

// What a launch reads of the saved connections and the hub, each when it is used.
struct WorkLaunchDeps {
  std::function<const ConnectionsState&()> savedConnections;
  std::function<const std::optional<HubTreeSnapshot>&()> treeSnapshot;
  HubPaneCalls hub;
};

class WorkLaunch {
 public:
  // The first saved connection whose node key equals the machine name.
  static std::optional<Connection> connectionForMachine(const WorkLaunchDeps& deps, const QString& machine);
  static std::optional<Connection> connectionForMachine(const ConnectionsState& saved, const QString& machine);
  // None when it cannot tell: no pane id, no tree snapshot, machine not in it.
  static std::optional<bool> paneExistsInTree(const WorkLaunchDeps& deps, const Connection& connection,
                                              const ResumeItem& item);
  // Live, on a saved machine, and the tree does not say the pane is gone.
  static bool isReattachable(const WorkLaunchDeps& deps, const ResumeItem& item);

  static QCoro::Task<void> openPane(WorkLaunchView view, PaneOpener& router, Connection connection,
                                    ResumeItem item);
  // `mode` is "resume" or "fork".
  static QCoro::Task<void> launchAgentMode(WorkLaunchView view, WorkLaunchDeps deps, PaneOpener& router,
                                           Connection connection, ResumeItem item, QString mode, bool yolo = false);
  static QCoro::Task<void> continueWork(WorkLaunchView view, WorkLaunchDeps deps, PaneOpener& router,
                                        Connection connection, ResumeItem item, bool live, bool canResume,
                                        bool yolo = false);

  // The telemetry event "work.triage" / "choose".
  static void logTriage(const QString& chosen, const std::optional<ResumeItem>& item, const QString& surface,
                        const WorkTriageOptions& options = {});
  // Its context, as logged.
  static Json triageContext(const QString& chosen, const std::optional<ResumeItem>& item, const QString& surface,
                            const WorkTriageOptions& options);
  // The routine's window index: an integer as it is, a decimal text read; else none.
  static std::optional<int> windowIndexOf(const Json* value);
};

}  // namespace wendrake
