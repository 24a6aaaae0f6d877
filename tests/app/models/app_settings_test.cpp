#include <gtest/gtest.h>

#include "app/models/app_settings.h"

namespace wendrake {
namespace {

TEST(AppSettings, CopyWithReplacesGivenFieldsAndClearFlagsWin) {
  AppSettings base;
  base.hubUrlOverride = QStringLiteral("ws://a/ws");
  base.gatewayUrl = QStringLiteral("https://gw");
  base.tessarchButtonBottom = 12.0;
  base.secondaryLanguage = AppLanguage::ja;

  const AppSettings kept = base.copyWith({});
  EXPECT_EQ(kept, base);

  const AppSettings cleared = base.copyWith({.gatewayUrl = QStringLiteral("https://other"),
                                             .hubUrlOverride = QStringLiteral("ws://b/ws"),
                                             .tessarchButtonBottom = 3.0,
                                             .secondaryLanguage = AppLanguage::zh,
                                             .clearGatewayUrl = true,
                                             .clearHubUrlOverride = true,
                                             .clearTessarchButtonBottom = true,
                                             .clearSecondaryLanguage = true});
  EXPECT_FALSE(cleared.gatewayUrl);
  EXPECT_FALSE(cleared.hubUrlOverride);
  EXPECT_FALSE(cleared.tessarchButtonBottom);
  EXPECT_FALSE(cleared.secondaryLanguage);

  const AppSettings changed = base.copyWith({.darkMode = false, .hubUrlOverride = QStringLiteral("ws://b/ws")});
  EXPECT_FALSE(changed.darkMode);
  EXPECT_EQ(changed.hubUrlOverride, QStringLiteral("ws://b/ws"));
  EXPECT_EQ(changed.gatewayUrl, base.gatewayUrl);
}

TEST(AppSettings, CopyWithNeverTouchesTheFourCarriedFields) {
  AppSettings base;
  base.notifications = false;
  base.scrollback = 123;
  base.minFontSize = 5.0;
  base.autoFitEnabled = false;
  const AppSettings next = base.copyWith({.darkMode = false, .fontSize = 20.0});
  EXPECT_FALSE(next.notifications);
  EXPECT_EQ(next.scrollback, 123);
  EXPECT_EQ(next.minFontSize, 5.0);
  EXPECT_FALSE(next.autoFitEnabled);
}

TEST(AppLanguage, CodesAndNames) {
  const struct {
    std::optional<QString> code;
    AppLanguage primary;
    std::optional<AppLanguage> secondary;
  } cases[] = {
      {QStringLiteral("ja"), AppLanguage::ja, AppLanguage::ja},
      {QStringLiteral("zh"), AppLanguage::zh, AppLanguage::zh},
      {QStringLiteral("fr"), AppLanguage::en, std::nullopt},
      {QStringLiteral("JA"), AppLanguage::en, std::nullopt},
      {QString(), AppLanguage::en, std::nullopt},
      {std::nullopt, AppLanguage::en, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code.value_or(QStringLiteral("<none>")).toStdString());
    EXPECT_EQ(appLanguageFromCode(c.code), c.primary);
    EXPECT_EQ(secondaryLanguageFromCode(c.code), c.secondary);
  }
  EXPECT_EQ(languageLocale(AppLanguage::ja).language(), QLocale::Japanese);
  EXPECT_EQ(languageModeFromName(QStringLiteral("auto")), LanguageMode::automatic);
  EXPECT_EQ(languageModeFromName(std::nullopt), LanguageMode::fixed);
  EXPECT_EQ(languageModeName(LanguageMode::automatic), "auto");
  EXPECT_EQ(scrollbackModeName(ScrollbackMode::automatic), "auto");
}

}  // namespace
}  // namespace wendrake
