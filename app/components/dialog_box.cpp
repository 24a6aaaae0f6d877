#include "app/components/dialog_box.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/themed_text.h"
#include "app/theme/app_theme.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

DialogBox makeDialogBox(const DialogBoxLook& look, const QString& title, const QString& cancelLabel,
                        const QString& acceptLabel, bool destructive, QWidget* box) {
  if (!box) box = new QWidget;
  box->setFixedWidth(look.width);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(20, 20, 20, 16);
  column->setSpacing(12);
  auto* heading = new ThemedLabel(title, sizedRole(AppTheme::dark().text.titleLarge, 18, true), ColorRole::text, box);
  if (look.titleName) heading->setObjectName(QString::fromLatin1(look.titleName));
  heading->setWordWrap(true);
  column->addWidget(heading);
  auto* cancel = new AppButton(ButtonVariant::text, Glyph::none, cancelLabel, box);
  cancel->setObjectName(QString::fromLatin1(look.cancelName));
  const bool filled = look.filledAccept && !destructive;
  auto* accept = new AppButton(filled ? ButtonVariant::filled : ButtonVariant::text, Glyph::none, acceptLabel, box);
  accept->setObjectName(QString::fromLatin1(look.acceptName));
  if (destructive) accept->setForegroundRole(ColorRole::error);
  return {box, column, cancel, accept};
}

namespace {

void addButtonRow(QVBoxLayout* column, QAbstractButton* cancel, QAbstractButton* accept) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(cancel);
  row->addWidget(accept);
  column->addLayout(row);
}

}  // namespace

void DialogBox::addButtons() const { addButtonRow(column, cancel, accept); }

void DialogBox::addAnswerButtons() const { addAnswerRow(column, cancel, accept, box); }

void addAnswerRow(QVBoxLayout* column, QAbstractButton* cancel, QAbstractButton* accept, QWidget* box) {
  addButtonRow(column, cancel, accept);
  QObject::connect(cancel, &QAbstractButton::clicked, box, [box] { OverlayHost::close(box, false); });
  QObject::connect(accept, &QAbstractButton::clicked, box, [box] { OverlayHost::close(box, true); });
}

}  // namespace wendrake
