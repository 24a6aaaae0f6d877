/*
 * Builds the sheet where work is started or continued, and carries out what the user picks in it.
 * The model holds the state: widgets write to it, its changed signal queues a rebuild, and
 * rebuildNow() makes a new body from it. Four text fields outlive the rebuilds and move from body
 * to body, which keeps their text and cursor. Starting or continuing closes the sheet first and
 * then launches through the context widget. The folder, context and handoff sheets are coroutines
 * that check that the view still exists before they touch the model again.
 */
#include "app/components/start_new_work_sheet/start_new_work_sheet_view.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/app_switch.h"
#include "app/components/app_text_field.h"
#include "app/components/chip_flow.h"
#include "app/components/folder_picker_sheet.h"
#include "app/components/paint_helpers.h"
#include "app/components/start_new_work_sheet/start_sheet_parts.h"
#include "app/components/themed_text.h"
#include "app/components/work_launch_notices.h"
#include "app/components/work_list/work_section_components.h"
#include "app/models/agent_registry.h"
#include "app/providers/theme_provider.h"
#include "app/providers/upload_providers.h"
#include "app/providers/work_launch_deps.h"
#include "app/services/files/daemon_file_service.h"
#include "app/providers/l10n_source.h"
#include "app/services/uploads/daemon_upload_file_service.h"
#include "app/services/work_list/work_list_source.h"
#include "app/services/work_resume/work_launch.h"
#include "app/providers/pane_open_router_provider.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/core/log.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr int kSheetGapSmall = 4;
constexpr int kSheetGap8 = 8;
constexpr int kSheetGap12 = 12;
constexpr int kSheetGap16 = 16;
constexpr int kSheetHandleWidth = 44;
constexpr int kSheetHandleHeight = 4;

Glyph sheetPlanGlyph(StartPlanIcon icon) {
  switch (icon) {
    case StartPlanIcon::reattach: return Glyph::cable;
    case StartPlanIcon::resume: return Glyph::history;
    case StartPlanIcon::addToQueue: return Glyph::layers;
    case StartPlanIcon::play: return Glyph::playCircleFilled;
    case StartPlanIcon::addBox: return Glyph::addBox;
  }
  return Glyph::playCircleFilled;
}

Glyph sheetCtaGlyph(StartCtaIcon icon) {
  switch (icon) {
    case StartCtaIcon::play: return Glyph::playCircleFilled;
    case StartCtaIcon::split: return Glyph::altRoute;
    case StartCtaIcon::cable: return Glyph::cable;
    case StartCtaIcon::history: return Glyph::history;
  }
  return Glyph::playCircleFilled;
}

ThemedLabel* sheetLabel(const QString& text, const TextStyle& style, ColorRole role, QWidget* parent, bool wrap = false) {
  auto* l = new ThemedLabel(text, style, role, parent);
  if (wrap) {
    l->setWordWrap(true);
  } else {
    l->setElided(true);
  }
  return l;
}

const TextTheme& sheetTexts() {
  // Built once, on first use. Just the text styles are taken from the dark theme; labels get their
  // colour through a ColorRole, so the sheet keeps the same type sizes whichever theme is in
  // force.
  static const TextTheme t = AppTheme::dark().text;
  return t;
}

// A row of chips that wraps.
QWidget* sheetChipRow(const QList<QWidget*>& chips, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* flow = new ChipFlow(row);
  // Callers make their chips without a parent; from here the row owns them, so they go when the
  // row is deleted with the old body.
  for (QWidget* c : chips) c->setParent(row);
  flow->setChips(chips);
  return row;
}

WorkListItem sheetRowItemOf(const StartSheetModel& m, const MeshPane& pane) {
  MeshPaneRowInput input;
  input.connectionId = pane.connectionId;
  input.focused = m.config().originPaneId && pane.pane.id == *m.config().originPaneId;
  input.machine = m.machineLabelOf(pane.connectionId);
  input.title = m.paneRowTitle(pane);
  return workItemFromMeshPane(pane, input);
}

// The picker's and the preview's surface: the theme's surface with rounded top corners.
class sheetSheetPanel : public QWidget {
 public:
  // The fill is left to paintEvent(), since an automatic one would cover the corners outside the
  // rounding.
  explicit sheetSheetPanel(QWidget* parent = nullptr) : QWidget(parent) { setAutoFillBackground(false); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF r = rect();
    // The rectangle runs past the bottom edge by twice the corner, so its lower rounding falls
    // outside the widget and just the top corners look round.
    path.addRoundedRect(r.adjusted(0, 0, 0, kStartSheetCorner * 2), kStartSheetCorner, kStartSheetCorner);
    p.fillPath(path, palette().color(QPalette::Window));
  }
};

// The centred grip at the top of the sheet.
class sheetDragHandle : public QWidget {
 public:
  // 4 px of bar and 16 px of empty space below it, so the content needs no spacing of its own
  // after the handle.
  explicit sheetDragHandle(QWidget* parent) : QWidget(parent) { setFixedHeight(kSheetHandleHeight + kSheetGap16); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = palette().color(QPalette::WindowText);
    c.setAlphaF(0.24);
    paintRoundedFill(p, QRectF((width() - kSheetHandleWidth) / 2.0, 0, kSheetHandleWidth, kSheetHandleHeight), c, 2);
  }
};

}  // namespace

StartNewWorkSheetView::StartNewWorkSheetView(ProviderContainer& container, StartSheetConfig config, QWidget* context,
                                             StartSheetHooks hooks, QWidget* parent)
    : QWidget(parent), container_(container), context_(context), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("startNewWorkSheet"));
  // Made before the fields, whose first texts come from it and whose typing goes to it.
  model_ = new StartSheetModel(container, std::move(config), this);

  // A hidden field the sheet shows where it needs it; typing goes straight to the model.
  const auto field = [this](const QString& label, Glyph glyph, const char* name, const QString& placeholder,
                            const QString& text, void (StartSheetModel::*typed)(const QString&)) {
    auto* f = new AppTextField(label, glyph, this);
    f->setObjectName(QString::fromLatin1(name));
    f->lineEdit()->setPlaceholderText(placeholder);
    f->setText(text);
    // textEdited fires for the user's typing but not for setText(), so the writes rebuildNow()
    // makes into the fields do not come back to the model as input.
    connect(f->lineEdit(), &QLineEdit::textEdited, this,
            [model = model_, typed](const QString& t) { (model->*typed)(t); });
    f->hide();
    return f;
  };
  const QString promptHint =
      dlString(container, QStringLiteral("startSheetPromptHint"), QStringLiteral("e.g. fix the dropdown jitter"));
  prompt_ = field(dlString(container, QStringLiteral("startSheetPrompt"), QStringLiteral("What do you want to do?")),
                  Glyph::editNote, "startSheetPromptField", promptHint, model_->prompt(), &StartSheetModel::setPrompt);
  cwd_ = field(QString(), Glyph::folder, "startSheetCwdField", QStringLiteral("/home/you/project"), model_->cwd(),
               &StartSheetModel::setCwdTyped);
  // The name shows nowhere else: typing it redraws nothing.
  name_ = field(QString(), Glyph::bookmark, "startSheetNameField",
                dlString(container, QStringLiteral("startNewWorkEGQuarnSnake"), QStringLiteral("e.g. quarn-snake")),
                model_->name(), &StartSheetModel::setName);
  // Starts empty, but the rebuild at the end of this constructor fills it: both this field and
  // prompt_ display the model's prompt.
  firstMessage_ = field(QString(), Glyph::editNote, "startSheetFirstMessageField", promptHint, QString(),
                        &StartSheetModel::setFirstMessage);

  auto* outer = edgeColumn(this);
  scroll_ = edgeScrollArea(this);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll_);

  // Later changes go through the queue. The first build below is direct, so the view has a body,
  // and with it a measured sizeHint(), before it is shown.
  connect(model_, &StartSheetModel::changed, this, [this] { scheduleRebuild(); });
  rebuildNow();
}

