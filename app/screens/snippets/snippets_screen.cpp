/*
 * Shows the stored snippets as a list page, edits one on a page of its own, and offers them in a
 * bottom sheet that hands back the chosen body. The list page watches snippetsProvider and
 * rebuilds its rows when that changes, so row actions just call the store and leave the redraw to
 * render. The edit page never touches the store: it pops a title and body pair, and _edit awaits
 * that pair and writes it. The sheet closes with either a string or the integer kManage, and
 * showSnippetPicker tells the two apart by type. Freshly built widgets have no colours until a
 * theme is applied to them, so both the list body and the sheet are themed by hand.
 */
#include "app/screens/snippets/snippets_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/app_text_field.h"
#include "app/components/clamped_text.h"
#include "app/components/menu_button.h"
#include "app/components/tappable.h"
#include "runtime/ui/svg_icon.h"
#include "app/components/themed_text.h"
#include "app/providers/snippet_picker_provider.h"
#include "app/providers/snippets_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/settings/settings_category_screen.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

constexpr int kSnippetRowIconSize = 22;
constexpr int kSnippetPickerIconSize = 18;
constexpr int kSnippetListPreviewLines = 2;
constexpr int kSnippetPickerPreviewLines = 1;
constexpr int kSnippetButtonMargin = 16;
// Room under the last row so the floating button covers none of it.
constexpr int kSnippetListBottomRoom = 88;
constexpr double kSnippetEmptyIconOpacity = 0.25;
constexpr int kSnippetEmptyIconSize = 64;
constexpr double kSnippetBodyFontSize = 13;

// A push-pin on the 24-unit grid of the shared glyphs.
constexpr const char* kSnippetPinSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
    R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<path d="M9 4h6l-1 5 3 3v2H7v-2l3-3z"/><path d="M12 14v6"/></svg>)";

