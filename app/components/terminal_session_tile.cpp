/*
 * Shows a project as a picker row with a foldable group of the caller's pane widgets below it. The
 * tile builds the row, its signal, its menu and the group once in the constructor; setData() then
 * updates them in place, or returns false and keeps the old data when the change needs widgets
 * built differently. A tap folds the group when there are pane widgets and otherwise calls the
 * open callback. Thumbnails come through a fetch function from the caller that may answer late,
 * and a serial number decides which answer still counts.
 */
#include "app/components/terminal_session_tile.h"

#include <algorithm>
#include <utility>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/color_dot.h"
#include "app/components/flowing_state_layer.h"
#include "app/components/glyph.h"
#include "app/components/menu_button.h"
#include "app/components/paint_helpers.h"
#include "app/components/pane_signals.h"
#include "runtime/ui/animation_bindings.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

namespace {

constexpr int kPickerLeadingSide = 40;

QFont pickerMono(int px) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(px);
  return f;
}

// The number, or the thumbnail, in a small square.
class PickerLeadingBox : public QWidget {
 public:
  // Takes ownership of the thumbnail, which may be null. As the box has a fixed size, the
  // thumbnail's 36 × 36 geometry is set once and needs no resize handling.
  PickerLeadingBox(const QString& index, bool selected, const QColor& accent, QWidget* thumbnail, QWidget* parent)
      : QWidget(parent), index_(index), selected_(selected), accent_(accent), thumbnail_(thumbnail) {
    setFixedSize(kPickerLeadingSide, kPickerLeadingSide);
    if (thumbnail_) {
      thumbnail_->setParent(this);
      thumbnail_->setGeometry(rect().adjusted(2, 2, -2, -2));
    }
  }
  void set(const QString& index, bool selected, const QColor& accent) {
    index_ = index;
    selected_ = selected;
    accent_ = accent;
    update();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHairlineBox(p, rect(), selected_ ? accent_ : withAlpha(accent_, 0.25),
                     selected_ ? withAlpha(accent_, 0.14) : withAlpha(accent_, 0.05), 6);
    // A thumbnail takes the place of the number, even while it has no picture to show.
    if (thumbnail_) return;
    p.setFont(pickerMono(12));
    p.setPen(selected_ ? accent_ : palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, index_);
  }

 private:
  QString index_;
  bool selected_;
  QColor accent_;
  QWidget* thumbnail_;
};

class ProjectUnreadBadge : public QWidget {
 public:
  ProjectUnreadBadge(int count, const QColor& accent, QWidget* parent) : QWidget(parent), accent_(accent) {
    setObjectName(QStringLiteral("project-unread-badge"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 5, 1);
    row->setSpacing(3);
    row->addWidget(new ColorDot(kUnreadDotSize, accent, this, ColorDot::Halo::glow));
    // One unread pane is told by the dot alone; the text is empty then and no label is made.
    const QString text = unreadBadgeCountText(count);
    if (count > 1) {
      auto* label = new QLabel(text, this);
      label->setObjectName(QStringLiteral("project-unread-count"));
      label->setFont(pickerMono(10));
      label->setStyleSheet(QStringLiteral("color: %1;").arg(accent.name()));
      row->addWidget(label);
    }
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHairlineBox(p, rect(), accent_, Qt::NoBrush, 4);
  }

 private:
  QColor accent_;
};

// A short bar in the accent with moving stripes while the project is live.
QWidget* projectLiveRail(const QColor& accent) {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("project-live-rail"));
  bar->setFixedSize(28, 6);
  // A plain child widget paints no ground of its own, so the palette colour set below shows only
  // with this switched on.
  bar->setAutoFillBackground(true);
  QPalette pal = bar->palette();
  pal.setColor(QPalette::Window, withAlpha(accent, 0.55));
  bar->setPalette(pal);
  // The layer wraps the bar and is what the function returns. It has no parent yet, so whoever
  // calls this must put it into a layout or delete it.
  auto* layer = new FlowingStateLayer(bar);
  layer->setObjectName(QStringLiteral("project-live-rail-layer"));
  layer->setActive(true);
  layer->setSeed(QStringLiteral("session-rail"));
  layer->setStripes({accent, 0.16, false, 0, false});
  return layer;
}

}  // namespace