// Tells whoever still shares alive_ that the view is gone; the coroutines below hold it weakly and
// test for its end.
StartNewWorkSheetView::~StartNewWorkSheetView() { *alive_ = false; }

QSize StartNewWorkSheetView::sizeHint() const {
  if (!body_) return {480, 240};
  const QSize content = body_->sizeHint();
  const int width = std::max(content.width(), 480);
  QLayout* layout = body_->layout();
  // Wrapped labels and chip rows make the height depend on the width, so it is asked for the width
  // the viewport has now, or for the hinted one when the viewport has none yet. A body 300 px wide
  // is then measured at 480.
  const int wide = scroll_->viewport()->width() > 0 ? scroll_->viewport()->width() : width;
  const int height = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(wide) : content.height();
  return {width, std::max(height, content.height())};
}

void StartNewWorkSheetView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events can come more than once, after a hide for instance; the flag keeps the adoption to
  // the first.
  if (adoptedOrigin_) return;
  adoptedOrigin_ = true;
  // After the first frame, and only while the sheet is still shown.
  startSheetLater(this, alive_, [this] {
    if (isVisible()) model_->adoptOriginPane();
  });
}

void StartNewWorkSheetView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, kStartSheetCorner * 2), kStartSheetCorner, kStartSheetCorner);
  p.fillPath(path, container_.read(appThemeProvider).colors.surface);
}

void StartNewWorkSheetView::scheduleRebuild() {
  // Several changes before the queued call runs lead to one rebuild.
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  startSheetLater(this, alive_, [this] {
    // A direct rebuildNow() in the meantime clears the flag, and this call then has nothing left
    // to do.
    if (rebuildQueued_) rebuildNow();
  });
}

// Replaces the whole body instead of patching it, so a build step can read the model and add what
// it needs without undoing an earlier state. The order matters: note focus and scroll position,
// take the fields out of the old body, build and install the new one, delete the old one, then
// restore.
void StartNewWorkSheetView::rebuildNow() {
  rebuildQueued_ = false;
  // Noted before the fields are moved: Qt hides a widget when its parent changes, and a hidden
  // widget loses the focus.
  QWidget* focused = QApplication::focusWidget();
  AppTextField* focusedField = nullptr;
  int cursor = 0;
  for (AppTextField* f : {prompt_, cwd_, name_, firstMessage_})
    if (focused == f->lineEdit()) {
      focusedField = f;
      cursor = f->lineEdit()->cursorPosition();
    }
  const int scrollY = scroll_->verticalScrollBar()->value();

  // The fields follow the model where it wrote them itself (seeding, retargeting).
  const auto sync = [](AppTextField* f, const QString& text) {
    // Equal text is left alone, because setting a line edit's text moves the cursor to the end and
    // clears the undo history.
    if (f->text() != text) f->setText(text);
  };
  sync(prompt_, model_->prompt());
  sync(cwd_, model_->cwd());
  sync(name_, model_->name());
  // Both fields show the one prompt of the model, since the description and the first message are
  // the same text.
  sync(firstMessage_, model_->prompt());
  for (AppTextField* f : {prompt_, cwd_, name_, firstMessage_}) {
    f->hide();
    // Back to the view before the old body goes, or deleting that body would delete the fields
    // with it. Those a build step does not place stay here, hidden.
    f->setParent(this);
    f->setEnabled(true);
  }

  // Holds painting until the new body is in and themed, so no half-built frame appears.
  setUpdatesEnabled(false);
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(kSheetGap16, kSheetGap12, kSheetGap16, kSheetGap16);
  column->setSpacing(0);
  build(column);
  column->addStretch(1);
  // takeWidget() hands the old body back, where setWidget() alone would delete it on the spot; it
  // is deleted below, once the new one is in place.
  QWidget* old = scroll_->takeWidget();
  scroll_->setWidget(body);
  body_ = body;
  delete old;
  // After the swap, so that the new body is part of the tree the theme is applied to.
  applyThemeToTree(this, container_.read(appThemeProvider));
  setUpdatesEnabled(true);

  updateGeometry();
  // Installing a widget puts a scroll area back to the top; this returns the user to where they
  // were, as far as the new range allows.
  scroll_->verticalScrollBar()->setValue(scrollY);
  // A field the new build left out is hidden and gets no focus back, as when the wizard has moved
  // to another step.
  if (focusedField && focusedField->isVisible()) {
    focusedField->lineEdit()->setFocus();
    focusedField->lineEdit()->setCursorPosition(cursor);
  }
}

void StartNewWorkSheetView::build(QVBoxLayout* into) {
  into->addWidget(new sheetDragHandle(into->parentWidget()));
  if (model_->config().wizard) {
    buildWizard(into);
  } else {
    buildPlainForm(into);
  }
}

// From top to bottom: the description, then either one plan card or the list to choose from, then
// the YOLO switch, the error and the main button. With a plan, the card stands in place of the
// machine, folder and name fields.
void StartNewWorkSheetView::buildPlainForm(QVBoxLayout* into) {
  QWidget* parent = into->parentWidget();
  into->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetTitle"), QStringLiteral("Start or continue")),
                        sizedRole(sheetTexts().titleMedium, kTitleTextSize, true), ColorRole::text, parent));
  // Bound to a machine, the sheet has no description field here; addFirstMessage() can then offer
  // the text for editing instead.
  if (!model_->boundToMachine()) {
    into->addSpacing(kSheetGap12);
    prompt_->setHint(model_->retargeting() ? std::optional<QString>(QStringLiteral("Looking for related work…")) : std::nullopt);
    into->addWidget(prompt_);
    prompt_->show();
  }
  if (const auto plan = model_->resolvePlan()) {
    into->addSpacing(kSheetGap16);
    addPlanCard(into, *plan);
  } else {
    addChoiceList(into);
  }
  if (model_->yoloApplies()) {
    into->addSpacing(kSheetGap12);
    addYolo(into);
  }
  addError(into);
  into->addSpacing(kSheetGap16);
  addMainButton(into);
}

// One card stands for the whole proposal. plan.withRunner decides whether it also holds the
// runner, first message and context parts that addNewForm() shows in the full form.
void StartNewWorkSheetView::addPlanCard(QVBoxLayout* into, const StartPlanSummary& plan) {
  auto* card = new StartTintedCard(ColorRole::primary, 0.06, 0.5, into->parentWidget());
  card->setObjectName(QStringLiteral("startPlanCard"));
  auto* head = new QHBoxLayout;
  head->setSpacing(kSheetGap8);
  head->addWidget(new GlyphView(sheetPlanGlyph(plan.icon), ColorRole::primary, 20, card));
  auto* title = sheetLabel(plan.title, sheetTexts().bodyLarge, ColorRole::text, card);
  title->setObjectName(QStringLiteral("startPlanTitle"));
  head->addWidget(title, 1);
  card->body()->addLayout(head);
  auto* detail = sheetLabel(plan.detail, sheetTexts().bodySmall, ColorRole::muted, card);
  // 28 px is the 20 px glyph plus the 8 px gap, which lines the detail up with the title.
  detail->setContentsMargins(28, 0, 0, 0);
  card->body()->addWidget(detail);
  const QString prompt = model_->prompt().trimmed();
  // With a runner part in the card, addFirstMessage() speaks of the prompt, so this line would say
  // it twice.
  if (!prompt.isEmpty() && !plan.withRunner)
    card->body()->addWidget(sheetLabel(QStringLiteral("sends: ") + prompt, sheetTexts().bodySmall, ColorRole::muted, card));
  if (plan.withRunner) {
    // This layout has no widget behind it yet, so the builders get a null parent and make their
    // parts unowned. addLayout() below hands them to the card; without that call they would belong
    // to nobody.
    auto* inner = new QVBoxLayout;
    inner->setSpacing(0);
    addRunnerChoice(inner);
    addFirstMessage(inner);
    addContext(inner);
    card->body()->addLayout(inner);
  }
  auto* adjust = new AppButton(ButtonVariant::text, Glyph::tune,
                               dlString(container_, QStringLiteral("startSheetAdjust"), QStringLiteral("Adjust")), card);
  adjust->setObjectName(QStringLiteral("startPlanAdjust"));
  adjust->setEnabled(!model_->submitting());
  connect(adjust, &QAbstractButton::clicked, this, [this] { model_->adjust(); });
  card->body()->addWidget(adjust, 0, Qt::AlignRight);
  into->addWidget(card);
}

