/*
 * Builds the assistant's panel once in the constructor and from then on brings its widgets in step
 * with the last view handed to it. State comes in through setView(), which compares it with the
 * stored view_, saves it, and then refreshes the bubbles, the question card, the context rows and
 * the composer, skipping parts whose input is unchanged. User actions leave through the callbacks
 * in actions_; the panel never edits view_ on its own, so a click shows an effect on that state
 * once the holder sends a new view. Composer text travels both ways, and applyingValue_ keeps text
 * set by the holder from being reported back as typing. Colours come separately through setLook(),
 * which recreates the bubbles because they keep the look they were made with.
 */
#include "app/components/tessarch_panel/tessarch_side_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/layout_emptying.h"
#include "app/components/paint_helpers.h"
#include "app/components/tessarch_panel/tessarch_controls.h"
#include "app/components/tessarch_panel/tessarch_message_bubble.h"
#include "app/components/tessarch_panel/tessarch_question_card.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

namespace {

// A string comes out bare, while any other JSON value is written as JSON: "on" gives on, 3 gives
// 3, and a nested object gives its compact text.
QString panelTextForm(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(value.dump());
}

// The white glyph is only a starting face: setLook() redraws the close icon, and refreshComposer()
// redraws those of voice and send. The fixed 40 px square matters to the composer's style sheets,
// whose 20 px corner radius turns it into a circle.
QPushButton* panelIconButton(Glyph glyph, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setFixedSize(40, 40);
  b->setIconSize(QSize(22, 22));
  b->setIcon(QIcon(glyphPixmap(glyph, Qt::white, 22, 2.0)));
  return b;
}

}  // namespace

// The two rules don't meet at the threshold: a 460 px window gives 420, a 459 px window about 404,
// and a 400 px window 352.
double tessarchPanelWidth(double windowWidth) {
  return windowWidth >= kTessarchPanelMinWindow ? kTessarchPanelWidth : windowWidth * kTessarchPanelNarrowShare;
}

bool tessarchIsFirstMachineOnboarding(const QList<TessarchConversationMessage>& messages,
                                      const std::optional<TessarchPendingQuestion>& question) {
  // The question's context key settles it alone when it has the prefix; a missing key counts as an
  // empty string and falls through to the messages.
  if (question && question->contextKey.value_or(QString()).startsWith(QLatin1String("first_machine_"))) return true;
  // Only messages from the assistant count, so a user who types the same phrase does not start
  // onboarding. The match is case-sensitive and looks at the whole conversation, not just its
  // latest message.
  return std::any_of(messages.cbegin(), messages.cend(), [](const TessarchConversationMessage& m) {
    return !m.fromUser && m.text.contains(QLatin1String("connect your first machine"));
  });
}

// The first matching state wins: voice, then a pending question, then the hub connection. A
// question's own hint therefore shows even while the hub is disconnected, and a transcript of
// nothing but spaces still reads "Listening...".
QString tessarchComposerHint(const TessarchPanelView& view) {
  if (view.voiceActive()) {
    const QString t = view.liveTranscript.trimmed();
    return t.isEmpty() ? QStringLiteral("Listening...") : t;
  }
  if (view.pendingQuestion) return view.pendingQuestion->placeholder.value_or(QStringLiteral("Answer Tessarch..."));
  return view.hubConnected ? QStringLiteral("Ask Tessarch...") : QStringLiteral("Hub disconnected");
}