// The key is read as Latin-1 but the fallback as UTF-8, because fallback texts here contain
// characters such as the ellipsis and the long dash.
QString snippetText(Consumer& c, const char* key, const char* fallback) {
  return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// The pin state: a pin in the primary colour when pinned, else plain notes.
class SnippetPinIcon : public QWidget, public Themed {
 public:
  // The pin state is fixed for the life of the icon. A toggled pin shows because the list page
  // replaces its rows after a store change, not because this widget updates.
  SnippetPinIcon(bool pinned, int size, QWidget* parent) : QWidget(parent), pinned_(pinned) { setFixedSize(size, size); }
  bool pinned() const { return pinned_; }
  // The colour is chosen here and only used in paintEvent, so the icon must have been themed
  // before it is first painted.
  void applyTheme(const ThemeData& theme) override {
    color_ = pinned_ ? theme.colors.primary : theme.textColor;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (pinned_) {
      paintSvgIcon(p, QByteArray(kSnippetPinSvg), color_, QRectF(rect()));
    } else {
      paintGlyph(p, Glyph::notes, color_, QRectF(rect()));
    }
  }

 private:
  bool pinned_;
  QColor color_;
};

// A faint large symbol for the empty list.
class SnippetFaintGlyph : public QWidget, public Themed {
 public:
  SnippetFaintGlyph(Glyph glyph, int size, QWidget* parent) : QWidget(parent), glyph_(glyph) { setFixedSize(size, size); }
  void applyTheme(const ThemeData& theme) override {
    color_ = theme.textColor;
    // Assigning the theme colour resets the alpha, so the opacity has to be set again after it
    // each time.
    color_.setAlphaF(kSnippetEmptyIconOpacity);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintGlyph(p, glyph_, color_, QRectF(rect()));
  }

 private:
  Glyph glyph_;
  QColor color_;
};

// One snippet: the pin state, its label and preview; a tap anywhere but the trailing
// control runs `onTap`.
class SnippetLineRow : public Tappable<QWidget>, public Themed {
 public:
  // `compact` selects the tighter layout of the picker sheet; the list page passes false. Label
  // and preview are computed once from the snippet, so a changed snippet needs a new row.
  SnippetLineRow(const Snippet& snippet, bool compact, std::function<void()> tap, QWidget* parent = nullptr)
      : Tappable(parent) {
    onTap = std::move(tap);
    setObjectName(QString::fromLatin1(compact ? kSnippetPickerRowName : kSnippetRowName));
    setProperty("snippetId", snippet.id);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(compact ? 12 : 16, compact ? 8 : 12, compact ? 8 : 4, compact ? 8 : 12);
    row_->setSpacing(compact ? 10 : 14);
    auto* icon = new SnippetPinIcon(snippet.pinned, compact ? kSnippetPickerIconSize : kSnippetRowIconSize, this);
    // The list preview can run to two lines, so there the icon stays level with the title; the
    // one-line picker row centres it instead.
    row_->addWidget(icon, 0, compact ? Qt::AlignVCenter : Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new ThemedLabel(snippet.displayTitle(),
                                  sizedRole(AppTheme::dark().text.bodyLarge, compact ? kBodyTextSize : 15, true),
                                  ColorRole::text, this);
    title->setObjectName(QStringLiteral("snippetTitle"));
    title->setElided(true);
    texts->addWidget(title);
    auto* preview = new ClampedText(snippetBodyPreview(snippet.body),
                                    sizedRole(AppTheme::dark().text.bodyMedium, compact ? kSmallTextSize : 13),
                                    ColorRole::muted, compact ? kSnippetPickerPreviewLines : kSnippetListPreviewLines, this);
    preview->setObjectName(QStringLiteral("snippetPreview"));
    texts->addWidget(preview);
    // The stretch of 1 lets the texts take the spare width, which pushes a control added later
    // through row() to the trailing edge.
    row_->addLayout(texts, 1);
  }
  QHBoxLayout* row() const { return row_; }
  void applyTheme(const ThemeData& theme) override {
    hover_ = theme.textColor;
    hover_.setAlphaF(0.06);
  }

 protected:
  // Gives a focused row the same action as a click. Other keys, and these three when no tap is
  // set, go on to the default handling.
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && onTap) {
      // A copy, as a click runs it: the tap may rebuild the list and delete this row.
      const std::function<void()> tap = onTap;
      tap();
      return;
    }
    QWidget::keyPressEvent(e);
  }
  // The hover fill is decided in paintEvent from underMouse(), so entering and leaving each need a
  // repaint to make it appear and vanish.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void paintEvent(QPaintEvent*) override {
    if (!underMouse()) return;
    QPainter p(this);
    p.fillRect(rect(), hover_);
  }

 private:
  QHBoxLayout* row_;
  QColor hover_;
};

// A one-pixel rule between rows.
class SnippetDivider : public QWidget, public Themed {
 public:
  explicit SnippetDivider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }
  void applyTheme(const ThemeData& theme) override {
    color_ = theme.colors.outline;
    color_.setAlphaF(0.35);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

 private:
  QColor color_;
};

// Themes a widget that is not in the tree yet, using the scope found from `anchor`. Without a
// scope the widget is left as it is.
void snippetThemeFromScope(QWidget* widget, QWidget* anchor) {
  if (ProviderContainer* c = ProviderScope::of(anchor)) applyThemeToTree(widget, c->read(appThemeProvider));
}

