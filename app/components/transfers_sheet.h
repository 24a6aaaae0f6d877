#pragma once
// The transfers list as a bottom sheet ("Active", "Needs attention", "Recent"), with
// per-row Open, Share, Retry, Cancel and Hide, and the toolbar button that shows
// whether transfers run or need attention and opens the sheet.

#include <QList>
#include <QToolButton>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/models/transfer_item.h"

class QLabel;
class QVBoxLayout;

namespace wendrake {

class AnimationController;
class Consumer;
class ProviderContainer;

inline constexpr double kTransfersSheetMaxHeight = 0.7;
inline constexpr int kTransfersButtonIconSize = 22;
inline constexpr int kTransfersSpinMs = 1200;

enum class TransferSection { active, attention, recent };
TransferSection transferSection(TransferStatus status);
// "Clear" shows with a completed row or a failed download.
bool transfersOfferClear(const QList<TransferItem>& rows);
// The row's second line: machine label, then the detail, "delivery uncertain" or
// the size (with the percentage while active), joined by " · ".
QString transferSubtitle(const TransferItem& row, const QString& machineLabel);
// busy: something queued or active; alert: nothing busy and something failed,
// blocked or uncertain.
struct TransfersMark {
  bool busy = false;
  bool alert = false;
};
TransfersMark transfersMark(const QList<TransferItem>& rows);

// Opens the sheet as a modal bottom sheet over the window of `context`.
void showTransfersSheet(QWidget* context, ProviderContainer& container);

class TransfersSheet : public ScopedView<> {
  Q_OBJECT
 public:
  explicit TransfersSheet(ProviderContainer& container, QWidget* parent = nullptr);

 private:
  void render(Consumer& c) override;
  QWidget* makeRow(const TransferItem& row);

  ProviderContainer& container_;
  QVBoxLayout* column_;
  QWidget* body_ = nullptr;
};

class TransfersButton : public ScopedView<QToolButton> {
  Q_OBJECT
 public:
  explicit TransfersButton(ProviderContainer& container, QWidget* parent = nullptr);
  bool spinning() const;
  TransfersMark mark() const { return mark_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void render(Consumer& c) override;

  ProviderContainer& container_;
  AnimationController* spin_;
  TransfersMark mark_;
};

}  // namespace wendrake