// Counts from one with at least two digits: index 0 gives "01", 11 gives "12" and 99 gives "100".
QString terminalPickerOrdinal(int index) { return QString::number(index + 1).rightJustified(2, QLatin1Char('0')); }

// Drops parts that are absent or blank, so no separator stands alone: "a", nothing, "  " and "b"
// give "a · b". Trimming serves only the test; the kept parts go in unchanged.
QString terminalPickerMeta(const std::vector<std::optional<QString>>& parts) {
  QStringList kept;
  for (const std::optional<QString>& part : parts)
    if (part && !part->trimmed().isEmpty()) kept << *part;
  return kept.join(QStringLiteral(" · "));
}

QString unreadBadgeCountText(int count) {
  if (count <= 1) return QString();
  // Nine is the highest number shown, so the badge never needs more than two characters.
  return count < 10 ? QString::number(count) : QStringLiteral("9+");
}

// Loading starts at once, so the fetch function is called before the widget has been laid out or
// shown.
SessionThumbnailLeading::SessionThumbnailLeading(const QUrl& url, const QColor& accent, ThumbnailFetch loader,
                                                 QWidget* parent)
    : QWidget(parent), url_(url), accent_(accent), fetch_(std::move(loader)) {
  setObjectName(QStringLiteral("session-thumbnail"));
  fetch();
}

void SessionThumbnailLeading::setUrl(const QUrl& url) {
  // An unchanged address is not loaded again, not even when its last load failed.
  if (url == url_) return;
  url_ = url;
  fetch();
}

void SessionThumbnailLeading::fetch() {
  // Without a fetch function no picture can arrive, so the placeholder icon is shown straight
  // away.
  if (!fetch_) {
    failed_ = true;
    update();
    return;
  }
  // Each request gets its own number, and only the answer to the newest is used. If the address
  // changes while request 1 is running, request 2 starts and the late answer to 1 is dropped, even
  // if it arrives last.
  const int serial = ++serial_;
  QPointer<SessionThumbnailLeading> self(this);
  fetch_(url_, [self, serial](std::optional<QImage> image) {
    // The guarded pointer is tested first, because the widget may be gone when the answer comes
    // and serial_ could not be read then.
    if (!self || serial != self->serial_) return;
    // The previous picture stays up until the next one is in.
    if (image) self->picture_ = *image;
    // After a failure the old picture is still stored, but the icon is painted instead of it until
    // a later load succeeds.
    self->failed_ = !image;
    self->update();
  });
}

void SessionThumbnailLeading::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Before the first answer there is neither failure nor picture, and the box stays empty rather
  // than flashing the icon.
  if (failed_ || picture_.isNull()) {
    if (failed_) {
      const double side = std::min(width(), height()) * 0.6;
      paintGlyph(p, Glyph::mosaic, accent_, QRectF((width() - side) / 2, (height() - side) / 2, side, side));
    }
    return;
  }
  // Covers the box: scaled to fill, cut at the longer side.
  const QImage scaled = picture_.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  p.drawImage(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
}

