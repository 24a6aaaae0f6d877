/*
 * Shows the rows of transfersProvider as a sheet grouped by status and sums them up in a toolbar
 * button. TransfersSheet::render builds a new body_ and swaps out the old one, with makeRow laying
 * out a row and its buttons. TransfersButton::render only reduces the rows to mark_ and starts or
 * stops spin_; paintEvent draws from those two. The free functions hold the status rules without
 * touching a widget. Cancel and Hide go to the download manager for downloads and to the operation
 * journal otherwise, so a row's id has meaning only together with its direction.
 */
#include "app/components/transfers_sheet.h"

#include <algorithm>

#include <QApplication>
#include <QPointer>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/download_toast.h"
#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "app/components/themed.h"
#include "app/providers/connections_provider.h"
#include "app/providers/download_manager_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/transfers_provider.h"
#include "app/services/device/url_launcher.h"
#include "app/services/files/downloaded_file_actions.h"
#include "app/providers/l10n_source.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/utils/files_size.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"

namespace wendrake {

namespace {

constexpr int kTransferMarkSize = 20;
constexpr QRgb kTransferGreen = 0xFF22C55E;
constexpr QRgb kTransferAmber = 0xFFF59E0B;
constexpr QRgb kTransferRed = 0xFFEF4444;
const Millis kTransferLongPress{500};

// The fallback is read as UTF-8, so it may hold characters outside Latin-1; the key may not.
QString transfersText(ProviderContainer& c, const char* key, const char* fallback) {
  return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// The status mark at the start of a row.
class TransferLeadingMark final : public QWidget {
 public:
  TransferLeadingMark(const TransferItem& row, const ThemeData& theme, QWidget* parent)
      : QWidget(parent), row_(row), theme_(theme) {
    setFixedSize(kTransferMarkSize, kTransferMarkSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves a 16 pixel box inside the 20 pixel mark. The 2.4 wide pen reaches 1.2 pixels past the
    // circle's edge, so without the inset the ring would be cut off.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    switch (row_.status) {
      case TransferStatus::queued: paintGlyph(p, Glyph::timer, roleColor(theme_, ColorRole::muted), rect()); break;
      case TransferStatus::active: {
        p.setPen(QPen(withOpacity(theme_.colors.primary, 0.25), 2.4));
        p.drawEllipse(r);
        p.setPen(QPen(theme_.colors.primary, 2.4, Qt::SolidLine, Qt::RoundCap));
        // With no known progress the arc stands at a quarter of the ring.
        const double part = row_.progress.value_or(0.25);
        // Qt counts arcs in sixteenths of a degree, from three o'clock and counterclockwise. 90 *
        // 16 starts at the top and the minus sign runs clockwise: a progress of 0.5 gives a span
        // of -2880, half the ring.
        p.drawArc(r, 90 * 16, -static_cast<int>(part * 360 * 16));
        break;
      }
      case TransferStatus::completed: paintGlyph(p, Glyph::checkCircle, QColor::fromRgba(kTransferGreen), rect()); break;
      case TransferStatus::failed: paintGlyph(p, Glyph::error, QColor::fromRgba(kTransferRed), rect()); break;
      case TransferStatus::blocked: paintGlyph(p, Glyph::hourglass, QColor::fromRgba(kTransferAmber), rect()); break;
      case TransferStatus::uncertain: paintGlyph(p, Glyph::warning, QColor::fromRgba(kTransferAmber), rect()); break;
    }
  }

 private:
  // Held by value, because the mark paints long after the references passed to the constructor may
  // be gone.
  TransferItem row_;
  ThemeData theme_;
};

// A row that copies its local path on a long press.
class TransferRowView final : public QWidget {
 public:
  TransferRowView(const TransferItem& row, QWidget* parent) : QWidget(parent), row_(row) {
    setObjectName(QStringLiteral("transfer-row:") + row.id);
  }
  std::function<void()> onLongPress;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // A row without a local path has no onLongPress, so the timer isn't started for it. A release
    // before the 500 ms are over stops the timer, and the press then does nothing.
    if (e->button() != Qt::LeftButton || !onLongPress) return;
    press_.start(kTransferLongPress, [this] { onLongPress(); });
  }
  void mouseReleaseEvent(QMouseEvent*) override { press_.stop(); }

 private:
  TransferItem row_;
  Timer press_;
};

}  // namespace

TransferSection transferSection(TransferStatus status) {
  switch (status) {
    case TransferStatus::queued:
    case TransferStatus::active: return TransferSection::active;
    case TransferStatus::completed: return TransferSection::recent;
    // Takes in failed, blocked and uncertain. A status added to the enum would land here too
    // unless it gets its own case.
    default: return TransferSection::attention;
  }
}

// A failed upload alone doesn't bring up the button: the click handler in render dismisses only
// uploads that completed.
bool transfersOfferClear(const QList<TransferItem>& rows) {
  return std::any_of(rows.begin(), rows.end(), [](const TransferItem& r) {
    return r.status == TransferStatus::completed ||
           (r.status == TransferStatus::failed && r.direction == TransferDirection::download);
  });
}

QString transferSubtitle(const TransferItem& row, const QString& machineLabel) {
  QStringList parts{machineLabel};
  // The first matching branch wins. A failed or blocked row without a detail falls through to its
  // size, and one whose totalBytes is 0 shows the machine label alone.
  if ((row.status == TransferStatus::failed || row.status == TransferStatus::blocked) && row.detail) {
    parts << *row.detail;
  } else if (row.status == TransferStatus::uncertain) {
    parts << QStringLiteral("delivery uncertain");
  } else if (row.totalBytes > 0) {
    QString size = _fmtSize(row.totalBytes);
    // The cast cuts the fraction off, so a progress of 0.426 reads 42% and 100% needs a full 1.0.
    if (row.status == TransferStatus::active && row.progress)
      size += QStringLiteral(" · ") + QString::number(static_cast<int>(*row.progress * 100)) + u'%';
    parts << size;
  }
  return parts.join(QStringLiteral(" · "));
}

TransfersMark transfersMark(const QList<TransferItem>& rows) {
  TransfersMark m;
  bool attention = false;
  for (const TransferItem& r : rows) {
    if (r.status == TransferStatus::queued || r.status == TransferStatus::active) m.busy = true;
    if (r.status == TransferStatus::failed || r.status == TransferStatus::blocked || r.status == TransferStatus::uncertain)
      attention = true;
  }
  // Decided after the loop, so the order of the rows doesn't matter. One active and one failed row
  // give busy without alert; when the active one completes, the same failed row turns alert on.
  m.alert = !m.busy && attention;
  return m;
}

void showTransfersSheet(QWidget* context, ProviderContainer& container) {
  OverlayHost* host = OverlayHost::of(context);
  // Without an overlay host for the context nothing opens, and the caller isn't told.
  if (!host) return;
  SheetOptions options;
  options.maxHeight = kTransfersSheetMaxHeight;
  (void)host->showModalBottomSheet(new TransfersSheet(container), options);
}

TransfersSheet::TransfersSheet(ProviderContainer& container, QWidget* parent)
    : ScopedView(container, parent), container_(container) {
  setObjectName(QStringLiteral("transfers-sheet"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 12, 16, 12);
  keepOwnLook();
  // Comes last, because render puts body_ into column_ and needs that layout to exist.
  bindScope();
}

void TransfersSheet::render(Consumer& c) {
  const ThemeData& theme = c.watch(appThemeProvider);
  const QList<TransferItem> rows = c.watch(transfersProvider);
  // The value isn't used here. makeRow only reads the connections for the machine name, so this
  // watch is what makes a renamed connection rebuild the rows.
  c.watch(connectionsProvider);
  if (body_) {
    // Hidden at once: it may hold the button whose click is running now.
    body_->hide();
    // Frees the old body with its buttons once control is back in the event loop. A plain delete
    // could destroy a button inside its own clicked signal.
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  auto* column = edgeColumn(body_);
  // name() gives #RRGGBB, the form the style sheets below take, without the colour's alpha.
  const QString onSurface = theme.colors.onSurface.name();
  const QString muted = roleColor(theme, ColorRole::muted).name();

  auto* header = new QHBoxLayout();
  auto* icon = new QLabel(body_);
  icon->setPixmap(glyphPixmap(Glyph::swap, theme.colors.primary, 20, devicePixelRatioF()));
  header->addWidget(icon);
  auto* title = new QLabel(transfersText(container_, "transfersTitle", "Transfers"), body_);
  title->setObjectName(QStringLiteral("transfers-title"));
  title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600; color: %1;").arg(onSurface));
  header->addWidget(title, 1);
  if (transfersOfferClear(rows)) {
    auto* clear = new QPushButton(transfersText(container_, "filesClear", "Clear"), body_);
    clear->setObjectName(QStringLiteral("transfers-clear"));
    clear->setFlat(true);
    clear->setStyleSheet(QStringLiteral("color: %1; border: none; padding: 4px 8px;").arg(theme.colors.primary.name()));
    // The ids are gathered now and copied into the handler, so a click dismisses the uploads this
    // body showed as completed. It also keeps the handler independent of rows, which is gone when
    // render returns.
    QStringList finishedUploads;
    for (const TransferItem& r : rows)
      if (r.direction == TransferDirection::upload && r.status == TransferStatus::completed) finishedUploads << r.id;
    connect(clear, &QPushButton::clicked, this, [this, finishedUploads] {
      container_.read(downloadManagerProvider).clearCompleted();
      for (const QString& id : finishedUploads) container_.read(operationJournalProvider).dismiss(id);
    });
    header->addWidget(clear);
  }
  auto* close = glyphToolButton(body_, QStringLiteral("transfers-close"), QStringLiteral("Close"), Glyph::close,
                        roleColor(theme, ColorRole::muted));
  connect(close, &QToolButton::clicked, this, [this] { OverlayHost::close(this); });
  header->addWidget(close);
  column->addLayout(header);
  auto* divider = new QFrame(body_);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.outlineVariant.name()));
  column->addWidget(divider);

  if (rows.isEmpty()) {
    auto* empty = new QLabel(transfersText(container_, "transfersEmpty", "No transfers yet."), body_);
    empty->setObjectName(QStringLiteral("transfers-empty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setMinimumHeight(80);
    empty->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    column->addWidget(empty);
  } else {
    auto* scroll = edgeScrollArea(body_);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Made without a parent; setWidget below hands it to the scroll area, which then owns it.
    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("transfers-list"));
    auto* listColumn = edgeColumn(list);
    // The order here is the order on screen. The first string of a heading is both its text key
    // and the tail of the label's object name.
    const std::pair<TransferSection, std::pair<const char*, const char*>> sections[] = {
        {TransferSection::active, {"transfersActive", "Active"}},
        {TransferSection::attention, {"transfersAttention", "Needs attention"}},
        {TransferSection::recent, {"transfersRecent", "Recent"}}};
    for (const auto& [section, heading] : sections) {
      QList<TransferItem> inSection;
      for (const TransferItem& r : rows)
        if (transferSection(r.status) == section) inSection.push_back(r);
      // A section without rows gets no heading. Since transferSection gives one section per
      // status, a row can't show up twice.
      if (inSection.isEmpty()) continue;
      auto* label = new QLabel(transfersText(container_, heading.first, heading.second), list);
      label->setObjectName(QStringLiteral("transfers-section:") + QString::fromLatin1(heading.first));
      label->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600; color: %1; padding-top: 8px;").arg(muted));
      listColumn->addWidget(label);
      for (const TransferItem& r : inSection) listColumn->addWidget(makeRow(r));
    }
    // Takes the spare height, so a few rows stay together at the top of a taller scroll area.
    listColumn->addStretch(1);
    scroll->setWidget(list);
    // Measured after the rows are in, as the hint depends on them. Rows 150 pixels high ask for
    // 150, while 900 pixels of rows ask for 420 and scroll.
    const int rowsHeight = list->sizeHint().height();
    scroll->setMinimumHeight(std::min(rowsHeight, 420));
    column->addWidget(scroll, 1);
  }
  column_->addWidget(body_);
}

QWidget* TransfersSheet::makeRow(const TransferItem& row) {
  const ThemeData& theme = container_.read(appThemeProvider);
  // Has no parent yet; render adds it to the list's layout, which gives it one.
  auto* view = new TransferRowView(row, nullptr);
  auto* line = new QHBoxLayout(view);
  line->setContentsMargins(0, 6, 0, 6);
  line->setSpacing(10);
  line->addWidget(new TransferLeadingMark(row, theme, view));
  auto* texts = new QVBoxLayout();
  texts->setSpacing(1);
  const QString arrow = row.direction == TransferDirection::download ? QStringLiteral("\u2193 ") : QStringLiteral("\u2191 ");
  auto* title = new QLabel(view);
  title->setObjectName(QStringLiteral("transfer-title"));
  // The arrow is part of the measured text, so it counts towards the 320 pixels and the ellipsis
  // falls at the end of the title.
  title->setText(title->fontMetrics().elidedText(arrow + row.title, Qt::ElideRight, 320));
  title->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurface.name()));
  // The connection may no longer be found while its transfer is still listed; the row then shows
  // the connection id as its machine label.
  const std::optional<Connection> saved = container_.read(connectionsProvider).getById(row.connectionId);
  auto* subtitle = new QLabel(transferSubtitle(row, saved ? saved->name : row.connectionId), view);
  subtitle->setObjectName(QStringLiteral("transfer-subtitle"));
  subtitle->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(roleColor(theme, ColorRole::muted).name()));
  texts->addWidget(title);
  texts->addWidget(subtitle);
  if (row.canOpen && row.localPath) {
    // Where the finished file lies on this computer.
    auto* where = new QLabel(view);
    where->setObjectName(QStringLiteral("transfer-local-path"));
    where->setText(where->fontMetrics().elidedText(*row.localPath, Qt::ElideMiddle, 320));
    where->setToolTip(*row.localPath);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    where->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(roleColor(theme, ColorRole::muted).name()));
    texts->addWidget(where);
  }
  line->addLayout(texts, 1);
  const QColor tint = roleColor(theme, ColorRole::muted);
  // The handlers below run after this method has returned, so they hold a pointer to the
  // container, which has to outlive the sheet, and copies of the path, title, id and direction.
  // row itself refers to a list local to render.
  ProviderContainer* c = &container_;
  // Open, Share and Copy path act on a file on this computer, so canOpen without a path isn't
  // enough.
  if (row.canOpen && row.localPath) {
    const QString path = *row.localPath;
    auto* open = glyphToolButton(view, QStringLiteral("transfer-open"), transfersText(container_, "transfersOpen", "Open"),
                         Glyph::file, theme.colors.primary);
    connect(open, &QToolButton::clicked, this, [this, c, path] {
      spawn(showDownloadActionMessage(this, openDownloadedFile(c->read(urlLauncherProvider), path)), "transfers.open");
    });
    line->addWidget(open);
    auto* share = glyphToolButton(view, QStringLiteral("transfer-share"), QStringLiteral("Share"), Glyph::link, tint);
    connect(share, &QToolButton::clicked, this, [this, c, path, title = row.title] {
      spawn(showDownloadActionMessage(this, shareDownloadedFile(c->read(urlLauncherProvider), path, title)),
            "transfers.share");
    });
    line->addWidget(share);
    auto* copy = glyphToolButton(view, QStringLiteral("transfer-copy-path"), QStringLiteral("Copy path"), Glyph::paste, tint);
    connect(copy, &QToolButton::clicked, this, [this, path] {
      copyDownloadPath(this, path, transfersText(container_, "filesPathCopied", "Path copied"));
    });
    line->addWidget(copy);
  }
  const QString id = row.id;
  if (row.canRetry) {
    auto* retry = new QPushButton(transfersText(container_, "filesRetry", "Retry"), view);
    retry->setObjectName(QStringLiteral("transfer-retry"));
    retry->setFlat(true);
    retry->setStyleSheet(QStringLiteral("color: %1; border: none; padding: 4px 8px;").arg(theme.colors.primary.name()));
    connect(retry, &QPushButton::clicked, this, [c, id, direction = row.direction] {
      if (direction == TransferDirection::download) c->read(downloadManagerProvider).retry(id);
    });
    line->addWidget(retry);
  }
  if (row.canCancel) {
    auto* cancel = glyphToolButton(view, QStringLiteral("transfer-cancel"), QStringLiteral("Cancel"), Glyph::close, tint);
    // The direction picks the store that knows this id: the download manager for a download, the
    // operation journal for an upload.
    connect(cancel, &QToolButton::clicked, this, [c, id, direction = row.direction] {
      if (direction == TransferDirection::download) {
        c->read(downloadManagerProvider).cancel(id);
      } else {
        c->read(operationJournalProvider).cancel(id);
      }
    });
    line->addWidget(cancel);
  }
  // Open or Retry takes the place of Hide: a row with both canDismiss and canRetry shows only
  // Retry. canCancel doesn't count here, so Cancel and Hide can stand side by side.
  if (row.canDismiss && !row.canOpen && !row.canRetry) {
    auto* hide = glyphToolButton(view, QStringLiteral("transfer-hide"), transfersText(container_, "transfersHide", "Hide"),
                         Glyph::visibilityOff, tint);
    connect(hide, &QToolButton::clicked, this, [c, id, direction = row.direction] {
      if (direction == TransferDirection::download) {
        c->read(downloadManagerProvider).remove(id);
      } else {
        c->read(operationJournalProvider).dismiss(id);
      }
    });
    line->addWidget(hide);
  }
  // Needs only a path, not canOpen, so a long press also works on a row that has no Copy path
  // button.
  if (row.localPath) {
    view->onLongPress = [this, path = *row.localPath] {
      copyDownloadPath(this, path, transfersText(container_, "filesPathCopied", "Path copied"));
    };
  }
  return view;
}

