/*
 * Builds the sheet in which a user composes text for a terminal pane and carries its buttons,
 * dictation, history and hand-off to the model and the services. The model owns the text and the
 * decisions. The field mirrors it both ways, through syncModelFromField and syncFieldFromModel,
 * and refresh() asks the model for a look and paints it on the widgets. Provider listeners,
 * registered after build() has made the widgets, call back into refresh(), the upload lane or
 * onAsrChange(). Work that waits runs in spawned coroutines, which test an alive token before
 * touching the widget again, because the sheet can be deleted during the wait.
 */
#include "app/screens/terminal/terminal_input_composer.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "app/models/mesh_state.h"
#include "app/providers/active_terminal_provider.h"
#include "app/providers/asr_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/session_capabilities_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/snippet_picker_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/terminal/terminal_composer_model.h"
#include "app/services/activity/activity_log_service.h"
#include "app/providers/l10n_source.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/session/active_terminal.h"
#include "app/services/session/session_capabilities.h"
#include "app/services/session/session_service.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/terminal/terminal_context_extractor.h"
#include "app/services/voice/asr_lexicon.h"
#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/asr_patch_segment.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {

namespace terminal_input_composer_detail {

constexpr int kIconSize = 18;
constexpr int kGlyphSize = 16;
constexpr int kPanelRadius = 8;
constexpr Millis kComposerSnackDuration{3000};
// These two limits thin out the layout samples sent while dictation is active here. A sample needs
// 80 ms since the last one sent and a move of at least 0.5 in height or keyboard inset; see
// measureForJitter().
constexpr qint64 kJitterMinIntervalMs = 80;
constexpr double kJitterMinDelta = 0.5;
constexpr int kButtonHeight = 36;

// The alpha is on the 0 to 255 scale that Qt style sheets accept, so 40 gives a tint of about 16
// percent and 120 one of about 47 percent.
QString rgba(const QColor& c, int alpha) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// The flush symbol: a cistern with its lever, the seat, the bowl and its foot.
QPixmap toiletPixmap(const QColor& color, int size, qreal dpr) {
  // The pixmap is made in device pixels and never smaller than one, since a zero-sized pixmap
  // cannot be painted on. Size 16 at a ratio of 1.5 gives 24 device pixels.
  const int device = std::max(1, qRound(size * dpr));
  QPixmap out(device, device);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes below are laid out on a 24 by 24 grid, and this scale maps that grid to the real
  // size. At 24 device pixels the factor is 1; at 48 it is 2, and the 1.8 pen widens with it.
  p.scale(device / 24.0, device / 24.0);
  QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(5, 3, 6, 8), 1, 1);  // cistern
  p.drawLine(QPointF(7, 5.5), QPointF(9.5, 5.5));  // lever
  p.drawLine(QPointF(11, 11), QPointF(20, 11));  // seat
  QPainterPath bowl;
  bowl.moveTo(5, 11);
  bowl.lineTo(20, 11);
  bowl.cubicTo(20, 15.5, 16.5, 17, 13, 17);
  bowl.lineTo(9, 17);
  bowl.cubicTo(6.5, 17, 5, 14.5, 5, 11);
  p.drawPath(bowl);
  p.drawLine(QPointF(10, 17), QPointF(9, 21));  // foot
  p.drawLine(QPointF(9, 21), QPointF(15, 21));
  p.drawLine(QPointF(14, 17), QPointF(15, 21));
  p.end();
  // The ratio is set after painting has ended. Set earlier, it would make the painter scale by the
  // ratio on top of the scale above, and the drawing would run off the pixmap.
  out.setDevicePixelRatio(dpr);
  return out;
}

// A small progress ring in place of a running button's content.
QPixmap spinnerPixmap(const QColor& color, int size, qreal dpr) {
  const int device = std::max(1, qRound(size * dpr));
  QPixmap out(device, device);
  out.fill(Qt::transparent);
  QPainter p(&out);
  // The ring is inset by its own stroke width, so the stroke is not cut at the pixmap's edge. Size
  // 18 at ratio 2 gives 36 device pixels, a stroke of 4 and a rectangle 28 wide starting at 4.
  const qreal w = 2.0 * dpr;
  paintBusyRing(p, QRectF(w, w, device - 2 * w, device - 2 * w), color, w);
  p.end();
  out.setDevicePixelRatio(dpr);
  return out;
}

// The field: Enter and Shift+Enter insert a line break (the keypad's Enter is left
// to the widget); Control+Up and Control+Down step through the history.
class ComposerField final : public QPlainTextEdit {
 public:
  explicit ComposerField(QWidget* parent) : QPlainTextEdit(parent) {}
  std::function<void()> onNewline;
  std::function<void(bool older)> onHistoryStep;

 protected:
  // Handled keys are accepted and do not reach the base class, so the widget neither inserts its
  // own line break nor moves the caret, and the model makes the edit instead. Only the keypad
  // modifier is tested for Return, so Control+Return breaks the line as well. A callback that is
  // not set still swallows its key.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return && !(e->modifiers() & Qt::KeypadModifier)) {
      if (onNewline) onNewline();
      e->accept();
      return;
    }
    if ((e->modifiers() & Qt::ControlModifier) && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
      if (onHistoryStep) onHistoryStep(e->key() == Qt::Key_Up);
      e->accept();
      return;
    }
    QPlainTextEdit::keyPressEvent(e);
  }
};

// These names go into telemetry, so renaming one changes what is recorded. The switch has no
// default, which lets a compiler warn when a mode is added; the return after it covers a value
// outside the enum.
QString asrModeName(AsrCaptureMode mode) {
  switch (mode) {
    case AsrCaptureMode::idle: return QStringLiteral("idle");
    case AsrCaptureMode::starting: return QStringLiteral("starting");
    case AsrCaptureMode::streaming: return QStringLiteral("streaming");
    case AsrCaptureMode::localQueued: return QStringLiteral("localQueued");
    case AsrCaptureMode::stopping: return QStringLiteral("stopping");
  }
  return QStringLiteral("idle");
}

