#pragma once
// The stream settings: the number of masonry columns, "Auto" or 2 to 4. It follows
// the stored value while open and does not close by itself.

#include <QList>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "runtime/async/completer.h"

class QAbstractButton;

namespace wendrake {

class Consumer;

class MasonrySettingsSheet : public ScopedView<> {
 public:
  static constexpr QRgb kSheetBackground = 0xFF14181D;
  static constexpr QRgb kChipBackground = 0xFF1E2A38;

  explicit MasonrySettingsSheet(QWidget* parent = nullptr);

  // Opens the sheet over `context`'s window; completes when it closes.
  static Future<void> show(QWidget* context);

  // The chips' column counts in order (0 is "Auto") and which one is selected (-1: none).
  int selectedChip() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void render(Consumer& c) override;
  void bound(Consumer& c) override;

  QList<QAbstractButton*> chips_;
};

}  // namespace wendrake
