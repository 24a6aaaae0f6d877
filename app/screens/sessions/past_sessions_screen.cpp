#include "app/screens/sessions/past_sessions_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "app/components/app_button.h"
#include "app/components/app_card.h"
#include "app/components/dialog_box.h"
#include "app/components/layout_emptying.h"
#include "app/components/themed_text.h"
#include "app/providers/connections_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/pairing/onboarding_chrome.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

std::vector<PastSessionsGroup> groupSnapshotsByMachine(const std::vector<MeshSessionSnapshot>& snapshots,
                                                       const QList<Connection>& connections) {
  std::map<QString, std::vector<MeshSessionSnapshot>> byNode;
  for (const MeshSessionSnapshot& s : snapshots) byNode[s.node].push_back(s);
  std::vector<PastSessionsGroup> groups;
  for (auto& [node, list] : byNode) {
    std::stable_sort(list.begin(), list.end(),
                     [](const MeshSessionSnapshot& a, const MeshSessionSnapshot& b) { return a.atMs() > b.atMs(); });
    groups.push_back({node, meshNodeDisplayName(node, connections), std::move(list)});
  }
  std::stable_sort(groups.begin(), groups.end(), [](const PastSessionsGroup& a, const PastSessionsGroup& b) {
    return QString::compare(a.displayName, b.displayName, Qt::CaseSensitive) < 0;
  });
  return groups;
}

QString pastSessionsConfirmText(const MeshSessionSnapshot& snapshot, const QString& machine, const QDateTime& now) {
  return QStringLiteral("Recreate \"") + snapshot.sessionName + QStringLiteral("\" on ") + machine +
         QStringLiteral(" from ") + formatMeshSnapshotTime(snapshot.observedAt, now) + QStringLiteral("?\n\n") +
         snapshot.layoutSummary() +
         QStringLiteral("\n\nIf the project already exists on that machine, it will be replaced.");
}

QString pastSessionsOutcomeText(const std::optional<MeshSessionRestoreResult>& result, const QString& project) {
  if (!result) return QStringLiteral("Restore failed \u2014 hub unavailable or unauthorized.");
  if (!result->ok) {
    const QString reason = !result->mismatches.isEmpty() ? result->mismatches.first()
                                                          : result->reason.value_or(QStringLiteral("verification_failed"));
    return QStringLiteral("Restore incomplete: ") + reason;
  }
  return QStringLiteral("Restored %1 (%2 work items).").arg(project).arg(result->restoredPanes);
}

namespace {

QString pastSnapshotKey(const MeshSessionSnapshot& s) {
  return s.node + u':' + s.sessionName + u':' + QString::number(s.atMs());
}

// The question before a restore; true only for "Restore".
QCoro::Task<bool> pastSessionsConfirm(QWidget* anchor, QString title, QString message, QString cancelLabel,
                                      QString restoreLabel, ThemeData theme) {
  OverlayHost* overlay = anchor ? OverlayHost::of(anchor) : nullptr;
  if (!overlay) co_return false;
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("pastSessionsConfirm"));
  box->setMaximumWidth(460);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 20, 24, 16);
  column->addWidget(new ThemedLabel(title, sizedRole(theme.text.titleLarge, 18, true), ColorRole::text, box));
  auto* body = new ThemedLabel(message, theme.text.bodyMedium, ColorRole::text, box);
  body->setObjectName(QStringLiteral("pastSessionsConfirmText"));
  body->setWordWrap(true);
  column->addWidget(body);
  auto* cancel = new AppButton(ButtonVariant::text, Glyph::close, cancelLabel, box);
  cancel->setObjectName(QStringLiteral("pastSessionsConfirmCancel"));
  auto* ok = new AppButton(ButtonVariant::filled, Glyph::history, restoreLabel, box);
  ok->setObjectName(QStringLiteral("pastSessionsConfirmRestore"));
  addAnswerRow(column, cancel, ok, box);
  applyThemeToTree(box, theme);
  const QVariant answer = co_await overlay->showDialog(box);
  co_return answer.isValid() && answer.toBool();
}

}  // namespace

