/*
 * Asks the user about the hub's proposals one by one and reports each answer. The listener's
 * render watches the queue and starts _show for its front entry; _show opens a ProvisionDialogBox,
 * which lists the actions through describeProvisionAction and runs the applier when Apply is
 * pressed. The dialog closes with a small map made by provisionResult, and _show turns that into
 * an acknowledgement, a snack bar where there is something to tell, and the removal of the
 * proposal. openId_ marks the proposal being handled, so repeated renders do not open a second
 * dialog for it.
 */
#include "app/components/provision_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVariantMap>
#include <QVBoxLayout>

#include <stdexcept>

#include "app/components/app_button.h"
#include "app/components/themed_text.h"
#include "app/models/connection.h"
#include "app/providers/connections_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/provisioning_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr int kProvisionContentWidth = 360;
constexpr int kProvisionListHeight = 320;
constexpr Millis kProvisionRetry{16};

// A missing key, a null and a blank string all read "(cleared)". Other strings are shown trimmed,
// and booleans, arrays and objects as their JSON text.
QString provisionValueText(const Json& action, const char* key) {
  auto it = action.find(key);
  if (it == action.end() || it->is_null()) return QStringLiteral("(cleared)");
  if (it->is_string()) {
    const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
    return text.isEmpty() ? QStringLiteral("(cleared)") : text;
  }
  // Floats are tested first because is_number() is true for them too. The cast drops the fraction,
  // so 8022.0 reads "8022".
  if (it->is_number_float()) return QString::number(static_cast<qint64>(it->get<double>()));
  if (it->is_number()) return QString::number(it->get<qint64>());
  return QString::fromStdString(it->dump());
}

// A value of another type counts as missing: a name sent as the number 7 gives the fallback, where
// get<std::string>() would throw.
QString provisionTextOf(const Json& action, const char* key, const QString& missing) {
  auto it = action.find(key);
  if (it == action.end() || !it->is_string()) return missing;
  return QString::fromStdString(it->get<std::string>());
}

// The fields a saved connection takes from the action, as the dialog names them.
struct ProvisionFieldRow {
  // The key is looked up in the action's JSON; the label is what the user reads. The rows appear
  // in the order of the table.
  const char* key;
  const char* label;
};
constexpr ProvisionFieldRow kProvisionFields[] = {
    {"hubNodeName", "hub node"},   {"daemonId", "daemon id"}, {"directDaemonWsUrl", "direct daemon URL"},
    {"deepLinkId", "deep-link id"}, {"daemonPort", "port"},
};

}  // namespace

// Only describes; nothing is changed here. A type it does not know gives a single line with the
// raw type, and a missing type gives "?", so each action still gets a row in the dialog.
ProvisionActionView describeProvisionAction(const Json& action, const QList<Connection>& saved) {
  ProvisionActionView view;
  const QString type = provisionTextOf(action, "type", QStringLiteral("?"));
  if (type == QLatin1String("import_key")) {
    view.lines << QStringLiteral("Import SSH key \"") + provisionTextOf(action, "name", QString()) + u'"'
               << QStringLiteral("skipped: direct SSH is no longer supported");
    return view;
  }
  if (type != QLatin1String("save_connection")) {
    view.lines << type;
    return view;
  }
  // Trimmed before the comparison below, so " lab " is recognised as the saved "lab".
  const QString name = provisionTextOf(action, "name", QString()).trimmed();
  view.lines << QStringLiteral("Save connection \"") + name + u'"';
  for (const ProvisionFieldRow& row : kProvisionFields) {
    // An absent key gets no line, but a key present with null does: {"daemonPort": null} shows
    // "port: (cleared)".
    if (!action.contains(row.key)) continue;
    view.lines << QString::fromLatin1(row.label) + QStringLiteral(": ") + provisionValueText(action, row.key);
  }
  // The match is exact and case-sensitive, and an empty name matches nothing. Stopping at the
  // first match keeps the warning to one line.
  for (const Connection& c : saved) {
    if (!name.isEmpty() && c.name == name) {
      view.overwrites = true;
      view.lines << QStringLiteral("Replaces the saved connection \"") + name + u'"';
      break;
    }
  }
  return view;
}

QString provisionIntroText(int count) {
  return QStringLiteral("The hub wants to apply %1 change%2:").arg(count).arg(count == 1 ? "" : "s");
}