TransfersButton::TransfersButton(ProviderContainer& container, QWidget* parent)
    : ScopedView(container, parent), container_(container) {
  setObjectName(QStringLiteral("transfers-button"));
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  // 22 + 14 makes a 36 pixel square with 7 pixels around the icon, room that the badge in
  // paintEvent partly uses.
  setFixedSize(kTransfersButtonIconSize + 14, kTransfersButtonIconSize + 14);
  spin_ = new AnimationController(Millis(kTransfersSpinMs), this);
  // A step of the animation only asks for a repaint; it doesn't run render again.
  connect(spin_, &AnimationController::valueChanged, this, [this] { update(); });
  connect(this, &QToolButton::clicked, this, [this] { showTransfersSheet(this, container_); });
  keepOwnLook();
  // Bound after spin_ is made, because render starts and stops it.
  bindScope();
}

bool TransfersButton::spinning() const { return spin_->isAnimating(); }

void TransfersButton::render(Consumer& c) {
  const QList<TransferItem>& rows = c.watch(transfersProvider);
  // paintEvent only reads the theme, so this watch is what brings a repaint when the theme
  // changes.
  c.watch(appThemeProvider);
  mark_ = transfersMark(rows);
  setToolTip(transfersText(container_, "transfersTitle", "Transfers"));
  // Nothing moved yet: the button takes no space.
  setVisible(!rows.isEmpty());
  // Rows can change many times during one transfer. Starting only when the animation stands still
  // lets the arrows turn on smoothly instead of jumping back to the start at each change.
  if (mark_.busy && !spin_->isAnimating()) (void)spin_->repeat();
  if (!mark_.busy && spin_->isAnimating()) spin_->stop();
  update();
}

