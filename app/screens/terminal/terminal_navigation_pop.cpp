// What leaving the terminal page by Back does beyond the pop itself.
#include "app/providers/operation_journal_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/lifecycle/external_activity_guard.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/session/session_service.h"
#include "app/services/telemetry/telemetry_service.h"

namespace wendrake {

namespace {

constexpr const char* kPopSource = "nav.terminal_pop";

// An upload the journal still carries towards the pane; a journal that cannot be
// read counts as none.
bool uploadInFlight(ProviderContainer& c) {
  try {
    for (const UserOperation& op : c.state(operationJournalProvider).operations) {
      if (op.kind != UserOperationKind::fileUpload) continue;
      // An upload that was sent but not confirmed still counts as in flight; statuses not listed
      // here do not.
      if (op.status == UserOperationStatus::accepted || op.status == UserOperationStatus::queued ||
          op.status == UserOperationStatus::sending || op.status == UserOperationStatus::sentUnconfirmed)
        return true;
    }
  } catch (...) {
  }
  return false;
}

}  // namespace

// `left` tells whether the page really went away. If not, the event is only logged.
void TerminalChromeSheets::_handleTerminalPop(bool left) {
  const bool usable = s_._refUsable();
  // The pane is read only from a usable screen; otherwise the log carries an empty pane.
  const std::optional<QString> pane = usable ? s_._attachedPaneId() : std::nullopt;
  Json ctx{{"pane", json::toStd(pane.value_or(QString()))}, {"externalActivity", ExternalActivityGuard::isActive()}};
  if (!left) {
    Telemetry::instance().info(QString::fromLatin1(kPopSource), QStringLiteral("pop-swallowed-upload-guard"), ctx);
    return;
  }
  // Placed after the swallowed case, so that one is logged even for an unusable screen, while
  // everything below needs a usable one.
  if (!usable) return;
  ctx["uploadInFlight"] = uploadInFlight(c());
  Telemetry::instance().info(QString::fromLatin1(kPopSource), QStringLiteral("pop-to-home"), ctx);
  // An embedded screen logs the pop but leaves the session focus and the stored route as they are.
  if (s_.params_.embedded) return;
  // The pane is blurred first; the route clearing after it is started without waiting for its
  // result.
  c().read(sessionServiceProvider).blurCurrentPane(QStringLiteral("screen-pop"));
  (void)c().read(routeRestorationProvider).clearTerminalRoute();
}

}  // namespace wendrake