namespace {

// Travels through the dialog's result as an int and is cast back in _show, so both ends must use
// this enum.
enum class ProvisionKind { applied, rejected, error };

// All three keys are set for each kind, so a map from here is never empty; _show relies on that to
// tell an answer from a dialog closed without one.
QVariant provisionResult(ProvisionKind kind, const QStringList& lines = {}, const QString& error = {}) {
  return QVariantMap{{QStringLiteral("kind"), static_cast<int>(kind)},
                     {QStringLiteral("lines"), lines},
                     {QStringLiteral("error"), error}};
}

// Holds its own copy of the proposal, so changes to the queue do not alter what is shown or
// applied. The container is kept by reference and must outlive the dialog.
class ProvisionDialogBox final : public QWidget {
 public:
  ProvisionDialogBox(ProvisionProposal proposal, ProviderContainer& container)
      : proposal_(std::move(proposal)), container_(container) {
    setObjectName(QString::fromLatin1(kProvisionDialogName));
    // The 48 is the left and right margin of 24 set below, which leaves 360 of the 408 for
    // content.
    setFixedWidth(kProvisionContentWidth + 48);
    auto t = [&container](const char* key, const char* english) {
      return dlString(container, QString::fromLatin1(key), QString::fromUtf8(english));
    };
    const TextTheme& text = AppTheme::dark().text;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new GlyphView(Glyph::update, ColorRole::primary, 22, this));
    titleRow->addWidget(new ThemedLabel(t("provisionConfigureThisDevice", "Configure this device?"),
                                        sizedRole(text.titleLarge, 18, true), ColorRole::text, this),
                        1);
    column->addLayout(titleRow);
    if (proposal_.requestedBy) {
      auto* by = new ThemedLabel(QStringLiteral("Requested by ") + *proposal_.requestedBy, text.bodySmall,
                                 ColorRole::muted, this);
      by->setObjectName(QStringLiteral("provisionRequestedBy"));
      column->addWidget(by);
    }
    column->addWidget(new ThemedLabel(provisionIntroText(static_cast<int>(proposal_.actions.size())), text.bodyMedium,
                                      ColorRole::text, this));
    auto* list = new QWidget;
    auto* rows = edgeColumn(list);
    // Read once, so the replacement warnings describe the connections saved when the dialog was
    // built.
    const QList<Connection> saved = container.state(connectionsProvider).connections;
    QFont mono(QString::fromLatin1(Fonts::kTerminalFamily));
    mono.setPixelSize(12);
    // Counts from 1, for both the visible number and the object name: the first row is "1. ..."
    // and "provisionAction1".
    int position = 1;
    for (const Json& action : proposal_.actions) {
      const ProvisionActionView view = describeProvisionAction(action, saved);
      auto* box = new ThemedLabel(QString::number(position) + QStringLiteral(". ") + view.lines.join(u'\n'),
                                  text.bodySmall, view.overwrites ? ColorRole::error : ColorRole::text, list);
      box->setObjectName(QStringLiteral("provisionAction%1").arg(position));
      box->setFont(mono);
      box->setWordWrap(true);
      box->setFrameShape(QFrame::Box);
      box->setMargin(8);
      rows->addWidget(box);
      ++position;
    }
    rows->addStretch();
    auto* scroll = edgeScrollArea(this);
    scroll->setWidget(list);
    scroll->setMaximumHeight(kProvisionListHeight);
    // A short list takes just its own height and a long one stops at the maximum and scrolls: a
    // hint of 90 gives 90, a hint of 500 gives 320.
    scroll->setMinimumHeight(std::min(kProvisionListHeight, list->sizeHint().height()));
    column->addWidget(scroll);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    reject_ = new AppButton(ButtonVariant::text, Glyph::close, t("provisionReject", "Reject"), this);
    reject_->setObjectName(QString::fromLatin1(kProvisionRejectName));
    apply_ = new AppButton(ButtonVariant::filled, Glyph::check, t("provisionApply", "Apply"), this);
    apply_->setObjectName(QString::fromLatin1(kProvisionApplyName));
    buttons->addWidget(reject_);
    buttons->addWidget(apply_);
    column->addLayout(buttons);
    connect(reject_, &QAbstractButton::clicked, this,
            [this] { OverlayHost::close(this, provisionResult(ProvisionKind::rejected)); });
    connect(apply_, &QAbstractButton::clicked, this, [this] { spawn(_apply(alive_.token()), "provision apply"); });
    // Comes last, when all the labels and buttons are already children of this widget.
    applyThemeToTree(this, container.read(appThemeProvider));
  }