// Creates every widget before any state is applied, since setLook() and setView() at the end use
// the members without null checks. Widgets are owned by their Qt parents, so the raw pointers kept
// here need no cleanup in the destructor.
TessarchSidePanel::TessarchSidePanel(TessarchPanelActions actions, QWidget* parent)
    : QFrame(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("tessarchSidePanel"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(12, 10, 12, 12);
  root->setSpacing(8);

  auto* header = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("tessarchPanelIcon"));
  header->addWidget(icon);
  auto* title = new QLabel(QStringLiteral("Tessarch"), this);
  QFont tf = title->font();
  tf.setPixelSize(18);
  tf.setBold(true);
  title->setFont(tf);
  header->addWidget(title);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("tessarchStatusPill"));
  header->addWidget(status_);
  header->addStretch();
  auto* close = panelIconButton(Glyph::close, QStringLiteral("tessarchClose"), this);
  close->setAccessibleName(QStringLiteral("Close assistant"));
  close->setToolTip(close->accessibleName());
  close->setFlat(true);
  // An action may be left empty, and calling an empty std::function throws, so each handler in
  // this constructor tests its callback first.
  QObject::connect(close, &QPushButton::clicked, this, [this] {
    if (actions_.close) actions_.close();
  });
  header->addWidget(close);
  root->addLayout(header);

  tabs_ = new QWidget(this);
  auto* tabRow = edgeRow(tabs_);
  chatTab_ = new QPushButton(QStringLiteral("Chat"), tabs_);
  chatTab_->setObjectName(QStringLiteral("tessarchChatTab"));
  contextTabButton_ = new QPushButton(QStringLiteral("Context"), tabs_);
  contextTabButton_->setObjectName(QStringLiteral("tessarchContextTab"));
  for (auto* b : {chatTab_, contextTabButton_}) {
    b->setCheckable(true);
    b->setFlat(true);
    tabRow->addWidget(b);
  }
  chatTab_->setChecked(true);
  // A click toggles a checkable button by itself, even the tab already on show. showContextTab()
  // then sets both checked states again, so exactly one tab stays marked.
  QObject::connect(chatTab_, &QPushButton::clicked, this, [this] { showContextTab(false); });
  QObject::connect(contextTabButton_, &QPushButton::clicked, this, [this] { showContextTab(true); });
  root->addWidget(tabs_);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  root->addWidget(divider);

  body_ = new QStackedWidget(this);
  chatScroll_ = edgeScrollArea(body_);
  chatScroll_->setObjectName(QStringLiteral("tessarchChatList"));
  chatScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget(chatScroll_);
  list->setAutoFillBackground(false);
  chatList_ = new QVBoxLayout(list);
  chatList_->setContentsMargins(0, 0, 4, 0);
  chatList_->setSpacing(8);
  chatList_->addStretch();  // the list is anchored at the bottom
  // Stays the last item of the list, below the newest bubble. rebuildMessages() relies on that
  // when it works out where to insert, so anything added after this slot would shift the bubbles.
  guidedCardSlot_ = new QWidget(list);
  edgeColumn(guidedCardSlot_);
  chatList_->addWidget(guidedCardSlot_);
  chatScroll_->setWidget(list);
  // The scroll area fills its content with the window colour; the conversation sits
  // on the panel's own surface instead.
  list->setAutoFillBackground(false);
  chatScroll_->viewport()->setAutoFillBackground(false);
  body_->addWidget(chatScroll_);
  // Keeps the newest message in view while the list grows.
  QObject::connect(chatScroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
                   [this](int, int max) { chatScroll_->verticalScrollBar()->setValue(max); });

  contextPage_ = new QWidget(body_);
  auto* ctx = edgeColumn(contextPage_);
  auto* ctxHeader = new QHBoxLayout;
  auto* refresh = new QPushButton(QStringLiteral("Refresh"), contextPage_);
  refresh->setObjectName(QStringLiteral("tessarchRefresh"));
  QObject::connect(refresh, &QPushButton::clicked, this, [this] {
    if (actions_.refresh) actions_.refresh();
  });
  ctxHeader->addWidget(refresh);
  ctxHeader->addStretch();
  viewSwitch_ = new QPushButton(contextPage_);
  viewSwitch_->setObjectName(QStringLiteral("tessarchContextViewSwitch"));
  QObject::connect(viewSwitch_, &QPushButton::clicked, this, [this] { toggleContextView(); });
  ctxHeader->addWidget(viewSwitch_);
  ctx->addLayout(ctxHeader);
  auto* ctxScroll = edgeScrollArea(contextPage_);
  contextBody_ = new QWidget(ctxScroll);
  // Constructing the layout with the widget installs it there. rebuildContext() fetches it again
  // through layout() and casts it to QVBoxLayout, so the type must stay the same.
  new QVBoxLayout(contextBody_);
  // setWidget() switches on background filling for the widget it takes, so the flag has to be
  // cleared after this call, not before.
  ctxScroll->setWidget(contextBody_);
  contextBody_->setAutoFillBackground(false);
  ctxScroll->viewport()->setAutoFillBackground(false);
  ctx->addWidget(ctxScroll, 1);
  body_->addWidget(contextPage_);
  root->addWidget(body_, 1);

  // Holds the card of ordinary questions, outside the scroll area, so it stays visible above the
  // composer on either tab. Onboarding questions go to guidedCardSlot_ instead.
  cardSlot_ = new QWidget(this);
  edgeColumn(cardSlot_);
  root->addWidget(cardSlot_);

  auto* divider2 = new QFrame(this);
  divider2->setFrameShape(QFrame::HLine);
  root->addWidget(divider2);

  auto* composer = new QHBoxLayout;
  composer->setSpacing(8);
  field_ = new QPlainTextEdit(this);
  field_->setObjectName(QStringLiteral("tessarchComposer"));
  field_->setTabChangesFocus(true);
  // Lets eventFilter() see Return before the editor turns it into a line break.
  field_->installEventFilter(this);
  QObject::connect(field_, &QPlainTextEdit::textChanged, this, [this] {
    updateSendEnabled();
    // Text set by setComposerValue() also raises textChanged. Send still has to follow it, but
    // reporting it would echo the holder's own value back.
    if (applyingValue_ || !actions_.composerEdited) return;
    const QTextCursor c = field_->textCursor();
    // The anchor comes before the position, so a selection dragged backwards keeps its direction.
    actions_.composerEdited(TextEditingValue{field_->toPlainText(), c.anchor(), c.position(), -1, -1});
  });
  composer->addWidget(field_, 1, Qt::AlignBottom);
  speak_ = new TessarchSpeakLastReplyButton([this] { if (actions_.speak) actions_.speak(); },
                                            [this] { if (actions_.stopNarration) actions_.stopNarration(); }, this);
  composer->addWidget(speak_, 0, Qt::AlignBottom);
  voice_ = panelIconButton(Glyph::microphone, QStringLiteral("tessarchVoice"), this);
  voice_->setAccessibleName(QStringLiteral("Dictate"));
  QObject::connect(voice_, &QPushButton::clicked, this, [this] {
    if (actions_.toggleVoice) actions_.toggleVoice();
  });
  composer->addWidget(voice_, 0, Qt::AlignBottom);
  send_ = panelIconButton(Glyph::send, QStringLiteral("tessarchSend"), this);
  send_->setAccessibleName(QStringLiteral("Send"));
  send_->setToolTip(send_->accessibleName());
  QObject::connect(send_, &QPushButton::clicked, this, [this] {
    if (actions_.submit) actions_.submit();
  });
  composer->addWidget(send_, 0, Qt::AlignBottom);
  root->addLayout(composer);

  // Look before view: the bubbles and the card made by setView() copy look_. No bubbles exist yet,
  // so setLook() skips its rebuild here. setView() compares view_ with itself, and the context
  // rows stay unbuilt until the tab is opened or its data changes.
  setLook(look_);
  setView(view_);
}