// Takes over the signal, actions and thumbnail, each of which may be null. Kicker and detail
// labels are made only for texts that are not empty, and their pointers otherwise stay null;
// setData() relies on that.
TerminalPickerRow::TerminalPickerRow(const TerminalPickerRowData& data, QWidget* trailingSignal, QWidget* actions,
                                     QWidget* thumbnail, QWidget* parent)
    : QWidget(parent), data_(data), signal_(trailingSignal) {
  setObjectName(QStringLiteral("terminal-picker-row"));
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 8, 8);
  row->setSpacing(10);
  leading_ = new PickerLeadingBox(data.index, data.selected, data.accent, thumbnail, this);
  row->addWidget(leading_, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  title_ = new QLabel(data.title, this);
  title_->setObjectName(QStringLiteral("picker-title"));
  title_->setWordWrap(true);
  title_->setMaximumHeight(2 * title_->fontMetrics().height() + 2);
  column->addWidget(title_);
  if (!data.kicker.isEmpty()) {
    kicker_ = new QLabel(data.kicker, this);
    kicker_->setObjectName(QStringLiteral("picker-kicker"));
    kicker_->setFont(pickerMono(10));
    column->addWidget(kicker_);
  }
  if (!data.detail.isEmpty()) {
    detailLine_ = new QHBoxLayout;
    detailLine_->setSpacing(6);
    detail_ = new QLabel(data.detail, this);
    detail_->setObjectName(QStringLiteral("picker-detail"));
    detail_->setMinimumWidth(0);
    // With its width hint ignored, a long detail text is cut to the space there is instead of
    // forcing the row wider.
    detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    detailLine_->addWidget(detail_, 1);
    if (signal_) detailLine_->addWidget(signal_, 0, Qt::AlignVCenter);
    column->addLayout(detailLine_);
  } else if (signal_) {
    // Without a detail line no signal shows.
    signal_->setParent(this);
    signal_->hide();
  }
  row->addLayout(column, 1);
  if (actions) row->addWidget(actions, 0, Qt::AlignTop);
  // Comes last because it styles the labels made above. It gives the row usable colours until the
  // owner applies its theme.
  applyTheme(AppTheme::dark());
}

void TerminalPickerRow::applyTheme(const ThemeData& theme) {
  // A theme may leave these colours unset. They are kept in members because setData() restyles the
  // title without having a theme at hand.
  text_ = theme.textColor.isValid() ? theme.textColor : Qt::white;
  muted_ = theme.mutedText.isValid() ? theme.mutedText : Qt::gray;
  title_->setStyleSheet(QStringLiteral("color: %1; font-weight: %2; font-size: 14px;")
                            .arg((data_.selected ? data_.accent : text_).name())
                            .arg(data_.selected ? 700 : 500));
  if (kicker_) kicker_->setStyleSheet(QStringLiteral("color: %1;").arg(muted_.name()));
  if (detail_) detail_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(muted_.name()));
  update();
}

// Returns false, with nothing changed, when a kicker or detail line would have to appear or
// vanish: going from an empty detail to "3 panes" needs a new row. True means that the row now
// shows the data.
bool TerminalPickerRow::setData(const TerminalPickerRowData& data) {
  if (data.kicker.isEmpty() != !kicker_ || data.detail.isEmpty() != !detail_) return false;
  if (data == data_) return true;
  // Only the title's style depends on selection and accent. The other labels keep the colour from
  // the last theme, so most updates need no new style sheet.
  const bool restyle = data.selected != data_.selected || data.accent != data_.accent;
  data_ = data;
  // The cast holds because the constructor puts no other kind of widget here.
  static_cast<PickerLeadingBox*>(leading_)->set(data_.index, data_.selected, data_.accent);
  title_->setText(data_.title);
  if (kicker_) kicker_->setText(data_.kicker);
  if (detail_) detail_->setText(data_.detail);
  if (restyle) {
    title_->setStyleSheet(QStringLiteral("color: %1; font-weight: %2; font-size: 14px;")
                              .arg((data_.selected ? data_.accent : text_).name())
                              .arg(data_.selected ? 700 : 500));
  }
  update();
  return true;
}