 private:
  // Runs the applier once and closes the dialog with the outcome. An exception becomes an error
  // result, so _show can still answer the hub.
  QCoro::Task<void> _apply(AliveToken alive) {
    if (applying_) co_return;
    applying_ = true;
    // Both buttons go off: a Reject during the wait would close the dialog as rejected while the
    // changes are being applied.
    reject_->setEnabled(false);
    apply_->setEnabled(false);
    apply_->setBusy(true);
    // The shared pointer lives in the coroutine's frame and keeps the applier alive across the
    // wait.
    std::shared_ptr<ProvisionApplier> applier = container_.read(provisionApplierProvider);
    QVariant result;
    try {
      QCoro::Task<QStringList> applying = applier->apply(proposal_);
      const QStringList lines = co_await std::move(applying);
      result = provisionResult(ProvisionKind::applied, lines);
    } catch (const std::exception& e) {
      result = provisionResult(ProvisionKind::error, {}, QString::fromStdString(e.what()));
    }
    // The dialog may have been destroyed during the wait, so no member may be touched before this
    // test.
    if (!alive) co_return;
    applying_ = false;
    OverlayHost::close(this, result);
  }

  ProvisionProposal proposal_;
  ProviderContainer& container_;
  AppButton* reject_ = nullptr;
  AppButton* apply_ = nullptr;
  bool applying_ = false;
  AliveFlag alive_;
};

}  // namespace

ProvisionListener::ProvisionListener(QWidget* child, std::function<Navigator*()> navigator, QWidget* parent)
    : ScopedView(parent), navigator_(std::move(navigator)) {
  keepOwnLook();
  setObjectName(QStringLiteral("provisionListener"));
  auto* layout = edgeColumn(this);
  if (child) layout->addWidget(child);
}

ProvisionListener::~ProvisionListener() = default;

// Only the front of the queue matters: proposals arriving behind an open one change nothing here.
// With a and b queued, a is asked first and b gets its turn once a is removed.
void ProvisionListener::render(Consumer& c) {
  const std::vector<ProvisionProposal>& queue = c.watch(provisioningProvider);
  if (queue.empty() || openId_ == queue.front().id) return;
  // Set before the spawn, because _show may clear it again before its first wait when there is
  // nothing to ask over. Assigning it afterwards would leave the proposal marked as open with no
  // dialog.
  openId_ = queue.front().id;
  spawn(_show(queue.front(), alive_.token()), "provision proposal");
}

// Takes the proposal by value, since the queue entry it came from may change or go during the
// wait.
QCoro::Task<void> ProvisionListener::_show(ProvisionProposal proposal, AliveToken alive) {
  Navigator* nav = navigator_ ? navigator_() : nullptr;
  OverlayHost* overlay = OverlayHost::of(this);
  if (!nav || !overlay) {
    // Nothing to ask over yet: let go of the proposal and look again shortly, so it
    // does not block the queue behind it for good.
    openId_.reset();
    retry_.start(kProvisionRetry, [this] { rerender(); });
    co_return;
  }
  ProviderContainer& container = consumer()->container();
  const QVariant answer = co_await overlay->showDialog(new ProvisionDialogBox(proposal, container), false);
  // The listener itself may be gone by now; the container and the members below are used only if
  // it is not.
  if (!alive) co_return;
  const QVariantMap result = answer.toMap();
  // An empty map means the dialog closed without an answer and counts as a rejection. It must be
  // tested first: toInt() on a missing value gives 0, which is ProvisionKind::applied.
  const auto kind = result.isEmpty() ? ProvisionKind::rejected
                                     : static_cast<ProvisionKind>(result.value(QStringLiteral("kind")).toInt());
  HubNotifier& hub = container.read(hubProvider);
  switch (kind) {
    case ProvisionKind::rejected:
      hub.sendProvisionAck(proposal.id, QStringLiteral("rejected"));
      break;
    case ProvisionKind::applied:
      hub.sendProvisionAck(proposal.id, QStringLiteral("accepted"));
      (void)overlay->snackBars().show(SnackBar{
          .text = QStringLiteral("Applied: ") + result.value(QStringLiteral("lines")).toStringList().join(
                                                     QStringLiteral(", "))});
      break;
    case ProvisionKind::error: {
      const QString error = result.value(QStringLiteral("error")).toString();
      // The hub gets the same "rejected" as for a refusal, with the error text added.
      hub.sendProvisionAck(proposal.id, QStringLiteral("rejected"), error);
      (void)overlay->snackBars().show(SnackBar{.text = QStringLiteral("Provision failed: ") + error, .isError = true});
      break;
    }
  }
  // Removed whatever the outcome, so a failed proposal is not offered again from this queue entry.
  // Clearing openId_ and rendering again then brings up the next one, if there is one.
  container.read(provisioningProvider).remove(proposal.id);
  openId_.reset();
  rerender();
}

}  // namespace wendrake