TessarchSidePanel::~TessarchSidePanel() = default;

// Sending an empty composer does nothing, so Send waits for text; while dictating,
// the words still to come are what it sends.
void TessarchSidePanel::updateSendEnabled() {
  // composerButtons_ is the part of the answer that depends on the view, cached by
  // refreshComposer(). Typing can then update Send without restyling the whole composer.
  send_->setEnabled(composerButtons_ &&
                    (view_.recordingForAssistant || !field_->toPlainText().trimmed().isEmpty()));
}

// The width is stored as well, so bubbles created later by rebuildMessages() use the same figure.
// They are given four thirds of the panel's width in whole pixels: a 1024 px window gives 420 * 4
// / 3 = 560, a 400 px one 352 * 4 / 3 = 469. The multiplication comes first, as 4 / 3 alone would
// be 1 in integers.
void TessarchSidePanel::setWindowWidth(int width) {
  windowWidth_ = width;
  for (auto* b : bubbles_) b->setWindowWidth(std::min(width, int(tessarchPanelWidth(width))) * 4 / 3);
}

void TessarchSidePanel::setLook(const TessarchLook& look) {
  // Stored first because the rebuilds further down read look_, not the argument.
  look_ = look;
  // Every plain text of the panel (title, tabs, context rows, the composer) reads the
  // panel's colours, whatever the palette of the screen below.
  QPalette pal = palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(g, QPalette::Window, look.surface);
    pal.setColor(g, QPalette::Base, look.surface);
    pal.setColor(g, QPalette::WindowText, look.onSurface);
    pal.setColor(g, QPalette::Text, look.onSurface);
    pal.setColor(g, QPalette::ButtonText, look.onSurface);
    pal.setColor(g, QPalette::Button, look.surfaceContainer);
    pal.setColor(g, QPalette::PlaceholderText, tessarchAlpha(look.onSurface, 0.5));
  }
  // The disabled group is set apart from the loop above so that text fades to 38 % while the
  // surfaces keep their colour; the composer is disabled whenever the hub is offline or a message
  // is being sent.
  pal.setColor(QPalette::Disabled, QPalette::Base, look.surface);
  pal.setColor(QPalette::Disabled, QPalette::Window, look.surface);
  pal.setColor(QPalette::Disabled, QPalette::Text, tessarchAlpha(look.onSurface, 0.38));
  pal.setColor(QPalette::Disabled, QPalette::WindowText, tessarchAlpha(look.onSurface, 0.38));
  pal.setColor(QPalette::Disabled, QPalette::PlaceholderText, tessarchAlpha(look.onSurface, 0.38));
  setPalette(pal);
  if (auto* icon = findChild<QLabel*>(QStringLiteral("tessarchPanelIcon")))
    icon->setPixmap(glyphPixmap(Glyph::autoAwesome, look.primary, 22, devicePixelRatioF()));
  // The close mark stands on the panel's own surface, so it takes the surface's text
  // colour: white would vanish on a light panel.
  if (auto* close = findChild<QPushButton*>(QStringLiteral("tessarchClose")))
    close->setIcon(QIcon(glyphPixmap(Glyph::close, look.onSurface, 22, 2.0)));
  // Bubbles take their colours when they are made: a new theme makes them anew.
  if (!bubbles_.empty() && !(bubbleLook_ == look)) {
    for (auto* b : bubbles_) delete b;
    bubbles_.clear();
    rebuildMessages();
    // Forgetting the question makes rebuildCard() miss its early return; otherwise an unchanged
    // question would keep a card in the old colours.
    cardFor_.reset();
    rebuildCard();
    refreshComposer();
  }
  // Updated only after the comparison above, which needs the previous look to tell a new theme
  // from a repeated call.
  bubbleLook_ = look;
  update();
}

