/*
 * Builds the top bar, short messages and translated texts that the pairing page uses. The back
 * button looks up its navigator when it is clicked, and a snack looks up its overlay from the
 * anchor when it is shown, so neither has to exist while the page is being built.
 */
#include "app/screens/pairing/onboarding_chrome.h"

#include <QHBoxLayout>
#include <QPointer>

#include "app/components/app_button.h"
#include "app/components/themed_text.h"
#include "app/providers/l10n_source.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

QWidget* onboardingTopBar(const QString& name, const QString& title, QWidget* trailing, QWidget* parent) {
  auto* bar = new QWidget(parent);
  // Pages find these widgets by name: "pairing" gives pairingTopBar, pairingBack and pairingTitle,
  // and PairingScreen::render looks up the last one to translate it.
  bar->setObjectName(name + QStringLiteral("TopBar"));
  // A pushed page covers the one below it: both paint the theme's background.
  bar->setAutoFillBackground(true);
  if (parent) parent->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 8, 8, 8);
  auto* back = new AppButton(ButtonVariant::text, Glyph::close, QStringLiteral("Back"), bar);
  back->setObjectName(name + QStringLiteral("Back"));
  QObject::connect(back, &QAbstractButton::clicked, bar, [bar = QPointer<QWidget>(bar)] {
    if (!bar) return;
    if (Navigator* nav = Navigator::of(bar)) nav->back();
  });
  auto* heading = new ThemedLabel(title, sizedRole(AppTheme::dark().text.titleLarge, kTitleTextSize + 2, true),
                                  ColorRole::text, bar);
  heading->setObjectName(name + QStringLiteral("Title"));
  heading->setAlignment(Qt::AlignCenter);
  row->addWidget(back, 0);
  row->addWidget(heading, 1);
  if (trailing) {
    // The bar becomes the owner of the trailing widget here.
    trailing->setParent(bar);
    row->addWidget(trailing, 0);
  } else {
    // Keeps the title centred against the back button.
    row->addSpacing(back->sizeHint().width());
  }
  return bar;
}

void onboardingSnack(QWidget* anchor, const QString& text, bool isError) {
  OverlayHost* overlay = anchor ? OverlayHost::of(anchor) : nullptr;
  if (!overlay) return;
  (void)overlay->snackBars().show(SnackBar{.text = text, .isError = isError});
}

// The key is read as Latin-1 but the English as UTF-8, since the English texts hold characters
// such as long dashes and curly apostrophes.
QString onboardingText(ProviderContainer& container, const char* key, const char* english) {
  return dlString(container, QString::fromLatin1(key), QString::fromUtf8(english));
}

}  // namespace wendrake