// Style sheets are re-polished on every set: only a change is applied.
void setSheet(QWidget* w, const QString& sheet) {
  // Besides saving work, the comparison matters because refresh() runs on each dictation and
  // session change, and unchanged sheets would otherwise restyle their widgets each time.
  if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

QToolButton* iconButton(QWidget* parent, const QString& name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setAutoRaise(true);
  b->setIconSize(QSize(kIconSize, kIconSize));
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace terminal_input_composer_detail

namespace tcomp = terminal_input_composer_detail;

// The pointers do not own anything: the widgets are children of the composer or of one of its
// frames, and Qt deletes them with their parent. They are null until build() has run, so nothing
// that reads them may be called before it. laneShown is the upload lane now on screen, kept
// because the cancel button and the eliding on resize need it after the refresh that produced it.
struct TerminalInputComposer::Parts {
  QLabel* title = nullptr;
  QLabel* queuedChip = nullptr;
  QToolButton* historyButton = nullptr;
  QLabel* hintChip = nullptr;
  QFrame* handoff = nullptr;
  QLabel* handoffIcon = nullptr;
  QLabel* handoffLabel = nullptr;
  QPushButton* handoffPreview = nullptr;
  QToolButton* handoffRemove = nullptr;
  QFrame* lane = nullptr;
  QLabel* laneIcon = nullptr;
  QLabel* laneTitle = nullptr;
  QToolButton* laneCancel = nullptr;
  QProgressBar* laneProgress = nullptr;
  QLabel* laneDetail = nullptr;
  QFrame* context = nullptr;
  QToolButton* contextHeader = nullptr;
  QLabel* contextTerms = nullptr;
  QFrame* fieldBox = nullptr;
  QToolButton* snippet = nullptr;
  tcomp::ComposerField* field = nullptr;
  QToolButton* mic = nullptr;
  QLabel* error = nullptr;
  QFrame* history = nullptr;
  QPushButton* scopePane = nullptr;
  QPushButton* scopeAll = nullptr;
  QListWidget* historyList = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* upload = nullptr;
  QPushButton* flush = nullptr;
  QPushButton* enter = nullptr;
  std::optional<ComposerUploadLane> laneShown;
};

// Kept in one object so that the destructor can end every subscription in a single step. lastAsr
// is the dictation state seen before the current one; the listener is given only the new state,
// while onAsrChange() needs both.
struct TerminalInputComposer::Subscriptions {
  std::vector<ProviderSubscription> providers;
  Subscription controller;
  AsrState lastAsr;
};

// The returned function keeps the container's address, not a copy, so the container must outlive
// the factory and the widgets it makes. The new composer has no parent, and whoever calls the
// factory has to place it in one.
TerminalComposerFactory terminalInputComposerFactory(ProviderContainer& container) {
  ProviderContainer* c = &container;
  return [c](TerminalComposerParams params) -> QWidget* { return new TerminalInputComposer(*c, std::move(params)); };
}

// The order of the body matters. The model must exist before build(), whose handlers use it; the
// widgets must exist before listeners are added, as these draw on them; and the first sync and
// refresh come last, to show the draft and the present state without waiting for a change.
TerminalInputComposer::TerminalInputComposer(ProviderContainer& container, TerminalComposerParams params,
                                             QWidget* parent)
    : QWidget(parent), c_(container), params_(std::move(params)), ui_(std::make_unique<Parts>()),
      subs_(std::make_unique<Subscriptions>()) {
  setObjectName(QStringLiteral("terminal-composer"));
  TerminalComposerModel::Inputs in{params_.connectionId, params_.paneId, params_.paneKey, params_.inputIntentId,
                                   params_.initialText};
  ProviderContainer* c = &c_;
  // The model is given a function instead of a state, so it reads the dictation state of the
  // moment whenever it asks. The container pointer is captured by value for that, without tying
  // the function to this widget.
  model_ = std::make_unique<TerminalComposerModel>(std::move(in), [c] { return c->state(asrProvider); });
  model_->onChanged = [this](const QString& text) {
    if (params_.onChanged) params_.onChanged(text);
  };
  model_->scheduleTailFollow = [this] { scheduleTailFollow(); };
  // The lexicon starts loading now; dictation uses it.
  (void)c_.read(asrLexiconProvider);
  build();
  // From here on a change to the model's value, such as a snippet, a history step or a transcript,
  // reaches the field through this one listener. Code that edits the model therefore need not
  // touch the field.
  subs_->controller = model_->controller().addListener([this] { syncFieldFromModel(); });
  model_->segment().attachAnimation([this] { return model_->text(); },
                                    [this](const AsrDraftSegmentEdit& edit) { applyAsrEdit(edit.text, edit.caretOffset); });
  // Seeded with the state at opening, so that the first dictation change is compared with what was
  // really there and a partial already present does not count as new.
  subs_->lastAsr = c_.state(asrProvider);
  const AliveToken alive = alive_.token();
  // These four sources need the same answer, a full refresh, so their new value is ignored and
  // read again in refresh(). The journal and the dictation state have listeners of their own
  // below, since they need narrower work.
  auto watch = [this, alive](auto& provider) {
    subs_->providers.push_back(c_.listen(provider, [this, alive](const auto&) {
      if (alive) refresh();
    }));
  };
  watch(sessionServiceProvider);
  watch(sessionCapabilitiesProvider);
  watch(asrUiProvider);
  watch(pendingHandoffIntentProvider);
  subs_->providers.push_back(c_.listen(operationJournalProvider, [this, alive](const OperationJournalState&) {
    if (alive) refreshUploadLane();
  }));
  subs_->providers.push_back(c_.listen(asrProvider, [this, alive](const AsrState& next) {
    if (!alive) return;
    const AsrState previous = subs_->lastAsr;
    // Stored before onAsrChange() runs, because that method can itself change the dictation state
    // by clearing the final text. A change that arrives from there is then compared with this
    // state and not with an older one.
    subs_->lastAsr = next;
    onAsrChange(previous, next);
  }));
  // Needs the widgets in place: without a preference store the coroutine has nothing to wait for
  // and may rebuild the list before this call returns.
  loadHistory();
  syncFieldFromModel();
  refreshUploadLane();
  refresh();
  // The field has the keyboard, with the caret at the end of the draft.
  setFocusProxy(ui_->field);
  // The widget is still being constructed and is not on screen, so focus and caret wait for the
  // next frame. The sheet may be closed before that frame comes, which is why the token is tested
  // first.
  FrameScheduler::instance().addPostFrameCallback([this, alive] {
    if (!alive) return;
    ui_->field->setFocus(Qt::OtherFocusReason);
    QTextCursor end = ui_->field->textCursor();
    end.movePosition(QTextCursor::End);
    ui_->field->setTextCursor(end);
    scheduleTailFollow();
  });
}

// Listeners go first, so no provider change can call into a composer that is half destroyed. The
// segment's animation is detached next, as its two callbacks capture this. The abandon check
// repeats the one in closeSheet() for a sheet that is deleted without passing through there, for
// example by its host.
TerminalInputComposer::~TerminalInputComposer() {
  subs_.reset();
  model_->segment().detachAnimation();
  if (model_->takeAbandon() && params_.onAbandon) params_.onAbandon();
}

QPlainTextEdit* TerminalInputComposer::field() const { return ui_->field; }

// ---------------------------------------------------------------- building

void TerminalInputComposer::build() {
  // Creates each widget once, from top to bottom; later changes only show, hide or restyle them.
  // Widgets get their parent here, so no deletion is needed elsewhere. Text that depends on state
  // is left empty and filled by applyLook() and the refresh methods.
  Parts& u = *ui_;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 10, 14, 12);
  column->setSpacing(8);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  u.title = new QLabel(dlString(c_, QStringLiteral("terminalInputTitle"), QStringLiteral("Terminal Input")), this);
  u.title->setObjectName(QStringLiteral("composer-title"));
  QFont bold = u.title->font();
  bold.setBold(true);
  u.title->setFont(bold);
  u.queuedChip = new QLabel(this);
  u.queuedChip->setObjectName(QStringLiteral("composer-queued"));
  u.historyButton = tcomp::iconButton(this, QStringLiteral("composer-history-button"));
  u.historyButton->setToolTip(dlString(c_, QStringLiteral("commandHistory"), QStringLiteral("Command history")));
  // The model flips the panel's state, then the rows are rebuilt, then refresh() shows or hides
  // the panel. Rows come before the refresh so the panel does not appear with an outdated list.
  connect(u.historyButton, &QToolButton::clicked, this, [this] {
    model_->toggleHistory();
    rebuildHistory();
    refresh();
  });
  u.hintChip = new QLabel(dlString(c_, QStringLiteral("shiftEnterNewline"), QStringLiteral("Shift+Enter: 改行")), this);
  u.hintChip->setObjectName(QStringLiteral("composer-hint-chip"));
  titleRow->addWidget(u.title);
  titleRow->addWidget(u.queuedChip);
  titleRow->addStretch(1);
  titleRow->addWidget(u.historyButton);
  titleRow->addWidget(u.hintChip);
  column->addLayout(titleRow);

  // Hand-off pill.
  u.handoff = new QFrame(this);
  u.handoff->setObjectName(QStringLiteral("composer-handoff"));
  {
    auto* row = new QHBoxLayout(u.handoff);
    row->setContentsMargins(10, 4, 6, 4);
    u.handoffIcon = new QLabel(u.handoff);
    u.handoffLabel = new QLabel(u.handoff);
    u.handoffLabel->setObjectName(QStringLiteral("composer-handoff-label"));
    u.handoffLabel->setFont(bold);
    u.handoffPreview = new QPushButton(dlString(c_, QStringLiteral("terminalHandoffPreview"), QStringLiteral("Preview")),
                                       u.handoff);
    u.handoffPreview->setObjectName(QStringLiteral("composer-handoff-preview"));
    u.handoffPreview->setFlat(true);
    u.handoffRemove = tcomp::iconButton(u.handoff, QStringLiteral("composer-handoff-remove"));
    u.handoffRemove->setToolTip(dlString(c_, QStringLiteral("terminalHandoffRemove"), QStringLiteral("Remove")));
    connect(u.handoffPreview, &QPushButton::clicked, this, [this] { _previewHandoff(); });
    connect(u.handoffRemove, &QToolButton::clicked, this, [this] { _removeHandoff(); });
    row->addWidget(u.handoffIcon);
    row->addWidget(u.handoffLabel, 1);
    row->addWidget(u.handoffPreview);
    row->addWidget(u.handoffRemove);
  }
  column->addWidget(u.handoff);

  // Upload lane.
  u.lane = new QFrame(this);
  u.lane->setObjectName(QStringLiteral("composer-upload-lane"));
  {
    auto* v = new QVBoxLayout(u.lane);
    v->setContentsMargins(10, 6, 6, 6);
    v->setSpacing(4);
    auto* row = new QHBoxLayout;
    u.laneIcon = new QLabel(u.lane);
    u.laneTitle = new QLabel(u.lane);
    u.laneTitle->setObjectName(QStringLiteral("composer-upload-title"));
    u.laneTitle->setFont(bold);
    u.laneCancel = tcomp::iconButton(u.lane, QStringLiteral("composer-upload-cancel"));
    u.laneCancel->setToolTip(dlString(c_, QStringLiteral("terminalInputCancelUpload"), QStringLiteral("Cancel upload")));
    connect(u.laneCancel, &QToolButton::clicked, this, [this] {
      // The operation is looked up at the time of the click, not captured when the button was
      // made, because the lane can move on to another upload while the same button stays in place.
      if (ui_->laneShown) c_.read(operationJournalProvider).cancel(ui_->laneShown->operationId);
    });
    row->addWidget(u.laneIcon);
    row->addWidget(u.laneTitle, 1);
    row->addWidget(u.laneCancel);
    v->addLayout(row);
    u.laneProgress = new QProgressBar(u.lane);
    u.laneProgress->setObjectName(QStringLiteral("composer-upload-progress"));
    u.laneProgress->setTextVisible(false);
    u.laneProgress->setFixedHeight(3);
    v->addWidget(u.laneProgress);
    u.laneDetail = new QLabel(u.lane);
    u.laneDetail->setObjectName(QStringLiteral("composer-upload-detail"));
    u.laneDetail->setFont(AppTheme::jetBrainsMono9().font());
    v->addWidget(u.laneDetail);
  }
  column->addWidget(u.lane);

  // Dictation context panel.
  u.context = new QFrame(this);
  u.context->setObjectName(QStringLiteral("composer-asr-context"));
  {
    auto* v = new QVBoxLayout(u.context);
    v->setContentsMargins(8, 4, 8, 6);
    u.contextHeader = new QToolButton(u.context);
    u.contextHeader->setObjectName(QStringLiteral("composer-asr-context-header"));
    u.contextHeader->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    u.contextHeader->setAutoRaise(true);
    u.contextHeader->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(u.contextHeader, &QToolButton::clicked, this, [this] {
      model_->setContextExpanded(!model_->contextExpanded());
      refresh();
    });
    u.contextTerms = new QLabel(u.context);
    u.contextTerms->setObjectName(QStringLiteral("composer-asr-context-terms"));
    u.contextTerms->setWordWrap(true);
    // Rich text is fixed here because the terms are drawn as coloured spans. Each term must
    // therefore be escaped before it goes into the label, as refreshContextPanel() does.
    u.contextTerms->setTextFormat(Qt::RichText);
    v->addWidget(u.contextHeader);
    v->addWidget(u.contextTerms);
  }
  column->addWidget(u.context);

  // The field with the snippet and microphone buttons.
  u.fieldBox = new QFrame(this);
  u.fieldBox->setObjectName(QStringLiteral("composer-field-box"));
  {
    auto* row = new QHBoxLayout(u.fieldBox);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    u.snippet = tcomp::iconButton(u.fieldBox, QStringLiteral("composer-snippet"));
    u.snippet->setToolTip(dlString(c_, QStringLiteral("terminalInputInsertSnippet"), QStringLiteral("Insert snippet")));
    connect(u.snippet, &QToolButton::clicked, this, [this] { _pickAndInsertSnippet(); });
    u.field = new tcomp::ComposerField(u.fieldBox);
    u.field->setObjectName(QStringLiteral("terminal-composer-editor"));
    u.field->setFrameShape(QFrame::NoFrame);
    u.field->setFont(AppTheme::jetBrainsMono10().font());
    // Tab leaves the field for the next control instead of putting a tab character into the draft,
    // so the buttons stay reachable by keyboard.
    u.field->setTabChangesFocus(true);
    // The edit is made in the model, and the controller listener then brings the new text and
    // caret back to the field. Letting the widget insert the break itself would go round the
    // model's own insertNewline().
    u.field->onNewline = [this] { model_->insertNewline(); };
    u.field->onHistoryStep = [this](bool older) {
      if (older) {
        model_->historyOlder();
      } else {
        model_->historyNewer();
      }
    };
    // Text and caret are separate signals, and both are needed: an arrow key moves the caret
    // without changing the text. A typed letter can raise both, in which case the second call
    // finds the model already equal and does nothing.
    connect(u.field, &QPlainTextEdit::textChanged, this, [this] { syncModelFromField(); });
    connect(u.field, &QPlainTextEdit::cursorPositionChanged, this, [this] { syncModelFromField(); });
    // The height follows the document, so it is measured again on each content change, whether the
    // edit was typed or written by syncFieldFromModel().
    connect(u.field->document(), &QTextDocument::contentsChanged, this, [this] { fitField(); });
    u.mic = tcomp::iconButton(u.fieldBox, QStringLiteral("composer-mic"));
    connect(u.mic, &QToolButton::clicked, this, [this] { _toggleAsr(); });
    row->addWidget(u.snippet, 0, Qt::AlignTop);
    row->addWidget(u.field, 1);
    row->addWidget(u.mic, 0, Qt::AlignTop);
  }
  column->addWidget(u.fieldBox);

  u.error = new QLabel(this);
  u.error->setObjectName(QStringLiteral("composer-error"));
  u.error->setWordWrap(true);
  tcomp::setSheet(u.error, QStringLiteral("color: #EF4444;"));
  column->addWidget(u.error);

  // History panel.
  u.history = new QFrame(this);
  u.history->setObjectName(QStringLiteral("composer-history"));
  {
    auto* v = edgeColumn(u.history, 4);
    auto* chips = new QHBoxLayout;
    u.scopePane = new QPushButton(dlString(c_, QStringLiteral("scopeThisPane"), QStringLiteral("This work item")), u.history);
    u.scopePane->setObjectName(QStringLiteral("composer-scope-pane"));
    u.scopeAll = new QPushButton(dlString(c_, QStringLiteral("scopeAllPanes"), QStringLiteral("All work items")), u.history);
    u.scopeAll->setObjectName(QStringLiteral("composer-scope-all"));
    for (QPushButton* chip : {u.scopePane, u.scopeAll}) {
      // A click on a checkable button flips its checked state before the handler runs. The
      // handlers set the scope in the model and refresh, and applyLook() then sets both chips from
      // the model. A second click on the chosen chip thus leaves it checked.
      chip->setCheckable(true);
      chip->setCursor(Qt::PointingHandCursor);
      chips->addWidget(chip);
    }
    chips->addStretch(1);
    connect(u.scopePane, &QPushButton::clicked, this, [this] {
      model_->selectHistoryScope(false);
      rebuildHistory();
      refresh();
    });
    connect(u.scopeAll, &QPushButton::clicked, this, [this] {
      model_->selectHistoryScope(true);
      rebuildHistory();
      refresh();
    });
    v->addLayout(chips);
    u.historyList = new QListWidget(u.history);
    u.historyList->setObjectName(QStringLiteral("composer-history-list"));
    u.historyList->setMaximumHeight(kComposerHistoryMaxHeight);
    u.historyList->setFont(AppTheme::jetBrainsMono10().font());
    u.historyList->setTextElideMode(Qt::ElideRight);
    u.historyList->setUniformItemSizes(true);
    connect(u.historyList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
      // The row number is used directly as the index into the model's visible history. This holds
      // only while rebuildHistory() adds one row per entry in the same order, so rows must not be
      // sorted, filtered or grouped in the widget alone.
      model_->pickHistory(static_cast<std::size_t>(ui_->historyList->row(item)));
      ui_->field->setFocus(Qt::OtherFocusReason);
    });
    v->addWidget(u.historyList);
  }
  column->addWidget(u.history);

  // Action row: four buttons of equal width.
  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  u.cancel = new QPushButton(dlString(c_, QStringLiteral("commonCancel"), QStringLiteral("Cancel")), this);
  u.cancel->setObjectName(QStringLiteral("terminal-composer-cancel"));
  u.upload = new QPushButton(this);
  u.upload->setObjectName(QStringLiteral("terminal-composer-upload"));
  u.flush = new QPushButton(this);
  u.flush->setObjectName(QStringLiteral("terminal-composer-flush"));
  u.flush->setToolTip(dlString(c_, QStringLiteral("inputFlush"), QStringLiteral("Flush")));
  u.flush->setAccessibleName(dlString(c_, QStringLiteral("termMiscFlush"), QStringLiteral("Flush")));
  u.enter = new QPushButton(this);
  u.enter->setObjectName(QStringLiteral("terminal-composer-send"));
  for (QPushButton* b : {u.cancel, u.upload, u.flush, u.enter}) {
    // In a dialog, Qt lets Enter press a default or auto-default button. Both are turned off so
    // that sending takes a deliberate press on one of these buttons.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setMinimumHeight(tcomp::kButtonHeight);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setCursor(Qt::PointingHandCursor);
    actions->addWidget(b, 1);
  }
  // The strips show only when they have something to say.
  for (QWidget* strip : {static_cast<QWidget*>(u.handoff), static_cast<QWidget*>(u.lane),
                         static_cast<QWidget*>(u.context), static_cast<QWidget*>(u.error),
                         static_cast<QWidget*>(u.history)})
    strip->hide();
  connect(u.cancel, &QPushButton::clicked, this, [this] { closeSheet(); });
  // Escape closes as Cancel does; the draft stays.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // With this context the shortcut works while the composer or a child such as the field has
  // focus, and leaves Escape alone when focus is elsewhere in the window.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [this] { closeSheet(); });
  connect(u.upload, &QPushButton::clicked, this, [this] { _handleUpload(); });
  connect(u.flush, &QPushButton::clicked, this, [this] { _handleFlush(false); });
  connect(u.enter, &QPushButton::clicked, this, [this] { _handleFlush(true); });
  column->addLayout(actions);
}

