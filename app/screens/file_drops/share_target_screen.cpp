/*
 * Lets the user send shared items to a live pane or to new work. The constructor lays out the
 * fixed widgets once; render() refreshes their texts and rebuilds the list when watched state, the
 * query, the ranks or the error change. The first render also starts _rankWithHub(), whose answer
 * may reorder the list later. Both destinations go through _prepareUploads(), which sets busy_ and
 * shows the scrim; success leaves busy_ set while the destination opens, failure clears it and
 * fills the banner.
 */
#include "app/screens/file_drops/share_target_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/canvas/core/project_identity.h"
#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "app/components/pane_search_field.h"
#include "app/components/progress_spinner.h"
#include "app/components/terminal_pane_row.h"
#include "app/components/terminal_session_tile.h"
#include "app/components/themed.h"
#include "app/components/themed_text.h"
#include "app/providers/connections_provider.h"
#include "app/providers/file_drop_services_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/project_colour_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/upload_providers.h"
#include "app/providers/work_hub_access.h"
#include "app/screens/file_drops/file_drop_screen_logic.h"
#include "app/screens/work_launch/start_new_work_sheet.h"
#include "app/services/file_drops/file_drop_execution_service.h"
#include "app/providers/l10n_source.h"
#include "app/services/pane_state/pane_titles.h"
#include "app/services/uploads/pane_upload_intent.h"
#include "app/services/work_resume/work_resume_api.h"
#include "app/providers/pane_open_router_provider.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/core/log.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/navigator.h"

namespace wendrake {
namespace {

// The same key names a row's widget and fills shownKeys_, so the prefix shareTargetRow- plus an
// entry of shownKeys() is that row's object name.
QString candidateKey(const QString& connectionId, const QString& paneId) { return connectionId + QLatin1Char('|') + paneId; }

// The plus avatar of the "New terminal" row.
class PlusAvatar : public QWidget, public Themed {
 public:
  PlusAvatar() { setFixedSize(36, 36); }
  void applyTheme(const ThemeData& theme) override {
    fill_ = theme.colors.primaryContainer;
    mark_ = theme.colors.onPrimaryContainer;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintDisc(p, rect(), fill_);
    // The 20 px glyph is centred in the 36 px disc: (36 - 20) / 2 = 8 on each side.
    paintGlyph(p, Glyph::add, mark_, QRectF(8, 8, 20, 20));
  }

 private:
  QColor fill_;
  QColor mark_;
};

// A plain widget that runs a callback on mouse release. Clearing enabledRow stops the callback but
// leaves the widget enabled, so Qt does not give it or its labels the disabled look.
class TapRow : public QWidget {
 public:
  std::function<void()> onTap;
  bool enabledRow = true;

 protected:
  void mouseReleaseEvent(QMouseEvent*) override {
    if (enabledRow && onTap) onTap();
  }
};

}  // namespace

ShareTargetScreen::ShareTargetScreen(SharedDropPayload payload, QWidget* parent)
    : ScopedView(parent), payload_(std::move(payload)) {
  setObjectName(QString::fromLatin1(kShareTargetScreenName));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 12, 16, 0);
  outer->setSpacing(8);