// Checks the role as well as the flag, so the answer is false for anyone who is not an
// administrator.
bool TessarchSidePanel::showsContextTab() const { return view_.administrator && contextTab_; }

void TessarchSidePanel::showContextTab(bool context) {
  // A request for the context tab without administrator rights ends on the chat tab instead of
  // being ignored.
  contextTab_ = context && view_.administrator;
  chatTab_->setChecked(!contextTab_);
  contextTabButton_->setChecked(contextTab_);
  body_->setCurrentWidget(contextTab_ ? contextPage_ : static_cast<QWidget*>(chatScroll_));
  // Rows are built afresh on each opening, which also covers the first one, when nothing has been
  // built yet.
  if (contextTab_) rebuildContext();
}

// Changes the format only and leaves the choice of tab alone; rebuildContext() also renames the
// switch, whose text names the format a click would bring.
void TessarchSidePanel::toggleContextView() {
  plaintext_ = !plaintext_;
  rebuildContext();
}

QStringList TessarchSidePanel::contextLines() const { return contextLines_; }

void TessarchSidePanel::setView(const TessarchPanelView& view) {
  // These comparisons must run before view_ is overwritten. Activities count as a message change
  // because timeline bubbles are drawn with them, and an empty bubble list always asks for a
  // build, which costs nothing when there are no messages.
  const bool messagesChanged = view.messages != view_.messages || !(view.activities == view_.activities) || bubbles_.empty();
  const bool contextChanged = view.contextPreview != view_.contextPreview;
  const bool adminChanged = view.administrator != view_.administrator;
  view_ = view;
  const bool connected = view.hubConnected;
  status_->setText(connected ? QStringLiteral("Connected") : QStringLiteral("Offline"));
  const QColor c(connected ? kTessarchGreen : kTessarchRed);
  status_->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border-radius:9px;padding:2px 8px;font-size:11px;"
                                        "font-weight:600;}")
                             .arg(c.name(), tessarchAlpha(c, 0.16).name(QColor::HexArgb)));
  tabs_->setVisible(view.administrator);
  // Someone who loses the administrator role while on the context tab would otherwise stay there
  // with the tab buttons hidden. view_ already holds the new role, as showContextTab() needs.
  if (adminChanged && !view.administrator) showContextTab(false);
  if (messagesChanged) rebuildMessages();
  // Called for every view, since the card depends on the question, the role, the messages and the
  // enabled state together; rebuildCard() itself decides whether anything differs.
  rebuildCard();
  if (contextChanged || adminChanged) rebuildContext();
  refreshComposer();
}

