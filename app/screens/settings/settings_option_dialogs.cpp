/*
 * Builds the modal dialogs of the settings pages as coroutines, plus the language subtitle texts.
 * An opener copies the current value out of a provider, suspends while the overlay host shows the
 * box, and writes through the provider only when a usable answer comes back. Rows and buttons
 * inside a box do not touch the settings: they close it with a QVariant, where an invalid one
 * means cancelled. Enums and the automatic pane limit travel as ints in that QVariant and are
 * converted back just before the write. The openers use their container reference again after the
 * wait, so the container must outlive the open dialog.
 */
#include "app/screens/settings/settings_option_dialogs.h"

#include <algorithm>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/app_text_field.h"
#include "app/components/chip_flow.h"
#include "app/components/paint_helpers.h"
#include "app/components/themed_text.h"
#include "app/models/app_settings.h"
#include "app/providers/settings_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/settings/settings_page_kit.h"
#include "app/services/daemon/daemon_records.h"
#include "app/providers/l10n_source.h"
#include "app/services/terminal/terminal_font_styles.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

constexpr int kDialogWidth = 340;
constexpr int kWideDialogWidth = 440;
constexpr int kDialogMaxListHeight = 420;
constexpr int kRadioSize = 18;
constexpr double kSelectedFillOpacity = 0.12;

// Only the text roles are taken from the dark theme, for font and size; colours come separately
// through ColorRole once the theme is applied. The static is filled on the first call and shared
// by later ones.
const TextTheme& dialogRoles() {
  static const TextTheme roles = AppTheme::dark().text;
  return roles;
}

// Reads the text once from the container instead of watching it, so a dialog keeps the wording it
// was built with. The key is taken as Latin-1 and the fallback as UTF-8.
QString optionText(ProviderContainer& c, const char* key, const char* fallback) {
  return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// A choice row: a radio (or a check mark at the end), a title and a description.
class OptionRow : public QAbstractButton, public Themed {
 public:
  // The radio circle is painted, not laid out, so the left margin has to reserve its place: 12
  // before it, 18 for the circle and 14 after it put the text at x = 44. Check rows have no circle
  // and start at 12. Changing kRadioSize or the 12 here must go together with paintEvent.
  OptionRow(const SettingsOption& option, bool selected, bool checkRow, QWidget* parent)
      : QAbstractButton(parent), selected_(selected), checkRow_(checkRow) {
    setProperty("selected", selected);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(checkRow ? 12 : 12 + kRadioSize + 14, 10, 12, 10);
    row->setSpacing(12);
    if (option.icon != Glyph::none) row->addWidget(new GlyphView(option.icon, ColorRole::text, 20, this));
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    TextStyle titleStyle = sizedRole(dialogRoles().bodyLarge, option.fontFamily.isEmpty() ? 15 : 14, selected);
    auto* title = new ThemedLabel(option.title, titleStyle, selected ? ColorRole::primary : ColorRole::text, this);
    // Replaces the font that the text style gave the label, so the row previews its own family.
    // The style size above is 14 in this case, the same as the font set here.
    if (!option.fontFamily.isEmpty()) title->setFont(TerminalFontStyles::getTextStyle(option.fontFamily, 14).font);
    // Without this the label would take the press itself and the row, which is the button, would
    // not be clicked.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(title);
    if (!option.description.isEmpty()) {
      auto* desc = new ThemedLabel(option.description, sizedRole(dialogRoles().bodySmall, kSmallTextSize), ColorRole::muted, this);
      if (!option.fontFamily.isEmpty()) desc->setFont(TerminalFontStyles::getTextStyle(option.fontFamily, 12).font);
      desc->setAttribute(Qt::WA_TransparentForMouseEvents);
      column->addWidget(desc);
    }
    row->addLayout(column, 1);
    if (checkRow) {
      auto* mark = new GlyphView(Glyph::check, ColorRole::primary, 20, this);
      // The mark is created for each check row but hidden unless selected; a hidden widget takes
      // no room in the layout, so the text of the other rows may use that width.
      mark->setVisible(selected);
      row->addWidget(mark);
    }
  }
  // The two colours are unset until this runs, so a row must be themed before it is first painted;
  // showSettingsChoiceDialog does that through themePageDialog once its rows exist.
  void applyTheme(const ThemeData& theme) override {
    primary_ = theme.colors.primary;
    outline_ = theme.mutedText;
    update();
  }
  QSize sizeHint() const override { return layout()->sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
      QColor fill = primary_;
      fill.setAlphaF(kSelectedFillOpacity);
      paintRoundedFill(p, rect(), fill, 8);
    }
    // Check rows show their state with the fill and the check widget, so there is no circle to
    // draw.
    if (checkRow_) return;
    // Centred by hand because no layout places the circle: in a row 48 high it starts at y = (48 -
    // 18) / 2 = 15.
    const QRectF circle(12, (height() - kRadioSize) / 2.0, kRadioSize, kRadioSize);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(selected_ ? primary_ : outline_, 2));
    // The 2 wide pen straddles the outline, so pulling the ellipse in by 1 on each side keeps the
    // stroke inside the 18 square. The disc below is inset by 5, which leaves a dot 8 across.
    p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    if (selected_) {
      paintDisc(p, circle.adjusted(5, 5, -5, -5), primary_);
    }
  }

 private:
  bool selected_;
  bool checkRow_;
  QColor primary_, outline_;
};