void StartNewWorkSheetView::addChoiceList(QVBoxLayout* into) {
  const std::vector<ResumeItem> strands = model_->matchedStrands();
  into->addSpacing(kSheetGap16);
  // Without a match there is nothing to choose between, so the form appears bare, with no card
  // around it.
  if (strands.empty()) {
    addNewForm(into);
    return;
  }
  const std::optional<ResumeItem> selected = model_->selectedStrand();
  // While a start is under way the cards get no tap handler and the chips are disabled, so the
  // choice being acted on cannot be changed from here.
  const bool busy = model_->submitting();
  for (const ResumeItem& strand : strands) {
    // Compared by conversationId, as the selected strand is a separate copy from the model.
    const bool isSelected = selected && selected->conversationId == strand.conversationId;
    const bool live = model_->effectiveLive(strand);
    QWidget* body = nullptr;
    // Just the selected card unfolds, with one chip to go on with the conversation and, if the
    // strand allows it, one to fork it.
    if (isSelected) {
      QList<QWidget*> chips;
      auto* primary = new StartChip(live ? dlString(container_, QStringLiteral("startSheetReattach"), QStringLiteral("Reattach"))
                                         : dlString(container_, QStringLiteral("startSheetResume"), QStringLiteral("Resume")),
                                    !model_->forkMode(), live ? Glyph::cable : Glyph::history);
      primary->setEnabled(!busy);
      connect(primary, &QAbstractButton::clicked, this, [this] { model_->setForkMode(false); });
      chips << primary;
      if (strand.canFork()) {
        auto* fork = new StartChip(dlString(container_, QStringLiteral("startSheetFork"), QStringLiteral("Fork")),
                                   model_->forkMode(), Glyph::altRoute);
        fork->setObjectName(QStringLiteral("startStrandFork"));
        fork->setEnabled(!busy);
        connect(fork, &QAbstractButton::clicked, this, [this] { model_->setForkMode(true); });
        chips << fork;
      }
      body = sheetChipRow(chips, nullptr);
    }
    auto* card = new StartChoiceCard(isSelected, live ? Glyph::playCircleFilled : Glyph::history,
                                     live ? ColorRole::primary : ColorRole::muted, strand.title,
                                     model_->strandSubtitle(strand), body, into->parentWidget());
    card->setObjectName(QStringLiteral("startStrandCard"));
    // The handler keeps its own copy of the strand, since the vector is gone when this function
    // returns.
    if (!busy) card->onTap = [this, strand] { model_->selectStrand(strand); };
    into->addWidget(card);
    into->addSpacing(kSheetGap8);
  }
  QWidget* newBody = nullptr;
  // cwd_ and name_ exist once and can sit in one place, so the form is built just when the new
  // card is the selected one.
  if (!selected) {
    newBody = new QWidget;
    auto* form = new QVBoxLayout(newBody);
    form->setContentsMargins(0, kSheetGap12 - kSheetGap8, 0, 0);
    form->setSpacing(0);
    addNewForm(form);
  }
  // Last in the list, and selected whenever no strand is.
  auto* card = new StartChoiceCard(!selected, Glyph::add, ColorRole::primary,
                                   dlString(container_, QStringLiteral("startSheetStartSomethingNew"),
                                            QStringLiteral("Start something new")),
                                   std::nullopt, newBody, into->parentWidget());
  card->setObjectName(QStringLiteral("startNewCard"));
  if (!busy) card->onTap = [this] { model_->selectNew(); };
  into->addWidget(card);
  into->addSpacing(kSheetGap8);
}

void StartNewWorkSheetView::addNewForm(QVBoxLayout* into) {
  addMachineField(into);
  into->addSpacing(kSheetGap12);
  addCwdField(into);
  into->addSpacing(kSheetGap12);
  addNameField(into);
  into->addSpacing(kSheetGap16);
  addRunnerChoice(into);
  addFirstMessage(into);
  addContext(into);
}

void StartNewWorkSheetView::addMachineField(QVBoxLayout* into) {
  QWidget* parent = into->parentWidget();
  const QList<Connection> saved = model_->connections();
  // With no saved machine there is no combo to show; the button leads to adding one, which closes
  // this sheet.
  if (saved.isEmpty()) {
    into->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetNoMachines"), QStringLiteral("No machines connected yet.")),
                          sheetTexts().bodyMedium, ColorRole::muted, parent));
    into->addSpacing(kSheetGap8);
    auto* add = new AppButton(ButtonVariant::outlined, Glyph::server,
                              dlString(container_, QStringLiteral("onbEmptyAddComputer"), QStringLiteral("Add a computer")),
                              parent);
    add->setObjectName(QStringLiteral("startSheetAddComputer"));
    add->setEnabled(!model_->submitting());
    connect(add, &QAbstractButton::clicked, this, [this] { addComputer(); });
    into->addWidget(add, 0, Qt::AlignLeft);
    return;
  }
  into->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetOnMachine"), QStringLiteral("On machine")),
                        sheetTexts().labelMedium, ColorRole::muted, parent));
  into->addSpacing(kSheetGapSmall);
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QStringLiteral("startSheetMachine"));
  // The name is shown and the id travels as item data, so two machines of the same name stay
  // apart.
  for (const Connection& c : saved) combo->addItem(c.name, c.id);
  // findData() gives -1 for an id that is not among the saved ones, the same as for no choice, and
  // index -1 leaves the combo without a selection.
  const int at = model_->connectionId() ? combo->findData(*model_->connectionId()) : -1;
  combo->setCurrentIndex(at);
  combo->setEnabled(!model_->submitting());
  // activated comes from the user's choice alone; the setCurrentIndex() above does not set it off,
  // so a rebuild does not pick a machine again.
  connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo](int index) {
    model_->pickMachine(combo->itemData(index).toString());
  });
  into->addWidget(combo);
}