void TessarchSidePanel::rebuildMessages() {
  const auto& messages = view_.messages;
  // Bubbles are reused by position: while a reply streams only the last one changes.
  while (bubbles_.size() > std::size_t(messages.size())) {
    // Deleting a widget also takes it out of its layout, so chatList_ needs no separate removal.
    // With three bubbles and one message, the last two go and the first is reused.
    delete bubbles_.back();
    bubbles_.pop_back();
  }
  for (qsizetype i = 0; i < messages.size(); ++i) {
    if (std::size_t(i) >= bubbles_.size()) {
      auto* b = new TessarchMessageBubble(look_, actions_.replay, chatScroll_->widget());
      b->setWindowWidth(std::min(windowWidth_, int(tessarchPanelWidth(windowWidth_))) * 4 / 3);
      // The last item is guidedCardSlot_, so a new bubble goes just before it. An empty list holds
      // the stretch and the slot, which makes the first index 2 - 1 = 1, the next 2, and so on in
      // message order.
      chatList_->insertWidget(chatList_->count() - 1, b);
      bubbles_.push_back(b);
    }
    TessarchMessageBubble* b = bubbles_[std::size_t(i)];
    // An equal message is skipped to spare the bubble a needless update. Timeline messages are
    // always set again because activities can change while the message stays equal, and so are
    // bubbles that are hidden at the moment.
    if (!(b->message() == messages[i]) || messages[i].isTimeline() || b->kind() == TessarchBubbleKind::hidden)
      b->setMessage(messages[i], view_.activities);
  }
}

void TessarchSidePanel::rebuildCard() {
  const bool onboarding = view_.onboarding();
  const bool guided = onboarding && !view_.administrator;
  // Three outcomes for a pending question: an ordinary one goes to cardSlot_, an onboarding one
  // goes into the conversation for other users, and an onboarding one shows no card to
  // administrators.
  const bool shown = view_.pendingQuestion && (!onboarding || guided);
  const bool enabled = view_.enabled();
  // setView() may run many times while a reply streams. Keeping the card when question, enabled
  // state and slot all match preserves the state of its child widgets, which a new card would
  // lose.
  if (shown && card_ && cardFor_ == view_.pendingQuestion && cardEnabled_ == enabled && cardInGuided_ == guided) return;
  delete card_;
  card_ = nullptr;
  // Cleared together with card_, so the remembered question never outlives the card it describes.
  cardFor_.reset();
  if (!shown) return;
  QWidget* slot = guided ? guidedCardSlot_ : cardSlot_;
  auto answer = [this](const QString& text, std::optional<QString> choiceId) {
    // The card answers with at most one choice, so the list of choice ids is left unset.
    if (actions_.answer) actions_.answer(text, std::move(choiceId), std::nullopt);
  };
  card_ = new TessarchQuestionCard(*view_.pendingQuestion, enabled, look_, answer, actions_.copy, actions_.text, slot);
  slot->layout()->addWidget(card_);
  cardFor_ = view_.pendingQuestion;
  cardEnabled_ = enabled;
  cardInGuided_ = guided;
}