// The column is the layout installed on the box and is owned by it, so only the box has to be
// handed on.
struct DialogBox {
  QWidget* box;
  QVBoxLayout* column;
};

// The box is created without a parent; the caller fills the column, themes the box and then gives
// it to the overlay host.
DialogBox dialogBox(const QString& title, int width) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("settingsDialog"));
  box->setFixedWidth(width);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 20, 16, 12);
  column->setSpacing(8);
  auto* heading = new ThemedLabel(title, sizedRole(dialogRoles().titleLarge, 18, true), ColorRole::text, box);
  heading->setObjectName(QStringLiteral("settingsDialogTitle"));
  heading->setContentsMargins(8, 0, 8, 4);
  column->addWidget(heading);
  return {box, column};
}

// Closes with an invalid QVariant, which both dialog functions pass on or test as "nothing
// chosen". A null container is accepted and gives the plain English label. The box is the context
// of the connection, so the handler goes away with it.
AppButton* cancelButton(ProviderContainer* c, QWidget* box) {
  auto* cancel = new AppButton(ButtonVariant::text, Glyph::none,
                               c ? optionText(*c, "uploadCancel", "Cancel") : QStringLiteral("Cancel"), box);
  cancel->setObjectName(QString::fromLatin1(kSettingsDialogCancelName));
  QObject::connect(cancel, &QAbstractButton::clicked, box, [box] { OverlayHost::close(box, QVariant()); });
  return cancel;
}

// The index of the first option whose value equals `value`, none otherwise.
std::optional<int> indexOf(const std::vector<SettingsOption>& options, const QVariant& value) {
  // Compares as QVariant, so the caller should pass the value in the type the options hold, such
  // as an enum already cast to int. A stored value that is not offered gives none, and the dialog
  // opens with no row marked.
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].value == value) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace

QString settingsOptionName(int index) { return QStringLiteral("settingsOption-%1").arg(index); }