// The edit page: a title field and the body; Save closes it with both texts as typed
// ({title, body}), or with nothing when the body is blank.
class SnippetEditPage : public ScopedView<> {
 public:
  // An empty `existing` means a new snippet, which starts with blank fields. The fields are
  // created before bindScope because render sets texts on all of them.
  explicit SnippetEditPage(std::optional<Snippet> existing) : existing_(std::move(existing)) {
    setObjectName(QString::fromLatin1(kSnippetEditScreenName));
    auto* outer = addSettingsPageColumn(this);
    auto* fields = new QVBoxLayout;
    fields->setContentsMargins(16, 8, 16, 16);
    fields->setSpacing(12);
    title_ = new AppTextField(QString(), Glyph::edit, this);
    title_->setObjectName(QString::fromLatin1(kSnippetEditTitleName));
    title_->setText(existing_ ? existing_->title : QString());
    fields->addWidget(title_);
    bodyLabel_ = new ThemedLabel(QString(), sizedRole(AppTheme::dark().text.labelMedium, kSmallTextSize), ColorRole::muted, this);
    fields->addWidget(bodyLabel_);
    body_ = new QPlainTextEdit(this);
    body_->setObjectName(QString::fromLatin1(kSnippetEditBodyName));
    QFont mono = Fonts::terminal(kSnippetBodyFontSize);
    // Sets the size in pixels, replacing whatever size unit the font came with; 13.0 becomes 13.
    mono.setPixelSize(static_cast<int>(kSnippetBodyFontSize));
    body_->setFont(mono);
    // Tab moves to the next field instead of typing a tab character, so the page can be worked
    // from the keyboard.
    body_->setTabChangesFocus(true);
    body_->setPlainText(existing_ ? existing_->body : QString());
    fields->addWidget(body_, 1);
    outer->addLayout(fields, 1);
    // The keyboard's action key in the title moves on to the body.
    QObject::connect(title_->lineEdit(), &QLineEdit::returnPressed, body_, [this] { body_->setFocus(); });
    bindScope();
    // The page is pushed only after this constructor returns, so the focus request is queued until
    // it can be on screen. The QPointer covers a page that is deleted before the event runs.
    if (!existing_) QMetaObject::invokeMethod(body_, [b = QPointer<QPlainTextEdit>(body_)] { if (b) b->setFocus(); }, Qt::QueuedConnection);
  }

  // Closes the page with its result. A body of blanks alone pops without a value, which _edit
  // reads as nothing to store, so clearing an existing snippet's body leaves that snippet
  // unchanged. The trim serves this test only; the text handed back keeps its leading and trailing
  // blanks.
  void _save() {
    Navigator* nav = Navigator::of(this);
    if (!nav) return;
    const QString body = body_->toPlainText();
    if (body.trimmed().isEmpty()) {
      nav->pop();
      return;
    }
    // The order is title, then body; _edit reads the entries by index.
    nav->pop(QStringList{title_->text(), body});
  }

 protected:
  void render(Consumer& c) override {
    // The cast relies on the constructor having installed the settings page column as this
    // widget's layout.
    auto* outer = static_cast<QVBoxLayout*>(layout());
    // Save and its connection are made only when a bar is handed back, while the labels further
    // down are set on every run.
    if (QWidget* bar = makeSettingsTitleBarOnce(outer, existing_ ? snippetText(c, "snippetsEdit", "Edit snippet")
                                                                 : snippetText(c, "snippetsNew", "New snippet"),
                                                this)) {
      auto* save = new AppButton(ButtonVariant::text, Glyph::none, snippetText(c, "commonSave", "Save"), bar);
      save->setObjectName(QString::fromLatin1(kSnippetEditSaveName));
      QObject::connect(save, &QAbstractButton::clicked, this, [this] { _save(); });
      static_cast<QHBoxLayout*>(bar->layout())->addWidget(save);
    }
    title_->setLabel(snippetText(c, "snippetsTitle", "Title (optional)"));
    title_->lineEdit()->setPlaceholderText(snippetText(c, "snippetsTitleHint", "Defaults to the first line"));
    bodyLabel_->setText(snippetText(c, "snippetsLabel", "Snippet"));
    body_->setPlaceholderText(snippetText(c, "snippetsBodyHint", "Paste or type the command / prompt / path…"));
  }

 private:
  std::optional<Snippet> existing_;
  AppTextField* title_;
  ThemedLabel* bodyLabel_;
  QPlainTextEdit* body_;
};

// The picker's content; closes its sheet with the chosen body, or with "manage".
class SnippetPickerContent : public QWidget {
 public:
  // What the sheet closes with for "Manage…": not a text, so no body can equal it.
  static constexpr int kManage = 1;