// ---------------------------------------------------------------- field mirror

void TerminalInputComposer::syncModelFromField() {
  // Set while syncFieldFromModel() is writing. Its setPlainText and setTextCursor raise the same
  // signals as typing does, and without this guard a half-finished state, new text with the caret
  // at 0, would be copied back into the model.
  if (syncing_) return;
  const QTextCursor cur = ui_->field->textCursor();
  // Anchor and position are passed in that order, so the direction of a selection survives: one
  // dragged backwards from 8 to 3 gives base 8 and extent 3.
  TextEditingValue next{ui_->field->toPlainText(), cur.anchor(), cur.position(), -1, -1};
  // Ends the round trip. A change in the model writes to the field and a change in the field
  // writes to the model; equality on both sides is what stops the two from calling each other
  // without end.
  if (next == model_->controller().value()) return;
  model_->controller().setValue(std::move(next));
}

void TerminalInputComposer::syncFieldFromModel() {
  const TextEditingValue& v = model_->controller().value();
  QPlainTextEdit* f = ui_->field;
  const QTextCursor now = f->textCursor();
  const bool sameText = f->toPlainText() == v.text;
  // Returns when the field already shows the value, which is the usual case after typing, since
  // the edit came from the field. A model value with a negative offset never equals a real caret
  // and goes on to be placed below.
  if (sameText && now.anchor() == v.selectionBase && now.position() == v.selectionExtent) return;
  syncing_ = true;
  // Replacing the text resets the caret and the undo history, so it is done only when the text
  // differs; a mere caret move keeps both.
  if (!sameText) f->setPlainText(v.text);
  QTextCursor cur = f->textCursor();
  const int size = static_cast<int>(v.text.size());
  // A negative offset means the end of the text, and larger ones are cut to it, because
  // QTextCursor rejects positions outside the document. With the six characters of "ls -la", an
  // offset of -1 gives 6, 9 gives 6 and 2 stays 2. The second call keeps the anchor set here, so
  // the pair forms a selection.
  cur.setPosition(std::clamp(v.selectionBase < 0 ? size : v.selectionBase, 0, size));
  cur.setPosition(std::clamp(v.selectionExtent < 0 ? size : v.selectionExtent, 0, size), QTextCursor::KeepAnchor);
  f->setTextCursor(cur);
  syncing_ = false;
}

