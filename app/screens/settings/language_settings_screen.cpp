/*
 * Builds the language page from the current settings and turns each choice into a call on the
 * settings notifier. buildBody watches the settings, the locale targets and the translations, then
 * lays out a primary and a secondary slot through one shared helper. Tapping a slot's row spawns
 * _pickLanguage, which shows the choices and, once one is taken, calls the setter for that slot.
 * Nothing is written back into the widgets: the page shows a new value when a watched provider
 * changes and the body is built again.
 */
#include "app/screens/settings/language_settings_screen.h"

#include <QFrame>
#include <QPointer>
#include <QVBoxLayout>

#include "app/models/app_settings.h"
#include "app/providers/settings_provider.h"
#include "app/screens/settings/settings_option_dialogs.h"
#include "app/screens/settings/settings_rows.h"
#include "app/providers/locale_providers.h"
#include "app/providers/l10n_source.h"
#include "app/theme/app_theme.h"
#include "runtime/async/alive.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"

namespace wendrake {
namespace {

// The picker lists the languages in this order. An entry added here also needs its case in
// languageLabelKey, or it is shown under the English label.
constexpr AppLanguage kOfferedLanguages[] = {AppLanguage::en, AppLanguage::ja, AppLanguage::zh};

const char* languageLabelKey(AppLanguage language) {
  switch (language) {
    case AppLanguage::en: return "languageEnglish";
    case AppLanguage::ja: return "languageJapanese";
    case AppLanguage::zh: return "languageChineseSimplified";
  }
  // Reached only by a value outside the cases above. With no default in the switch, a compiler can
  // still warn when an enumerator is left out.
  return "languageEnglish";
}

// The key serves twice: it looks up the heading's text and becomes the label's object name, so
// renaming a key also changes how the widget is found.
QWidget* languageSectionHeading(Consumer& c, const char* key) {
  TextStyle style = sizedRole(AppTheme::dark().text.labelSmall, kLabelSmallSize, true);
  style.letterSpacing = 1.2;
  auto* label = new ThemedLabel(pageText(c, key), style, ColorRole::muted);
  label->setObjectName(QString::fromLatin1(key));
  label->setContentsMargins(4, 16, 4, 6);
  return label;
}

QWidget* languageDivider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setContentsMargins(0, 12, 0, 0);
  return line;
}

// This reads without subscribing. The page still follows newly resolved dialects because buildBody
// watches the same provider.
std::optional<ResolvedDialect> resolvedFor(Consumer& c, const std::optional<LocaleTarget>& target) {
  if (!target) return std::nullopt;
  return c.read(dynamicL10nProvider).resolvedDialectFor(*target);
}

}  // namespace

QString _languageLabel(Consumer& c, AppLanguage language) { return pageText(c, languageLabelKey(language)); }

QString _slotSubtitle(Consumer& c, bool dialect, bool automatic, std::optional<AppLanguage> language,
                      const std::optional<ResolvedDialect>& resolved) {
  // A missing language wins over automatic, so an unset slot says "none" even when its mode is
  // automatic.
  const QString base = !language ? pageText(c, "languageNone")
                                 : automatic ? pageText(c, "languageAutoShort") : _languageLabel(c, *language);
  if (!dialect || !language) return base;
  QString text;
  // The region is used only when there is no note at all; a note that is present but empty goes
  // straight to the general dialect title. For example, an automatic slot with no note and region
  // "Kansai" reads as the short auto text, then " · Kansai".
  if (resolved) text = resolved->dialectNote.value_or(resolved->region.value_or(QString()));
  if (text.isEmpty()) text = pageText(c, "languageDialectTitle");
  return base + QStringLiteral(" \u00B7 ") + text;
}

// With allowNone the list has five values: none, auto, en, ja and zh as their codes. Without it
// "none" drops out and every index moves down by one, so selection goes by value and not by a
// fixed position.
QStringList languagePickerValues(bool allowNone) {
  QStringList out;
  if (allowNone) out << QStringLiteral("none");
  out << QStringLiteral("auto");
  for (AppLanguage l : kOfferedLanguages) out << languageCode(l);
  return out;
}

