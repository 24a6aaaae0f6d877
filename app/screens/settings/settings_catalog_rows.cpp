/*
 * Supplies what each leaf draws and opens, keyed by the leaf id that the catalog tables use. Small
 * factories for switches, dialogs, pages and plain rows produce SettingsLeafBehaviour values;
 * buildBehaviours() collects them in one map, which settingsLeafBehaviour() creates on first use
 * and then shares for the life of the program. Because of that sharing, the stored functions hold
 * only literals, member pointers and other functions, and get the page and the provider container
 * from the SettingsBuild passed in when a row is drawn. Callbacks that outlast the drawing keep a
 * guarded page pointer and the container's address. Two further helpers derive the hub's admin
 * address and launch links.
 */
#include "app/components/open_link.h"
#include "app/screens/settings/settings_catalog_rows.h"

#include <cmath>
#include <map>

#include <QPointer>

#include "app/components/themed_text.h"
#include "app/config/settings_links.h"
#include "app/l10n/app_localizations.h"
#include "app/models/app_settings.h"
#include "app/providers/hub_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "app/screens/settings/settings_glasses_chaos_tiles.h"
#include "app/screens/settings/settings_option_dialogs.h"
#include "app/screens/settings/settings_rows.h"
#include "app/screens/settings/theme_color_picker.h"
#include "app/services/daemon/daemon_records.h"
#include "app/services/device/url_launcher.h"
#include "app/providers/l10n_source.h"
#include "app/services/version_info.h"
#include "app/theme/app_accent.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"