// The way dictated text enters the draft: the segment works out the whole new text and caret, the
// model takes them, and the controller listener updates the field. The view is then asked to
// follow, since dictation usually adds text below the visible part.
void TerminalInputComposer::applyAsrEdit(const QString& text, int caret) {
  model_->writeProgrammatic(text, caret);
  scheduleTailFollow();
}

void TerminalInputComposer::scheduleTailFollow() {
  // Requests within one frame are merged into one jump. A transcript can change several times
  // before the next frame, and a single scroll after the last change has the same result.
  if (tailFollowScheduled_) return;
  tailFollowScheduled_ = true;
  const AliveToken alive = alive_.token();
  FrameScheduler::instance().addPostFrameCallback([this, alive] {
    if (!alive) return;
    // Cleared before the jump, so that a request raised during it is scheduled for a later frame
    // and not dropped.
    tailFollowScheduled_ = false;
    jumpToTail();
    // The scroll range can still grow after the frame, once the new height has been laid out, so
    // the jump is repeated one event-loop turn later. Passing this as the timer's context cancels
    // the call if the composer is destroyed first.
    QTimer::singleShot(0, this, [this] { jumpToTail(); });
  });
}

void TerminalInputComposer::jumpToTail() {
  QScrollBar* bar = ui_->field->verticalScrollBar();
  // A maximum of zero means that the whole text fits, so there is nothing to scroll.
  if (!bar || bar->maximum() <= 0) return;
  if (std::abs(bar->value() - bar->maximum()) >= 1) bar->setValue(bar->maximum());
}

// ---------------------------------------------------------------- drawing

void TerminalInputComposer::refresh() {
  // Gathers the outside state the look depends on and leaves the decisions to the model.
  // Availability of the snippet picker needs two tests, since calling an empty function object
  // would throw: the function must be set, and it must return true.
  ComposerLookInputs in{c_.read(sessionCapabilitiesProvider).input.state,
                        c_.state(sessionServiceProvider).queuedInputLength, c_.state(asrUiProvider),
                        c_.read(snippetPickerProvider).available && c_.read(snippetPickerProvider).available()};
  ComposerLook look = model_->look(in);
  look.micAvailable = c_.read(asrProvider).available();
  // The model names a hint by key with English text beside it, and the words are looked up here,
  // where the container is at hand. An empty key leaves the hint the look already carries.
  if (!look.hintText.key.isEmpty()) look.hint = dlString(c_, look.hintText.key, look.hintText.english);
  applyLook(look);
  refreshHandoff();
  refreshContextPanel(look.dictation.owned, look.dictation.activeHere);
  if (look.dictation.activeHere) {
    const AliveToken alive = alive_.token();
    // Applying the look may change heights that the layout settles only afterwards, so the
    // measurement waits for the next event-loop turn. It runs only while dictation is active in
    // this composer.
    QTimer::singleShot(0, this, [this, alive] {
      if (alive) measureForJitter();
    });
  }
}