PastSessionsScreen::PastSessionsScreen(QWidget* parent) : ScopedView(parent) {
  setObjectName(QStringLiteral("pastSessionsScreen"));
  auto* outer = edgeColumn(this, 0);
  refreshButton_ = new AppButton(ButtonVariant::text, Glyph::refresh, QString());
  refreshButton_->setObjectName(QStringLiteral("pastSessionsRefresh"));
  connect(refreshButton_, &QAbstractButton::clicked, this, [this] { refresh(); });
  outer->addWidget(onboardingTopBar(QStringLiteral("pastSessions"), QStringLiteral("Restore"), refreshButton_, this));
  auto* scroll = edgeScrollArea(this);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 8, 16, 32);
  intro_ = new ThemedLabel(QString(), AppTheme::dark().text.bodyMedium, ColorRole::muted, page);
  intro_->setObjectName(QStringLiteral("pastSessionsIntro"));
  intro_->setWordWrap(true);
  column->addWidget(intro_);
  list_ = new QWidget(page);
  list_->setObjectName(QStringLiteral("pastSessionsList"));
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 8, 0, 0);
  listLayout_->setSpacing(10);
  column->addWidget(list_);
  column->addStretch();
  scroll->setWidget(page);
  outer->addWidget(scroll, 1);
  bindScope();
}

PastSessionsScreen::~PastSessionsScreen() = default;

void PastSessionsScreen::render(Consumer& c) {
  ProviderContainer& container = c.container();
  auto t = [&container](const char* key, const char* english) { return onboardingText(container, key, english); };
  const auto& history = c.watch(meshSessionHistoryProvider);
  const ConnectionsState& connections = c.watch(connectionsProvider);
  const HubState& hub = c.watch(hubProvider);
  if (!refreshedOnce_) {
    refreshedOnce_ = true;
    if (auto* title = findChild<QLabel*>(QStringLiteral("pastSessionsTitle"))) title->setText(t("pastSessionsRestore2", "Restore"));
    refreshButton_->setToolTip(t("pastSessionsRefreshHistory", "Refresh history"));
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
  }
  refreshButton_->setEnabled(!loading_);
  refreshButton_->setBusy(loading_);
  intro_->setText(hub.phase == HubPhase::protocolHealthy
                      ? QStringLiteral("Recorded project layouts from your machines. Tap restore to recreate a project "
                                       "at that point in time.")
                      : QStringLiteral("Connect to the hub to load recorded project layouts."));

  emptyLayout(listLayout_, LeavingWidgets::deletedLater);
  const TextTheme& text = AppTheme::dark().text;
  auto centred = [this, &text](const QString& message, const char* name) {
    auto* label = new ThemedLabel(message, text.bodyMedium, ColorRole::muted, list_);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    listLayout_->addWidget(label);
  };
  if (history.isLoading() && !history.latest()) {
    centred(QStringLiteral("\u2026"), "pastSessionsLoading");
    return;
  }
  if (history.hasError()) {
    centred(t("pastSessionsCouldNotLoadProject", "Could not load project history"), "pastSessionsError");
    return;
  }
  const std::vector<MeshSessionSnapshot> snapshots = history.latest().value_or(std::vector<MeshSessionSnapshot>{});
  if (snapshots.empty()) {
    listLayout_->addWidget(new GlyphView(Glyph::history, ColorRole::muted, 40, list_), 0, Qt::AlignHCenter);
    centred(t("pastSessionsNoRecordedProjectsYet", "No recorded projects yet"), "pastSessionsEmpty");
    centred(t("pastSessionsWhenYourProjectLayout",
              "When your project layout changes on your machines, Wendrake records a snapshot you can restore later."),
            "pastSessionsEmptyBody");
    return;
  }
  const QDateTime now = QDateTime::currentDateTime();
  const QString restoreTip = t("pastSessionsRestore", "Restore project");
  QFont mono(QString::fromLatin1(Fonts::kTerminalFamily));
  mono.setPixelSize(11);
  for (const PastSessionsGroup& group : groupSnapshotsByMachine(snapshots, connections.connections)) {
    auto* header = new QWidget(list_);
    header->setObjectName(QStringLiteral("pastSessionsGroup-") + group.node);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 8, 4, 0);
    row->addWidget(new GlyphView(Glyph::server, ColorRole::primary, 18, header));
    row->addWidget(new ThemedLabel(group.displayName, sizedRole(text.titleMedium, kTitleTextSize, true),
                                   ColorRole::text, header),
                   1);
    auto* nodeLabel = new ThemedLabel(group.node, text.bodySmall, ColorRole::muted, header);
    nodeLabel->setFont(mono);
    row->addWidget(nodeLabel);
    listLayout_->addWidget(header);
    for (const MeshSessionSnapshot& snapshot : group.snapshots) {
      auto* card = new AppCard(list_);
      card->setObjectName(QStringLiteral("pastSessionsCard-") + pastSnapshotKey(snapshot));
      auto* line = new QHBoxLayout;
      auto* texts = new QVBoxLayout;
      texts->addWidget(new ThemedLabel(snapshot.sessionName, sizedRole(text.bodyLarge, kBodyTextSize, true),
                                       ColorRole::text, card));
      texts->addWidget(new ThemedLabel(snapshot.layoutSummary(), text.bodySmall, ColorRole::muted, card));
      texts->addWidget(new ThemedLabel(formatMeshSnapshotTime(snapshot.observedAt, now), text.bodySmall,
                                       ColorRole::muted, card));
      line->addLayout(texts, 1);
      auto* restore = new AppButton(ButtonVariant::outlined, Glyph::history, QString(), card);
      restore->setObjectName(QStringLiteral("pastSessionsRestoreButton"));
      restore->setToolTip(restoreTip);
      restore->setBusy(restoring_ == pastSnapshotKey(snapshot));
      connect(restore, &QAbstractButton::clicked, this, [this, snapshot] { restoreSnapshot(snapshot); });
      line->addWidget(restore, 0, Qt::AlignVCenter);
      card->body()->addLayout(line);
      listLayout_->addWidget(card);
    }
  }
  applyThemeToTree(list_, c.watch(appThemeProvider));
}

