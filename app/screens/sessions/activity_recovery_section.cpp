#include "app/screens/sessions/activity_recovery_section.h"

#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/themed_text.h"
#include "app/screens/sessions/past_sessions_screen.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

ActivityRecoverySection::ActivityRecoverySection(QWidget* parent) : ScopedView(parent) {
  setObjectName(QStringLiteral("activityRecoverySection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(8);
  column->addWidget(new ThemedText(QStringLiteral("activityRecovery"), QStringLiteral("Recovery"),
                                   sizedRole(AppTheme::dark().text.labelLarge, kSmallTextSize, true), ColorRole::muted,
                                   this));
  auto* row = new AppButton(ButtonVariant::outlined, Glyph::history, QStringLiteral("Past project layouts"), this);
  row->setObjectName(QString::fromLatin1(kActivityPastLayoutsRowName));
  connect(row, &QAbstractButton::clicked, this, [this] {
    if (Navigator* nav = Navigator::of(this)) (void)nav->push(new PastSessionsScreen, QString::fromLatin1(kPastSessionsPageName));
  });
  column->addWidget(row, 0, Qt::AlignLeft);
  column->addStretch();
  bindScope();
}

}  // namespace wendrake