void TerminalInputComposer::applyLook(const ComposerLook& look) {
  Parts& u = *ui_;
  const ThemeData theme = c_.read(appThemeProvider);
  // The sheet's own surface, from the theme its texts are drawn in.
  if (palette().color(QPalette::Window) != theme.colors.surface || !autoFillBackground()) {
    // The palette is changed only when the colour differs or the background is not yet filled,
    // since setting a palette notifies this widget and its children even when it looks the same.
    QPalette surface = palette();
    surface.setColor(QPalette::Window, theme.colors.surface);
    setPalette(surface);
    setAutoFillBackground(true);
  }
  const QColor primary = theme.colors.primary;
  const QColor amber = QColor::fromRgba(kComposerAmber);
  const qreal dpr = devicePixelRatioF();

  u.queuedChip->setVisible(look.queuedChip.has_value());
  if (look.queuedChip) {
    u.queuedChip->setText(*look.queuedChip);
    tcomp::setSheet(u.queuedChip, QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 1px 8px;")
                                    .arg(amber.name(), tcomp::rgba(amber, 40)));
  }
  tcomp::setSheet(u.hintChip, QStringLiteral("color: %1; border: 1px solid %2; border-radius: 8px; padding: 1px 8px;")
                                .arg(theme.mutedText.name(), theme.colors.outlineVariant.name()));
  u.historyButton->setVisible(look.historyButton);
  u.historyButton->setIcon(QIcon(glyphPixmap(model_->historyOpen() ? Glyph::expandLess : Glyph::history,
                                             model_->historyOpen() ? primary : theme.iconColor, tcomp::kIconSize, dpr)));

  // Field: hint, colours, height.
  tcomp::ComposerField* f = u.field;
  f->setPlaceholderText(look.hint);
  // The accent from the look wins over the focus colour, and the focus colour over the neutral
  // outline. The border thus shows a special state even while the user is typing.
  const QColor border = look.accent ? *look.accent : (f->hasFocus() ? primary : theme.colors.outlineVariant);
  const QString fill = look.accent ? tcomp::rgba(*look.accent, 22) : QStringLiteral("transparent");
  tcomp::setSheet(u.fieldBox, QStringLiteral("QFrame#composer-field-box { border: 1px solid %1; border-radius: %2px;"
                                           " background: %3; }")
                                .arg(border.name())
                                .arg(tcomp::kPanelRadius)
                                .arg(fill));
  QPalette pal = f->palette();
  pal.setColor(QPalette::PlaceholderText, look.accent ? *look.accent : theme.mutedText);
  pal.setColor(QPalette::Text, theme.textColor);
  pal.setColor(QPalette::Base, Qt::transparent);
  f->setPalette(pal);
  // Stored before fitField() is called, because that method reads it. It also stays for the calls
  // that come from the document between two refreshes.
  fixedLines_ = look.fixedLines;
  fitField();
  // Typing is blocked while a flush is under way, so the text on screen stays the text that was
  // handed over. The next refresh after finishFlush() lifts it again when the model is no longer
  // busy with a flush.
  f->setReadOnly(model_->busy() == ComposerAction::flush);

  u.snippet->setVisible(look.snippetButton);
  u.snippet->setIcon(QIcon(glyphPixmap(Glyph::notes, theme.iconColor, tcomp::kIconSize, dpr)));
  if (look.micSpinner) {
    u.mic->setIcon(QIcon(tcomp::spinnerPixmap(amber, tcomp::kIconSize, dpr)));
    // Disabled while the microphone starts. _toggleAsr() also ignores the starting mode, so a
    // click that slips in before this refresh does nothing either.
    u.mic->setEnabled(false);
    u.mic->setToolTip(QString());
  } else if (look.micStops) {
    u.mic->setIcon(QIcon(glyphPixmap(Glyph::stopSquare, QColor::fromRgba(kComposerRed), tcomp::kIconSize, dpr)));
    u.mic->setEnabled(true);
    u.mic->setToolTip(QString());
  } else {
    QColor dim = theme.mutedText;
    if (!look.micAvailable) dim.setAlphaF(0.45);
    u.mic->setIcon(QIcon(glyphPixmap(Glyph::microphone, dim, tcomp::kIconSize, dpr)));
    // The button stays enabled when voice input is unavailable and is only dimmed. A click can
    // then still try to start, and _toggleAsr() tells the user in a snack why it failed, which a
    // disabled button could not do.
    u.mic->setEnabled(true);
    const bool noMicrophone = c_.read(asrProvider).microphoneMissing();
    u.mic->setToolTip(look.micAvailable ? QString()
                      : noMicrophone    ? dlString(c_, QStringLiteral("noMicrophoneAvailable"),
                                                   QStringLiteral("No microphone available"))
                                        : dlString(c_, QStringLiteral("voiceInputUnavailable"),
                                                   QStringLiteral("Voice input unavailable \u2014 check mic permission "
                                                                  "or ASR server reachability")));
  }
  // Gives the button's state as a plain word, in the same order of precedence as the branches
  // above: starting, then stop, then available or not.
  u.mic->setProperty("state", look.micSpinner ? "starting" : look.micStops ? "stop" : look.micAvailable ? "idle"
                                                                                                         : "unavailable");

  u.error->setVisible(!model_->errorMessage().isEmpty());
  u.error->setText(model_->errorMessage());

  u.history->setVisible(look.historyOpen);
  u.scopePane->setVisible(model_->scopeChipsShown());
  u.scopeAll->setVisible(model_->scopeChipsShown());
  // Taken from the model and not from the last click, so that exactly one of the two chips is
  // checked.
  u.scopePane->setChecked(!model_->historyAllPanes());
  u.scopeAll->setChecked(model_->historyAllPanes());
  for (QPushButton* chip : {u.scopePane, u.scopeAll}) {
    const bool on = chip->isChecked();
    chip->setIcon(QIcon(glyphPixmap(chip == u.scopePane ? Glyph::locationOn : Glyph::globe,
                                    on ? primary : theme.mutedText, 14, dpr)));
    tcomp::setSheet(chip, QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3;"
                                       " border-radius: 10px; padding: 2px 10px; }")
                            .arg(on ? primary.name() : theme.mutedText.name(), on ? tcomp::rgba(primary, 36) : "transparent",
                                 on ? primary.name() : theme.colors.outlineVariant.name()));
  }
  u.historyList->setVisible(!model_->visibleHistory().empty());

  // Actions.
  const bool enabled = look.buttonsEnabled;
  // The four buttons share one flag, so an upload cannot be started while a flush is running, nor
  // the other way round, when the look withholds them.
  for (QPushButton* b : {u.cancel, u.upload, u.flush, u.enter}) b->setEnabled(enabled);
  const QString outlined = QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 8px; }")
                               .arg(theme.textColor.name(), theme.colors.outlineVariant.name());
  tcomp::setSheet(u.cancel, outlined);
  tcomp::setSheet(u.upload, outlined);
  tcomp::setSheet(u.flush, outlined);
  u.upload->setIcon(QIcon(look.uploadSpinner ? tcomp::spinnerPixmap(theme.textColor, tcomp::kGlyphSize, dpr)
                                             : glyphPixmap(Glyph::uploadFile, theme.textColor, tcomp::kGlyphSize, dpr)));
  u.flush->setIcon(QIcon(look.flushSpinner ? tcomp::spinnerPixmap(theme.textColor, tcomp::kGlyphSize, dpr)
                                           : tcomp::toiletPixmap(theme.textColor, tcomp::kGlyphSize, dpr)));
  // Amber marks input that will wait in a queue instead of going to the pane now; the label below
  // changes with it, so the difference does not rest on colour alone.
  const QColor enterFill = look.enterQueues ? amber : primary;
  const QColor onFill = theme.colors.onPrimary;
  tcomp::setSheet(u.enter, QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 8px;"
                                        " font-weight: 600; } QPushButton:disabled { background: %3; }")
                             .arg(onFill.name(), enterFill.name(), tcomp::rgba(enterFill, 120)));
  if (look.flushSpinner) {
    u.enter->setText(QString());
    u.enter->setIcon(QIcon(tcomp::spinnerPixmap(onFill, tcomp::kGlyphSize, dpr)));
  } else if (look.enterQueues) {
    u.enter->setText(dlString(c_, QStringLiteral("inputQueueEnter"), QStringLiteral("Queue \u21b5")));
    u.enter->setIcon(QIcon(glyphPixmap(Glyph::scheduleSend, onFill, tcomp::kGlyphSize, dpr)));
  } else {
    // The flush symbol, then the return key.
    const int g = tcomp::kGlyphSize;
    QPixmap both(qRound(2 * g * dpr + 4 * dpr), qRound(g * dpr));
    both.fill(Qt::transparent);
    {
      QPainter p(&both);
      p.drawPixmap(0, 0, tcomp::toiletPixmap(onFill, g, dpr));
      p.drawPixmap(qRound(g * dpr + 4 * dpr), 0, glyphPixmap(Glyph::keyboardReturn, onFill, g, dpr));
    }
    both.setDevicePixelRatio(dpr);
    u.enter->setText(QString());
    u.enter->setIcon(QIcon(both));
    u.enter->setIconSize(QSize(2 * g + 4, g));
    u.enter->setAccessibleName(dlString(c_, QStringLiteral("enterKey"), QStringLiteral("Enter")));
  }
  // The branch with two symbols widens the icon to 36 by 16, and a button keeps its icon size
  // until told otherwise. The other two branches use a single 16-pixel symbol and must set the
  // size back.
  if (look.flushSpinner || look.enterQueues) u.enter->setIconSize(QSize(tcomp::kGlyphSize, tcomp::kGlyphSize));
}

// Sets the field's height from its number of lines. It runs on every content change and on every
// refresh, so it must give the same height for the same input; otherwise the resize could set off
// further layout passes.
void TerminalInputComposer::fitField() {
  tcomp::ComposerField* f = ui_->field;
  const int lineSpacing = f->fontMetrics().lineSpacing();
  // The document's margins, the frame and the viewport's own margins, and a line's leading.
  const int chrome = 2 * static_cast<int>(std::ceil(f->document()->documentMargin())) + 2 * f->frameWidth() +
                     f->contentsMargins().top() + f->contentsMargins().bottom() + f->fontMetrics().leading() + 4;
  int lines = kComposerMinLines;
  if (fixedLines_) {
    lines = *fixedLines_;
  } else {
    // For a QPlainTextEdit the document's height is counted in lines, wrapped ones included, and
    // not in pixels, which is why it is multiplied by the line spacing below. A look with fixed
    // lines bypasses the count, so the field keeps its height while text changes.
    const int docLines = static_cast<int>(std::ceil(f->document()->documentLayout()->documentSize().height()));
    lines = std::max(kComposerMinLines, docLines);
  }
  // Three lines at a spacing of 18 with 12 pixels of chrome ask for 3 * 18 + 12 = 66 pixels. The
  // cap is in pixels and applies to the sum, and text beyond it scrolls inside the field.
  const int height = std::min(kComposerFieldMaxHeight, lines * lineSpacing + chrome);
  // The minimum is compared as well as the height: a layout may have given the field this height
  // by chance without it being fixed, and it could then still be squeezed.
  if (f->height() != height || f->minimumHeight() != height) f->setFixedHeight(height);
  const QString uploadTip =
      model_->text().isEmpty()
          ? dlString(c_, QStringLiteral("uploadInsertPath"), QStringLiteral("Upload file and insert path"))
          : dlString(c_, QStringLiteral("uploadInsertPathAfterDraft"),
                     QStringLiteral("Upload file and insert path after draft"));
  ui_->upload->setToolTip(uploadTip);
  ui_->upload->setAccessibleName(uploadTip);
}

