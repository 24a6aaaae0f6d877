/*
 * Shows the account page's confirmation, text prompt and snack. The two dialogs are coroutines:
 * each builds the shared box, adds its content and buttons, themes it, shows it and waits. The
 * answer is the QVariant the box is closed with, and an invalid one means it was cancelled. With
 * no overlay host for the anchor, a dialog answers as cancelled at once and a snack is dropped.
 */
#include "app/screens/settings/account_dialogs.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/app_text_field.h"
#include "app/components/dialog_box.h"
#include "app/components/themed_text.h"
#include "app/providers/theme_provider.h"
#include "app/screens/settings/settings_page_kit.h"
#include "app/theme/app_theme.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

constexpr int kAccountDialogWidth = 360;

constexpr DialogBoxLook kAccountDialogLook{kAccountDialogWidth, nullptr, kAccountDialogCancelName, kAccountDialogAcceptName, true};

DialogBox accountDialogBox(const QString& title, const QString& cancelLabel, const QString& acceptLabel, bool destructive) {
  DialogBox d = makeDialogBox(kAccountDialogLook, title, cancelLabel, acceptLabel, destructive);
  d.box->setObjectName(QStringLiteral("accountDialog"));
  return d;
}

}  // namespace

QCoro::Task<bool> showAccountConfirmDialog(QWidget* anchor, AccountConfirmDialog dialog) {
  OverlayHost* host = pageOverlayHost(anchor);
  if (!host) co_return false;
  DialogBox d = accountDialogBox(dialog.title, dialog.cancel, dialog.accept, dialog.acceptIsDestructive);
  auto* body = new ThemedLabel(dialog.body, sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize),
                               ColorRole::muted, d.box);
  body->setWordWrap(true);
  body->setObjectName(QStringLiteral("accountDialogBody"));
  d.column->addWidget(body);
  d.addAnswerButtons();
  QWidget* box = d.box;
  themePageDialog(box, anchor);
  auto shown = host->showDialog(box);
  const QVariant result = co_await std::move(shown);
  // Only a valid and true answer counts as a yes, so a box closed without an answer can't confirm.
  co_return result.isValid() && result.toBool();
}

QCoro::Task<std::optional<QString>> showAccountTextDialog(QWidget* anchor, AccountTextDialog dialog) {
  OverlayHost* host = pageOverlayHost(anchor);
  if (!host) co_return std::nullopt;
  DialogBox d = accountDialogBox(dialog.title, dialog.cancel, dialog.save, false);
  auto* field = new AppTextField(dialog.label, Glyph::edit, d.box);
  field->setObjectName(QString::fromLatin1(kAccountDialogFieldName));
  field->lineEdit()->setText(dialog.initial);
  d.column->addWidget(field);
  d.addButtons();
  QWidget* box = d.box;
  auto save = [box, field] { OverlayHost::close(box, field->lineEdit()->text().trimmed()); };
  // The connections have the box as their context, so they end with it and don't use the captured
  // pointers after it is gone.
  QObject::connect(d.cancel, &QAbstractButton::clicked, box, [box] { OverlayHost::close(box, QVariant()); });
  QObject::connect(d.accept, &QAbstractButton::clicked, box, save);
  QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, box, save);
  themePageDialog(box, anchor);
  auto shown = host->showDialog(box);
  // Done between showing and waiting, because after the wait the box has already been answered.
  field->lineEdit()->setFocus();
  if (dialog.selectAll) field->lineEdit()->selectAll();
  const QVariant result = co_await std::move(shown);
  if (!result.isValid()) co_return std::nullopt;
  const QString text = result.toString();
  // Saving a blank field counts as cancelling: "   " was trimmed to an empty but valid text, while
  // "  Desk " comes back as "Desk".
  if (text.isEmpty()) co_return std::nullopt;
  co_return text;
}

}  // namespace wendrake

namespace wendrake {

void showAccountSnack(QWidget* anchor, const QString& text, std::optional<Millis> duration) {
  OverlayHost* host = pageOverlayHost(anchor);
  if (!host) return;
  SnackBar bar{.text = text};
  // Without a duration the snack keeps the default of SnackBar.
  if (duration) bar.duration = *duration;
  (void)host->snackBars().show(std::move(bar));
}

}  // namespace wendrake