  auto* titleRow = new QHBoxLayout;
  auto* back = new QPushButton(QStringLiteral("\u2190"), this);
  back->setObjectName(QStringLiteral("shareTargetBack"));
  back->setFlat(true);
  back->setFixedWidth(36);
  // The navigator is looked up at the click, because the screen is built before it is pushed.
  // maybePop() is a task, so spawn() runs it apart from this slot.
  connect(back, &QPushButton::clicked, this, [this] {
    if (Navigator* nav = Navigator::of(this)) spawn(nav->maybePop(), "share target back");
  });
  titleRow->addWidget(back);
  auto* titles = new QVBoxLayout;
  title_ = new ThemedLabel(QStringLiteral("Send to\u2026"), sizedRole(AppTheme::dark().text.titleLarge, 20, true),
                                ColorRole::text, this);
  title_->setObjectName(QStringLiteral("shareTargetTitle"));
  titles->addWidget(title_);
  auto* summary = new ThemedLabel(shareSummaryLine(payload_), sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize),
                                  ColorRole::muted, this);
  summary->setObjectName(QStringLiteral("shareTargetSummary"));
  summary->setElided(true);
  titles->addWidget(summary);
  titleRow->addLayout(titles, 1);
  outer->addLayout(titleRow);

  banner_ = new QLabel(this);
  banner_->setObjectName(QStringLiteral("shareTargetBanner"));
  banner_->setWordWrap(true);
  banner_->setContentsMargins(12, 8, 12, 8);
  banner_->setVisible(false);
  outer->addWidget(banner_);

  search_ = new PaneSearchField(QStringLiteral("Search terminals"), [this](const QString& q) { setQuery(q); }, this);
  outer->addWidget(search_);

  auto* row = new TapRow;
  row->setObjectName(QStringLiteral("shareTargetNewTerminal"));
  row->setCursor(Qt::PointingHandCursor);
  row->onTap = [this] { startNewTerminal(); };
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 6, 0, 6);
  rowLayout->addWidget(new PlusAvatar);
  auto* rowTexts = new QVBoxLayout;
  newTerminalTitle_ = new ThemedLabel(QStringLiteral("New terminal"), sizedRole(AppTheme::dark().text.titleMedium, kBodyTextSize, true),
                                      ColorRole::text);
  rowTexts->addWidget(newTerminalTitle_);
  newTerminalSubtitle_ = new ThemedLabel(QStringLiteral("Create a project and drop it there"),
                                         sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::muted);
  rowTexts->addWidget(newTerminalSubtitle_);
  rowLayout->addLayout(rowTexts, 1);
  newTerminal_ = row;
  outer->addWidget(row);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  outer->addWidget(divider);

  auto* scroll = edgeScrollArea(this);
  scroll->setObjectName(QStringLiteral("shareTargetScroll"));
  auto* holder = new QWidget;
  list_ = edgeColumn(holder, 2);
  scroll->setWidget(holder);
  outer->addWidget(scroll, 1);

  // The scrim is a child of the screen but in no layout, so resizeEvent() and _setBusy() have to
  // size it. Raised above its siblings, it takes the clicks meant for them while it is visible.
  scrim_ = new QWidget(this);
  scrim_->setObjectName(QStringLiteral("shareTargetScrim"));
  scrim_->setAttribute(Qt::WA_StyledBackground);
  scrim_->setStyleSheet(QStringLiteral("background: rgba(0,0,0,140);"));
  auto* scrimLayout = new QVBoxLayout(scrim_);
  auto* spinner = new QProgressBar(scrim_);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(120, 4);
  scrimLayout->addWidget(spinner, 0, Qt::AlignCenter);
  scrim_->setVisible(false);
  // Comes last: render() uses the labels, search_, banner_ and list_ without null tests, so they
  // must exist before the view is bound.
  bindScope();
}

ShareTargetScreen::~ShareTargetScreen() = default;

void ShareTargetScreen::resizeEvent(QResizeEvent* event) {
  ScopedView::resizeEvent(event);
  if (scrim_) scrim_->setGeometry(rect());
}

// An unchanged text does not rebuild the list. The query is kept as typed, so render() trims it
// when it decides whether to show the loading row.
void ShareTargetScreen::setQuery(const QString& query) {
  if (query_ == query) return;
  query_ = query;
  rerender();
}

// Switches the flag, the scrim and the new terminal row together. It does not re-render; callers
// do that once they have changed error_ as well.
void ShareTargetScreen::_setBusy(bool busy) {
  busy_ = busy;
  scrim_->setGeometry(rect());
  scrim_->setVisible(busy);
  scrim_->raise();
  // The cast holds because newTerminal_ is assigned once, in the constructor, from a TapRow.
  static_cast<TapRow*>(newTerminal_)->enabledRow = !busy;
}