void TerminalInputComposer::rebuildHistory() {
  QListWidget* list = ui_->historyList;
  list->clear();
  // Rows follow the order of the model's visible history, which pickHistory() relies on. Line
  // breaks and runs of blanks are collapsed so that a command takes one row; the tooltip holds the
  // command as it was entered, and a pick goes by index and so does not use the shortened text.
  for (const TerminalHistoryEntry& e : model_->visibleHistory()) {
    auto* item = new QListWidgetItem(e.command.simplified(), list);
    item->setToolTip(e.command);
  }
  const ThemeData theme = c_.read(appThemeProvider);
  tcomp::setSheet(list, QStringLiteral("QListWidget { background: transparent; color: %1; border: 1px solid %2;"
                                       " border-radius: 6px; } QListWidget::item { padding: 3px 6px;"
                                       " border-bottom: 1px solid %2; } QListWidget::item:hover { background: %3; }")
                            .arg(theme.textColor.name(), theme.colors.outlineVariant.name(),
                                 tcomp::rgba(theme.colors.primary, 30)));
  // As tall as its rows, 160 px at most; it scrolls beyond.
  const int rowHeight = list->count() > 0 ? std::max(list->sizeHintForRow(0), list->fontMetrics().height() + 6) : 0;
  // Five rows of 24 pixels with a frame of 1 give 5 * 24 + 2 + 2 = 124. An empty list comes to 4
  // pixels, but applyLook() hides it. Since uniform item sizes are set, the first row's height
  // stands for the others.
  list->setFixedHeight(std::min(kComposerHistoryMaxHeight, list->count() * rowHeight + 2 * list->frameWidth() + 2));
}

void TerminalInputComposer::refreshUploadLane() {
  const std::vector<UserOperation> uploads = composerActiveUploads(
      c_.state(operationJournalProvider), params_.connectionId, params_.paneId, params_.paneKey);
  const QString key = composerActiveUploadsKey(uploads);
  // The lane follows the journal only through this key: other changes cost nothing.
  if (key == uploadsKey_ && (ui_->laneShown.has_value() == !uploads.empty())) return;
  // The key is remembered only when the lane is about to be redrawn. The test above also compares
  // whether a lane is shown with whether uploads exist, so an equal key alone does not keep an
  // outdated lane.
  uploadsKey_ = key;
  Parts& u = *ui_;
  // Assigned before the early return, so that when the uploads are gone laneShown is emptied too.
  // The cancel button and elideLaneDetail() then find nothing to act on.
  u.laneShown = composerUploadLane(uploads);
  u.lane->setVisible(u.laneShown.has_value());
  if (!u.laneShown) return;
  const ThemeData theme = c_.read(appThemeProvider);
  const QColor accent = u.laneShown->amber ? QColor::fromRgba(kComposerAmber) : theme.colors.primary;
  const qreal dpr = devicePixelRatioF();
  tcomp::setSheet(u.lane, QStringLiteral("QFrame#composer-upload-lane { border: 1px solid %1; border-radius: %2px; }")
                            .arg(accent.name())
                            .arg(tcomp::kPanelRadius));
  u.laneIcon->setPixmap(glyphPixmap(Glyph::cloudUpload, accent, tcomp::kIconSize, dpr));
  u.laneTitle->setText(u.laneShown->title);
  tcomp::setSheet(u.laneTitle, QStringLiteral("color: %1;").arg(theme.textColor.name()));
  u.laneCancel->setVisible(u.laneShown->cancellable);
  u.laneCancel->setIcon(QIcon(glyphPixmap(Glyph::close, theme.iconColor, 16, dpr)));
  if (u.laneShown->progress) {
    // Progress is a fraction, scaled to a thousand steps so the thin bar moves smoothly: 0.425
    // becomes 425. With no fraction known, the range 0 to 0 puts QProgressBar into its moving busy
    // state.
    u.laneProgress->setRange(0, 1000);
    u.laneProgress->setValue(qRound(*u.laneShown->progress * 1000));
  } else {
    u.laneProgress->setRange(0, 0);
  }
  tcomp::setSheet(u.laneProgress, QStringLiteral("QProgressBar { border: none; background: %1; }"
                                               " QProgressBar::chunk { background: %2; }")
                                    .arg(tcomp::rgba(accent, 40), accent.name()));
  // The tooltip carries the whole detail because the label may show only its beginning.
  u.laneDetail->setToolTip(u.laneShown->detail);
  elideLaneDetail();
  tcomp::setSheet(u.laneDetail, QStringLiteral("color: %1;").arg(theme.mutedText.name()));
}

void TerminalInputComposer::elideLaneDetail() {
  Parts& u = *ui_;
  if (!u.laneShown) return;
  // Elides from the stored detail, not from the label's present text, so a wider window brings
  // back what a narrow one cut off. The floor of 80 pixels keeps some text readable when the label
  // has not been laid out yet or is very narrow.
  const int width = std::max(80, u.laneDetail->width());
  u.laneDetail->setText(u.laneDetail->fontMetrics().elidedText(u.laneShown->detail, Qt::ElideRight, width));
}

void TerminalInputComposer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elideLaneDetail();
}

void TerminalInputComposer::refreshHandoff() {
  Parts& u = *ui_;
  const std::optional<PostedHandoff>& posted = c_.state(pendingHandoffIntentProvider);
  // A hand-off is posted for the whole application, so the pill appears only if it matches this
  // connection and pane. With none posted, the match is not tried and the pill is hidden.
  const bool shown = posted && posted->pendingHandoff.matches(params_.connectionId, params_.paneId);
  u.handoff->setVisible(shown);
  if (!shown) return;
  const ThemeData theme = c_.read(appThemeProvider);
  const qreal dpr = devicePixelRatioF();
  tcomp::setSheet(u.handoff, QStringLiteral("QFrame#composer-handoff { border: 1px solid %1; border-radius: %2px; }")
                               .arg(theme.colors.primary.name())
                               .arg(tcomp::kPanelRadius));
  u.handoffIcon->setPixmap(glyphPixmap(Glyph::link, theme.colors.primary, tcomp::kIconSize, dpr));
  const QString label = dlString(c_, QStringLiteral("terminalHandoffPill"),
                                 QStringLiteral("Handoff from ") + posted->pendingHandoff.sourceLabel);
  u.handoffLabel->setText(u.handoffLabel->fontMetrics().elidedText(label, Qt::ElideRight, 320));
  u.handoffRemove->setIcon(QIcon(glyphPixmap(Glyph::close, theme.iconColor, 16, dpr)));
}

void TerminalInputComposer::refreshContextPanel(bool owned, bool activeHere) {
  Parts& u = *ui_;
  const QStringList& terms = model_->contextTerms();
  // The panel needs all three: a dictation that this composer owns, one that is active here, and
  // at least one term. If one fails, the panel is hidden and its old contents are left as they
  // are, since they are redrawn before it shows again.
  const bool shown = owned && activeHere && !terms.isEmpty();
  u.context->setVisible(shown);
  if (!shown) return;
  const ThemeData theme = c_.read(appThemeProvider);
  const qreal dpr = devicePixelRatioF();
  tcomp::setSheet(u.context, QStringLiteral("QFrame#composer-asr-context { border: 1px solid %1; border-radius: %2px; }")
                               .arg(theme.colors.outlineVariant.name())
                               .arg(tcomp::kPanelRadius));
  u.contextHeader->setIcon(QIcon(glyphPixmap(Glyph::brain, theme.colors.primary, 14, dpr)));
  tcomp::setSheet(u.contextHeader, QStringLiteral("QToolButton { color: %1; border: none; }").arg(theme.mutedText.name()));
  tcomp::setSheet(u.contextTerms, QStringLiteral("color: %1;").arg(theme.textColor.name()));
  // With twelve terms the header reads "ASR context  [12]  " and then an arrow, up when the list
  // is open and down when it is closed.
  u.contextHeader->setText(dlString(c_, QStringLiteral("asrContext"), QStringLiteral("ASR context")) +
                           QStringLiteral("  [%1]  ").arg(terms.size()) +
                           (model_->contextExpanded() ? QStringLiteral("\u25b4") : QStringLiteral("\u25be")));
  u.contextTerms->setVisible(model_->contextExpanded());
  if (model_->contextExpanded()) {
    QStringList chips;
    for (const QString& t : terms) {
      // The term is escaped because the label reads rich text and terms can come from terminal
      // output. A term such as "vector<int>" would otherwise lose its bracketed part as an unknown
      // tag.
      chips << QStringLiteral("<span style=\"background-color:%1; font-family:'JetBrains Mono';\">&nbsp;%2&nbsp;</span>")
                   .arg(tcomp::rgba(theme.colors.primary, 50), t.toHtmlEscaped());
    }
    u.contextTerms->setText(chips.join(QStringLiteral(" ")));
  }
}

