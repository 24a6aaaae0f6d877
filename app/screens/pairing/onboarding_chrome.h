#pragma once
// The chrome that the pages for adding machines share: a top bar with a back button,
// a title and an optional action, and the plain snack they report with.

#include <QString>

class QWidget;

namespace wendrake {

class ProviderContainer;

// A bar with a "Back" button (closes the page on its navigator), the title centred
// and `trailing` (may be null) at the right. Object names: "<name>Back", "<name>Title".
// The bar and its page `parent` paint the theme's background.
QWidget* onboardingTopBar(const QString& name, const QString& title, QWidget* trailing, QWidget* parent);

// A snack over the window of `anchor`; nothing without an overlay host.
void onboardingSnack(QWidget* anchor, const QString& text, bool isError = false);

// The text of `key` in the user's language, else the English given.
QString onboardingText(ProviderContainer& container, const char* key, const char* english);

}  // namespace wendrake