// The row owns its signal and deletes the old one at once, so no one else may still be using it.
// Null just removes it. The test for the same pointer prevents deleting the very widget that is to
// be shown.
void TerminalPickerRow::setTrailingSignal(QWidget* signal) {
  if (signal == signal_) return;
  delete signal_;
  signal_ = signal;
  if (!signal_) return;
  if (detailLine_) {
    detailLine_->addWidget(signal_, 0, Qt::AlignVCenter);
  } else {
    // Without a detail line no signal shows.
    signal_->setParent(this);
    signal_->hide();
  }
}

void TerminalPickerRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // An explicit background wins over the selection's tint, so a caller that wants the tint must
  // leave the background unset.
  if (data_.background) {
    p.fillRect(rect(), *data_.background);
  } else if (data_.selected) {
    p.fillRect(rect(), withAlpha(data_.accent, 0.08));
  }
  p.setPen(QPen(data_.selected ? withAlpha(data_.accent, 0.8) : withAlpha(palette().color(QPalette::WindowText), 0.08), 1));
  p.drawLine(0, height() - 1, width(), height() - 1);
}

void TerminalPickerRow::mousePressEvent(QMouseEvent* event) {
  if (!gesture_.press(event)) QWidget::mousePressEvent(event);
}

void TerminalPickerRow::mouseReleaseEvent(QMouseEvent* event) {
  if (!gesture_.release(event, rect(), onTap, onLongPress)) QWidget::mouseReleaseEvent(event);
}

namespace {

// The unread badge when a pane is unread, else the rail while the project is live.
QWidget* projectSignal(const TerminalSessionTileData& data) {
  if (data.unreadCount >= 1) return new ProjectUnreadBadge(data.unreadCount, data.accent, nullptr);
  if (data.live) return projectLiveRail(data.accent);
  return nullptr;
}

// A badge hides the rail, so with unread panes only the count matters: 3 unread and live looks the
// same as 3 unread and idle. Going from 0 to 1 unread differs, as the badge replaces the rail or
// the empty place.
bool sameSignal(const TerminalSessionTileData& a, const TerminalSessionTileData& b) {
  if (a.unreadCount >= 1 || b.unreadCount >= 1) return a.unreadCount == b.unreadCount;
  return a.live == b.live;
}

TerminalPickerRowData pickerRowData(const TerminalSessionTileData& data, const QString& kicker) {
  // The current project gets no background of its own, so that the row paints the selection's tint
  // instead. The values follow the order of the struct's fields.
  return {data.index, data.name, kicker, data.meta, data.accent,
          data.current ? std::nullopt : std::optional<QColor>(data.tint), data.current};
}

}  // namespace

