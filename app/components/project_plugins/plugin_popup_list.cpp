/*
 * Builds a plugin's list for a bottom sheet and turns the user's tap into a result. The
 * constructor lays out header, rows, truncation note, clearing row and footer from top to bottom,
 * leaving out the parts that have no data. A tap goes through choose() to onChosen as an index,
 * which closes the sheet with that number. showPluginPopupList awaits the sheet and maps the
 * number back to a row of its own copy of the popup. Theme colours are taken once, when the list
 * is built.
 */
#include "app/components/project_plugins/plugin_popup_list.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/project_plugins/plugin_decoration_style.h"
#include "app/components/project_plugins/plugin_sheet_action_bar.h"
#include "app/components/themed.h"
#include "app/providers/theme_provider.h"
#include "app/theme/app_theme.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

constexpr int kPopupPadX = 16;
constexpr int kPopupRowHeight = 48;
// Eleven one-line rows of 40 px add up to at least 440 px, so such a list already scrolls.
constexpr int kPopupMaxListHeight = 420;

QString progressCount(const PluginProgress& p) { return QString::number(p.current) + u'/' + QString::number(p.total); }

// A dense list row: primary on one line (tinted by its tone), secondary below,
// the progress count or trailing text on the right.
class PluginPopupRowView : public QAbstractButton {
 public:
  // Everything painted is worked out here and copied into members, so neither the row nor the
  // theme is needed afterwards.
  PluginPopupRowView(const PluginPopupRow& row, const ThemeData& theme, QWidget* parent) : QAbstractButton(parent) {
    primary_ = row.primary;
    secondary_ = row.secondary.value_or(QString());
    // Progress wins over trailing text when a row carries both; 3 of 8 reads "3/8".
    trailing_ = row.progress ? progressCount(*row.progress) : row.trailing.value_or(QString());
    primaryColor_ = row.tone ? pluginToneColor(*row.tone, theme) : theme.textColor;
    mutedColor_ = theme.mutedText;
    primaryFont_ = theme.text.bodyLarge.font(font());
    smallFont_ = theme.text.bodySmall.font(font());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height is fixed by whether there is a second line; paintEvent relies on the same test
    // when it places the text.
    setFixedHeight(secondary_.isEmpty() ? 40 : kPopupRowHeight);
    setAccessibleName(primary_);
  }
  QString trailing() const { return trailing_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The hover tint comes from the primary colour, so a toned row lights up in its own tone.
    if (underMouse()) p.fillRect(rect(), withOpacity(primaryColor_, 0.06));
    const QFontMetrics small(smallFont_);
    // The extra 12 px become the gap to the primary text, because the trailing text is
    // right-aligned in its box. At width 400 with trailing text 30 px wide, the box takes 42 and
    // the text keeps 400 - 32 - 42 = 326.
    const int trailingWidth = trailing_.isEmpty() ? 0 : small.horizontalAdvance(trailing_) + 12;
    const int textWidth = width() - 2 * kPopupPadX - trailingWidth;
    p.setFont(primaryFont_);
    p.setPen(primaryColor_);
    const QFontMetrics fm(primaryFont_);
    // A single line is centred: a 20 px font in a 40 px row starts at 10. With a second line the
    // pair starts at a fixed 6 px instead.
    const int top = secondary_.isEmpty() ? (height() - fm.height()) / 2 : 6;
    p.drawText(QRect(kPopupPadX, top, textWidth, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(primary_, Qt::ElideRight, textWidth));
    if (!secondary_.isEmpty()) {
      p.setFont(smallFont_);
      p.setPen(mutedColor_);
      p.drawText(QRect(kPopupPadX, top + fm.height() + 2, textWidth, small.height()), Qt::AlignLeft | Qt::AlignVCenter,
                 small.elidedText(secondary_, Qt::ElideRight, textWidth));
    }
    if (!trailing_.isEmpty()) {
      p.setFont(smallFont_);
      p.setPen(mutedColor_);
      p.drawText(QRect(width() - kPopupPadX - trailingWidth, 0, trailingWidth, height()),
                 Qt::AlignRight | Qt::AlignVCenter, trailing_);
    }
  }

 private:
  QString primary_, secondary_, trailing_;
  QColor primaryColor_, mutedColor_;
  QFont primaryFont_, smallFont_;
};

}  // namespace

PluginPopupRow pluginClearingRow() { return PluginPopupRow{}; }