// Takes the dialog by value so that its options live in the coroutine frame across the wait. The
// anchor is used only before the suspension, to find the host, the container and the theme.
QCoro::Task<QVariant> showSettingsChoiceDialog(QWidget* anchor, SettingsChoiceDialog dialog) {
  OverlayHost* host = pageOverlayHost(anchor);
  if (!host) co_return QVariant();
  // A single row with its own font family is enough to put the whole list into a scroll area.
  const bool fonts = std::any_of(dialog.options.begin(), dialog.options.end(),
                                 [](const SettingsOption& o) { return !o.fontFamily.isEmpty(); });
  DialogBox d = dialogBox(dialog.title, kDialogWidth);
  auto* list = new QWidget;
  auto* rows = edgeColumn(list, 2);
  QWidget* box = d.box;
  for (std::size_t i = 0; i < dialog.options.size(); ++i) {
    const SettingsOption& option = dialog.options[i];
    auto* row = new OptionRow(option, dialog.selected == static_cast<int>(i), dialog.checkRows, list);
    row->setObjectName(settingsOptionName(static_cast<int>(i)));
    // The handler holds its own copy of the value, and the box is closed with that value rather
    // than with the row index. Clicking the row already marked therefore also counts as a pick.
    QObject::connect(row, &QAbstractButton::clicked, box, [box, value = option.value] { OverlayHost::close(box, value); });
    rows->addWidget(row);
  }
  if (fonts) {
    // Eight families in two sizes outgrow a small window: the list scrolls.
    auto* scroll = edgeScrollArea(box);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    scroll->setMaximumHeight(kDialogMaxListHeight);
    // Measured after the rows are in. A list 200 high gets a minimum of 200 and does not collapse;
    // one 900 high gets minimum and maximum 420 and scrolls.
    scroll->setMinimumHeight(std::min(kDialogMaxListHeight, list->sizeHint().height()));
    d.column->addWidget(scroll);
  } else {
    d.column->addWidget(list);
  }
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  actions->addWidget(cancelButton(ProviderScope::of(anchor), box));
  d.column->addLayout(actions);
  // Has to follow the building of all rows and buttons, since it themes the widgets found in the
  // box at that moment.
  themePageDialog(box, anchor);
  auto shown = host->showDialog(box);
  co_return co_await std::move(shown);
}