void StartNewWorkSheetView::addCwdField(QVBoxLayout* into) {
  QWidget* parent = into->parentWidget();
  cwd_->setLabel(model_->isShellOnly()
                     ? dlString(container_, QStringLiteral("startSheetCwdOptional"), QStringLiteral("Working directory (optional)"))
                     : dlString(container_, QStringLiteral("startSheetCwd"), QStringLiteral("Working directory")));
  // The field outlives the body, so the browse action of the last build is still on it; without
  // this a further folder icon would be added with each rebuild. actions() returns a copy of the
  // list, so an action can be taken out inside the loop.
  for (QAction* a : cwd_->lineEdit()->actions())
    if (a->objectName() == QStringLiteral("startSheetBrowse")) {
      cwd_->lineEdit()->removeAction(a);
      a->deleteLater();
    }
  if (model_->canBrowseSelectedMachine()) {
    QAction* browse = cwd_->lineEdit()->addAction(QIcon(glyphPixmap(Glyph::folder, container_.read(appThemeProvider).colors.primary, 18, 2.0)),
                                                  QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("startSheetBrowse"));
    browse->setToolTip(dlString(container_, QStringLiteral("startSheetBrowseFolder"), QStringLiteral("Browse folders")));
    browse->setEnabled(!model_->submitting());
    // Browsing waits for the user, so it runs as a coroutine of its own and the click returns
    // without waiting for the pick.
    connect(browse, &QAction::triggered, this, [this] { spawn(browseForCwd(), "start-sheet.browse"); });
  }
  into->addWidget(cwd_);
  cwd_->show();
  if (model_->targetHint()) {
    into->addSpacing(kSheetGapSmall);
    auto* hint = sheetLabel(*model_->targetHint(), sheetTexts().bodySmall, ColorRole::primary, parent);
    hint->setObjectName(QStringLiteral("startSheetTargetHint"));
    into->addWidget(hint);
  }
  if (model_->cwdMissing()) {
    into->addSpacing(kSheetGapSmall);
    auto* missing = sheetLabel(dlString(container_, QStringLiteral("startSheetFolderWillCreate"),
                                   QStringLiteral("Folder doesn't exist — it'll be created on start.")),
                          sheetTexts().bodySmall, ColorRole::muted, parent);
    missing->setObjectName(QStringLiteral("startSheetFolderWillCreate"));
    into->addWidget(missing);
  }
  const QStringList recents = model_->recentCwds();
  if (!recents.isEmpty()) {
    QList<QWidget*> chips;
    for (const QString& folder : recents) {
      // The chip carries a short label; the full path goes into the tooltip and is what a click
      // picks.
      auto* chip = new StartChip(startSheetFolderLabel(folder), false);
      chip->setToolTip(folder);
      chip->setObjectName(QStringLiteral("startSheetRecentCwd"));
      chip->setEnabled(!model_->submitting());
      connect(chip, &QAbstractButton::clicked, this, [this, folder] { model_->pickRecentCwd(folder); });
      chips << chip;
    }
    into->addSpacing(kSheetGapSmall);
    into->addWidget(sheetChipRow(chips, parent));
  }
  // The question comes up when the model finds a session in this folder, and is left out for a
  // plain shell. The two chips mirror one flag, reuseSession(), so just one of them looks chosen.
  if (model_->sessionExistsHere() && !model_->isShellOnly()) {
    into->addSpacing(kSheetGapSmall);
    into->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetSessionExists"),
                                   QStringLiteral("A project already exists in this folder.")),
                          sheetTexts().bodySmall, ColorRole::muted, parent));
    auto* fresh = new StartChip(dlString(container_, QStringLiteral("startSheetBrandNewSession"), QStringLiteral("Brand-new project")),
                                !model_->reuseSession());
    auto* reuse = new StartChip(dlString(container_, QStringLiteral("startSheetAddPaneToIt"), QStringLiteral("Add a work item to it")),
                                model_->reuseSession());
    reuse->setObjectName(QStringLiteral("startSheetReuse"));
    for (StartChip* c : {fresh, reuse}) c->setEnabled(!model_->submitting());
    connect(fresh, &QAbstractButton::clicked, this, [this] { model_->setReuseSession(false); });
    connect(reuse, &QAbstractButton::clicked, this, [this] { model_->setReuseSession(true); });
    into->addWidget(sheetChipRow({fresh, reuse}, parent));
  }
}

void StartNewWorkSheetView::addNameField(QVBoxLayout* into) {
  name_->setLabel(model_->isShellOnly()
                      ? dlString(container_, QStringLiteral("startSheetSessionName"), QStringLiteral("Project name"))
                      : dlString(container_, QStringLiteral("startSheetNameThisWork"), QStringLiteral("Name this work")));
  into->addWidget(name_);
  name_->show();
}

void StartNewWorkSheetView::addRunnerChoice(QVBoxLayout* into) {
  QWidget* parent = into->parentWidget();
  const bool busy = model_->submitting();
  into->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetRun"), QStringLiteral("Run")), sheetTexts().labelLarge,
                        ColorRole::text, parent));
  into->addSpacing(kSheetGapSmall);
  QList<QWidget*> chips;
  // "none" goes in front of the model's options, so there is something to choose even when the
  // model offers no runner.
  QStringList runners{QStringLiteral("none")};
  runners << model_->runnerOptions();
  for (const QString& r : runners) {
    auto* chip = new StartChip(model_->runnerDisplayName(r), model_->runner() == r);
    chip->setObjectName(QStringLiteral("startSheetRunner-") + r);
    chip->setEnabled(!busy);
    connect(chip, &QAbstractButton::clicked, this, [this, r] { model_->setRunner(r); });
    chips << chip;
  }
  into->addWidget(sheetChipRow(chips, parent));
  addEnvironment(into);
}

void StartNewWorkSheetView::addEnvironment(QVBoxLayout* into) {
  QWidget* parent = into->parentWidget();
  const bool busy = model_->submitting();
  into->addSpacing(kSheetGap8);
  auto* header = new QToolButton(parent);
  header->setObjectName(QStringLiteral("startSheetEnvironment"));
  header->setAutoRaise(true);
  header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header->setIcon(QIcon(glyphPixmap(model_->environmentExpanded() ? Glyph::expandLess : Glyph::expandMore,
                                    container_.read(appThemeProvider).mutedText, 18, 2.0)));
  header->setText(dlString(container_, QStringLiteral("startSheetEnvironment"), QStringLiteral("Environment")) +
                  QStringLiteral("   ") + model_->environmentSummary());
  header->setEnabled(!busy);
  connect(header, &QToolButton::clicked, this, [this] { model_->toggleEnvironment(); });
  into->addWidget(header, 0, Qt::AlignLeft);
  // Folded, the section ends here and the chips are not made at all; their values live in the
  // model, so nothing is lost.
  if (!model_->environmentExpanded()) return;
  into->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetShell"), QStringLiteral("Shell")), sheetTexts().labelLarge,
                        ColorRole::text, parent));
  QList<QWidget*> shells;
  for (const QString& s : model_->shellOptions()) {
    QString text = s;
    // The default entry names the real shell where it is known: with zsh as login shell the chip
    // reads Login (zsh), otherwise just the word for login. Its id stays default either way.
    if (s == QStringLiteral("default")) {
      const QString login = dlString(container_, QStringLiteral("startSheetShellDefault"), QStringLiteral("Login"));
      const auto name = model_->loginShellName();
      text = name ? QStringLiteral("Login (") + *name + u')' : login;
    }
    auto* chip = new StartChip(text, model_->shell() == s);
    chip->setObjectName(QStringLiteral("startSheetShell-") + s);
    // A shell that cannot host an agent is greyed out while an agent is to run, and can be chosen
    // again when the choice is shell only.
    chip->setEnabled(!busy && (model_->isShellOnly() || StartSheetModel::shellAllowedForAgent(s)));
    connect(chip, &QAbstractButton::clicked, this, [this, s] { model_->setShell(s); });
    shells << chip;
  }
  into->addWidget(sheetChipRow(shells, parent));
  into->addWidget(sheetLabel(model_->isShellOnly()
                            ? dlString(container_, QStringLiteral("startSheetShellHint"), QStringLiteral("The command shell inside the work item."))
                            : dlString(container_, QStringLiteral("startSheetShellHintAgent"),
                                       QStringLiteral("The command shell inside the work item. PowerShell can’t host an agent yet.")),
                        sheetTexts().bodySmall, ColorRole::muted, parent, true));
  if (model_->multiplexerOffered()) {
    into->addSpacing(kSheetGap8);
    into->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetMultiplexer"), QStringLiteral("Multiplexer")),
                          sheetTexts().labelLarge, ColorRole::text, parent));
    QList<QWidget*> muxes;
    const std::optional<QString> chosen = model_->effectiveBackend();
    const QStringList listed = model_->selectedMachine()->multiplexerAvailable;
    for (const QString& m : listed) {
      // The listed name is lowered before the comparison, so effectiveBackend() has to give lower
      // case: a listed Tmux matches tmux. A click passes the name on as listed.
      auto* chip = new StartChip(m, chosen && m.toLower() == *chosen);
      chip->setEnabled(!busy);
      connect(chip, &QAbstractButton::clicked, this, [this, m] { model_->setBackend(m); });
      muxes << chip;
    }
    into->addWidget(sheetChipRow(muxes, parent));
    into->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetMultiplexerHint"),
                                   QStringLiteral("The server that keeps the session alive. The daemon runs tmux and psmux side by "
                                                  "side; same-named sessions group together.")),
                          sheetTexts().bodySmall, ColorRole::muted, parent, true));
  }
}