// Records how the sheet's height and the keyboard inset move during dictation. Only sizes, flags
// and text lengths are sent, never the draft or the transcript.
void TerminalInputComposer::measureForJitter() {
  // A monotonic clock is used so that a change of the system time cannot stretch or shrink the
  // interval. A stored time of 0 means that nothing has been sent yet, and the interval test is
  // then skipped.
  const qint64 nowMs = Clock::current().monotonic().count();
  if (lastJitterAtMs_ > 0 && nowMs - lastJitterAtMs_ < tcomp::kJitterMinIntervalMs) return;
  const double height = this->height();
  if (height <= 0) return;
  const double inset = WindowMetrics::instance().keyboardInset();
  const double dHeight = std::abs(height - lastJitterHeight_);
  const double dInset = std::abs(inset - lastJitterInset_);
  // A negative stored height lets the first sample through whatever its size. Since the stored
  // values change only when a sample is sent, slow drift adds up: an inset going from 300.0 to
  // 300.3 is skipped, but at 300.6 the difference from 300.0 is 0.6 and is reported.
  if (lastJitterHeight_ >= 0 && dHeight < tcomp::kJitterMinDelta && dInset < tcomp::kJitterMinDelta) return;
  lastJitterAtMs_ = nowMs;
  lastJitterHeight_ = height;
  lastJitterInset_ = inset;
  const AsrUiState& asr = c_.state(asrUiProvider);
  auto one = [](double v) { return QString::number(v, 'f', 1).toStdString(); };
  Telemetry::instance().info(QStringLiteral("asr.composer_jitter"), QStringLiteral("measure"),
                             Json{{"height", one(height)},
                                  {"inset", one(inset)},
                                  {"dHeight", one(dHeight)},
                                  {"dInset", one(dInset)},
                                  {"recording", asr.recording},
                                  {"partialLen", asr.partialText.size()},
                                  {"textLen", model_->text().size()}});
}

// ---------------------------------------------------------------- history

void TerminalInputComposer::loadHistory() {
  PreferenceStore* prefs = c_.read(preferenceStoreProvider);
  const AliveToken alive = alive_.token();
  const QString paneKey = params_.paneKey.value_or(QString());
  // The lambda captures nothing and takes all it needs as parameters, because a coroutine copies
  // its parameters into its own frame, while captures stay in the lambda object, which is gone
  // after this statement. The other spawned lambdas here follow the same rule.
  spawn([](TerminalInputComposer* self, AliveToken token, PreferenceStore* store, QString key) -> QCoro::Task<void> {
    std::vector<TerminalHistoryEntry> pane;
    std::vector<TerminalHistoryEntry> all;
    if (store) {
      TerminalCommandHistory history(*store);
      // Without a pane key the pane's list stays empty and only the list for all panes is read.
      // Without a store both stay empty, and the panel is still set up with them.
      if (!key.isEmpty()) pane = co_await history.forPane(key);
      all = co_await history.all();
    }
    // Loading may outlast the sheet. Until this test passes, self may point to a deleted widget,
    // so the lists are gathered in locals and handed over afterwards.
    if (!token) co_return;
    self->model_->setHistory(std::move(pane), std::move(all));
    self->rebuildHistory();
    self->refresh();
  }(this, alive, prefs, paneKey), "terminal.composer_history");
}

// ---------------------------------------------------------------- gestures

void TerminalInputComposer::closeSheet() {
  // The sheet's content is deleted a turn later: an abandon is said as it closes.
  if (model_->takeAbandon() && params_.onAbandon) params_.onAbandon();
  if (params_.close) params_.close();
}

void TerminalInputComposer::showSnackHere(const QString& text) {
  // A composer that has no overlay host above it shows no snack; the message is dropped without an
  // error.
  OverlayHost* host = OverlayHost::of(this);
  if (!host) return;
  SnackBar bar;
  bar.text = text;
  bar.duration = tcomp::kComposerSnackDuration;
  (void)host->snackBars().show(std::move(bar));
}

void TerminalInputComposer::_handleFlush(bool pressEnter) {
  const std::optional<PostedHandoff>& posted = c_.state(pendingHandoffIntentProvider);
  std::optional<PendingHandoffIntent> handoff;
  if (posted) handoff = posted->pendingHandoff;
  // The model decides whether there is something to send and takes a snapshot of text, source and
  // hand-off into the returned value. The refresh that follows runs even when nothing came back,
  // so a busy state or a message set by the model becomes visible.
  std::optional<ComposerFlush> flush = model_->beginFlush(pressEnter, c_.state(asrProvider), handoff);
  refresh();
  if (!flush || !params_.onSubmit) return;
  const AliveToken alive = alive_.token();
  spawn([](TerminalInputComposer* self, AliveToken token, ComposerFlush f) -> QCoro::Task<void> {
    // Starts as a failure and is replaced by the real outcome. A std::exception becomes a failed
    // result carrying its text, so finishFlush() handles it like any other failed commit.
    InputCommitResult result = InputCommitResult::failed(QStringLiteral("Input delivery failed"));
    try {
      auto task = self->params_.onSubmit(f.text, f.pressEnter, f.source, f.merge);
      result = co_await std::move(task);
    } catch (const std::exception& e) {
      result = InputCommitResult::failed(QString::fromUtf8(e.what()));
    }
    if (!token) co_return;
    // False means that the sheet has to stay open: the refresh gives the buttons back as the model
    // allows and shows its message, and the draft remains for another try. The hand-off is left
    // posted in that case.
    if (!self->model_->finishFlush(f, result)) {
      self->refresh();
      co_return;
    }
    // Uses the hand-off captured with this flush, not the one posted now, which may have changed
    // during the wait. It is logged and cleared only after the commit was accepted, so a failed
    // send does not lose it.
    if (f.handoff) {
      const PendingHandoffIntent& h = *f.handoff;
      ActivityEventOptions options;
      options.title = QStringLiteral("Continued from ") + h.sourceLabel;
      options.ctx = Json{{"sourceMachine", json::textOrNull(h.sourceMachine)},
                         {"sourcePaneId", json::textOrNull(h.sourcePaneId)},
                         {"handoff", json::toStd(h.handoff)}};
      options.connectionId = self->params_.connectionId;
      options.paneId = self->params_.paneId;
      ActivityLogService::instance().event(
          ActivityLevel::info, ActivitySource::app,
          QStringLiteral("Continued from ") + h.sourceLabel + QStringLiteral(" on ") + h.sourceMachine.value_or(QString()),
          std::move(options));
      self->c_.read(pendingHandoffIntentProvider).clear();
    }
    self->closeSheet();
  }(this, alive, std::move(*flush)), "terminal.composer_flush");
}

void TerminalInputComposer::_handleUpload() {
  std::optional<ComposerUpload> upload = model_->beginUpload();
  refresh();
  if (!upload || !params_.onUploadThenText) return;
  const AliveToken alive = alive_.token();
  spawn([](TerminalInputComposer* self, AliveToken token, ComposerUpload u) -> QCoro::Task<void> {
    ProviderContainer& c = self->c_;
    // The container reference and the intent are taken before the wait, because both are needed
    // afterwards even if the composer has been deleted by then.
    const QString intent = self->params_.inputIntentId;
    try {
      auto task = self->params_.onUploadThenText(u.text, u.source);
      (void)co_await std::move(task);
    } catch (...) {
      // The model is told only if the sheet still exists, but the exception goes on in both cases,
      // so that the spawned task reports the failure instead of hiding it.
      if (token) {
        self->model_->finishUpload(false);
        self->refresh();
      }
      throw;
    }
    // The screen closed the sheet already; the intent still gives up a late final.
    c.read(asrProvider).abandonInputIntent(intent);
    if (!token) co_return;
    self->model_->finishUpload(true);
    self->refresh();
  }(this, alive, std::move(*upload)), "terminal.composer_upload");
}

void TerminalInputComposer::_pickAndInsertSnippet() {
  const SnippetPickerSeam seam = c_.read(snippetPickerProvider);
  if (!seam.showSnippetPicker) return;
  const AliveToken alive = alive_.token();
  // The picker opens at once, as part of the click, and only the wait for its answer is spawned.
  // Closing the sheet meanwhile, picking nothing or picking an empty snippet ends without an edit.
  Future<std::optional<QString>> picked = seam.showSnippetPicker(this);
  spawn([](TerminalInputComposer* self, AliveToken token, Future<std::optional<QString>> f) -> QCoro::Task<void> {
    const std::optional<QString> snippet = co_await f;
    if (!token || !snippet || snippet->isEmpty()) co_return;
    self->model_->insertSnippet(*snippet);
  }(this, alive, std::move(picked)), "terminal.composer_snippet");
}