namespace wendrake {
namespace {

using Opener = QCoro::Task<void> (*)(QWidget*, ProviderContainer&);
using BoolSetter = QCoro::Task<SettingsWriteResult> (SettingsNotifier::*)(bool);

// Every text carries its English words, so a key the table lacks never shows as itself.
QString leafText(Consumer& c, const char* key, const char* fallback) {
  return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// Runs an opener for the page; the container outlives it, the page may not.
std::function<void()> runOpener(const SettingsBuild& b, Opener open, const char* what) {
  // QPointer turns null when the widget is destroyed, so a tap that arrives after the page has
  // gone does nothing. A raw pointer or a captured reference to b would dangle here.
  QPointer<QWidget> page = b.page;
  ProviderContainer* c = &b.consumer.container();
  return [page, c, open, what] {
    // The page is tested at the moment of the tap, not when the row was built. The label is kept
    // as a bare pointer, so callers must pass a string literal.
    if (page) spawn(open(page, *c), what);
  };
}

// Returns the tap handler that opens a settings page. Where the app supplies no maker for the
// entry, the handler still exists but does nothing when run.
std::function<void()> pushPage(const SettingsBuild& b, SettingsPageMaker SettingsPages::*entry, const char* name) {
  QPointer<QWidget> page = b.page;
  // The maker is copied out of SettingsPages while the row is being built, so the handler keeps no
  // reference into the provider's value and opens the page that was registered at that time.
  const SettingsPageMaker make = b.consumer.read(settingsPagesProvider).*entry;
  return [page, make, name] {
    if (page && make) _pushSettings(page, make(std::nullopt), QString::fromLatin1(name));
  };
}

// Builds a switch row from two member pointers: field names the bool to show and setter the
// notifier method that stores a new one. They have to refer to the same setting, as nothing ties
// them together; a mismatched pair would compile, show one setting and write another. Neither
// openAction nor page is set.
SettingsLeafBehaviour switchLeaf(Glyph icon, const char* subtitleKey, const char* subtitleFallback, bool AppSettings::*field,
                                 BoolSetter setter, bool deviceScoped = false) {
  return {.rowBuilder = [=](const SettingsBuild& b, const QString& title) -> QWidget* {
    // Through the consumer, settingsProvider gives the current AppSettings; through the container
    // in the callback below, the same provider gives the SettingsNotifier that does the writing.
    const bool value = b.consumer.watch(settingsProvider).*field;
    ProviderContainer* c = &b.consumer.container();
    // The callback captures the container's address and not b, because it runs after this builder
    // has returned. The write is asynchronous and is handed to spawn(), so the row does not wait
    // for its result.
    return makeSettingsSwitchRow(icon, title, leafText(b.consumer, subtitleKey, subtitleFallback), value, true, deviceScoped,
                                 [c, setter](bool on) { spawn((c->read(settingsProvider).*setter)(on), "settings switch"); });
  }};
}

// An action row whose tap and landing both run `open`.
SettingsLeafBehaviour dialogLeaf(Glyph icon, std::function<QString(Consumer&)> subtitle, Opener open,
                                 std::function<QWidget*(Consumer&)> trailing = {}) {
  return {.rowBuilder =
              [=](const SettingsBuild& b, const QString& title) -> QWidget* {
                // A leaf without a trailing builder passes null, as calling an empty std::function
                // would throw. The subtitle is worked out anew each time the row is built, so it
                // follows the current setting.
                return makeSettingsActionRow(icon, title, subtitle(b.consumer), true, runOpener(b, open, "settings dialog"),
                                             trailing ? trailing(b.consumer) : nullptr);
              },
          .openAction = open};
}

// The same entry is used twice: the tap pushes it and the leaf publishes it as its page, so both
// routes reach one page. The last argument is the name given to the pushed page and is separate
// from the leaf id, for example "data-usage" for data_usage.
SettingsLeafBehaviour pageLeaf(Glyph icon, const char* subtitleKey, const char* subtitleFallback,
                               SettingsPageMaker SettingsPages::*entry, const char* name) {
  return {.rowBuilder =
              [=](const SettingsBuild& b, const QString& title) -> QWidget* {
                return makeSettingsActionRow(icon, title, leafText(b.consumer, subtitleKey, subtitleFallback), true,
                                             pushPage(b, entry, name));
              },
          .page = entry};
}

// A plain row of the about category; `chevron` adds the trailing chevron.
SettingsLeafBehaviour plainLeaf(Glyph icon, std::function<QString(Consumer&)> subtitle,
                                std::function<std::function<void()>(const SettingsBuild&)> tap,
                                std::function<bool()> chevron = {}) {
  // The tap argument works in two stages: tap(b) runs now, while b is valid, and returns the
  // handler that runs later. It may return an empty handler, as the version leaf does when there
  // is nothing to show.
  return {.rowBuilder = [=](const SettingsBuild& b, const QString& title) -> QWidget* {
    // The chevron question is asked at each build and not once when the map is made, so the row
    // can change its form if the answer changes.
    if (chevron && chevron()) return makeSettingsActionRow(icon, title, subtitle(b.consumer), true, tap(b));
    return new SettingsBaseRow({.icon = icon, .title = title, .subtitle = subtitle(b.consumer), .onTap = tap(b)});
  }};
}

// Gives plainLeaf() its two-stage tap for a web link. The address is captured as a bare pointer
// and must therefore outlive the map, which the link constants do. If the page is gone by the time
// of the tap, the launch still goes ahead with a null anchor.
std::function<std::function<void()>(const SettingsBuild&)> launches(const char* address) {
  return [address](const SettingsBuild& b) {
    ProviderContainer* c = &b.consumer.container();
    QPointer<QWidget> page(b.page);
    return [c, address, page] { _launch(*c, QString::fromLatin1(address), page); };
  };
}

QString addressWithoutScheme(const char* address) {
  const QString text = QString::fromLatin1(address);
  const qsizetype at = text.indexOf(QStringLiteral("://"));
  return at < 0 ? text : text.mid(at + 3);
}

// These two helpers watch and do not just read, so they belong in row and subtitle builders; the
// callbacks in this code go through the container's read instead.
const AppSettings& settings(Consumer& c) { return c.watch(settingsProvider); }
const SplitViewSettings& splitView(Consumer& c) { return c.watch(splitViewSettingsProvider); }

// Fills the map once. The keys must match the ids in the catalog tables letter for letter.
// Assigning through operator[] means that a repeated id silently replaces the earlier entry. The
// functions stored here are reused for different pages, so none of them may capture a page, a
// consumer or a build.
std::map<QString, SettingsLeafBehaviour> buildBehaviours() {
  std::map<QString, SettingsLeafBehaviour> m;
  // Terminal.
  m["cursor"] = switchLeaf(Glyph::textSelect, "settingsCursorSubtitle", "Show the cursor in the terminal",
                           &AppSettings::showTerminalCursor, &SettingsNotifier::setShowTerminalCursor);
  m["scrollback"] = dialogLeaf(
      Glyph::history,
      [](Consumer& c) {
        // Modes other than daemon and virtualized read as Automatic, including a mode added later
        // without its own case.
        switch (settings(c).scrollbackMode) {
          case ScrollbackMode::daemon: return leafText(c, "settingsScrollbackDaemon", "From the daemon");
          case ScrollbackMode::virtualized: return leafText(c, "settingsScrollbackVirtualized", "Virtualised");
          default: return leafText(c, "settingsScrollbackAuto", "Automatic");
        }
      },
      &_openScrollbackDialog);
  m["font_family"] = dialogLeaf(Glyph::textFields, [](Consumer& c) { return settings(c).fontFamily; }, &_openFontFamilyDialog);
  // Shows whole points only, because settingsFontSizeText() cuts off the fraction.
  m["font_size"] = dialogLeaf(Glyph::zoomIn, [](Consumer& c) { return settingsFontSizeText(settings(c).fontSize); },
                              &_openFontSizeDialog);
  m["live_send"] = switchLeaf(Glyph::keyboard, "settingsLiveSendSubtitle",
                              "Stream each keystroke straight to the terminal. When off, type in a box and send when ready.",
                              &AppSettings::directInputEnabled, &SettingsNotifier::setDirectInputEnabled);
  // The final true marks the row as belonging to this device and mirrors LeafScope::device in the
  // catalog table.
  m["haptics"] = switchLeaf(Glyph::phone, "settingsHapticsSubtitle", "Vibrate on key presses", &AppSettings::enableVibration,
                            &SettingsNotifier::setEnableVibration, true);
  m["keep_screen_on"] = switchLeaf(Glyph::visibility, "settingsKeepScreenOnSubtitle",
                                   "Keep the screen on while a terminal is open", &AppSettings::keepScreenOn,
                                   &SettingsNotifier::setKeepScreenOn, true);
  // Layout.
  m["max_panes"] = dialogLeaf(
      Glyph::mosaic,
      [](Consumer& c) {
        // An empty optional stands for the automatic choice, which is different from a stored
        // number: a maxPanes of 4 shows as "4", and no value shows as "Auto" with a number in
        // brackets.
        const std::optional<int> n = splitView(c).maxPanes;
        return n ? QString::number(*n)
                 : QStringLiteral("Auto (%1)").arg(SplitViewSettings{}.effectiveMaxPanes(DeviceClass::desktop));
      },
      &_openMaxPanesDialog);
  m["fill_order"] = dialogLeaf(
      Glyph::layers,
      [](Consumer& c) {
        // The snake order is the default branch, so it is shown for a value that is neither rows
        // nor columns.
        switch (splitView(c).fillOrder) {
          case FillOrder::rows: return QStringLiteral("Rows");
          case FillOrder::columns: return QStringLiteral("Columns");
          default: return QStringLiteral("Snake (movrin)");
        }
      },
      &_openFillOrderDialog);
  m["overflow_mode"] = dialogLeaf(
      Glyph::swap,
      [](Consumer& c) {
        return splitView(c).overflowMode == OverflowMode::fifo ? QStringLiteral("Oldest leaves (rolling)")
                                                               : QStringLiteral("Least-recently-used leaves");
      },
      &_openOverflowModeDialog);
  m["wall_drives_pane_size"] = switchLeaf(
      Glyph::zoomIn, "settingsWallDrivesPaneSizeSubtitle",
      "Fit each pane on the wall to its tile. This takes control of those panes, so another device viewing one will say "
      "you have it. When off, the wall just watches, and shows each pane at whatever size its controller is using.",
      &AppSettings::wallDrivesPaneSize, &SettingsNotifier::setWallDrivesPaneSize);
  // Alerts.
  m["narration_voice"] = {.rowBuilder = [](const SettingsBuild&, const QString&) -> QWidget* { return new NarrationVoiceTile; }};
  // The tile supplies its own title and state, so both arguments go unused; the same holds for the
  // narration_voice tile above.
  m["narration_test"] = {.rowBuilder = [](const SettingsBuild&, const QString&) -> QWidget* { return new NarrationTestTile; }};
  m["voice_alerts"] = switchLeaf(Glyph::bell, "settingsQuindleAudioSubtitle", "Play voice alerts from the hub",
                                 &AppSettings::quindleEnabled, &SettingsNotifier::setQuindleEnabled);
  m["voice_volume"] = {.rowBuilder = [](const SettingsBuild& b, const QString& title) -> QWidget* {
    const AppSettings& s = settings(b.consumer);
    ProviderContainer* c = &b.consumer.container();
    // Stays empty while voice alerts are off, and the slider then gets both a false enabled flag
    // and no callback. The saved volume is still shown, so it is not lost from view when alerts
    // are turned off.
    std::function<void(double)> changed;
    if (s.quindleEnabled) {
      // Goes through the container because the slider calls this long after the build; s is a
      // reference from that build and must not be captured.
      changed = [c](double v) { spawn(c->read(settingsProvider).setQuindleVolume(v), "voice volume"); };
    }
    return new SettingsSliderRow(Glyph::speaker, title, s.quindleVolume, s.quindleEnabled, changed);
  }};
  // The chosen channels are joined for display, so two of them named a and b read "a, b", and an
  // empty list gives an empty subtitle.
  m["alert_channels"] = dialogLeaf(Glyph::devices, [](Consumer& c) { return settings(c).quindleChannels.join(QStringLiteral(", ")); },
                                   &_openQuindleChannelsDialog);
  m["rokid_glasses"] = switchLeaf(Glyph::visibility, "settingsRokidGlassesSubtitle",
                                  "Show a heads-up card on paired Rokid Glasses when a work item needs you. Requires "
                                  "Bluetooth-paired glasses.",
                                  &AppSettings::rokidGlassesEnabled, &SettingsNotifier::setRokidGlassesEnabled);
  // Written out instead of using dialogLeaf(), which would also set openAction. Here the
  // connection is started by a tap on the row, and arriving at the leaf by another route does not
  // start it.
  m["rokid_connect"] = {.rowBuilder = [](const SettingsBuild& b, const QString& title) -> QWidget* {
    return makeSettingsActionRow(Glyph::link, title,
                                 leafText(b.consumer, "settingsRokidConnectSubtitle", "Open the Bluetooth link to the paired glasses"),
                                 true, runOpener(b, &_connectRokid, "connect glasses"));
  }};
  // As with rokid_connect, openAction stays unset, so the diagnosis runs on a tap only.
  m["rokid_status"] = {.rowBuilder = [](const SettingsBuild& b, const QString& title) -> QWidget* {
    return makeSettingsActionRow(Glyph::troubleshoot, title,
                                 leafText(b.consumer, "settingsRokidStatusSubtitle", "Diagnose why the glasses aren't connecting"),
                                 true, runOpener(b, &_showRokidDiagnostics, "glasses diagnostics"));
  }};
  m["tessarch_button"] = dialogLeaf(
      Glyph::smartToy,
      [](Consumer& c) {
        // Only left is tested, so other values are shown as Right.
        return settings(c).tessarchButtonPosition == TessarchButtonPosition::left
                   ? leafText(c, "settingsTessarchButtonLeft", "Left")
                   : leafText(c, "settingsTessarchButtonRight", "Right");
      },
      &_openTessarchPositionDialog);
  m["tessarch_relay"] = switchLeaf(Glyph::microphone, "settingsTessarchRelaySubtitle",
                                   "Allow Tessarch to type into the focused terminal (voice relay)",
                                   &AppSettings::tessarchRelayEnabled, &SettingsNotifier::setTessarchRelayEnabled);
  // Appearance.
  m["theme"] = dialogLeaf(
      Glyph::visibility,
      [](Consumer& c) {
        return settings(c).darkMode ? leafText(c, "settingsThemeDark", "Dark") : leafText(c, "settingsThemeLight", "Light");
      },
      &_openThemeDialog);
  // The picker takes just the page, so a small lambda adapts it to the Opener signature. That
  // lambda must stay without captures, since Opener is a plain function pointer. The swatch is
  // this leaf's trailing widget and follows the accent each time the row is built.
  m["theme_color"] = dialogLeaf(
      Glyph::tune,
      [](Consumer& c) {
        const AppAccent& accent = settings(c).accent;
        // A custom accent is recognised by its id and gets a translated word; a preset shows the
        // label it carries itself.
        return accent.id == QLatin1String(AppAccent::kCustomId) ? leafText(c, "settingsThemeColorCustom", "Custom") : accent.label;
      },
      [](QWidget* page, ProviderContainer&) { return showThemeColorPicker(page); },
      [](Consumer& c) -> QWidget* { return new AccentSwatch(settings(c).accent.primary); });
  // pageLeaf() does not fit because the subtitle is computed and not a fixed text. The page
  // therefore has to be set by hand, and it must name the same entry as the pushPage() call.
  m["language"] = {.rowBuilder =
                       [](const SettingsBuild& b, const QString& title) -> QWidget* {
                         // Taken from the localizations in force for this page, whereas the second
                         // argument of the summary comes from the saved settings.
                         const QString curated = AppLocalizations::of(b.page).localeName();
                         return makeSettingsActionRow(Glyph::globe, title, _languageSummary(curated, settings(b.consumer)),
                                                      true, pushPage(b, &SettingsPages::language, "language"));
                       },
                   .page = &SettingsPages::language};
  // Machines.
  m["manage_servers"] = pageLeaf(Glyph::server, "settingsManageServersSubtitle", "Add, edit and remove machines",
                                 &SettingsPages::machines, "connections");
  m["daemon_auto_update"] = pageLeaf(Glyph::update, "settingsDaemonAutoUpdateSubtitle",
                                     "Keep the daemons on your machines up to date", &SettingsPages::daemonAutoUpdate,
                                     "daemon-auto-update");
  m["agent_hooks"] = pageLeaf(Glyph::smartToy, "settingsAgentHooksSubtitle",
                              "Let Wendrake manage agent hooks on each computer for better suggestions", &SettingsPages::agentHooks,
                              "agent-hooks");
  // Device scoped, like connection_activity below, in step with the scope in the catalog table.
  m["keep_connection_background"] = switchLeaf(
      Glyph::cable, "settingsKeepConnectionBackgroundSubtitle",
      "Stay connected when Wendrake is in the background, so output keeps streaming. Uses more battery.",
      &AppSettings::keepConnectionInBackground, &SettingsNotifier::setKeepConnectionInBackground, true);
  m["connection_activity"] = switchLeaf(
      Glyph::heartMonitor, "settingsConnectionActivitySubtitle",
      "Show the connectivity status chip (reconnecting, switching work item) and the work-item-lock chip in the terminal "
      "toolbar; both open the connection activity log. Diagnostic — off by default; the reconnect banner already shows "
      "when output is stale.",
      &AppSettings::showConnectionActivity, &SettingsNotifier::setShowConnectionActivity, true);
  m["data_usage"] = pageLeaf(Glyph::speed, "settingsDataUsageSubtitle", "Data used by this device", &SettingsPages::dataUsage,
                             "data-usage");
  m["file_drops"] = pageLeaf(Glyph::folder, "settingsFileDropsSubtitle", "Where shared files are filed",
                             &SettingsPages::fileDrops, "file-drops");
  // The admin address is derived from the watched hub address at each build. When _hubAdminUrl()
  // finds none, the tile receives an empty optional along with the text saying that administration
  // is turned off.
  m["hub_admin"] = {.rowBuilder = [](const SettingsBuild& b, const QString& title) -> QWidget* {
    return new ExternalLinkTile(Glyph::hub, title, _hubAdminUrl(b.consumer.watch(hubUrlProvider)),
                                leafText(b.consumer, "settingsHubAdminDisabled", "Hub administration is turned off"));
  }};
  // The row has no role test of its own; who sees it is settled by Shown::admin in the catalog
  // table.
  m["llm_cost"] = pageLeaf(Glyph::receipt, "settingsLlmCostSubtitle", "Per-user model spend (admin)", &SettingsPages::llmCost,
                           "llm-cost");
  // About.
  m["version"] = plainLeaf(
      Glyph::info, [](Consumer&) { return VersionInfo::versionWithBuild(); },
      [](const SettingsBuild& b) -> std::function<void()> {
        QPointer<QWidget> page = b.page;
        // Copied out of the provider's value so that the tap handler owns what it calls.
        const auto show = b.consumer.read(settingsPagesProvider).showWhatsNew;
        // An empty handler leaves the row without a tap action. The chevron is decided separately,
        // by whether VersionInfo has a changelog.
        if (!show) return {};
        return [page, show] {
          if (page) show(page);
        };
      },
      [] { return VersionInfo::changelog().has_value(); });
  // Returns null when there is no tile maker. The leaf's Shown::updateTile condition tests the
  // same member, so the row is meant to be built only when the maker exists.
  m["update"] = {.rowBuilder = [](const SettingsBuild& b, const QString&) -> QWidget* {
                   const auto make = b.consumer.read(settingsPagesProvider).updateTile;
                   return make ? make() : nullptr;
                 }};
  m["publisher"] = plainLeaf(
      Glyph::badge,
      [](Consumer& c) {
        // The fallback is put together from the maker constants and is used where the table has no
        // credit text, so the row still names the publisher.
        return dlString(c, QStringLiteral("settingsMovrinCredit"),
                        QString::fromLatin1(kMakerCompanyName) + QStringLiteral(" · ") + QString::fromLatin1(kMakerWebDomain));
      },
      launches(kMakerWebAddress));
  m["specs"] = plainLeaf(Glyph::book, [](Consumer&) { return addressWithoutScheme(kSpecsRepositoryAddress); },
                         launches(kSpecsRepositoryAddress));
  // The chevron function returns a constant true, so this row takes the action form each time,
  // unlike the link rows around it.
  m["cli"] = plainLeaf(
      Glyph::terminal, [](Consumer& c) { return leafText(c, "settingsCliSubtitle", "Install & drive from any machine"); },
      [](const SettingsBuild& b) { return pushPage(b, &SettingsPages::cli, "cli"); }, [] { return true; });
  // plainLeaf() fills in only the row builder. Without this line a tap would open the page, but
  // the leaf would carry no page of its own.
  m["cli"].page = &SettingsPages::cli;
  m["origin"] = plainLeaf(Glyph::merge, [](Consumer& c) { return leafText(c, "settingsFerroxCredit", "Originally based on Ferrox by orvanel"); },
                          launches(kOriginRepositoryAddress));
  m["licenses"] = plainLeaf(
      Glyph::notes, [](Consumer& c) { return leafText(c, "settingsLicensesSubtitle", "Open-source licences"); },
      [](const SettingsBuild& b) { return pushPage(b, &SettingsPages::licenses, "licenses"); });
  // Set by hand for the same reason as for cli; it has to name the page that the tap above pushes.
  m["licenses"].page = &SettingsPages::licenses;
  // The tile is given the profile text in place of the leaf's title, which goes unused.
  m["chaos"] = {.rowBuilder = [](const SettingsBuild& b, const QString&) -> QWidget* {
    return new ChaosTile(leafText(b.consumer, "settingsChaosProfile", "Chaos profile"));
  }};
  return m;
}

}  // namespace

// The map is a function-local static, so it is built on the first call, once, even if several
// threads arrive together. The caller gets its own copy of the entry. An unknown id returns an
// empty behaviour and is not an error, which the privacy and account leaves rely on.
SettingsLeafBehaviour settingsLeafBehaviour(const QString& id) {
  static const std::map<QString, SettingsLeafBehaviour> behaviours = buildBehaviours();
  const auto it = behaviours.find(id);
  return it == behaviours.end() ? SettingsLeafBehaviour{} : it->second;
}

// Derives the web address of the admin panel from the hub's socket address. Secure stays secure
// and plain stays plain: wss and https give https, ws and http give http. A wss hub on port 8443
// thus becomes https on port 8443 with the path /admin/. Blank, malformed or hostless input, or
// another scheme, gives nullopt.
std::optional<QUrl> _hubAdminUrl(const QString& hubWsUrl) {
  const QString text = hubWsUrl.trimmed();
  if (text.isEmpty()) return std::nullopt;
  // Strict parsing turns malformed text into an invalid address, where the default tolerant mode
  // would try to correct it.
  const QUrl in(text, QUrl::StrictMode);
  // The host needs its own test, because an address can be valid without one, for instance a bare
  // relative path.
  if (!in.isValid() || in.host().isEmpty()) return std::nullopt;
  const QString scheme = in.scheme().toLower();
  QString mapped;
  if (scheme == QLatin1String("wss") || scheme == QLatin1String("https")) {
    mapped = QStringLiteral("https");
  } else if (scheme == QLatin1String("ws") || scheme == QLatin1String("http")) {
    mapped = QStringLiteral("http");
  } else {
    return std::nullopt;
  }
  // Built from its parts, so user info, query and fragment of the input never reach
  // the clipboard or the browser.
  QUrl out;
  out.setScheme(mapped);
  out.setHost(in.host());
  // QUrl reports -1 when no port was written. Leaving it unset then lets the mapped scheme use its
  // usual port.
  if (in.port() != -1) out.setPort(in.port());
  // Replaces whatever path the socket address had; it is not appended to it.
  out.setPath(QStringLiteral("/admin/"));
  return out;
}

// The launcher is fetched from the container at the time of the tap, so the one registered then is
// used. The outcome of the call is dropped on purpose, as the cast to void shows, and callers
// learn nothing about success.
void _launch(ProviderContainer& c, const QString& address, QWidget* anchor) {
  const std::shared_ptr<UrlLauncher> launcher = c.read(urlLauncherProvider);
  (void)openLinkOrOfferCopy(anchor, launcher.get(), address);
}

// Cuts towards zero and does not round: 13.9 gives "13 pt", and so does 13.0.
QString settingsFontSizeText(double points) {
  return QString::number(static_cast<long long>(std::trunc(points))) + QStringLiteral(" pt");
}

}  // namespace wendrake