// The outcome depends on whether the runner takes a prompt and whether the sheet is bound to a
// machine. When both hold there is a field, or a button that leads to it. When just the first
// holds, a note says the description will be sent; when neither does, a note says it will not.
// Bound to a machine with a runner that takes no prompt, nothing is added. Both notes need a
// prompt that is not blank.
void StartNewWorkSheetView::addFirstMessage(QVBoxLayout* into) {
  if (model_->isShellOnly()) return;
  QWidget* parent = into->parentWidget();
  const QString runner = model_->runnerName();
  const QString prompt = model_->prompt().trimmed();
  if (model_->runnerTakesPrompt() && model_->boundToMachine()) {
    if (model_->editingFirstMessage()) {
      into->addSpacing(kSheetGap12);
      firstMessage_->setLabel(dlString(container_, QStringLiteral("startSheetFirstMessageTo"),
                                       QStringLiteral("First message to ") + runner + QStringLiteral(" (optional)")));
      into->addWidget(firstMessage_);
      firstMessage_->show();
      return;
    }
    // Without a description there would be no way to write the first message at all.
    const QString shown = prompt.isEmpty()
                              ? dlString(container_, QStringLiteral("startSheetFirstMessageTo"),
                                         QStringLiteral("First message to ") + runner + QStringLiteral(" (optional)"))
                              : QStringLiteral("“") + prompt + QStringLiteral("”");
    into->addSpacing(kSheetGap8);
    auto* edit = new AppButton(ButtonVariant::text, Glyph::editNote, shown, parent);
    edit->setObjectName(QStringLiteral("startSheetFirstMessageButton"));
    edit->setEnabled(!model_->submitting());
    connect(edit, &QAbstractButton::clicked, this, [this] {
      model_->setEditingFirstMessage(true);
      rebuildNow();
      firstMessage_->lineEdit()->setFocus();
    });
    into->addWidget(edit, 0, Qt::AlignLeft);
    return;
  }
  if (prompt.isEmpty()) return;
  if (model_->runnerTakesPrompt()) {
    into->addSpacing(kSheetGap8);
    into->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetFirstMessage"),
                                   QStringLiteral("↳ Sent as the first message to ") + runner),
                          sheetTexts().bodySmall, ColorRole::muted, parent));
    return;
  }
  if (model_->boundToMachine()) return;
  into->addSpacing(kSheetGap8);
  into->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetNoFirstMessage"),
                                 runner + QStringLiteral(" starts blank — it does not take a first message")),
                        sheetTexts().bodySmall, ColorRole::muted, parent));
}

void StartNewWorkSheetView::addContext(QVBoxLayout* into) {
  QWidget* parent = into->parentWidget();
  const bool busy = model_->submitting();
  into->addSpacing(kSheetGap12);
  into->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetContext"), QStringLiteral("Context")), sheetTexts().labelLarge,
                        ColorRole::text, parent));
  into->addSpacing(kSheetGapSmall);
  const std::optional<MeshPane> pane = model_->contextPane();
  const QString noContext = dlString(container_, QStringLiteral("startSheetNoContext"), QStringLiteral("No context"));
  if (!pane) {
    auto* pick = new AppButton(ButtonVariant::outlined, Glyph::unlink, noContext, parent);
    pick->setObjectName(QStringLiteral("startSheetContextPick"));
    pick->setEnabled(!busy);
    connect(pick, &QAbstractButton::clicked, this, [this] { spawn(openContextPicker(), "start-sheet.context"); });
    into->addWidget(pick);
    return;
  }
  auto* row = new QHBoxLayout;
  // An empty function while submitting leaves the row without a tap action; otherwise a tap opens
  // the picker again to change the pane.
  auto* paneRow = new ContextPaneRow(sheetRowItemOf(*model_, *pane), false,
                                     busy ? std::function<void()>() : [this] { spawn(openContextPicker(), "start-sheet.context"); },
                                     QMargins(), parent);
  row->addWidget(paneRow, 1);
  auto* clear = new QToolButton(parent);
  clear->setObjectName(QStringLiteral("startSheetContextClear"));
  clear->setAutoRaise(true);
  clear->setIcon(QIcon(glyphPixmap(Glyph::close, container_.read(appThemeProvider).mutedText, 18, 2.0)));
  clear->setToolTip(noContext);
  clear->setEnabled(!busy);
  connect(clear, &QToolButton::clicked, this, [this] { model_->clearContext(); });
  row->addWidget(clear);
  into->addLayout(row);
  into->addSpacing(kSheetGapSmall);
  auto* consequence = new QHBoxLayout;
  consequence->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetContextConsequence"),
                                        QStringLiteral("A brief handoff will be added to your first message")),
                               sheetTexts().bodySmall, ColorRole::muted, parent),
                         1);
  auto* preview = new AppButton(ButtonVariant::text, Glyph::visibility,
                                dlString(container_, QStringLiteral("startSheetPreviewHandoff"), QStringLiteral("Preview")), parent);
  preview->setObjectName(QStringLiteral("startSheetPreviewHandoff"));
  // Enabled while the brief is still loading as well; openHandoffPreview() returns without opening
  // a sheet if there is no brief by then.
  preview->setEnabled((model_->handoffBrief() || model_->briefLoading()) && !busy);
  connect(preview, &QAbstractButton::clicked, this, [this] { spawn(openHandoffPreview(), "start-sheet.preview"); });
  consequence->addWidget(preview);
  into->addLayout(consequence);
}

void StartNewWorkSheetView::addYolo(QVBoxLayout* into) {
  // The tile is drawn in the error role while YOLO is on, and in the outline role, fainter, while
  // it is off.
  auto* tile = new StartTintedCard(model_->yolo() ? ColorRole::error : ColorRole::outline, model_->yolo() ? 0.08 : 0.0,
                                   model_->yolo() ? 0.6 : 0.3, into->parentWidget());
  tile->setObjectName(QStringLiteral("startSheetYolo"));
  auto* row = new QHBoxLayout;
  row->setSpacing(kSheetGap12);
  row->addWidget(new GlyphView(Glyph::speed, ColorRole::error, 20, tile));
  auto* textsColumn = new QVBoxLayout;
  textsColumn->setSpacing(0);
  textsColumn->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetYolo"), QStringLiteral("YOLO mode")),
                               sheetTexts().bodyMedium, ColorRole::text, tile));
  textsColumn->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetYoloHint"), QStringLiteral("Skip all permission prompts")),
                               sheetTexts().bodySmall, ColorRole::muted, tile));
  row->addLayout(textsColumn, 1);
  auto* toggle = new AppSwitch(tile);
  toggle->setObjectName(QStringLiteral("startSheetYoloSwitch"));
  toggle->setCheckable(true);
  // Set before the connection below, or putting the model's value on the switch would write it
  // back to the model during a rebuild.
  toggle->setChecked(model_->yolo());
  toggle->setEnabled(!model_->submitting());
  connect(toggle, &QAbstractButton::toggled, this, [this](bool on) { model_->setYolo(on); });
  row->addWidget(toggle);
  tile->body()->addLayout(row);
  into->addWidget(tile);
}

void StartNewWorkSheetView::addError(QVBoxLayout* into) {
  if (!model_->error()) return;
  into->addSpacing(kSheetGap12);
  auto* error = sheetLabel(*model_->error(), sheetTexts().bodySmall, ColorRole::error, into->parentWidget(), true);
  error->setObjectName(QStringLiteral("startSheetError"));
  into->addWidget(error);
}