// Takes over the pane widgets. The expand button exists only when there are some, and its absence
// later makes setExpanded() do nothing and a tap open the project.
TerminalSessionTile::TerminalSessionTile(const TerminalSessionTileData& data, QList<QWidget*> paneChildren,
                                         ThumbnailFetch fetch, QWidget* parent)
    : QWidget(parent), data_(data) {
  setObjectName(QStringLiteral("terminal-session-tile"));
  QWidget* signal = projectSignal(data);
  auto* actions = new QWidget;
  auto* actionRow = edgeRow(actions, 2);
  auto* menu = new MenuButton(data.texts.projectActions,
                              {{QStringLiteral("create_pane"), data.texts.addWorkItem, Glyph::add, std::nullopt},
                               {QStringLiteral("rename"), data.texts.rename, Glyph::edit, std::nullopt},
                               {QStringLiteral("delete"), data.texts.deleteProject, Glyph::deleteForever,
                                ColorRole::error}},
                              actions);
  menu->setObjectName(QStringLiteral("project-actions"));
  menu->onChosen = [this](const QString& value) { choose(value); };
  actionRow->addWidget(menu);
  if (!paneChildren.isEmpty()) {
    auto* expand = new QToolButton(actions);
    expand->setObjectName(QStringLiteral("project-expand"));
    expand->setAutoRaise(true);
    QObject::connect(expand, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
    expand_ = expand;
    actionRow->addWidget(expand);
  }
  QWidget* thumbnail = nullptr;
  if (data.thumbnailUrl) thumbnail = new SessionThumbnailLeading(*data.thumbnailUrl, data.accent, std::move(fetch));

  row_ = new TerminalPickerRow(pickerRowData(data, kicker()), signal, actions, thumbnail);
  row_->onTap = [this] { tap(); };
  // A long press goes straight to the same callback as the menu's delete entry; any question to
  // the user is up to that callback.
  row_->onLongPress = [this] {
    if (onDelete) onDelete();
  };
  layer_ = new FlowingStateLayer(row_);
  layer_->setActive(data.live);
  // setData() builds the seed by the same recipe; the two have to stay alike, or the first update
  // would change the seed of an unchanged project.
  layer_->setSeed(QStringLiteral("session|") + data.index + QLatin1Char('|') + data.name + QLatin1Char('|') +
                  data.machineName);
  layer_->setStripes({palette().color(QPalette::WindowText), 0.052, true, 0, true});

  group_ = new QWidget(this);
  group_->setObjectName(QStringLiteral("project-pane-group"));
  auto* groupColumn = new QVBoxLayout(group_);
  groupColumn->setContentsMargins(16, 6, 8, 8);
  groupColumn->setSpacing(4);
  heading_ = new QLabel(data.texts.workItems, group_);
  heading_->setObjectName(QStringLiteral("project-work-items-label"));
  heading_->setFont(pickerMono(10));
  auto* headingRow = new QHBoxLayout;
  headingIcon_ = new QLabel(group_);
  headingRow->addWidget(headingIcon_);
  headingRow->addWidget(heading_, 1);
  groupColumn->addLayout(headingRow);
  for (QWidget* child : paneChildren) groupColumn->addWidget(child);
  // Needs the heading, its icon and the group, so it comes after they are made.
  markCurrent();
  fold_ = std::make_unique<AnimationController>(Millis(kProjectRowFoldMs));
  fold_->setCurve(curves::fastOutSlowIn);
  bindFold(*fold_, group_);

  auto* column = edgeColumn(this, 0);
  column->addWidget(layer_);
  column->addWidget(group_);
  refreshExpandButton();
}

// The current project's pane group: its heading and icon in the accent on a faint
// accent ground.
void TerminalSessionTile::markCurrent() {
  heading_->setStyleSheet(data_.current ? QStringLiteral("color: %1;").arg(data_.accent.name()) : QString());
  headingIcon_->setPixmap(glyphPixmap(Glyph::terminal, data_.current ? data_.accent : Qt::gray, 12));
  // Turning the fill off is enough to lose the ground, so the palette is left as it is when the
  // project stops being current.
  group_->setAutoFillBackground(data_.current);
  if (data_.current) {
    QPalette pal = group_->palette();
    pal.setColor(QPalette::Window, withAlpha(data_.accent, 0.06));
    group_->setPalette(pal);
  }
}

bool TerminalSessionTile::setData(const TerminalSessionTileData& data) {
  if (data == data_) return true;
  // These changes are refused because the constructor has built them in: the texts into the menu
  // entries, the accent into the badge and thumbnail, and the presence of a thumbnail into the
  // leading box.
  if (data.name != data_.name || data.machineName != data_.machineName || data.accent != data_.accent ||
      data.texts != data_.texts || data.thumbnailUrl.has_value() != data_.thumbnailUrl.has_value())
    return false;
  // The new data goes in first because kicker() reads data_. The old copy serves to undo this if
  // the row refuses, and to find out below what has changed.
  const TerminalSessionTileData before = std::exchange(data_, data);
  if (!row_->setData(pickerRowData(data_, kicker()))) {
    data_ = before;
    return false;
  }
  // Replaced only when it would look different, so a running rail is not rebuilt by every update.
  if (!sameSignal(before, data_)) row_->setTrailingSignal(projectSignal(data_));
  layer_->setActive(data_.live);
  layer_->setSeed(QStringLiteral("session|") + data_.index + QLatin1Char('|') + data_.name + QLatin1Char('|') +
                  data_.machineName);
  // The check above has made sure that both old and new data have an address, so there is already
  // a thumbnail widget to update.
  if (data_.thumbnailUrl && data_.thumbnailUrl != before.thumbnailUrl) setThumbnailUrl(*data_.thumbnailUrl);
  if (data_.current != before.current) markCurrent();
  refreshExpandButton();
  return true;
}

// Puts the given widgets in the given order, starting at the lowest place any of them had. With
// the heading at 0 and widgets at 1, 2 and 3, they go back in from 1 on and the heading stays
// first.
void TerminalSessionTile::orderPaneChildren(const QList<QWidget*>& children) {
  auto* column = static_cast<QVBoxLayout*>(group_->layout());
  int first = -1;
  for (QWidget* child : children) {
    const int at = column->indexOf(child);
    // One widget that is not in the group stops the whole call before anything has moved.
    if (at < 0) return;
    first = first < 0 ? at : std::min(first, at);
  }
  // All are taken out before the first goes back, so that the insert positions are not shifted by
  // widgets still waiting. Removing one from the layout does not delete it.
  for (QWidget* child : children) column->removeWidget(child);
  for (int i = 0; i < children.size(); ++i) column->insertWidget(first + i, children[i]);
}

QString TerminalSessionTile::kicker() const {
  // Never empty, so a tile's row always has its kicker label and setData() on the row cannot fail
  // because of it.
  return data_.machineName.isEmpty() ? QStringLiteral("PROJECT") : QStringLiteral("PROJECT · ") + data_.machineName;
}

void TerminalSessionTile::tap() {
  if (expand_) {
    setExpanded(!expanded_);
  } else if (onOpen) {
    onOpen();
  }
}

void TerminalSessionTile::setExpanded(bool expanded) {
  // A tile without pane widgets cannot be expanded, and a repeated call does not start the fold
  // again.
  if (!expand_ || expanded == expanded_) return;
  expanded_ = expanded;
  if (expanded_) {
    (void)fold_->forward();
  } else {
    (void)fold_->reverse();
  }
  refreshExpandButton();
}

// The fold's controller goes with the members, before QWidget's destructor deletes the pane group
// that it is bound to.
TerminalSessionTile::~TerminalSessionTile() = default;

void TerminalSessionTile::refreshExpandButton() {
  auto* button = qobject_cast<QToolButton*>(expand_);
  if (!button) return;
  button->setToolTip(expanded_ ? data_.texts.hideWorkItems : data_.texts.showWorkItems);
  // Shows the state being folded towards, since expanded_ changes before the movement has
  // finished.
  button->setIcon(QIcon(glyphPixmap(expanded_ ? Glyph::expandLess : Glyph::expandMore,
                                    data_.current ? data_.accent : palette().color(QPalette::WindowText), 18)));
}

void TerminalSessionTile::setThumbnailUrl(const QUrl& url) {
  data_.thumbnailUrl = url;
  // The thumbnail sits deep inside the row, so it is searched for among all descendants. In a tile
  // built without one, only the stored address changes.
  if (auto* leading = findChild<SessionThumbnailLeading*>()) leading->setUrl(url);
}

void TerminalSessionTile::choose(const QString& value) {
  if (value == u"create_pane" && onAddWorkItem) onAddWorkItem();
  if (value == u"rename" && onRename) onRename();
  if (value == u"delete" && onDelete) onDelete();
}

void TerminalSessionTile::applyTheme(const ThemeData& theme) {
  row_->applyTheme(theme);
  // Replaces the stripe colour that the constructor took from the palette; strength and form stay
  // the same.
  layer_->setStripes({theme.colors.onSurface, 0.052, true, 0, true});
  refreshExpandButton();
}

}  // namespace wendrake
