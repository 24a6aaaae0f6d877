/*
 * Shows the application's name, version and legal text, then one expandable tile for each package
 * with its licence texts. collectLicensesByPackage first gathers the registry's entries by
 * package, and buildBody turns each group into a tile. The texts are collected again on every
 * build, as nothing is kept between builds.
 */
#include "app/screens/settings/licenses_screen.h"

#include <algorithm>

#include <QVBoxLayout>

#include "app/components/expansion_tile.h"
#include "app/screens/settings/settings_rows.h"
#include "app/services/license_service.h"
#include "app/services/version_info.h"
#include "app/theme/app_theme.h"
#include "runtime/providers/consumer.h"

namespace wendrake {

// Packages keep the order in which they are first seen, and texts keep theirs within a package.
// Entries A, B, A give two groups: A with two texts, then B with one. The linear search keeps that
// order, which a sorted map would lose.
std::vector<std::pair<QString, QStringList>> collectLicensesByPackage() {
  std::vector<std::pair<QString, QStringList>> out;
  LicenseRegistry::collect([&out](const LicenseEntry& entry) {
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == entry.packageName; });
    if (it == out.end()) out.emplace_back(entry.packageName, QStringList{entry.text});
    else it->second << entry.text;
    return true;
  });
  return out;
}

LicensesScreen::LicensesScreen(QWidget* parent) : RebuildingSettingsPage(QStringLiteral("licensesScreen"), parent) {
  bindScope();
}

LicensesScreen::~LicensesScreen() = default;

QString LicensesScreen::pageTitle(Consumer& c) { return pageText(c, "settingsLicensesTitle", "Licences"); }

// The consumer is unnamed because the body watches no provider; its content comes from constants,
// the version and the registry.
void LicensesScreen::buildBody(Consumer&, QVBoxLayout* column) {
  auto* about = new QWidget;
  auto* v = new QVBoxLayout(about);
  v->setContentsMargins(8, 16, 8, 16);
  v->setSpacing(6);
  auto* name = new ThemedLabel(QString::fromLatin1(kApplicationName), sizedRole(AppTheme::dark().text.titleLarge, 24, true),
                               ColorRole::text, about);
  name->setObjectName(QStringLiteral("licensesAppName"));
  name->setAlignment(Qt::AlignCenter);
  v->addWidget(name);
  auto* version = new ThemedLabel(VersionInfo::version(), sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize),
                                  ColorRole::muted, about);
  version->setObjectName(QStringLiteral("licensesVersion"));
  version->setAlignment(Qt::AlignCenter);
  v->addWidget(version);
  auto* legalese = new ThemedLabel(QString::fromUtf8(kLegalese), sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize),
                                   ColorRole::muted, about);
  legalese->setObjectName(QStringLiteral("licensesLegalese"));
  legalese->setAlignment(Qt::AlignCenter);
  legalese->setWordWrap(true);
  v->addWidget(legalese);
  column->addWidget(about);

  TextStyle mono = sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize);
  mono.family = QStringLiteral("JetBrains Mono");
  std::vector<QWidget*> packages;
  // The loop keeps the returned vector alive until it ends, so binding to its elements by
  // reference is valid.
  for (const auto& [package, texts] : collectLicensesByPackage()) {
    // The count selects singular or plural: two texts under "abc" give "abc  ·  2 licences".
    auto* tile = new ExpansionTile(Glyph::notes, package + QStringLiteral("  \u00B7  ") +
                                                     (texts.size() == 1 ? QStringLiteral("1 licence")
                                                                        : QStringLiteral("%1 licences").arg(texts.size())));
    tile->setObjectName(QStringLiteral("licensePackage-") + package);
    // The dash line stands only between texts, so a package with a single licence shows none.
    auto* text = new ThemedLabel(texts.join(QStringLiteral("\n\n\u2014\n\n")), mono, ColorRole::text);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setContentsMargins(12, 4, 12, 12);
    tile->setBody(text);
    packages.push_back(tile);
  }
  // With no packages the group is left out, so no empty box follows the about block.
  if (!packages.empty()) column->addWidget(new SettingsGroup(std::move(packages)));
}

}  // namespace wendrake