// The tests run in the same order of precedence as the subtitle: no language first, then
// automatic, then the fixed code. Where none is not allowed, a fixed slot without a language falls
// back to English.
QString languagePickerSelected(bool allowNone, std::optional<AppLanguage> language, bool automatic) {
  if (allowNone && !language) return QStringLiteral("none");
  if (automatic) return QStringLiteral("auto");
  return languageCode(language.value_or(AppLanguage::en));
}

QCoro::Task<void> _pickLanguage(QWidget* page, ProviderContainer& container, bool allowNone,
                                std::optional<AppLanguage> current, bool automatic, bool secondary) {
  const QStringList values = languagePickerValues(allowNone);
  const QString selected = languagePickerSelected(allowNone, current, automatic);
  SettingsChoiceDialog dialog{.title = dlString(container, secondary ? QStringLiteral("languageDialogSecondaryTitle")
                                                                     : QStringLiteral("languageDialogPrimaryTitle"))};
  // The dialog marks its choice by index, so the position is recorded while the options are added.
  // The two special words are tested first because only the remaining values are language codes
  // that appLanguageFromCode should see.
  for (int i = 0; i < values.size(); ++i) {
    const QString& v = values[i];
    QString title;
    if (v == QLatin1String("none")) title = dlString(container, QStringLiteral("languageNone"));
    else if (v == QLatin1String("auto")) title = dlString(container, QStringLiteral("languageAuto"));
    else title = dlString(container, QString::fromLatin1(languageLabelKey(appLanguageFromCode(v))));
    dialog.options.push_back({.value = v, .title = title});
    if (v == selected) dialog.selected = i;
  }
  const QVariant picked = co_await showSettingsChoiceDialog(page, std::move(dialog));
  // An invalid variant means the dialog was dismissed; leaving here keeps the settings untouched.
  if (!picked.isValid()) co_return;
  const QString value = picked.toString();
  // Read after the dialog has closed, so no reference to the notifier is held while the user
  // decides.
  SettingsNotifier& settings = container.read(settingsProvider);
  // "none" needs no check of the slot, since addLanguageSlot allows it for the secondary one
  // alone. "auto" is offered in both, so the secondary test must come before the plain one, which
  // then means the primary slot.
  if (value == QLatin1String("none")) {
    (void)co_await settings.setSecondaryLanguage();
  } else if (value == QLatin1String("auto") && secondary) {
    (void)co_await settings.setSecondaryLanguageAuto();
  } else if (value == QLatin1String("auto")) {
    (void)co_await settings.setPrimaryLanguageAuto();
  } else if (secondary) {
    (void)co_await settings.setSecondaryLanguageFixed(appLanguageFromCode(value));
  } else {
    (void)co_await settings.setPrimaryLanguageFixed(appLanguageFromCode(value));
  }
}

namespace {

// A slot's heading over its group: the row that picks the language and, when
// `dialectShown`, the switch for the local dialect. Only the secondary slot may be
// left without a language.
void addLanguageSlot(Consumer& c, QVBoxLayout* column, QPointer<QWidget> page, bool secondary,
                     std::optional<AppLanguage> language, bool automatic, bool dialectEnabled,
                     std::optional<ResolvedDialect> resolved, bool dialectShown) {
  // The callbacks below run long after this build, so they capture the container's address and not
  // the consumer reference passed in.
  ProviderContainer* container = &c.container();
  column->addWidget(languageSectionHeading(c, secondary ? "languageSecondarySection" : "languagePrimarySection"));
  std::vector<QWidget*> rows;
  auto* row = makeSettingsActionRow(Glyph::globe, pageText(c, secondary ? "languageSecondaryTitle" : "languagePrimaryTitle"),
                                    _slotSubtitle(c, dialectEnabled, automatic, language, resolved), true,
                                    [page, container, language, automatic, secondary] {
                                      // The pointer turns null when the page is destroyed, so a
                                      // late click opens no dialog.
                                      if (!page) return;
                                      // The slot flag is passed twice: first as allowNone, then to
                                      // choose the title and the setters.
                                      spawn(_pickLanguage(page, *container, secondary, language, automatic, secondary),
                                            secondary ? "secondary language" : "primary language");
                                    });
  row->setObjectName(QString::fromLatin1(secondary ? kLanguageSecondaryRowName : kLanguagePrimaryRowName));
  rows.push_back(row);
  if (dialectShown) {
    auto* dialect = makeSettingsSwitchRow(Glyph::locationOn, pageText(c, "languageDialectTitle"),
                                          pageText(c, "languageDialectSubtitle"), dialectEnabled, true, false,
                                          [container, secondary](bool on) {
                                            SettingsNotifier& settings = container->read(settingsProvider);
                                            spawn(secondary ? settings.setSecondaryDialectEnabled(on)
                                                            : settings.setPrimaryDialectEnabled(on),
                                                  "dialect");
                                          });
    dialect->setObjectName(QString::fromLatin1(secondary ? kLanguageSecondaryDialectName : kLanguagePrimaryDialectName));
    rows.push_back(dialect);
  }
  column->addWidget(new SettingsGroup(std::move(rows)));
}

}  // namespace