void StartNewWorkSheetView::addMainButton(QVBoxLayout* into) {
  const QString text = model_->ctaLabel();
  auto* button = new AppButton(ButtonVariant::filled, sheetCtaGlyph(model_->ctaIcon()),
                               model_->submitting() ? text + QStringLiteral("…") : text, into->parentWidget());
  button->setObjectName(QStringLiteral("startSheetSubmit"));
  button->setBusy(model_->submitting());
  // The model decides when a start is possible. Label and icon come from it too, since the same
  // button starts new work and continues or forks a selected strand.
  button->setEnabled(model_->startEnabled());
  connect(button, &QAbstractButton::clicked, this, [this] { submit(); });
  into->addWidget(button);
}

// ---- the wizard -----------------------------------------------------------------

void StartNewWorkSheetView::buildWizard(QVBoxLayout* into) {
  QWidget* parent = into->parentWidget();
  // Indexes the two tables below unchecked, so it has to stay within 0 to 2; the counter shows it
  // from one, step 0 as 1/3.
  const int step = model_->wizardStep();
  static const char* const kStepKeys[] = {"startSheetWizardWhere", "startSheetWizardRun", "startSheetWizardReview"};
  static const char* const kStepTitles[] = {"What & where", "Run", "Review"};
  auto* header = new QHBoxLayout;
  auto* title = sheetLabel(dlString(container_, QStringLiteral("startSheetStartNew"), QStringLiteral("Start new")) + QStringLiteral(" · ") +
                          dlString(container_, QString::fromLatin1(kStepKeys[step]), QString::fromLatin1(kStepTitles[step])),
                      sizedRole(sheetTexts().titleMedium, kTitleTextSize, true), ColorRole::text, parent);
  title->setObjectName(QStringLiteral("startWizardTitle"));
  header->addWidget(title, 1);
  auto* counter = sheetLabel(QStringLiteral("%1/3").arg(step + 1), sheetTexts().labelMedium, ColorRole::muted, parent);
  counter->setObjectName(QStringLiteral("startWizardCounter"));
  header->addWidget(counter);
  into->addLayout(header);
  into->addSpacing(kSheetGap8);
  into->addWidget(new StartWizardProgress(step, parent));
  into->addSpacing(kSheetGap16);
  if (step == 0) {
    into->addWidget(prompt_);
    prompt_->setHint(model_->retargeting() ? std::optional<QString>(QStringLiteral("Looking for related work…")) : std::nullopt);
    prompt_->show();
    if (!model_->matchedStrands().empty()) addRelatedList(into);
    into->addSpacing(kSheetGap16);
    addMachineField(into);
    into->addSpacing(kSheetGap12);
    addCwdField(into);
    into->addSpacing(kSheetGap12);
    addNameField(into);
  } else if (step == 1) {
    addRunnerChoice(into);
    addFirstMessage(into);
    addContext(into);
    if (!model_->isShellOnly()) {
      into->addSpacing(kSheetGap16);
      addYolo(into);
    }
  } else {
    addReview(into);
  }
  addError(into);
  into->addSpacing(kSheetGap16);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(kSheetGap8);
  if (step > 0) {
    auto* back = new AppButton(ButtonVariant::outlined, Glyph::undo,
                               dlString(container_, QStringLiteral("startSheetBack"), QStringLiteral("Back")), parent);
    back->setObjectName(QStringLiteral("startWizardBack"));
    back->setEnabled(!model_->submitting());
    connect(back, &QAbstractButton::clicked, this, [this] { model_->wizardBack(); });
    buttons->addWidget(back);
  }
  if (step < 2) {
    auto* next = new AppButton(ButtonVariant::filled, Glyph::none,
                               dlString(container_, QStringLiteral("startSheetNext"), QStringLiteral("Next")), parent);
    next->setObjectName(QStringLiteral("startWizardNext"));
    // Without a saved machine the first step cannot be left, since the work would have nowhere to
    // run.
    next->setEnabled(!model_->submitting() && !(step == 0 && model_->connections().isEmpty()));
    connect(next, &QAbstractButton::clicked, this, [this] { model_->wizardNext(); });
    buttons->addWidget(next, 1);
  } else {
    // The last step swaps Next for the start button. It keeps the object name of the plain form's
    // main button, so both layouts have one submit button to find by name.
    const QString text = model_->wizardStartLabel();
    auto* go = new AppButton(ButtonVariant::filled, model_->isShellOnly() ? Glyph::terminal : Glyph::playCircleFilled,
                             model_->submitting() ? text + QStringLiteral("…") : text, parent);
    go->setObjectName(QStringLiteral("startSheetSubmit"));
    go->setBusy(model_->submitting());
    go->setEnabled(!model_->submitting());
    connect(go, &QAbstractButton::clicked, this, [this] { submit(); });
    buttons->addWidget(go, 1);
  }
  into->addLayout(buttons);
}

// The wizard's counterpart of addChoiceList(): a tap continues the conversation at once instead of
// selecting it, so no card is drawn as selected and none has a body.
void StartNewWorkSheetView::addRelatedList(QVBoxLayout* into) {
  QWidget* parent = into->parentWidget();
  into->addSpacing(kSheetGap12);
  into->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetRelatedWork"), QStringLiteral("Continue existing work?")),
                        sheetTexts().labelLarge, ColorRole::text, parent));
  into->addSpacing(kSheetGapSmall);
  const std::vector<ResumeItem> strands = model_->matchedStrands();
  // Matches beyond kStartSheetWizardStrands are left out; the order the model gives them decides
  // which ones show.
  for (int i = 0; i < int(strands.size()) && i < kStartSheetWizardStrands; ++i) {
    const ResumeItem strand = strands[i];
    const bool live = model_->effectiveLive(strand);
    auto* card = new StartChoiceCard(false, live ? Glyph::playCircleFilled : Glyph::history,
                                     live ? ColorRole::primary : ColorRole::muted, strand.title,
                                     model_->strandSubtitle(strand), nullptr, parent);
    card->setObjectName(QStringLiteral("startWizardStrand"));
    if (!model_->submitting()) card->onTap = [this, strand] { continueStrand(strand, QStringLiteral("continue")); };
    into->addWidget(card);
    into->addSpacing(kSheetGapSmall);
  }
}

void StartNewWorkSheetView::addReview(QVBoxLayout* into) {
  auto* card = new StartTintedCard(ColorRole::primary, 0.06, 0.5, into->parentWidget());
  card->setObjectName(QStringLiteral("startWizardReview"));
  auto* head = new QHBoxLayout;
  head->setSpacing(kSheetGap8);
  head->addWidget(new GlyphView(model_->isShellOnly() ? Glyph::terminal : Glyph::playCircleFilled, ColorRole::primary, 18, card));
  auto* headline = sheetLabel(model_->reviewHeadline(), sizedRole(sheetTexts().bodyLarge, 16, true), ColorRole::text, card);
  headline->setObjectName(QStringLiteral("startWizardHeadline"));
  head->addWidget(headline, 1);
  card->body()->addLayout(head);
  const auto line = [&](Glyph glyph, const QString& text) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new GlyphView(glyph, ColorRole::muted, 14, card), 0, Qt::AlignTop);
    row->addWidget(sheetLabel(text, sheetTexts().bodySmall, ColorRole::muted, card, true), 1);
    card->body()->addLayout(row);
  };
  const QString folder = model_->cwd().trimmed();
  const std::optional<Connection> conn = model_->connection();
  QString machineLine = QStringLiteral("—");
  // The folder is added when isRealCwd() accepts it. A machine named studio gives studio, a dot
  // and the folder's short label, or else just studio; with no machine the dash stays.
  if (conn) machineLine = isRealCwd(folder) ? conn->name + QStringLiteral(" · ") + startSheetFolderLabel(folder) : conn->name;
  line(Glyph::server, machineLine);
  QString runLine = model_->shellDisplay() + QStringLiteral(" · ") + model_->runDisplay();
  // The flag can stay on while the present choice has no use for it, so both are asked.
  if (model_->yolo() && model_->yoloApplies()) runLine += QStringLiteral(" · YOLO");
  line(Glyph::terminal, runLine);
  // The message line needs the same three things as sending it: an agent, one that takes a prompt,
  // and a prompt that is not blank.
  if (!model_->isShellOnly() && model_->runnerTakesPrompt() && !model_->prompt().trimmed().isEmpty())
    line(Glyph::notes, QStringLiteral("sends: ") + model_->prompt().trimmed());
  into->addWidget(card);
}

