#pragma once
// The licence page: the application's name, version and a short legal note, then
// every licence entry registered at start-up, grouped by package; a package opens
// to show its licence texts.

#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/screens/settings/settings_page_kit.h"

namespace wendrake {

class LicensesScreen : public RebuildingSettingsPage {
 public:
  static constexpr const char* kApplicationName = "Wendrake";
  static constexpr const char* kLegalese =
      "\u00A9 Vornix and contributors.\nWendrake is open source; the parts below are used under their own licences.";

  explicit LicensesScreen(QWidget* parent = nullptr);
  ~LicensesScreen() override;

 protected:
  QString pageTitle(Consumer& c) override;
  void buildBody(Consumer& c, QVBoxLayout* column) override;
};

// The registered entries grouped by package, in order of first appearance.
std::vector<std::pair<QString, QStringList>> collectLicensesByPackage();

}  // namespace wendrake
