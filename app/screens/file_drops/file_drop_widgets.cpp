/*
 * Builds the icon, heading and body block that a screen shows in place of its content, for
 * instance when there is nothing to choose from.
 */
#include "app/screens/file_drops/file_drop_widgets.h"

#include <QVBoxLayout>

#include "app/components/themed.h"
#include "app/components/themed_text.h"
#include "app/screens/settings/settings_rows.h"

namespace wendrake {

QWidget* makeFileDropMessageState(Glyph icon, const QString& title, const QString& body, const QString& objectName) {
  // Has no parent yet: the caller must add it to a layout or own it.
  auto* box = new QWidget;
  if (!objectName.isEmpty()) box->setObjectName(objectName);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 48, 24, 48);
  column->setSpacing(8);
  column->addWidget(new FadedGlyph(icon, ColorRole::primary, 42), 0, Qt::AlignHCenter);
  auto* heading = new ThemedLabel(title, sizedRole(AppTheme::dark().text.titleMedium, kTitleTextSize, true), ColorRole::text);
  heading->setObjectName(QStringLiteral("messageTitle"));
  heading->setAlignment(Qt::AlignCenter);
  column->addWidget(heading);
  auto* text = new ThemedLabel(body, sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::muted);
  text->setObjectName(QStringLiteral("messageBody"));
  text->setAlignment(Qt::AlignCenter);
  // Bodies can be long, such as an error text, so they wrap instead of widening the page.
  text->setWordWrap(true);
  column->addWidget(text);
  return box;
}

}  // namespace wendrake