LanguageSettingsScreen::LanguageSettingsScreen(QWidget* parent)
    : RebuildingSettingsPage(QStringLiteral("languageSettingsScreen"), parent) {
  // By this point virtual calls reach this class's pageTitle and buildBody, which they would not
  // while the base constructor runs.
  bindScope();
}

LanguageSettingsScreen::~LanguageSettingsScreen() = default;

QString LanguageSettingsScreen::pageTitle(Consumer& c) { return pageText(c, "languageSectionTitle"); }

void LanguageSettingsScreen::buildBody(Consumer& c, QVBoxLayout* column) {
  // These watches are what bring the page up to date after a change. The third one's result is
  // dropped on purpose: it covers the texts and the dialects that the helpers only read.
  const AppSettings& s = c.watch(settingsProvider);
  const LocaleTargets& targets = c.watch(localeTargetsProvider);
  (void)c.watch(dynamicL10nProvider);
  QPointer<QWidget> page(this);
  const bool primaryAuto = s.primaryLanguageMode == LanguageMode::automatic;
  const bool secondaryAuto = s.secondaryLanguageMode == LanguageMode::automatic;

  // The last argument shows the dialect switch, here only while the primary language is automatic.
  addLanguageSlot(c, column, page, false, s.primaryLanguage, primaryAuto, s.primaryDialectEnabled,
                  resolvedFor(c, targets.primary), primaryAuto);
  column->addWidget(languageDivider());
  // The secondary switch also needs a language: in automatic mode with none set, the row says
  // "none" and no switch appears.
  addLanguageSlot(c, column, page, true, s.secondaryLanguage, secondaryAuto, s.secondaryDialectEnabled,
                  resolvedFor(c, targets.secondary), s.secondaryLanguage && secondaryAuto);

  column->addWidget(languageDivider());
  auto* note = new ThemedLabel(pageText(c, "languageLocationNote"), sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize),
                               ColorRole::muted);
  note->setWordWrap(true);
  note->setContentsMargins(4, 8, 4, 8);
  column->addWidget(note);
  auto* clear = makeSettingsActionRow(Glyph::deleteForever, pageText(c, "languageClearCache"), QString(), true, [this, page] {
    if (page) spawn(_clearCache(), "clear translation cache");
  });
  clear->setObjectName(QString::fromLatin1(kLanguageClearCacheName));
  column->addWidget(new SettingsGroup({clear}));
}

// The page may be destroyed while the clearing is awaited, so a guarded pointer and the container
// are taken first, and no member is used afterwards.
QCoro::Task<void> LanguageSettingsScreen::_clearCache() {
  QPointer<QWidget> self(this);
  Consumer* c = consumer();
  if (!c) co_return;
  ProviderContainer& container = c->container();
  co_await container.read(dynamicL10nProvider).clearCache();
  // The cache is cleared by now in either case; a page that is gone or hidden just skips the
  // message.
  if (!self || !self->isVisible()) co_return;
  showPageSnack(pageOverlayHost(self), dlString(container, QStringLiteral("languageClearCacheDone")));
}

}  // namespace wendrake