// The popup is only read during construction and not kept, so taps can report no more than an
// index.
PluginPopupList::PluginPopupList(const PluginPopup& popup, std::optional<QString> clearLabel,
                                 std::vector<PluginAction> footerActions, PluginFooterHandler footerHandler,
                                 const ThemeData& theme, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("plugin-popup-list"));
  auto* column = edgeColumn(this, 0);

  auto* header = new QVBoxLayout;
  header->setContentsMargins(kPopupPadX, 0, kPopupPadX, 8);
  header->setSpacing(0);
  header->addWidget(
      plainTextLabel(popup.title, theme.text.titleMedium, theme.textColor, this, QStringLiteral("plugin-popup-title")));
  if (popup.summary) {
    header->addSpacing(2);
    header->addWidget(plainTextLabel(*popup.summary, theme.text.bodySmall, theme.textColor, this,
                                     QStringLiteral("plugin-popup-summary")));
  }
  if (popup.progress) {
    header->addSpacing(8);
    auto* progressRow = new QHBoxLayout;
    progressRow->setSpacing(8);
    progressRow->addWidget(
        plainTextLabel(progressCount(*popup.progress), theme.text.bodySmall, theme.textColor, this,
                       QStringLiteral("plugin-popup-progress")));
    // Without a fraction only the count is shown, and the stretch below keeps it at the left edge.
    if (const std::optional<double> f = popup.progress->fraction()) {
      auto* bar = new QProgressBar(this);
      bar->setObjectName(QStringLiteral("plugin-popup-progress-bar"));
      bar->setRange(0, 1000);
      // QProgressBar works in whole numbers, hence the range of 1000: a fraction of 0.375 sets
      // 375.
      bar->setValue(static_cast<int>(*f * 1000));
      bar->setTextVisible(false);
      bar->setFixedHeight(4);
      bar->setStyleSheet(QStringLiteral("QProgressBar{border:none;background:%1;border-radius:2px}"
                                        "QProgressBar::chunk{background:%2;border-radius:2px}")
                             .arg(withOpacity(theme.colors.onSurface, 0.12).name(QColor::HexArgb),
                                  theme.colors.primary.name(QColor::HexArgb)));
      progressRow->addWidget(bar, 1);
    } else {
      progressRow->addStretch(1);
    }
    header->addLayout(progressRow);
  }
  column->addLayout(header);

  if (!popup.rows.empty()) {
    // Created without a parent because the scroll area takes ownership in setWidget below.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("plugin-popup-rows"));
    auto* rows = edgeColumn(list, 0);
    for (std::size_t i = 0; i < popup.rows.size(); ++i) {
      auto* row = new PluginPopupRowView(popup.rows[i], theme, list);
      row->setObjectName(QStringLiteral("plugin-popup-row-%1").arg(i));
      // Captured by value, so each connection keeps its own row number after the loop has moved
      // on.
      const int index = static_cast<int>(i);
      connect(row, &QAbstractButton::clicked, this, [this, index] { choose(index); });
      rows->addWidget(row);
    }
    auto* scroll = edgeScrollArea(this);
    scroll->setObjectName(QStringLiteral("plugin-popup-scroll"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows have to be in the list before this point, as the height that follows is taken from
    // its size hint.
    scroll->setWidget(list);
    // As tall as the rows need, scrolling beyond that.
    scroll->setFixedHeight(std::min(kPopupMaxListHeight, list->sizeHint().height()));
    column->addWidget(scroll);
  } else {
    auto* empty = plainTextLabel(popup.emptyState.value_or(QString::fromLatin1(kPluginPopupEmptyText)),
                                 theme.text.bodyMedium, theme.mutedText, this, QStringLiteral("plugin-popup-empty"));
    empty->setContentsMargins(kPopupPadX, 8, kPopupPadX, 24);
    column->addWidget(empty);
  }
  if (popup.truncated) {
    // The number is the count of rows actually held, not the length of the full list.
    auto* note = plainTextLabel(QStringLiteral("Showing the first ") + QString::number(popup.rows.size()) +
                                    QStringLiteral(" — the list is longer."),
                                theme.text.bodySmall, theme.mutedText, this, QStringLiteral("plugin-popup-truncated"));
    note->setContentsMargins(kPopupPadX, 4, kPopupPadX, 4);
    column->addWidget(note);
  }
  // Sits outside the scroll area, so it stays in view however long the list is.
  if (clearLabel) {
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;border:none").arg(theme.colors.outlineVariant.name()));
    column->addWidget(divider);
    PluginPopupRow clearing;
    clearing.primary = *clearLabel;
    auto* row = new PluginPopupRowView(clearing, theme, this);
    row->setObjectName(QStringLiteral("plugin-popup-clear"));
    // -1 cannot collide with a row, whose indexes start at 0.
    connect(row, &QAbstractButton::clicked, this, [this] { choose(-1); });
    column->addWidget(row);
  }
  // Actions without a handler could not be run, so the bar needs both.
  if (!footerActions.empty() && footerHandler) {
    column->addWidget(new PluginSheetActionBar(std::move(footerActions), std::move(footerHandler), theme, this));
  }
}

void PluginPopupList::choose(int index) {
  if (onChosen) onChosen(index);
}

// The popup is taken by value so that it lives in the coroutine frame until the chosen row is read
// from it, long after the caller's argument may be gone. The context widget is used only before
// the wait.
QCoro::Task<std::optional<PluginPopupRow>> showPluginPopupList(QWidget* context, PluginPopup popup,
                                                               std::optional<QString> clearLabel,
                                                               std::vector<PluginAction> footerActions,
                                                               PluginFooterHandler footerHandler) {
  OverlayHost* host = OverlayHost::of(context);
  // Without an overlay host there is nowhere to show the sheet, and the caller sees the same
  // result as for a dismissal.
  if (!host) co_return std::nullopt;
  ProviderContainer* container = ProviderScope::of(context);
  // Outside a provider scope the dark theme stands in.
  const ThemeData theme = container ? container->read(appThemeProvider) : AppTheme::dark();
  auto* list = new PluginPopupList(popup, clearLabel, std::move(footerActions), std::move(footerHandler), theme);
  // A guarded pointer, because the callback must not close a list that has already been destroyed.
  QPointer<PluginPopupList> guard(list);
  list->onChosen = [guard](int index) {
    if (guard) OverlayHost::close(guard, index);
  };
  Future<QVariant> shown = host->showModalBottomSheet(list);
  const QVariant answer = co_await shown;
  // This test has to come before toInt(): an invalid QVariant converts to 0, and a dismissed sheet
  // would then choose the first row.
  if (!answer.isValid()) co_return std::nullopt;
  const int index = answer.toInt();
  // An empty row rather than no value: the caller must be able to tell clearing the selection from
  // leaving it alone.
  if (index < 0) co_return pluginClearingRow();
  if (index >= static_cast<int>(popup.rows.size())) co_return std::nullopt;
  co_return popup.rows[static_cast<std::size_t>(index)];
}

}  // namespace wendrake