void TerminalInputComposer::_previewHandoff() {
  const std::optional<PostedHandoff>& posted = c_.state(pendingHandoffIntentProvider);
  OverlayHost* host = OverlayHost::of(this);
  if (!posted || !host) return;
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("composer-handoff-sheet"));
  auto* v = new QVBoxLayout(sheet);
  v->setContentsMargins(16, 12, 16, 16);
  auto* title = new QLabel(dlString(c_, QStringLiteral("terminalHandoffPill"),
                                    QStringLiteral("Handoff from ") + posted->pendingHandoff.sourceLabel),
                           sheet);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* body = new QPlainTextEdit(posted->pendingHandoff.handoff, sheet);
  body->setObjectName(QStringLiteral("composer-handoff-text"));
  body->setReadOnly(true);
  body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  v->addWidget(title);
  v->addWidget(body, 1);
  (void)host->showModalBottomSheet(sheet);
}

void TerminalInputComposer::_removeHandoff() {
  // Clears the posted hand-off for the application, not just the pill in this sheet. A later flush
  // then carries none and writes no entry about it.
  c_.read(pendingHandoffIntentProvider).clear();
  refresh();
}

// ---------------------------------------------------------------- dictation

void TerminalInputComposer::_toggleAsr() {
  AsrNotifier& asr = c_.read(asrProvider);
  const AsrState s = asr.state();
  // A start under way can be neither stopped nor started again from here; the click is ignored
  // until the mode changes.
  if (s.mode == AsrCaptureMode::starting) return;
  std::optional<QString> paneId;
  std::optional<QString> paneKey;
  std::optional<QString> project;
  if (const MachineState* m = c_.state(meshStateProvider).machine(params_.connectionId)) {
    // Pane id and key are taken together from the machine's cursor, and both fall back to the
    // sheet's parameters when there is no cursor pane. A pair is thus never mixed from two
    // sources. Session "main" with pane "%3" gives the key "main:%3".
    if (m->cursor && m->cursor->paneId && !m->cursor->paneId->isEmpty()) {
      paneId = m->cursor->paneId;
      paneKey = m->cursor->session + QLatin1Char(':') + *paneId;
    }
    if (const TmuxPane* active = m->activePane(); active && active->currentPath && !active->currentPath->isEmpty()) {
      // The last part of the active pane's directory serves as the project for choosing lexicon
      // terms: "/home/dev/tools/" gives "tools". Empty parts are skipped, so the trailing slash
      // does no harm, and the root "/" gives no project at all.
      const QStringList parts = active->currentPath->split(QLatin1Char('/'), Qt::SkipEmptyParts);
      if (!parts.isEmpty()) project = parts.last();
    }
  }
  if (!paneId) paneId = params_.paneId;
  if (!paneKey) paneKey = params_.paneKey;
  const std::string pane = json::toStd(paneId.value_or(QString()));
  if (s.recording) {
    Telemetry::instance().info(QStringLiteral("asr.dialog"), QStringLiteral("stop_requested"),
                               Json{{"mode", json::toStd(tcomp::asrModeName(s.mode))},
                                    {"source", json::toStd(userOperationSourceName(s.source))},
                                    {"pane_id", pane}});
    // The stop is not awaited. The final transcript arrives later as a state change and is put
    // into the draft by onAsrChange().
    spawn(asr.stopRecording(), "terminal.composer_asr_stop");
    return;
  }
  // The model is prepared before the recording is requested, because the first partial text may
  // arrive as soon as recording starts and must find the dictation already begun.
  model_->markVoiceUsed();
  model_->beginDictation();
  const QStringList lexicon = c_.read(asrLexiconProvider).termsFor(project);
  std::optional<QString> context;
  // Terminal text gives the best context, with the lexicon guiding the choice of terms. Without
  // terminal text the first lexicon terms are used up to the limit, and with neither the recording
  // starts without a context.
  if (!params_.terminalText.isEmpty()) {
    context = TerminalContextExtractor(kComposerContextMaxTerms).extract(params_.terminalText, lexicon);
  } else if (!lexicon.isEmpty()) {
    context = lexicon.mid(0, kComposerContextMaxTerms).join(QLatin1Char(' '));
  }
  model_->setContextTerms(context ? context->split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList{});
  model_->setContextExpanded(false);
  Telemetry::instance().info(QStringLiteral("asr.dialog"), QStringLiteral("start_requested"),
                             Json{{"conn_id", json::toStd(params_.connectionId)},
                                  {"pane_id", pane},
                                  {"pane_key", json::toStd(paneKey.value_or(QString()))},
                                  {"has_context", context && !context->isEmpty()}});
  refresh();
  const AliveToken alive = alive_.token();
  spawn([](TerminalInputComposer* self, AliveToken token, ProviderContainer* c, std::optional<QString> ctx,
           std::optional<QString> pid, std::optional<QString> pkey) -> QCoro::Task<void> {
    const std::string paneText = json::toStd(pid.value_or(QString()));
    bool started = false;
    try {
      auto task = c->read(asrProvider).startRecording(self->params_.connectionId, ctx, self->params_.inputIntentId,
                                                       pid, pkey, UserOperationSource::asrDialog);
      // An exception counts as a start that failed, so it ends in the same snack as a plain
      // refusal. It is logged before the token is tested, so the error is recorded even when the
      // sheet has closed meanwhile.
      started = co_await std::move(task);
    } catch (const std::exception& e) {
      Telemetry::instance().error(QStringLiteral("asr.dialog"), QStringLiteral("stream_start_exception"),
                                  Json{{"error", e.what()}, {"pane_id", paneText}});
      started = false;
    }
    if (!token) co_return;
    if (started) {
      Telemetry::instance().info(QStringLiteral("asr.dialog"), QStringLiteral("streaming_started"),
                                 Json{{"pane_id", paneText}});
    } else if (c->read(asrProvider).microphoneMissing()) {
      self->showSnackHere(dlString(*c, QStringLiteral("noMicrophoneAvailable"), QStringLiteral("No microphone available")));
    } else {
      self->showSnackHere(dlString(*c, QStringLiteral("voiceInputUnavailable"),
                                   QStringLiteral("Voice input unavailable \u2014 check mic permission or ASR server "
                                                  "reachability")));
    }
    self->refresh();
  }(this, alive, &c_, context, paneId, paneKey), "terminal.composer_asr_start");
}

void TerminalInputComposer::onAsrChange(const AsrState& previous, const AsrState& next) {
  // Other parts of the application share the dictation state. A change is handled here only if it
  // comes from a dialog and either names this sheet's intent or names none.
  if (next.source != UserOperationSource::asrDialog) return;
  if (next.inputIntentId && *next.inputIntentId != params_.inputIntentId) return;
  const std::string pane = json::toStd(params_.paneId.value_or(QString()));
  // Once the text has been handed over with a flush, a late final must not be written into this
  // draft as well. It is noted by length only and left in the notifier's state, with
  // clearFinalText() not called, so that it is still there for the commit to use.
  if (model_->handedOver()) {
    if (next.finalText) {
      Telemetry::instance().info(QStringLiteral("asr.dialog"), QStringLiteral("stale_final_held"),
                                 Json{{"chars", next.finalText->trimmed().size()},
                                      {"pane_id", pane},
                                      {"input_intent_id", json::toStd(params_.inputIntentId)}});
    }
    return;
  }
  // A partial left by another source is treated as empty, so the first partial of this dialog
  // counts as new even if its text happens to be the same.
  const QString previousPartial =
      previous.source == UserOperationSource::asrDialog ? previous.partialText : QString();
  bool changed = false;
  // An empty partial is ignored and does not erase the words already in the draft; an unchanged
  // one is skipped, so that state changes of another kind do not restart the segment.
  if (!next.partialText.isEmpty() && next.partialText != previousPartial) {
    model_->markVoiceUsed();
    model_->segment().setTarget(next.partialText);
    changed = true;
  }
  if (next.finalText && !next.finalText->trimmed().isEmpty()) {
    Telemetry::instance().info(QStringLiteral("asr.dialog"), QStringLiteral("final_received"),
                               Json{{"chars", next.finalText->trimmed().size()},
                                    {"pane_id", pane},
                                    {"input_intent_id", json::toStd(params_.inputIntentId)}});
    model_->markVoiceUsed();
    model_->setContextTerms({});
    // The text is copied and written through the segment before the notifier is told to clear it.
    // In the other order the transcript would for a moment be in neither place, and next might no
    // longer hold it.
    const QString finalText = *next.finalText;
    model_->segment().setTarget(finalText);
    model_->segment().flush();
    c_.read(asrProvider).clearFinalText();
    changed = true;
  }
  // Clears the context terms when dictation ended without a final text, for instance after a
  // failed start or silence. With a final, the branch above has already emptied them. Starting and
  // stopping are left out because the terms still belong to a dictation in progress.
  if (!next.recording && next.mode != AsrCaptureMode::starting && next.mode != AsrCaptureMode::stopping &&
      !next.finalText && !model_->contextTerms().isEmpty()) {
    model_->setContextTerms({});
    changed = true;
  }
  if (changed) refresh();
}

}  // namespace wendrake