void TransfersButton::paintEvent(QPaintEvent*) {
  const ThemeData& theme = container_.read(appThemeProvider);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // busy is asked first, though transfersMark never sets both flags, so red appears only when
  // nothing is queued or active.
  const QColor tint = mark_.busy    ? theme.colors.primary
                      : mark_.alert ? QColor::fromRgba(kTransferRed)
                                    : roleColor(theme, ColorRole::muted);
  const QRectF icon((width() - kTransfersButtonIconSize) / 2.0, (height() - kTransfersButtonIconSize) / 2.0,
                    kTransfersButtonIconSize, kTransfersButtonIconSize);
  paintGlyph(p, Glyph::swap, tint, icon);
  // With the icon at 7 to 29 on both axes, the badge covers 22 to 32 across and 4 to 14 down: over
  // the icon's upper right corner and still inside the button.
  const QRectF badge(icon.right() - 7, icon.top() - 3, 10, 10);
  if (mark_.busy) {
    p.save();
    // Moves the origin to the badge's centre, so the glyph, drawn from -5 to 5, turns on the spot.
    // A spin value of 0.25 is a turn of 90 degrees. Without the restore later drawing would stay
    // turned.
    p.translate(badge.center());
    p.rotate(spin_->value() * 360.0);
    paintGlyph(p, Glyph::sync, theme.colors.primary, QRectF(-5, -5, 10, 10));
    p.restore();
  } else if (mark_.alert) {
    // Two pixels off each side leave a dot 6 pixels wide, smaller than the turning arrows.
    paintDisc(p, badge.adjusted(2, 2, -2, -2), QColor::fromRgba(kTransferRed));
  }
}

}  // namespace wendrake