namespace {

// The channel dialog's content: a field with an add button, the chips, Cancel and Save.
class ChannelsBox : public QWidget {
 public:
  // Works on its own copy of the channel list, so nothing outside changes until the caller
  // receives the result of Save. The container may be null, in which case the English fallbacks
  // are used.
  ChannelsBox(ProviderContainer* c, QStringList channels) : channels_(std::move(channels)), c_(c) {
    setObjectName(QStringLiteral("settingsDialog"));
    setFixedWidth(kWideDialogWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(12);
    auto* heading = new ThemedLabel(text("settingsQuindleChannelsTitle", "Quindle channels"),
                                    sizedRole(dialogRoles().titleLarge, 18, true), ColorRole::text, this);
    column->addWidget(heading);
    auto* line = new QHBoxLayout;
    field_ = new AppTextField(text("settingsEgDeviceName", "e.g. wendrake_phone"), Glyph::speaker, this);
    field_->setObjectName(QString::fromLatin1(kSettingsChannelFieldName));
    field_->lineEdit()->setPlaceholderText(text("settingsEgDeviceName", "e.g. wendrake_phone"));
    field_->onSubmit = [this] { _addChannel(); };
    line->addWidget(field_, 1);
    auto* add = new AppButton(ButtonVariant::outlined, Glyph::add, QString(), this);
    add->setObjectName(QString::fromLatin1(kSettingsChannelAddName));
    connect(add, &QAbstractButton::clicked, this, [this] { _addChannel(); });
    line->addWidget(add, 0, Qt::AlignBottom);
    column->addLayout(line);
    chips_ = new QWidget(this);
    chipFlow_ = new ChipFlow(chips_);
    column->addWidget(chips_);
    empty_ = new ThemedLabel(text("settingsNoChannelsSubscribed", "No channels subscribed."),
                             sizedRole(dialogRoles().bodyMedium, kBodyTextSize), ColorRole::muted, this);
    empty_->setObjectName(QString::fromLatin1(kSettingsChannelsEmptyName));
    column->addWidget(empty_);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(cancelButton(c_, this));
    auto* save = new AppButton(ButtonVariant::filled, Glyph::none, text("commonSave", "Save"), this);
    save->setObjectName(QString::fromLatin1(kSettingsDialogSaveName));
    // Sends the list as it stands, including an empty one. An empty QStringList still makes a
    // valid QVariant, so removing every channel and saving differs from Cancel. Text typed but not
    // yet added is not included.
    connect(save, &QAbstractButton::clicked, this, [this] { OverlayHost::close(this, channels_); });
    actions->addWidget(save);
    column->addLayout(actions);
    // Comes last because it uses the chip area, its flow and the empty label, which must all exist
    // by then.
    showChips();
  }

  // Shared by the add button and by submitting the field. The name is trimmed and lower-cased
  // before the check, so " My_Phone " becomes "my_phone". An empty or already listed name changes
  // nothing and leaves the typed text in place.
  void _addChannel() {
    const QString name = field_->text().trimmed().toLower();
    if (name.isEmpty() || channels_.contains(name)) return;
    channels_ << name;
    field_->setText(QString());
    showChips();
  }

 private:
  QString text(const char* key, const char* fallback) const {
    return c_ ? optionText(*c_, key, fallback) : QString::fromUtf8(fallback);
  }

  // Rebuilds the whole chip row from channels_ after each change, and swaps between the chips and
  // the "no channels" label.
  void showChips() {
    // Deletion is deferred because this can run from the click handler of one of these chips, and
    // that button must survive until its signal returns. Only direct children are listed, since
    // the inner widgets of a chip go with it.
    for (QWidget* chip : chips_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) chip->deleteLater();
    QList<QWidget*> chips;
    for (const QString& name : channels_) {
      auto* chip = new AppButton(ButtonVariant::outlined, Glyph::close, name, chips_);
      chip->setObjectName(QStringLiteral("settingsChannelChip-") + name);
      chip->setToolTip(name);
      // The name is captured by copy: a reference into channels_ would dangle as soon as removeAll
      // takes the element out.
      connect(chip, &QAbstractButton::clicked, this, [this, name] {
        channels_.removeAll(name);
        showChips();
      });
      chips << chip;
    }
    chipFlow_->setChips(chips);
    empty_->setVisible(channels_.isEmpty());
    chips_->setVisible(!channels_.isEmpty());
    // Chips added later miss the theming done when the dialog opened, so they are themed here. The
    // call from the constructor happens before themePageDialog attaches the scope, and that
    // function then themes the first chips.
    if (ProviderContainer* c = ProviderScope::of(this)) applyThemeToTree(chips_, c->read(appThemeProvider));
  }

  // The edited list and the only source for the chips; change it first, then call showChips.
  QStringList channels_;
  ProviderContainer* c_;
  AppTextField* field_;
  QWidget* chips_;
  ChipFlow* chipFlow_;
  ThemedLabel* empty_;
};

}  // namespace

QCoro::Task<std::optional<QStringList>> showQuindleChannelsDialog(QWidget* anchor, QStringList channels) {
  OverlayHost* host = pageOverlayHost(anchor);
  if (!host) co_return std::nullopt;
  auto* box = new ChannelsBox(ProviderScope::of(anchor), std::move(channels));
  themePageDialog(box, anchor);
  auto shown = host->showDialog(box);
  const QVariant result = co_await std::move(shown);
  // Tests validity and not emptiness, so that an emptied list is returned as a real answer.
  if (!result.isValid()) co_return std::nullopt;
  co_return result.toStringList();
}

// --- Openers ---

namespace {

// Shows `d` with the option of `current` marked; the value picked goes to `apply`,
// which answers with the write it starts. Dismissing changes nothing.
template <class Apply>
QCoro::Task<void> pickSettingsOption(QWidget* page, SettingsChoiceDialog d, QVariant current, Apply apply) {
  // Must happen before `d` is moved into the dialog. It replaces any selection the caller had set.
  d.selected = indexOf(d.options, current);
  const QVariant picked = co_await showSettingsChoiceDialog(page, std::move(d));
  // Also writes when the picked value equals the current one. The answer of the write is waited
  // for and then dropped.
  if (picked.isValid()) (void)co_await apply(picked);
}

}  // namespace

QCoro::Task<void> _openThemeDialog(QWidget* page, ProviderContainer& c) {
  const bool dark = c.state(settingsProvider).darkMode;
  SettingsChoiceDialog d{.title = optionText(c, "settingsThemeTitle", "Theme"),
                         .options = {{true, optionText(c, "settingsThemeDark", "Dark")}, {false, optionText(c, "settingsThemeLight", "Light")}}};
  co_await pickSettingsOption(page, std::move(d), dark,
                              [&c](const QVariant& v) { return c.read(settingsProvider).setDarkMode(v.toBool()); });
}

// Offers families that are not installed too: such a row has no font family of its own, so it is
// drawn in the normal dialog font, but it can still be picked and saved.
QCoro::Task<void> _openFontFamilyDialog(QWidget* page, ProviderContainer& c) {
  const QString current = c.state(settingsProvider).fontFamily;
  const QString sample = optionText(c, "fontFamilyAabbcc012", "AaBbCc 012");
  SettingsChoiceDialog d{.title = optionText(c, "fontFamilyTerminalFont", "Terminal font")};
  const QString missing = optionText(c, "fontFamilyNotInstalled", "Not installed on this computer");
  for (const QString& family : TerminalFontStyles::families()) {
    // A family without its font would draw as JetBrains Mono: the row says so instead.
    if (TerminalFontStyles::isInstalled(family)) {
      d.options.push_back({.value = family, .title = family, .description = sample, .fontFamily = family});
    } else {
      d.options.push_back({.value = family, .title = family, .description = missing});
    }
  }
  co_await pickSettingsOption(page, std::move(d), current,
                              [&c](const QVariant& v) { return c.read(settingsProvider).setFontFamily(v.toString()); });
}

// Marks the current row while filling the list instead of going through pickSettingsOption.
QCoro::Task<void> _openFontSizeDialog(QWidget* page, ProviderContainer& c) {
  const double current = c.state(settingsProvider).fontSize;
  SettingsChoiceDialog d{.title = optionText(c, "settingsManualFontSizeTitle", "Manual font size")};
  for (double size : kSettingsFontSizes) {
    d.options.push_back({.value = size, .title = QString::number(static_cast<int>(size)) + QStringLiteral(" pt")});
    // The sizes offered are whole numbers that a double holds exactly, so a plain comparison
    // works; a stored 13 marks no row. The option was just appended, so its index is the size
    // minus one: 14 is the third entry and gives 2.
    if (size == current) d.selected = static_cast<int>(d.options.size() - 1);
  }
  const QVariant picked = co_await showSettingsChoiceDialog(page, std::move(d));
  if (picked.isValid()) co_await c.read(settingsProvider).setFontSize(picked.toDouble());
}

QCoro::Task<void> _openScrollbackDialog(QWidget* page, ProviderContainer& c) {
  const ScrollbackMode current = c.state(settingsProvider).scrollbackMode;
  // The unnamed initialisers follow the field order of SettingsOption: value, title, description,
  // icon. Reordering that struct would change the meaning of these lists.
  SettingsChoiceDialog d{.title = optionText(c, "settingsScrollbackTitle", "Scrollback mode"),
                         .options = {
                             {static_cast<int>(ScrollbackMode::automatic), QStringLiteral("Auto"),
                              QStringLiteral("Phone fetches history chunks on demand")},
                             {static_cast<int>(ScrollbackMode::daemon), QStringLiteral("Daemon"),
                              QStringLiteral("Full history in every frame (more data)")},
                             {static_cast<int>(ScrollbackMode::virtualized), QStringLiteral("Virtualized"),
                              QStringLiteral("Daemon captures slice based on scroll position")},
                         }};
  co_await pickSettingsOption(page, std::move(d), static_cast<int>(current), [&c](const QVariant& v) {
    return c.read(settingsProvider).setScrollbackMode(static_cast<ScrollbackMode>(v.toInt()));
  });
}

QCoro::Task<void> _openMaxPanesDialog(QWidget* page, ProviderContainer& c) {
  // No stored limit means automatic. It is carried as -1, because an invalid QVariant already
  // stands for a dismissed dialog.
  const std::optional<int> current = c.state(splitViewSettingsProvider).maxPanes;
  // Computed from default settings and not from the current ones, so the number shown beside Auto
  // does not follow the limit the user has stored.
  const int bestFit = SplitViewSettings{}.effectiveMaxPanes(DeviceClass::desktop);
  SettingsChoiceDialog d{.title = optionText(c, "settingsMaxWorkItemsOn", "Max work items on screen")};
  d.options.push_back({-1, optionText(c, "settingsAuto", "Auto"), QStringLiteral("Best fit for this screen (%1)").arg(bestFit)});
  for (int n = 1; n <= kMaxPanesChoices; ++n) d.options.push_back({n, QString::number(n)});
  co_await pickSettingsOption(page, std::move(d), current.value_or(-1), [&c](const QVariant& v) {
    const int n = v.toInt();
    // Turns -1 back into "no limit". A pick of 4 is stored as 4, and Auto clears the stored
    // number.
    return c.read(splitViewSettingsProvider).setMaxPanes(n < 0 ? std::nullopt : std::optional<int>(n));
  });
}

QCoro::Task<void> _openFillOrderDialog(QWidget* page, ProviderContainer& c) {
  const FillOrder current = c.state(splitViewSettingsProvider).fillOrder;
  SettingsChoiceDialog d{.title = optionText(c, "settingsFillOrder", "Fill order"),
                         .options = {
                             {static_cast<int>(FillOrder::snake), optionText(c, "settingsSnakeMovrin", "Snake (movrin)"),
                              optionText(c, "settingsNewestTileLandsNext", "Newest tile lands next to the last")},
                             {static_cast<int>(FillOrder::rows), optionText(c, "settingsRows", "Rows"),
                              optionText(c, "settingsLeftToRightTop", "Left to right, top to bottom")},
                             {static_cast<int>(FillOrder::columns), optionText(c, "settingsColumns", "Columns"),
                              optionText(c, "settingsTopToBottomLeft", "Top to bottom, left to right")},
                         }};
  // The enum goes in as an int on both sides, in the options and as the current value, so that
  // indexOf can match them.
  co_await pickSettingsOption(page, std::move(d), static_cast<int>(current), [&c](const QVariant& v) {
    return c.read(splitViewSettingsProvider).setFillOrder(static_cast<FillOrder>(v.toInt()));
  });
}

QCoro::Task<void> _openOverflowModeDialog(QWidget* page, ProviderContainer& c) {
  const OverflowMode current = c.state(splitViewSettingsProvider).overflowMode;
  SettingsChoiceDialog d{.title = optionText(c, "settingsWhenFull", "When full"),
                         .options = {
                             {static_cast<int>(OverflowMode::lru),
                              optionText(c, "settingsLeastRecentlyUsedLeaves", "Least-recently-used leaves"),
                              optionText(c, "settingsKeepsTheWorkItems", "Keeps the work items you are actually using")},
                             {static_cast<int>(OverflowMode::fifo), optionText(c, "settingsOldestLeavesRolling", "Oldest leaves (rolling)"),
                              optionText(c, "settingsAConveyorBeltNewest", "A conveyor belt: newest in, oldest out")},
                         }};
  co_await pickSettingsOption(page, std::move(d), static_cast<int>(current), [&c](const QVariant& v) {
    return c.read(splitViewSettingsProvider).setOverflowMode(static_cast<OverflowMode>(v.toInt()));
  });
}

QCoro::Task<void> _openTessarchPositionDialog(QWidget* page, ProviderContainer& c) {
  const TessarchButtonPosition current = c.state(settingsProvider).tessarchButtonPosition;
  // The only opener that asks for check rows; its options also carry an icon, which is placed
  // before the text.
  SettingsChoiceDialog d{.title = optionText(c, "settingsTessarchButtonHandedness", "Tessarch button handedness"),
                         .options = {
                             {static_cast<int>(TessarchButtonPosition::left), optionText(c, "settingsLeftHanded", "Left-handed"),
                              optionText(c, "settingsBottomLeftCorner", "Bottom-left corner"), Glyph::arrowDownLeft},
                             {static_cast<int>(TessarchButtonPosition::right), optionText(c, "settingsRightHanded", "Right-handed"),
                              optionText(c, "settingsAboveScrollToBottom", "Above scroll-to-bottom"), Glyph::doubleArrowDown},
                         },
                         .checkRows = true};
  co_await pickSettingsOption(page, std::move(d), static_cast<int>(current), [&c](const QVariant& v) {
    return c.read(settingsProvider).setTessarchButtonPosition(static_cast<TessarchButtonPosition>(v.toInt()));
  });
}

QCoro::Task<void> _openQuindleChannelsDialog(QWidget* page, ProviderContainer& c) {
  const QStringList current = c.state(settingsProvider).quindleChannels;
  const std::optional<QStringList> saved = co_await showQuindleChannelsDialog(page, current);
  // An empty list is saved as well; only a cancelled dialog skips the write.
  if (saved) co_await c.read(settingsProvider).setQuindleChannels(*saved);
}

// Uses the same desktop calculation as the Auto row of the pane dialog, but on the current
// settings, so a stored limit of its own counts here.
bool _multiPaneCapable(Consumer& c) { return c.watch(splitViewSettingsProvider).effectiveMaxPanes(DeviceClass::desktop) > 1; }

namespace {

// One set of words per interface language; the tables below are filled by position, so a new field
// needs a text in each of them at the same place.
struct LanguageTexts {
  const char* none;
  const char* automatic;
  const char* dialect;
  const char* en;
  const char* ja;
  const char* zh;
};

// Matches the code exactly: "ja" and "zh" have their own table, and anything else, including a
// longer form such as "ja-JP", gets English. The tables are static, so the returned reference
// stays valid.
const LanguageTexts& languageTexts(const QString& curated) {
  static const LanguageTexts kEn{"None", "Auto (location)", "Local dialect", "English", "Japanese", "Chinese (Simplified)"};
  static const LanguageTexts kJa{"なし", "自動（現在地）", "ローカル方言", "英語", "日本語", "中国語（簡体字）"};
  static const LanguageTexts kZh{"无", "自动（位置）", "本地方言", "英语", "日语", "中文（简体）"};
  if (curated == QLatin1String("ja")) return kJa;
  if (curated == QLatin1String("zh")) return kZh;
  return kEn;
}

// An unset language wins over the other arguments and gives just "None". In automatic mode the
// mode is named and not the language: with the dialect on, English reads "Auto (location) · Local
// dialect".
QString languageSlot(const QString& curated, LanguageMode mode, std::optional<AppLanguage> language, bool dialect) {
  const LanguageTexts& texts = languageTexts(curated);
  if (!language) return QString::fromUtf8(texts.none);
  QString out = mode == LanguageMode::automatic ? QString::fromUtf8(texts.automatic) : _languageLabel(curated, *language);
  if (dialect) out += QStringLiteral(" · ") + QString::fromUtf8(texts.dialect);
  return out;
}

}  // namespace

QString _languageLabel(const QString& curated, AppLanguage language) {
  const LanguageTexts& texts = languageTexts(curated);
  switch (language) {
    case AppLanguage::en: return QString::fromUtf8(texts.en);
    case AppLanguage::ja: return QString::fromUtf8(texts.ja);
    case AppLanguage::zh: return QString::fromUtf8(texts.zh);
  }
  // Reached only by a value outside the enumerators; it falls back to English.
  return QString::fromUtf8(texts.en);
}

// Joins the primary and the secondary slot. Fixed English with dialect and no second language
// gives "English · Local dialect · None".
QString _languageSummary(const QString& curated, const AppSettings& s) {
  return languageSlot(curated, s.primaryLanguageMode, s.primaryLanguage, s.primaryDialectEnabled) + QStringLiteral(" · ") +
         languageSlot(curated, s.secondaryLanguageMode, s.secondaryLanguage, s.secondaryDialectEnabled);
}

}  // namespace wendrake