// Throws away all rows and builds them again from the preview. contextLines_ is cleared and
// refilled alongside, so it lists the same texts in the same order as the labels on screen.
void TessarchSidePanel::rebuildContext() {
  viewSwitch_->setText(plaintext_ ? QStringLiteral("Structured") : QStringLiteral("Plaintext"));
  auto* layout = static_cast<QVBoxLayout*>(contextBody_->layout());
  emptyLayout(layout, LeavingWidgets::deletedNow);
  contextLines_.clear();
  const Json& preview = view_.contextPreview;
  // A preview that is null or not an object acts like one without the key, so the callers below
  // have a single "nothing there" case to handle.
  const auto lookup = [&](const char* key) -> const Json* {
    if (!preview.is_object()) return nullptr;
    const auto it = preview.find(key);
    return it == preview.end() ? nullptr : &*it;
  };
  const auto addLabel = [&](const QString& text, bool mono, bool bold, bool centred) {
    auto* l = new QLabel(text, contextBody_);
    // Monospaced text keeps its own line breaks and scrolls sideways instead of wrapping, which
    // would break its alignment.
    l->setWordWrap(!mono);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = l->font();
    if (mono) {
      f.setFamily(QStringLiteral("JetBrains Mono"));
      f.setStyleHint(QFont::Monospace);
      f.setPixelSize(11);
    }
    f.setBold(bold);
    l->setFont(f);
    if (bold) l->setStyleSheet(QStringLiteral("color:%1;").arg(look_.primary.name()));
    if (centred) l->setAlignment(Qt::AlignCenter);
    layout->addWidget(l);
    contextLines_.push_back(text);
  };
  if (plaintext_) {
    const Json* plain = lookup("plaintext");
    const QString text = plain && plain->is_string() ? QString::fromStdString(plain->get<std::string>()) : QString();
    // The fallback sentence is centred in the normal font; real context is left-aligned and
    // monospaced.
    addLabel(text.isEmpty() ? QStringLiteral("No context available.") : text, !text.isEmpty(), false, text.isEmpty());
  } else {
    const Json* structured = lookup("structured");
    if (!structured || !structured->is_object() || structured->empty()) {
      addLabel(actions_.text ? actions_.text(QStringLiteral("tessarchNoStructuredContextAvailable"),
                                             QStringLiteral("No structured context available."))
                             : QStringLiteral("No structured context available."),
               false, false, true);
    } else {
      // Each top-level key becomes a bold heading followed by its value, opened one level deep.
      // {"hub": {"port": 80}, "tags": ["a", 2]} gives "hub", "port: 80", "tags", "[0] a", "[1] 2";
      // anything nested deeper stays on one line as JSON.
      for (auto it = structured->begin(); it != structured->end(); ++it) {
        addLabel(QString::fromStdString(it.key()), false, true, false);
        const Json& v = it.value();
        if (v.is_object()) {
          for (auto e = v.begin(); e != v.end(); ++e)
            addLabel(QString::fromStdString(e.key()) + QStringLiteral(": ") + panelTextForm(e.value()), false, false, false);
        } else if (v.is_array()) {
          for (std::size_t i = 0; i < v.size(); ++i)
            addLabel(QStringLiteral("[%1] ").arg(i) + panelTextForm(v[i]), false, false, false);
        } else {
          addLabel(panelTextForm(v), false, false, false);
        }
      }
    }
  }
  // Takes up the spare height so that a few rows sit at the top instead of spreading out.
  layout->addStretch();
}