  // Reads the store once, so the sheet shows the snippets as they were when it opened. The rows
  // keep a pointer to `container`, which must therefore outlive the sheet.
  SnippetPickerContent(ProviderContainer& container, QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QString::fromLatin1(kSnippetPickerName));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 12);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 4, 8, 8);
    auto* heading = new ThemedLabel(dlString(container, QStringLiteral("snippetsInsertSnippet"), QStringLiteral("Insert snippet")),
                                    sizedRole(AppTheme::dark().text.titleMedium, kTitleTextSize, true), ColorRole::text, this);
    top->addWidget(heading, 1);
    auto* manage = new AppButton(ButtonVariant::text, Glyph::none,
                                 dlString(container, QStringLiteral("snippetsManage"), QString::fromUtf8("Manage…")), this);
    manage->setObjectName(QString::fromLatin1(kSnippetPickerManageName));
    QObject::connect(manage, &QAbstractButton::clicked, this,
                     [this] { OverlayHost::close(this, kManage); });
    top->addWidget(manage);
    column->addLayout(top);
    const std::vector<Snippet>& list = container.state(snippetsProvider);
    if (list.empty()) {
      auto* hint = new ThemedLabel(
          dlString(container, QStringLiteral("snippetsNoSnippetsYetTap"),
                   QString::fromUtf8("No snippets yet. Tap “Manage…” to save a command or prompt you reuse, then insert it here without retyping.")),
          sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::muted, this);
      hint->setObjectName(QString::fromLatin1(kSnippetPickerHintName));
      hint->setWordWrap(true);
      hint->setContentsMargins(16, 4, 16, 8);
      column->addWidget(hint);
      // Returning here leaves rows_ and area_ null, and sizeHint then falls back to the plain
      // layout size.
      return;
    }
    auto* area = edgeScrollArea(this);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(area);
    auto* rowColumn = edgeColumn(rows, 0);
    ProviderContainer* c = &container;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) rowColumn->addWidget(new SnippetDivider(rows));
      // A copy, because the tap handler runs later, when the list behind the reference may have
      // changed. It also means markUsed cannot alter the body that is handed back.
      const Snippet s = list[i];
      rowColumn->addWidget(new SnippetLineRow(s, true, [this, c, s] {
        // The use is recorded before the sheet is closed, while the picker is certainly still
        // there.
        c->read(snippetsProvider).markUsed(s.id);
        OverlayHost::close(this, s.body);
      }, rows));
    }
    rowColumn->addStretch(1);
    area->setWidget(rows);
    rows_ = rows;
    area_ = area;
    column->addWidget(area, 1);
  }

  // Follows the content, up to most of the window.
  QSize sizeHint() const override {
    QSize base = QWidget::sizeHint();
    if (!area_ || !rows_) return base;
    const int content = rows_->sizeHint().height();
    const int window = parentWidget() && parentWidget()->window() ? parentWidget()->window()->height() : 800;
    const int extra = base.height() - area_->sizeHint().height();
    return {base.width(), std::min(extra + content, static_cast<int>(window * 0.85))};
  }

 private:
  QWidget* rows_ = nullptr;
  QScrollArea* area_ = nullptr;
};

}  // namespace

// Breaks are replaced one for one and inner runs of blanks are kept: "ls\n\npwd\n" becomes "ls",
// two blanks, "pwd", and the last break is trimmed away.
QString snippetBodyPreview(const QString& body) {
  QString out = body;
  out.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return out.trimmed();
}

// column_ and newButton_ are set before bindScope because render uses both. The button is a child
// of the page but belongs to no layout, so it floats over the list and _placeButton must position
// it.
SnippetsScreen::SnippetsScreen(QWidget* parent) : ScopedView(parent) {
  setObjectName(QString::fromLatin1(kSnippetsScreenName));
  auto* outer = edgeColumn(this, 0);
  // The title is a plain text, not looked up.
  outer->addWidget(makeSettingsTitleBar(QStringLiteral("Snippets"), true, this));
  column_ = addSettingsPageScroll(outer, QStringLiteral("snippetsScroll"), 4, &scroll_);
  newButton_ = new AppButton(ButtonVariant::filled, Glyph::add, QStringLiteral("New snippet"), this);
  newButton_->setObjectName(QString::fromLatin1(kSnippetsNewName));
  QObject::connect(newButton_, &QAbstractButton::clicked, this, [this] { spawn(_edit(std::nullopt), "snippets.new"); });
  bindScope();
}

SnippetsScreen::~SnippetsScreen() { *alive_ = false; }

void SnippetsScreen::resizeEvent(QResizeEvent* event) {
  ScopedView::resizeEvent(event);
  _placeButton();
}