// The list is rebuilt from nothing rather than patched, so no pointer to a row may be kept from
// one render to the next.
void ShareTargetScreen::render(Consumer& c) {
  const ConnectionsState& machines = c.watch(connectionsProvider);
  const MeshState& mesh = c.watch(meshStateProvider);
  const std::optional<QString>& selected = c.watch(selectedConnectionIdProvider);
  const QStringList& order = c.watch(projectColourAxisProvider);
  const PaneViewLanguages& languages = c.watch(paneViewLanguagesProvider);
  const ThemeData& theme = c.watch(appThemeProvider);
  if (!ranked_) {
    // Set before the spawn, so the render that the ranking itself asks for does not start another
    // one. It is never cleared, so a failed ranking is not tried again on this screen.
    ranked_ = true;
    spawn(_rankWithHub(), "share target ranking");
  }
  if (!assetTokens_) assetTokens_ = shareAssetTokens(payload_);
  title_->setText(dlString(c, QStringLiteral("shareTargetSendTo"), QStringLiteral("Send to\u2026")));
  search_->edit()->setPlaceholderText(dlString(c, QStringLiteral("shareTargetSearchTerminals"), QStringLiteral("Search terminals")));
  newTerminalTitle_->setText(dlString(c, QStringLiteral("shareTargetNewTerminal"), QStringLiteral("New terminal")));
  newTerminalSubtitle_->setText(
      dlString(c, QStringLiteral("shareTargetCreateAProjectAnd"), QStringLiteral("Create a project and drop it there")));

  banner_->setVisible(error_.has_value());
  if (error_) {
    banner_->setText(*error_);
    QPalette pal = banner_->palette();
    // QLabel does not paint the palette's Window colour unless it fills its background. Both
    // colours derive from the theme's error colour and are set again at each render that has an
    // error, so they follow a theme change.
    banner_->setAutoFillBackground(true);
    pal.setColor(QPalette::Window, theme.colors.error.lighter(170));
    pal.setColor(QPalette::WindowText, theme.colors.error.darker(160));
    banner_->setPalette(pal);
  }

  // Deletes the old body with all its rows; Qt takes a deleted widget out of its layout, which
  // leaves list_ free for the new one. On the first render there is no body and this is skipped.
  if (listBody_) delete listBody_.data();
  auto* body = new QWidget;
  listBody_ = body;
  auto* column = edgeColumn(body, 2);

  const QList<ShareCandidate> live = shareLivePanes(machines.connections, mesh);
  const ShareOrderInputs inputs{.ranks = ranks_,
                                .tokens = *assetTokens_,
                                .selectedConnectionId = selected,
                                .primaryLanguage = languages.primary,
                                .secondaryLanguage = languages.secondary};
  const QList<ShareCandidate> shown = orderShareTargets(live, query_, inputs, mesh);
  shownKeys_.clear();
  emptyNote_.clear();
  // One clock reading serves the whole list, so panes last seen at the same moment show the same
  // age.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::current().wallMillis());
  // Machines that have not answered yet may still bring panes: say so instead of
  // saying there are none.
  loading_ = query_.trimmed().isEmpty() && shareTargetsStillLoading(machines.connections, mesh);
  // The old row was deleted with the old body, so its pointer must be dropped here.
  loadingRow_ = nullptr;
  if (loading_) {
    auto* row = new QWidget(body);
    row->setObjectName(QStringLiteral("shareTargetLoading"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, shown.isEmpty() ? 48 : 12, 16, shown.isEmpty() ? 48 : 12);
    line->addStretch(1);
    line->addWidget(new ProgressSpinner(16, 2.0, row));
    auto* text = new ThemedLabel(dlString(c, QStringLiteral("shareTargetLoadingTerminals"), QStringLiteral("Looking for terminals\u2026")),
                                 sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::muted, row);
    text->setObjectName(QStringLiteral("shareTargetLoadingText"));
    line->addWidget(text);
    line->addStretch(1);
    // With no panes the row goes in now; otherwise it waits until the panes have been added and
    // lands below them.
    if (shown.isEmpty()) column->addWidget(row);
    loadingRow_ = row;
  }
  // The note and the loading row exclude each other. A non-blank query keeps loading_ false, so a
  // search without a hit shows the note even while machines have yet to answer. Whether live is
  // empty lets the note tell no panes at all from none that match.
  if (shown.isEmpty() && !loading_) {
    emptyNote_ = shareEmptyNote(!live.isEmpty(), query_);
    auto* note = new ThemedLabel(emptyNote_, sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::muted);
    note->setObjectName(QStringLiteral("shareTargetEmpty"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setContentsMargins(16, 48, 16, 48);
    column->addWidget(note);
  }
  for (int i = 0; i < shown.size(); ++i) {
    const ShareCandidate& cand = shown[i];
    const PaneStateProjection* projection = cand.pane.projection ? &*cand.pane.projection : nullptr;
    const PaneView view = PaneView::fromMeshPane(cand.pane, languages.primary, languages.secondary);
    TerminalPaneRowData data;
    data.ordinal = terminalPickerOrdinal(i);
    data.title = view.primaryLabel;
    data.subtitle = cand.machine.name + QStringLiteral(" \u00B7 ") + cand.pane.session.name;
    std::optional<QString> size;
    // A pane reported as 0 by 0 gets no size; 120 by 40 gives 120x40.
    if (cand.pane.pane.width > 0 || cand.pane.pane.height > 0)
      size = QString::number(cand.pane.pane.width) + QLatin1Char('x') + QString::number(cand.pane.pane.height);
    data.meta = terminalPickerMeta({size, shareFormatAgo(cand.pane.lastSeenAt(), now)});
    if (const std::optional<QString> agent = paneAgentLabel(cand.pane.pane.agent, projection, cand.pane.pane.currentCommand))
      data.agent = AgentPillLook{.text = agent->toUpper()};
    data.accent = projectIdentity(order, cand.pane.session.name, theme.isDark()).accent;
    data.working = projection && projection->agentActivity && projection->agentActivity->isOngoing();
    data.unread = projection && projection->readState && projection->readState->unread;
    data.selected = shareIsCurrentPane(cand, selected, mesh);
    auto* row = new TerminalPaneRow;
    const QString key = candidateKey(cand.machine.id, cand.pane.pane.id);
    row->setObjectName(QStringLiteral("shareTargetRow-") + key);
    row->setData(std::move(data));
    // Captures copies of the ids: cand belongs to shown, which is gone by the time the row is
    // tapped.
    row->onTap = [this, id = cand.machine.id, pane = cand.pane.pane.id] { pickPane(id, pane); };
    column->addWidget(row);
    shownKeys_ << key;
  }
  if (loading_ && !shown.isEmpty()) column->addWidget(loadingRow_);
  column->addStretch(1);
  list_->addWidget(body);
}

// Asks the hub for plans that suit the shared asset and turns the answer into ranks_. Without an
// asset, a consumer, a result or any ranks it ends quietly and the list keeps its order.
QCoro::Task<void> ShareTargetScreen::_rankWithHub() {
  const std::optional<WorkPlanAsset> asset = shareRankingAsset(payload_);
  if (!asset) co_return;
  Consumer* c = consumer();
  if (!c) co_return;
  const WorkResumeApi api = currentWorkResumeApi(c->container());
  // The screen may be closed during the await. The guarded pointer is null then, and it is tested
  // before any member is touched.
  QPointer<ShareTargetScreen> self(this);
  std::optional<WorkPlanResult> result;
  try {
    // The call gets a limit of 6000 ms. The list stays usable meanwhile, since render() does not
    // wait for this task.
    auto planning = api.planResult(Millis(kShareTargetPlanTimeoutMs), QString(), asset);
    result = co_await std::move(planning);
  } catch (...) {
    // A plan that fails only leaves the list unranked.
    co_return;
  }
  if (!self || !result) co_return;
  QHash<QString, int> ranks = shareHubRanks(result->plans);
  if (ranks.isEmpty()) co_return;
  ranks_ = std::move(ranks);
  rerender();
}

void ShareTargetScreen::pickPane(const QString& connectionId, const QString& paneId) {
  if (busy_) return;
  spawn(_pickPane(connectionId, paneId), "share to pane");
}

void ShareTargetScreen::startNewTerminal() {
  if (busy_) return;
  spawn(_startNewTerminal(), "share to new terminal");
}

// On success the screen stays busy, so no second send can start while the caller opens its
// destination. Only a failure clears busy_ and lets the user pick again.
QCoro::Task<std::optional<std::vector<PreparedUpload>>> ShareTargetScreen::_prepareUploads() {
  Consumer* c = consumer();
  if (busy_ || !c) co_return std::nullopt;
  // Busy is set before the await, so a tap during the preparation finds it set. Clearing error_
  // and rendering takes away the banner of an earlier attempt.
  _setBusy(true);
  error_.reset();
  rerender();
  QPointer<ShareTargetScreen> self(this);
  std::shared_ptr<FileDropExecutionService> service = c->container().read(fileDropExecutionServiceProvider);
  auto preparing = service->prepareUploads(payload_);
  Result<std::vector<PreparedUpload>, QString> prepared = co_await std::move(preparing);
  if (!self) co_return std::nullopt;
  if (!prepared) {
    _setBusy(false);
    error_ = prepared.error();
    rerender();
    co_return std::nullopt;
  }
  co_return std::move(prepared.value());
}

// Takes the ids by value: pickPane() gets references into the row's callback, and the render in
// _prepareUploads() replaces the rows.
QCoro::Task<void> ShareTargetScreen::_pickPane(QString connectionId, QString paneId) {
  auto preparing = _prepareUploads();
  const std::optional<std::vector<PreparedUpload>> prepared = co_await std::move(preparing);
  if (!prepared) co_return;
  ProviderContainer& container = consumer()->container();
  // The pane is looked up after the preparation, in the mesh state as it is by then. If it has
  // gone, session name and window index stay unset and the router gets only the connection and
  // pane ids. The match is copied, so no pointer into the mesh state is kept.
  std::optional<MeshPane> pane;
  if (const MachineState* m = container.state(meshStateProvider).machine(connectionId))
    for (const PresentedSession& s : m->presentedSessions())
      for (const MeshPane& p : s.panes)
        if (p.pane.id == paneId) pane = p;
  QStringList paths;
  for (const PreparedUpload& u : *prepared) paths << u.localPath;
  PaneOpenOptions options;
  if (pane) {
    options.sessionName = pane->session.name;
    options.windowIndex = pane->window.index;
  }
  options.paneId = paneId;
  options.sharedUpload = SharedUploadIntent{};
  options.replace = true;
  options.reason = QStringLiteral("share-target");
  PaneOpenRouter* router = container.read(paneOpenRouterProvider);
  // The opened pane's terminal offers these files to the user before it uploads them.
  // The request names the pane, so no other terminal takes it, and it is posted
  // before opening: a router that pushes the terminal page completes only when that
  // page closes, and the terminal takes a request for its pane when it mounts.
  container.read(paneUploadIntentProvider)
      .request(PaneUploadIntent{.localPaths = paths, .connectionId = connectionId, .paneId = paneId});
  auto opening = router->open(this, connectionId, std::move(options));
  co_await std::move(opening);
}

QCoro::Task<void> ShareTargetScreen::_startNewTerminal() {
  auto preparing = _prepareUploads();
  const std::optional<std::vector<PreparedUpload>> prepared = co_await std::move(preparing);
  if (!prepared) co_return;
  ProviderContainer& container = consumer()->container();
  Navigator* nav = Navigator::of(this);
  if (!nav) co_return;
  // Navigator and container are taken before pop(), which takes this screen off. After it the code
  // uses only locals, and the sheet gets the navigator as its context instead of this screen.
  QWidget* context = nav;
  ProviderContainer* scope = &container;
  nav->pop();
  StartNewWorkRequest request;
  request.sharedUploadFiles = *prepared;
  showStartNewWorkSheet(context, *scope, std::move(request));
}

// Reading can end without a payload in two ways, and both log a line and push nothing: an error,
// logged with its own description, or a success that holds no value, logged as not a map.
void openShareTargetScreen(Navigator& navigator, const Json& payload) {
  const RecordResult<std::optional<SharedDropPayload>> read = SharedDropPayload::fromJson(payload);
  if (!read || !read.value()) {
    consoleLog(u"share", QStringLiteral("share ignored: %1").arg(read ? QStringLiteral("not a map") : read.error().describe()));
    return;
  }
  (void)navigator.push(new ShareTargetScreen(std::move(*read.value())), QStringLiteral("share-target"));
}

}  // namespace wendrake