void TessarchSidePanel::refreshComposer() {
  const bool enabled = view_.enabled();
  const bool active = view_.voiceActive();
  const QColor voiceColour(view_.voiceBusy ? kTessarchAmber : kTessarchRed);
  field_->setEnabled(enabled);
  field_->setPlaceholderText(tessarchComposerHint(view_));
  // Counts paragraphs, that is, explicit line breaks, and holds the height between one and four of
  // them. With a line spacing of 18 px, three lines give 18 * 3 + 16 = 70 px, and seven lines stop
  // at 88 px.
  const int lines = std::clamp(int(field_->document()->blockCount()), 1, 4);
  field_->setFixedHeight(QFontMetrics(field_->font()).lineSpacing() * lines + 16);
  if (active) {
    field_->setStyleSheet(
        QStringLiteral("QPlainTextEdit{background:%1;color:%3;border:1px solid %2;border-radius:10px;font-weight:600;}")
            .arg(tessarchAlpha(voiceColour, view_.voiceBusy ? 0.16 : 0.30).name(QColor::HexArgb), voiceColour.name(),
                 look_.onSurface.name()));
  } else {
    // A style sheet leaves the palette behind, so the field's colours are named here.
    field_->setStyleSheet(QStringLiteral("QPlainTextEdit{background:%2;color:%3;border:1px solid %1;border-radius:10px;}")
                              .arg(look_.outlineVariant.name(), look_.surfaceContainer.name(), look_.onSurface.name()));
  }
  speak_->setView(view_.speakPhase, enabled);
  const bool buttons = enabled && !view_.voiceBusy;
  voice_->setEnabled(buttons);
  // Must be set before updateSendEnabled(), which reads it.
  composerButtons_ = buttons;
  updateSendEnabled();
  // Busy outranks recording: when both are set, the button shows the hourglass on amber and keeps
  // the name "Dictate", and the stop square appears only once recording is settled.
  const bool recording = view_.recordingForAssistant && !view_.voiceBusy;
  voice_->setAccessibleName(recording ? QStringLiteral("Stop dictation") : QStringLiteral("Dictate"));
  voice_->setToolTip(voice_->accessibleName());
  const Glyph face = recording ? Glyph::stopSquare : Glyph::microphone;
  const QColor glyphColour = view_.voiceBusy ? QColor(0, 0, 0, 209) : recording ? QColor(Qt::white) : look_.primary;
  voice_->setIcon(QIcon(glyphPixmap(view_.voiceBusy ? Glyph::hourglass : face, glyphColour, active ? 24 : 22, 2.0)));
  voice_->setStyleSheet(view_.voiceBusy ? QStringLiteral("QPushButton{background:%1;border-radius:20px;}")
                                              .arg(tessarchAlpha(QColor(kTessarchAmber), 0.72).name(QColor::HexArgb))
                        : recording ? QStringLiteral("QPushButton{background:%1;border-radius:20px;}").arg(QColor(kTessarchRed).name())
                                    : QStringLiteral("QPushButton{background:%1;border-radius:20px;}")
                                          .arg(tessarchAlpha(look_.primaryContainer, 0.9).name(QColor::HexArgb)));
  // Follows the recording flag alone, without the busy check, so Send stays muted through a
  // transition while recording is still set. It can still be enabled with an empty field then.
  const bool mutedSend = view_.recordingForAssistant;
  send_->setIcon(QIcon(glyphPixmap(Glyph::send, mutedSend ? tessarchAlpha(look_.onSurface, 0.54) : look_.onPrimary, 22, 2.0)));
  send_->setStyleSheet(QStringLiteral("QPushButton{background:%1;border-radius:20px;}QPushButton:disabled{background:%2;}")
                           .arg((mutedSend ? look_.surface : look_.primary).name(),
                                tessarchAlpha(look_.onSurface, 0.12).name(QColor::HexArgb)));
}

void TessarchSidePanel::setComposerValue(const TextEditingValue& value) {
  // When the text already matches, nothing is touched, not even the selection. A value the user
  // just typed and the holder sends back therefore leaves the caret where it is.
  if (field_->toPlainText() == value.text) return;
  applyingValue_ = true;
  field_->setPlainText(value.text);
  QTextCursor c = field_->textCursor();
  const int size = int(value.text.size());
  // A negative offset means the end of the text, and offsets beyond it are pulled back. For
  // "hello", -1 and -1 put the caret at 5, while 1 and 99 select from 1 to 5.
  c.setPosition(std::clamp(value.selectionBase < 0 ? size : value.selectionBase, 0, size));
  c.setPosition(std::clamp(value.selectionExtent < 0 ? size : value.selectionExtent, 0, size), QTextCursor::KeepAnchor);
  field_->setTextCursor(c);
  applyingValue_ = false;
  // The new text may have a different number of lines, and the textChanged handler does not adjust
  // the field's height.
  refreshComposer();
}

bool TessarchSidePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Return and keypad Enter submit; with Shift they pass on to the editor and start a new line.
    // The key is consumed even when submitting is not possible, so it never leaves a stray line
    // break. Only enabled() is tested here, so submit can be called with an empty field.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
      if (actions_.submit && view_.enabled()) actions_.submit();
      return true;
    }
  }
  // By the time the key is released the editor has applied it, so the field's height can follow
  // the new line count. The event still goes on to the editor.
  if (watched == field_ && event->type() == QEvent::KeyRelease) refreshComposer();
  return QFrame::eventFilter(watched, event);
}

// Draws the surface that shows behind the conversation and the context rows, whose scroll areas
// have their background filling switched off.
void TessarchSidePanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintHairlineBox(p, rect(), tessarchAlpha(look_.primary, 0.24), look_.surface, 18);
}

}  // namespace wendrake