// Pins the button to the lower right corner. On a page 400 wide, a button 120 wide lands at x =
// 400 - 120 - 16 = 264. Raising it keeps it above the scroll area.
void SnippetsScreen::_placeButton() {
  // A resize can arrive before the constructor has made the button.
  if (!newButton_) return;
  newButton_->adjustSize();
  const QSize s = newButton_->sizeHint();
  newButton_->setGeometry(width() - s.width() - kSnippetButtonMargin, height() - s.height() - kSnippetButtonMargin, s.width(), s.height());
  newButton_->raise();
}

// Watching the store makes this run again after a change. The whole body is built anew each time,
// with no matching of old rows to new ones, so row widgets must not hold state that has to survive
// a change.
void SnippetsScreen::render(Consumer& c) {
  const std::vector<Snippet>& list = c.watch(snippetsProvider);
  newButton_->setLabel(snippetText(c, "snippetsNewSnippet", "New snippet"));
  // A label in another language can change the button's width, so its place is computed again.
  _placeButton();
  auto* body = new QWidget;
  auto* column = edgeColumn(body, 0);
  if (list.empty()) {
    body->setObjectName(QString::fromLatin1(kSnippetsEmptyName));
    column->addSpacing(80);
    auto* icon = new SnippetFaintGlyph(Glyph::notes, kSnippetEmptyIconSize, body);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* heading = new ThemedLabel(snippetText(c, "snippetsNoSnippetsYet", "No snippets yet"),
                                    sizedRole(AppTheme::dark().text.titleMedium, 18, true), ColorRole::text, body);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    column->addSpacing(8);
    auto* line = new ThemedLabel(
        snippetText(c, "snippetsSaveCommandsPromptsOr",
                    "Save commands, prompts, or paths you reuse — then insert or copy them without retyping on the phone."),
        sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::muted, body);
    line->setAlignment(Qt::AlignHCenter);
    line->setWordWrap(true);
    column->addWidget(line);
  } else {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) column->addWidget(new SnippetDivider(body));
      // The tap and menu handlers each keep this copy, since they run long after `list` may have
      // changed. They act on the snippet as it was drawn.
      const Snippet s = list[i];
      auto* line = new SnippetLineRow(s, false, [this, s] { spawn(_edit(s), "snippets.edit"); }, body);
      auto* menu = new MenuButton(QStringLiteral("More"),
                                  {{QStringLiteral("copy"), snippetText(c, "snippetsCopy", "Copy"), Glyph::paste},
                                   {QStringLiteral("pin"), s.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), Glyph::none},
                                   {QStringLiteral("edit"), snippetText(c, "commonEdit", "Edit"), Glyph::edit},
                                   {QStringLiteral("delete"), snippetText(c, "commonDelete", "Delete"), Glyph::deleteForever}},
                                  line);
      menu->setObjectName(QString::fromLatin1(kSnippetRowMenuName));
      // The strings given to the menu entries above are the ones _rowMenu compares against, so the
      // two places must be changed together.
      menu->onChosen = [this, s](const QString& value) { _rowMenu(s, value); };
      line->row()->addWidget(menu, 0, Qt::AlignVCenter);
      column->addWidget(line);
    }
    column->addSpacing(kSnippetListBottomRoom);
  }
  // The new body goes in at index 0, ahead of the trailing stretch, and only then is the old one
  // deleted. Deleting it destroys its rows, perhaps the very one whose handler caused this
  // rebuild, so such handlers must not touch their row afterwards.
  column_->insertWidget(0, body);
  delete body_;
  body_ = body;
  // On the first run the body is alone in the column and the stretch is added; later the count is
  // 2, so a second stretch is never added.
  if (column_->count() == 1) column_->addStretch(1);
  // The widgets were created just now and have missed earlier theme passes.
  if (ProviderContainer* container = ProviderScope::of(this)) applyThemeToTree(body, container->read(appThemeProvider));
}