void PastSessionsScreen::refresh() {
  if (loading_) return;
  spawn(_refresh(alive_.token()), "past sessions refresh");
}

QCoro::Task<void> PastSessionsScreen::_refresh(AliveToken alive) {
  Consumer* consumer = this->consumer();
  if (!consumer) co_return;
  loading_ = true;
  refreshButton_->setBusy(true);
  refreshButton_->setEnabled(false);
  QCoro::Task<void> refreshing = consumer->container().read(meshSessionHistoryProvider).refresh();
  co_await std::move(refreshing);
  if (!alive) co_return;
  loading_ = false;
  refreshButton_->setBusy(false);
  refreshButton_->setEnabled(true);
}

void PastSessionsScreen::restoreSnapshot(const MeshSessionSnapshot& snapshot) {
  spawn(_restore(snapshot, alive_.token()), "past sessions restore");
}

QCoro::Task<void> PastSessionsScreen::_restore(MeshSessionSnapshot snapshot, AliveToken alive) {
  Consumer* consumer = this->consumer();
  if (!consumer) co_return;
  ProviderContainer& container = consumer->container();
  auto t = [&container](const char* key, const char* english) { return onboardingText(container, key, english); };
  const QList<Connection> connections = container.state(connectionsProvider).connections;
  const QString machine = meshNodeDisplayName(snapshot.node, connections);
  // Nothing is sent without a yes: the restore replaces a running project.
  QCoro::Task<bool> asking =
      pastSessionsConfirm(this, t("pastSessionsRestoreProject", "Restore project?"),
                          pastSessionsConfirmText(snapshot, machine, QDateTime::currentDateTime()),
                          t("uploadCancel", "Cancel"), t("pastSessionsRestore", "Restore"),
                          container.read(appThemeProvider));
  const bool confirmed = co_await std::move(asking);
  if (!alive || !confirmed) co_return;
  restoring_ = pastSnapshotKey(snapshot);
  if (Consumer* c = this->consumer()) render(*c);
  std::optional<MeshSessionRestoreResult> result;
  bool raised = false;
  try {
    QCoro::Task<std::optional<MeshSessionRestoreResult>> restoring =
        container.read(meshSessionHistoryProvider).restore(snapshot);
    result = co_await std::move(restoring);
  } catch (const std::exception&) {
    raised = true;
  }
  if (!alive) co_return;
  if (!raised) {
    onboardingSnack(this, pastSessionsOutcomeText(result, snapshot.sessionName));
    if (result && result->ok) {
      if (const std::optional<QString> id = connectionIdForMeshNode(snapshot.node, connections)) {
        PaneOpenOptions options;
        options.sessionName = snapshot.sessionName;
        options.reason = QStringLiteral("restore");
        spawn(container.read(paneOpenRouterProvider)->open(this, *id, std::move(options)), "past sessions open");
      }
    }
  }
  restoring_.reset();
  if (Consumer* c = this->consumer()) render(*c);
}

}  // namespace wendrake