// ---- actions ----------------------------------------------------------------------

void StartNewWorkSheetView::closeSheet() { OverlayHost::close(this); }

// Serves the main button of both layouts. A selected strand is continued or forked; without one
// the model is asked to start new work.
void StartNewWorkSheetView::submit() {
  if (const auto strand = model_->selectedStrand()) {
    continueStrand(*strand, model_->forkMode() ? QStringLiteral("fork") : QStringLiteral("continue"));
    return;
  }
  std::optional<StartSheetLaunch> launch = model_->start();
  // With no launch to carry out, the sheet stays open and is rebuilt at once, so that what the
  // model has to say, such as its error, shows.
  if (!launch) {
    rebuildNow();
    return;
  }
  rebuildNow();
  // Context and hooks are copied out before closeSheet(), after which this view may be gone; the
  // QPointer turns null if the context widget is destroyed too.
  QPointer<QWidget> context = context_;
  // The toast goes to the host of the context, not into the sheet, which is about to close.
  if (launch->contextGone && context) {
    if (OverlayHost* host = OverlayHost::of(context))
      host->showToast(dlString(container_, QStringLiteral("startSheetContextGone"),
                               QStringLiteral("That pane is gone — starting without context")));
  }
  StartSheetHooks hooks = hooks_;
  closeSheet();
  if (hooks.launch && context) hooks.launch(context, std::move(launch->intent));
}

void StartNewWorkSheetView::continueStrand(const ResumeItem& strand, const QString& mode) {
  const std::optional<Connection> conn = model_->beginContinue(strand, mode);
  // Without a connection from the model nothing is launched and the sheet stays open.
  if (!conn) return;
  // Refers to the container itself, not through the view: container_ is a member and may be gone
  // after closeSheet().
  ProviderContainer& c = container_;
  QPointer<QWidget> context = context_;
  // The model belongs to the view, so live and yolo are read from it before the sheet closes.
  const bool live = model_->effectiveLive(strand);
  // Resuming takes both the agent and its session id; with one missing, continueWork() is told it
  // cannot resume.
  const bool canResume = strand.agent && strand.sessionId;
  const bool yolo = model_->yolo();
  closeSheet();
  if (!context) return;
  PaneOpenRouter* router = c.read(paneOpenRouterProvider);
  if (!router) return;
  WorkLaunchView view = workLaunchViewFor(context);
  if (mode == QStringLiteral("fork")) {
    spawn(WorkLaunch::launchAgentMode(std::move(view), workLaunchDeps(c), *router, *conn, strand,
                                      QStringLiteral("fork"), yolo),
          "start-sheet.fork");
  } else {
    spawn(WorkLaunch::continueWork(std::move(view), workLaunchDeps(c), *router, *conn, strand, live, canResume, yolo),
          "start-sheet.continue");
  }
}

void StartNewWorkSheetView::addComputer() {
  QPointer<QWidget> context = context_;
  StartSheetHooks hooks = hooks_;
  // The same order as in submit(): copy, close, then call the hook, so that this sheet is out of
  // the way when the hook runs.
  closeSheet();
  if (hooks.addComputer && context) hooks.addComputer(context);
}

QCoro::Task<void> StartNewWorkSheetView::browseForCwd() {
  // A weak copy in the coroutine's own frame. While the picker is open the view can be destroyed,
  // so after the wait nothing may be reached through this until alive has been tested.
  const std::weak_ptr<bool> alive = alive_;
  const std::optional<QString> id = model_->connectionId();
  if (!id) co_return;
  std::shared_ptr<DaemonFileService> files;
  std::shared_ptr<DaemonUploadFileServiceHandle> dedicated;
  // If the model can stat the selected machine, the file service already in the container is used
  // and left open; otherwise a dedicated one is made for this visit and has to be disposed.
  if (model_->canStatSelectedMachine()) {
    files = container_.read(daemonFileServiceProvider);
  } else {
    // Making a service can throw. The failure is logged and browsing ends there, with the typed
    // folder untouched.
    try {
      dedicated = container_.read(daemonUploadFileServiceFactoryProvider)->create(*id);
      files = dedicated->service();
    } catch (const std::exception& e) {
      consoleLog(u"StartNewWork", QStringLiteral("no file service: %1").arg(QString::fromUtf8(e.what())));
      co_return;
    }
  }
  // Disposes the dedicated service whichever way the coroutine ends from here: a pick, a cancel,
  // an exception or the view's end. With the container's service the handle is null and nothing is
  // disposed.
  struct Disposer {
    std::shared_ptr<DaemonUploadFileServiceHandle> handle;
    ~Disposer() {
      if (handle) handle->dispose();
    }
  } disposer{dedicated};
  const std::optional<QString> chosen = co_await showFolderPickerSheet(this, container_, files, model_->cwd().trimmed());
  // The order counts: alive is tested ahead of the result, and model_ is used after both. A
  // cancelled or empty pick changes nothing.
  if (alive.expired() || !chosen || chosen->isEmpty()) co_return;
  model_->setBrowsedCwd(*chosen);
}