// Carries out one menu choice. Pin and delete only change the store, and the watch in render
// redraws the list. An unknown value does nothing.
void SnippetsScreen::_rowMenu(const Snippet& snippet, const QString& value) {
  ProviderContainer* c = ProviderScope::of(this);
  if (!c) return;
  if (value == QLatin1String("copy")) {
    QApplication::clipboard()->setText(snippet.body);
    if (OverlayHost* host = OverlayHost::of(this)) {
      (void)host->snackBars().show(SnackBar{
          .text = dlString(*c, QStringLiteral("snippetsCopiedToClipboard"), QStringLiteral("Copied to clipboard")),
          .duration = Millis{4000}});
    }
  } else if (value == QLatin1String("pin")) {
    c->read(snippetsProvider).togglePin(snippet.id);
  } else if (value == QLatin1String("edit")) {
    spawn(_edit(snippet), "snippets.edit");
  } else if (value == QLatin1String("delete")) {
    c->read(snippetsProvider).remove(snippet.id);
  }
}

// The snippet is taken by value because the coroutine outlives the caller's argument. Navigator
// and container are fetched before the wait, since `this` may be gone when it resumes; nothing
// after the await may use a member.
QCoro::Task<void> SnippetsScreen::_edit(std::optional<Snippet> existing) {
  Navigator* nav = Navigator::of(this);
  ProviderContainer* c = ProviderScope::of(this);
  if (!nav || !c) co_return;
  auto* page = new SnippetEditPage(existing);
  Future<QVariant> shown = nav->push(page, QStringLiteral("snippet-edit"));
  QVariant result;
  try {
    result = co_await shown;
  } catch (...) {
    co_return;
  }
  // Leaving the page without a value gives an empty list here, so only a real save, with its two
  // entries, gets past the size check.
  const QStringList edit = result.toStringList();
  if (edit.size() != 2) co_return;
  // The store is the application's: the edit is kept even when this page went meanwhile.
  SnippetsNotifier& store = c->read(snippetsProvider);
  // The store takes the body before the title, the reverse of the order in the list: for {"Build",
  // "make all"} the call passes "make all" first.
  if (existing) {
    store.update(existing->id, edit[1], edit[0]);
  } else {
    (void)store.add(edit[1], edit[0]);
  }
}

// The returned future completes on every path: at once with none when there is no scope or overlay
// host, otherwise when the sheet closes.
Future<std::optional<QString>> showSnippetPicker(QWidget* context) {
  Completer<std::optional<QString>> picked;
  Future<std::optional<QString>> out = picked.future();
  ProviderContainer* c = context ? ProviderScope::of(context) : nullptr;
  OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
  if (!c || !host) {
    picked.complete(std::nullopt);
    return out;
  }
  auto* sheet = new SnippetPickerContent(*c);
  // The sheet is created without a parent, so it is given the caller's container directly before
  // it is themed and shown.
  ProviderScope::attach(sheet, c);
  snippetThemeFromScope(sheet, context);
  Future<QVariant> closed = host->showModalBottomSheet(sheet);
  // The caller's widget may be destroyed while the sheet is open. The pick is still delivered
  // then; only the step to the list page is skipped.
  QPointer<QWidget> anchor = context;
  closed.whenComplete([picked, closed, anchor]() mutable {
    QVariant result;
    try {
      // If the sheet's future failed, `result` stays invalid and the outcome is the same as a
      // dismissal.
      result = closed.await_resume();
    } catch (...) {
    }
    // The type is checked before the value, so a snippet whose body is "1" arrives as a string and
    // is not taken for kManage.
    if (result.typeId() == QMetaType::Int && result.toInt() == SnippetPickerContent::kManage) {
      // Completed before the list page is pushed, so the waiting caller is released at once and
      // not held until that page closes.
      picked.complete(std::nullopt);
      if (anchor) {
        if (Navigator* nav = Navigator::of(anchor)) (void)nav->push(new SnippetsScreen, QStringLiteral("snippets"));
      }
      return;
    }
    if (result.typeId() == QMetaType::QString) {
      picked.complete(result.toString());
    } else {
      picked.complete(std::nullopt);
    }
  });
  return out;
}

SnippetPickerSeam snippetPickerSeam() {
  SnippetPickerSeam seam;
  // The picker shows with no snippets too: it offers "Manage…" then.
  seam.available = [] { return true; };
  seam.showSnippetPicker = [](QWidget* context) { return showSnippetPicker(context); };
  return seam;
}

}  // namespace wendrake
