/*
 * Shows a bottom sheet with one chip per column count and writes the chosen count to the settings
 * provider. Data runs in a circle: a click stores the count, the watched provider changes, and
 * render() then marks the matching chip. The chips never check themselves, so the selection
 * reflects the stored value and not the last click.
 */
#include "app/components/pane_surface/masonry_settings_sheet.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/components/paint_helpers.h"
#include "app/providers/masonry_settings_provider.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr QRgb kAccentTeal = 0xFF2DD4BF;
constexpr int kChipGap = 8;
constexpr int kChipHeight = 32;
// The order matters: chips_[i] stands for kChipCounts[i] in both bound() and render(). 0 is the
// automatic choice.
constexpr int kChipCounts[] = {0, 2, 3, 4};

// A checkable button whose checked state is set from outside, by render(); clicking just emits the
// signal.
class ColumnChip : public QAbstractButton {
 public:
  ColumnChip(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
  }
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 28, kChipHeight}; }

 protected:
  // A chip already selected stays selected: its action runs again and changes nothing.
  void nextCheckState() override {}
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor teal = QColor::fromRgba(kAccentTeal);
    paintHairlineBox(p, rect(), kNoLine, QColor::fromRgba(MasonrySettingsSheet::kChipBackground), 8);
    if (isChecked()) {
      // The tint is translucent and goes over the base fill painted above, so both calls are
      // needed for a selected chip.
      QColor selected = teal;
      selected.setAlphaF(0.25);
      paintHairlineBox(p, rect(), kNoLine, selected, 8);
    }
    QColor label = isChecked() ? teal : QColor(255, 255, 255);
    if (!isChecked()) label.setAlphaF(0.7);
    p.setPen(label);
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

}  // namespace

MasonrySettingsSheet::MasonrySettingsSheet(QWidget* parent) : ScopedView(parent) {
  keepOwnLook();
  setObjectName(QStringLiteral("masonry-settings-sheet"));
}

Future<void> MasonrySettingsSheet::show(QWidget* context) {
  Completer<void> done;
  OverlayHost* overlay = context ? OverlayHost::of(context) : nullptr;
  // With no context or no overlay the future is completed at once, so a caller that awaits it does
  // not hang.
  if (!overlay) {
    done.complete();
    return done.future();
  }
  SheetOptions options;
  // The sheet fills its own background in paintEvent().
  options.noBackground = true;
  Future<QVariant> closed = overlay->showModalBottomSheet(new MasonrySettingsSheet, options);
  // The future and completer are passed as parameters, not captured: the lambda object is gone
  // after this statement, while the coroutine, which keeps copies of its parameters, is still
  // waiting for the sheet to close.
  spawn([](Future<QVariant> closed, Completer<void> done) -> QCoro::Task<void> {
    (void)co_await closed;
    done.complete();
  }(closed, done), "masonry.settings_sheet");
  return done.future();
}

int MasonrySettingsSheet::selectedChip() const {
  for (int i = 0; i < chips_.size(); ++i) {
    if (chips_[i]->isChecked()) return i;
  }
  // Reached when the stored count has no chip, for example 5.
  return -1;
}

void MasonrySettingsSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(kSheetBackground));
}

// Builds the widgets and fills chips_ in the order of kChipCounts. It must run once per sheet: a
// second pass would append more chips, and render() would then index past the end of the counts.
void MasonrySettingsSheet::bound(Consumer& c) {
  ProviderContainer* container = &c.container();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 24);
  column->setSpacing(8);
  auto* title = new QLabel(
      dlString(c, QStringLiteral("masonrySettingsStreamSettings"), QStringLiteral("Stream settings")), this);
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.15);
  title->setFont(bold);
  title->setStyleSheet(QStringLiteral("color: white;"));
  column->addWidget(title);
  auto* subtitle = new QLabel(
      dlString(c, QStringLiteral("masonrySettingsMasonryColumns"), QStringLiteral("Masonry columns")), this);
  subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,180);"));
  column->addWidget(subtitle);
  auto* row = new QHBoxLayout;
  row->setSpacing(kChipGap);
  for (int count : kChipCounts) {
    const QString label = count == 0 ? dlString(c, QStringLiteral("masonrySettingsAuto"), QStringLiteral("Auto"))
                                     : QString::number(count);
    auto* chip = new ColumnChip(label, this);
    chip->setObjectName(QStringLiteral("masonry-columns-") + QString::number(count));
    // Captures the container and not the consumer reference, because the click comes after this
    // method has returned. The container must outlive the sheet.
    connect(chip, &QAbstractButton::clicked, this, [container, count] {
      spawn(container->read(masonrySettingsProvider).setColumns(count), "masonry.set_columns");
    });
    chips_.push_back(chip);
    row->addWidget(chip);
  }
  // The stretch takes the spare width, so the chips stay together on the left.
  row->addStretch(1);
  column->addLayout(row);
}

void MasonrySettingsSheet::render(Consumer& c) {
  const int columns = c.watch(masonrySettingsProvider).columns;
  // Sets every chip, so the former choice is unchecked in the same pass. With 3 stored, index 2 is
  // checked. setChecked() does not emit clicked, so this cannot write the setting again.
  for (int i = 0; i < chips_.size(); ++i) chips_[i]->setChecked(kChipCounts[i] == columns);
}

}  // namespace wendrake
