#pragma once
// The box of a small question dialog: a bold title over whatever the caller adds,
// then a cancel and an accept button at the end of the last row.

#include <QString>

class QAbstractButton;
class QVBoxLayout;
class QWidget;

namespace wendrake {

class AppButton;

// What tells one family of dialogs apart.
struct DialogBoxLook {
  int width;
  const char* titleName;  // null: the title goes unnamed
  const char* cancelName;
  const char* acceptName;
  bool filledAccept;  // a filled accept button, unless it is destructive (then it is in the error colour)
};

struct DialogBox {
  QWidget* box;
  QVBoxLayout* column;
  AppButton* cancel;
  AppButton* accept;
  // The buttons, under whatever the caller added.
  void addButtons() const;
  // The buttons, answering the dialog: cancel closes it with false, accept with true.
  void addAnswerButtons() const;
};

// Lays out `box` (a new widget when null) as the dialog.
DialogBox makeDialogBox(const DialogBoxLook& look, const QString& title, const QString& cancelLabel,
                        const QString& acceptLabel, bool destructive, QWidget* box = nullptr);

// The last row of a yes/no question laid out by hand: `cancel` and `accept` at the
// row's end, closing `box` (shown through the overlay host) with false and with true.
void addAnswerRow(QVBoxLayout* column, QAbstractButton* cancel, QAbstractButton* accept, QWidget* box);

}  // namespace wendrake
