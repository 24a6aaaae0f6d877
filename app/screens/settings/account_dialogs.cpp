#include "app/screens/settings/account_dialogs.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/app_text_field.h"
#include "app/components/themed_text.h"
#include "app/providers/theme_provider.h"
#include "app/theme/app_theme.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

constexpr int kAccountDialogWidth = 360;

OverlayHost* accountDialogHost(QWidget* anchor) {
  if (!anchor) return nullptr;
  OverlayHost* host = OverlayHost::of(anchor);
  return host ? host : new OverlayHost(anchor->window());
}

// The dialog's box: title, then whatever the caller adds, then the buttons.
struct AccountDialogBox {
  QWidget* box;
  QVBoxLayout* column;
  AppButton* cancel;
  AppButton* accept;
};

AccountDialogBox accountDialogBox(const QString& title, const QString& cancelLabel, const QString& acceptLabel,
                                  bool destructive) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("accountDialog"));
  box->setFixedWidth(kAccountDialogWidth);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(20, 20, 20, 16);
  column->setSpacing(12);
  auto* heading = new ThemedLabel(title, sizedRole(AppTheme::dark().text.titleLarge, 18, true), ColorRole::text, box);
  heading->setWordWrap(true);
  column->addWidget(heading);
  auto* cancel = new AppButton(ButtonVariant::text, Glyph::none, cancelLabel, box);
  cancel->setObjectName(QString::fromLatin1(kAccountDialogCancelName));
  auto* accept = new AppButton(destructive ? ButtonVariant::text : ButtonVariant::filled, Glyph::none, acceptLabel, box);
  accept->setObjectName(QString::fromLatin1(kAccountDialogAcceptName));
  if (destructive) accept->setForegroundRole(ColorRole::error);
  return {box, column, cancel, accept};
}

void themeAccountDialog(QWidget* box, QWidget* anchor) {
  if (ProviderContainer* container = ProviderScope::of(anchor)) {
    ProviderScope::attach(box, container);
    applyThemeToTree(box, container->read(appThemeProvider));
  }
}

}  // namespace

QCoro::Task<bool> showAccountConfirmDialog(QWidget* anchor, AccountConfirmDialog dialog) {
  OverlayHost* host = accountDialogHost(anchor);
  if (!host) co_return false;
  AccountDialogBox d = accountDialogBox(dialog.title, dialog.cancel, dialog.accept, dialog.acceptIsDestructive);
  auto* body = new ThemedLabel(dialog.body, sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize),
                               ColorRole::muted, d.box);
  body->setWordWrap(true);
  body->setObjectName(QStringLiteral("accountDialogBody"));
  d.column->addWidget(body);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(d.cancel);
  row->addWidget(d.accept);
  d.column->addLayout(row);
  QWidget* box = d.box;
  QObject::connect(d.cancel, &QAbstractButton::clicked, box, [box] { OverlayHost::close(box, false); });
  QObject::connect(d.accept, &QAbstractButton::clicked, box, [box] { OverlayHost::close(box, true); });
  themeAccountDialog(box, anchor);
  auto shown = host->showDialog(box);
  const QVariant result = co_await std::move(shown);
  co_return result.isValid() && result.toBool();
}

QCoro::Task<std::optional<QString>> showAccountTextDialog(QWidget* anchor, AccountTextDialog dialog) {
  OverlayHost* host = accountDialogHost(anchor);
  if (!host) co_return std::nullopt;
  AccountDialogBox d = accountDialogBox(dialog.title, dialog.cancel, dialog.save, false);
  auto* field = new AppTextField(dialog.label, Glyph::edit, d.box);
  field->setObjectName(QString::fromLatin1(kAccountDialogFieldName));
  field->lineEdit()->setText(dialog.initial);
  d.column->addWidget(field);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(d.cancel);
  row->addWidget(d.accept);
  d.column->addLayout(row);
  QWidget* box = d.box;
  auto save = [box, field] { OverlayHost::close(box, field->lineEdit()->text().trimmed()); };
  QObject::connect(d.cancel, &QAbstractButton::clicked, box, [box] { OverlayHost::close(box, QVariant()); });
  QObject::connect(d.accept, &QAbstractButton::clicked, box, save);
  QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, box, save);
  themeAccountDialog(box, anchor);
  auto shown = host->showDialog(box);
  field->lineEdit()->setFocus();
  if (dialog.selectAll) field->lineEdit()->selectAll();
  const QVariant result = co_await std::move(shown);
  if (!result.isValid()) co_return std::nullopt;
  const QString text = result.toString();
  if (text.isEmpty()) co_return std::nullopt;
  co_return text;
}

}  // namespace wendrake

namespace wendrake {

void showAccountSnack(QWidget* anchor, const QString& text, std::optional<Millis> duration) {
  OverlayHost* host = accountDialogHost(anchor);
  if (!host) return;
  SnackBar bar{.text = text};
  if (duration) bar.duration = *duration;
  (void)host->snackBars().show(std::move(bar));
}

}  // namespace wendrake
