#include "app/screens/settings/settings_glasses_chaos_tiles.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/themed_text.h"
#include "app/providers/rokid_companion_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/settings/account_dialogs.h"
#include "app/screens/settings/settings_option_dialogs.h"
#include "app/services/chaos/chaos_service.h"
#include "app/services/rokid/rokid_companion_service.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

Provider<SettingsGlassesSeam> settingsGlassesSeamProvider(
    "settingsGlassesSeam",
    [](Ref&) {
      // The companion is held for the whole call: the page may go while it runs.
      return SettingsGlassesSeam{
          .connect = [](ProviderContainer& c) -> QCoro::Task<void> {
            const std::shared_ptr<RokidCompanionService> companion = c.read(rokidCompanionProvider);
            if (!companion) co_return;
            auto connecting = companion->connect();
            co_await std::move(connecting);
          },
          .diagnosticsSummary = [](ProviderContainer& c) -> QCoro::Task<QString> {
            const std::shared_ptr<RokidCompanionService> companion = c.read(rokidCompanionProvider);
            if (!companion) co_return QString::fromLatin1(kGlassesDesktopSummary);
            auto asking = companion->getDiagnostics();
            const Json diagnostics = co_await std::move(asking);
            co_return RokidCompanionService::summarizeDiagnostics(diagnostics);
          },
      };
    },
    Lifetime::keepAlive);

bool _rokidEnabled(Consumer& c) { return c.watch(settingsProvider).rokidGlassesEnabled; }

QCoro::Task<void> _connectRokid(QWidget* pageWidget, ProviderContainer& c) {
  const QPointer<QWidget> page = pageWidget;
  const SettingsGlassesSeam seam = c.read(settingsGlassesSeamProvider);
  if (seam.connect) co_await seam.connect(c);
  if (!page || !page->isVisible()) co_return;
  showAccountSnack(page,
                   dlString(c, QStringLiteral("settingsConnectingTapCheckGlasses"),
                            QStringLiteral("Connecting… tap \"Check glasses connection\" in a moment.")),
                   Millis(4000));
}

QCoro::Task<void> _showRokidDiagnostics(QWidget* pageWidget, ProviderContainer& c) {
  const QPointer<QWidget> page = pageWidget;
  const SettingsGlassesSeam seam = c.read(settingsGlassesSeamProvider);
  QString summary = QString::fromLatin1(kGlassesDesktopSummary);
  if (seam.diagnosticsSummary) summary = co_await seam.diagnosticsSummary(c);
  if (!page || !page->isVisible() || !page->window()) co_return;
  OverlayHost* host = OverlayHost::of(page);
  if (!host) host = new OverlayHost(page->window());
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("settingsDialog"));
  box->setFixedWidth(360);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 20, 24, 12);
  column->setSpacing(12);
  column->addWidget(new ThemedLabel(dlString(c, QStringLiteral("settingsRokidGlasses"), QStringLiteral("Rokid Glasses")),
                                    sizedRole(AppTheme::dark().text.titleLarge, 18, true), ColorRole::text, box));
  auto* scroll = edgeScrollArea(box);
  auto* text = new ThemedLabel(summary, sizedRole(AppTheme::dark().text.bodyLarge, 16), ColorRole::text);
  text->setObjectName(QString::fromLatin1(kRokidDialogTextName));
  scroll->setWidget(text);
  scroll->setMaximumHeight(240);
  scroll->setMinimumHeight(std::min(240, text->sizeHint().height() + 4));
  column->addWidget(scroll);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* ok = new AppButton(ButtonVariant::text, Glyph::none, QStringLiteral("OK"), box);
  ok->setObjectName(QString::fromLatin1(kRokidDialogOkName));
  QObject::connect(ok, &QAbstractButton::clicked, box, [box] { OverlayHost::close(box); });
  actions->addWidget(ok);
  column->addLayout(actions);
  ProviderScope::attach(box, &c);
  applyThemeToTree(box, c.read(appThemeProvider));
  auto shown = host->showDialog(box);
  (void)co_await std::move(shown);
}

namespace {

struct ChaosProfileRow {
  ChaosProfile profile;
  const char* description;
};

constexpr ChaosProfileRow kChaosProfiles[] = {
    {ChaosProfile::off, "No injection"},
    {ChaosProfile::flaky, "10% drop, 200±100ms latency, occasional disconnect"},
    {ChaosProfile::partition, "60% drop + 20–40s blackouts"},
    {ChaosProfile::slow, "800±400ms latency, no drops"},
    {ChaosProfile::nuclear, "30% drop, 1s latency, frequent disconnect"},
};

}  // namespace

ChaosTile::ChaosTile(const QString& title, QWidget* parent)
    : SettingsBaseRow({.icon = Glyph::warning,
                       .title = title,
                       .subtitle = QString(),
                       .enabled = true,
                       .onTap = [this] { spawn(_tap(), "chaos profile"); }},
                      parent) {
  setObjectName(QStringLiteral("settingsChaosTile"));
  showActive();
}

void ChaosTile::showActive() {
  subtitleLabel()->setText(QStringLiteral("Active: ") + chaosProfileName(ChaosService::instance().profile()));
  subtitleLabel()->setVisible(true);
}

QCoro::Task<void> ChaosTile::_tap() {
  const QPointer<ChaosTile> self(this);
  ProviderContainer* c = ProviderScope::of(this);
  SettingsChoiceDialog d{
      .title = c ? dlString(*c, QStringLiteral("settingsChaosProfile2"), QStringLiteral("Chaos profile")) : QStringLiteral("Chaos profile")};
  const ChaosProfile active = ChaosService::instance().profile();
  for (const ChaosProfileRow& row : kChaosProfiles) {
    d.options.push_back({static_cast<int>(row.profile), chaosProfileName(row.profile), QString::fromUtf8(row.description)});
    if (row.profile == active) d.selected = static_cast<int>(d.options.size() - 1);
  }
  const QVariant picked = co_await showSettingsChoiceDialog(this, std::move(d));
  if (!picked.isValid()) co_return;
  co_await ChaosService::instance().setProfile(static_cast<ChaosProfile>(picked.toInt()));
  if (self) self->showActive();
}

}  // namespace wendrake