QCoro::Task<void> StartNewWorkSheetView::openContextPicker() {
  const std::weak_ptr<bool> alive = alive_;
  OverlayHost* host = OverlayHost::of(this);
  if (!host) co_return;
  // Taken once, when the picker opens. The rows are made from this list and the answer is looked
  // up in it, so changes to the panes in the meantime do not shift the choice.
  const QList<MeshPane> panes = model_->eligibleContextPanes();
  const qint64 nowMicros = Clock::current().wallMicros();
  QList<MeshPane> recent, earlier;
  for (const MeshPane& p : panes) {
    // Milliseconds to microseconds, to match the clock. The limit is 3,600,000,000 microseconds,
    // one hour: a pane seen 59 minutes ago counts as recent, one seen exactly an hour ago as
    // earlier.
    const qint64 seen = p.lastSeenAt().toMSecsSinceEpoch() * 1000;
    (nowMicros - seen < 3'600'000'000LL ? recent : earlier) << p;
  }
  auto* panel = new sheetSheetPanel;
  panel->setObjectName(QStringLiteral("startContextPicker"));
  auto* outer = edgeColumn(panel);
  auto* scroll = edgeScrollArea(panel);
  scroll->viewport()->setAutoFillBackground(false);
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, kSheetGap16);
  column->setSpacing(0);
  auto* title = sheetLabel(dlString(container_, QStringLiteral("startSheetContextPickTitle"), QStringLiteral("Continue from")),
                      sizedRole(sheetTexts().titleMedium, kTitleTextSize, true), ColorRole::text, list);
  title->setContentsMargins(kSheetGap16, kSheetGap16, kSheetGap16, kSheetGapSmall);
  column->addWidget(title);
  const QString noContext = dlString(container_, QStringLiteral("startSheetNoContext"), QStringLiteral("No context"));
  auto* none = new AppButton(ButtonVariant::text, model_->contextPaneId() ? Glyph::unlink : Glyph::check, noContext, list);
  none->setObjectName(QStringLiteral("startContextNone"));
  // An overlay closes with a value, and that string is what the wait further down returns.
  connect(none, &QAbstractButton::clicked, none, [none] { OverlayHost::close(none, QStringLiteral("none")); });
  column->addWidget(none, 0, Qt::AlignLeft);
  const auto section = [&](const QString& key, const QString& text, const QList<MeshPane>& rows) {
    if (rows.isEmpty()) return;
    column->addWidget(new WorkSectionHeader(text, key, std::nullopt, false, std::nullopt, list));
    for (const MeshPane& p : rows) {
      // Pane ids alone need not tell two machines apart, so the connection is compared too, unless
      // the model has none to compare.
      const bool selected = model_->contextPaneId() && p.pane.id == *model_->contextPaneId() &&
                            (!model_->contextConnectionId() || p.connectionId == *model_->contextConnectionId());
      // Connection id and pane id in one string, parted by a newline, which split() below takes
      // apart again.
      const QString choice = p.connectionId + u'\n' + p.pane.id;
      // The tap handler needs the row it closes from, and that row does not exist until its
      // constructor, which takes the handler, has returned. The shared pointer is filled right
      // after; being a QPointer inside, it does not keep the row alive.
      auto self = std::make_shared<QPointer<QWidget>>();
      auto* row = new ContextPaneRow(
          sheetRowItemOf(*model_, p), selected,
          [self, choice] {
            if (*self) OverlayHost::close(*self, choice);
          },
          QMargins(12, 2, 12, 2), list);
      *self = row;
      column->addWidget(row);
    }
  };
  section(QStringLiteral("startSheetContextRecent"), QStringLiteral("Recent"), recent);
  section(QStringLiteral("startSheetContextEarlier"), QStringLiteral("Earlier"), earlier);
  if (panes.isEmpty()) {
    auto* empty = sheetLabel(dlString(container_, QStringLiteral("startSheetContextEmpty"), QStringLiteral("No related panes on your machines")),
                        sheetTexts().bodySmall, ColorRole::muted, list);
    empty->setContentsMargins(kSheetGap16, kSheetGap16, kSheetGap16, kSheetGap16);
    column->addWidget(empty);
  }
  column->addStretch(1);
  scroll->setWidget(list);
  outer->addWidget(scroll);
  // The panel is made without a parent, outside this view's tree, so it gets its theme here,
  // before it is shown.
  applyThemeToTree(panel, container_.read(appThemeProvider));
  SheetOptions options;
  options.initialHeight = 0.7;
  options.maxHeight = 0.92;
  // The panel paints its own rounded surface, so the host is asked not to lay one behind it.
  options.noBackground = true;
  const QVariant result = co_await host->showModalBottomSheet(panel, options);
  // An invalid result carries no choice, as when the sheet is dismissed, and the context stays as
  // it was. Choosing No context is a result of its own, and clears it.
  if (alive.expired() || !result.isValid()) co_return;
  const QString choice = result.toString();
  // Cannot be mistaken for a pane, whose choice holds a newline.
  if (choice == QStringLiteral("none")) {
    model_->chooseContextPane(std::nullopt);
    co_return;
  }
  const QStringList parts = choice.split(u'\n');
  // An id with a newline of its own would give more than two parts, and is then ignored rather
  // than misread.
  if (parts.size() != 2) co_return;
  for (const MeshPane& p : panes)
    if (p.connectionId == parts[0] && p.pane.id == parts[1]) {
      model_->chooseContextPane(p);
      co_return;
    }
}

QCoro::Task<void> StartNewWorkSheetView::openHandoffPreview() {
  const std::weak_ptr<bool> alive = alive_;
  model_->pinBriefIfNeeded();
  // A copy, so the sheet keeps showing one text even if the model's brief changes while it is
  // open.
  const std::optional<HandoffBrief> brief = model_->handoffBrief();
  if (!brief) co_return;
  OverlayHost* host = OverlayHost::of(this);
  if (!host) co_return;
  auto* panel = new sheetSheetPanel;
  panel->setObjectName(QStringLiteral("startHandoffPreview"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(kSheetGap16, kSheetGap16, kSheetGap16, kSheetGap16);
  column->setSpacing(0);
  column->addWidget(sheetLabel(dlString(container_, QStringLiteral("startSheetHandoffPreviewTitle"), QStringLiteral("Handoff from ") + brief->title),
                          sizedRole(sheetTexts().titleMedium, kTitleTextSize, true), ColorRole::text, panel));
  column->addSpacing(kSheetGapSmall);
  const QString generator = brief->isLlm()
                                ? dlString(container_, QStringLiteral("startSheetHandoffGenLlm"), QStringLiteral("summarized"))
                                : dlString(container_, QStringLiteral("startSheetHandoffGenTemplate"), QStringLiteral("from pane state"));
  auto* fresh = sheetLabel(model_->handoffFreshness(*brief) + QStringLiteral(" · ") + generator, sheetTexts().bodySmall, ColorRole::muted, panel);
  fresh->setObjectName(QStringLiteral("startHandoffFreshness"));
  column->addWidget(fresh);
  column->addSpacing(kSheetGap12);
  auto* text = new QTextBrowser(panel);
  text->setObjectName(QStringLiteral("startHandoffText"));
  // Set as plain text, so characters in the brief that look like markup are shown as they are.
  text->setPlainText(brief->brief);
  text->setFrameShape(QFrame::NoFrame);
  text->setMinimumHeight(120);
  column->addWidget(text, 1);
  column->addSpacing(kSheetGap12);
  auto* row = new QHBoxLayout;
  auto* refresh = new AppButton(ButtonVariant::text, Glyph::refresh,
                                dlString(container_, QStringLiteral("startSheetHandoffRefresh"), QStringLiteral("Refresh")), panel);
  refresh->setObjectName(QStringLiteral("startHandoffRefresh"));
  auto* remove = new AppButton(ButtonVariant::text, Glyph::close,
                               dlString(container_, QStringLiteral("startSheetHandoffRemove"), QStringLiteral("Remove")), panel);
  remove->setObjectName(QStringLiteral("startHandoffRemove"));
  // The buttons do not act themselves: they close the sheet with a word, and the code after the
  // wait acts on it once the view is known to exist.
  connect(refresh, &QAbstractButton::clicked, refresh, [refresh] { OverlayHost::close(refresh, QStringLiteral("refresh")); });
  connect(remove, &QAbstractButton::clicked, remove, [remove] { OverlayHost::close(remove, QStringLiteral("remove")); });
  row->addWidget(refresh);
  row->addStretch(1);
  row->addWidget(remove);
  column->addLayout(row);
  applyThemeToTree(panel, container_.read(appThemeProvider));
  SheetOptions options;
  options.maxHeight = 0.8;
  options.noBackground = true;
  const QVariant result = co_await host->showModalBottomSheet(panel, options);
  if (alive.expired()) co_return;
  // A sheet closed without a value gives an invalid result, whose string is empty, so neither
  // branch runs.
  if (result.toString() == QStringLiteral("refresh")) {
    model_->refreshBrief();
  } else if (result.toString() == QStringLiteral("remove")) {
    model_->clearContext();
  }
  rebuildNow();
}

// Opens the sheet and finishes when it closes. The result is dropped, since the view carries out
// its choice itself, through the hooks or by launching.
QCoro::Task<void> showStartSheet(QWidget* context, ProviderContainer& container, StartSheetConfig config,
                                 StartSheetHooks hooks) {
  // A null context, or one without a host, opens nothing.
  OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
  if (!host) co_return;
  // The context is passed apart from the parent, which is left empty: launches run from it once
  // the sheet has closed.
  auto* view = new StartNewWorkSheetView(container, std::move(config), context, std::move(hooks));
  SheetOptions options;
  options.maxHeight = kStartSheetMaxHeight;
  options.noBackground = true;
  (void)co_await host->showModalBottomSheet(view, options);
}

}  // namespace wendrake
