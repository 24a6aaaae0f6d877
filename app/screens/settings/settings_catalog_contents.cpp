// The catalog's contents: ten categories, thirteen groups and their leaves, as
// constant tables. What each leaf draws and opens lives in settings_catalog_rows.

#include <span>

#include "app/providers/account_info_provider.h"
#include "app/providers/settings_provider.h"
#include "app/screens/settings/settings_catalog.h"
#include "app/screens/settings/settings_catalog_rows.h"
#include "app/screens/settings/settings_glasses_chaos_tiles.h"
#include "app/screens/settings/settings_option_dialogs.h"
#include "app/screens/settings/settings_rows.h"
#include "app/services/chaos/chaos_service.h"
#include "app/providers/l10n_source.h"
#include "app/services/version_info.h"
#include "app/theme/app_accent.h"
#include "runtime/providers/consumer.h"

namespace wendrake {
namespace {

// Names the condition under which a leaf is offered; predicate() turns the value into the function
// stored as the leaf's visibleWhen. The tables hold this enum instead of a lambda so that they
// stay plain constants. A new value needs its own case in predicate(), since a value that falls
// out of the switch there gets an empty function, the same answer as for always.
enum class Shown { always, multiPane, glasses, admin, chaos, updateTile };

// One leaf as literals, turned into a SettingsLeaf by buildSettingsCatalog(). The id joins the two
// halves of a leaf: settingsLeafBehaviour() is asked for the same spelling, and an id it does not
// know yields an empty behaviour without an error, so a renamed id has to change in both places.
// Id, title key and keywords are read as Latin-1 and the fallback as UTF-8, so characters beyond
// Latin-1 belong in the fallback, as in the origin leaf.
struct LeafRow {
  const char* id;
  Glyph icon;
  const char* titleKey;
  const char* fallback;  // the English words where the table has none
  // For switch leaves this value has a twin: haptics, keep_screen_on, keep_connection_background
  // and connection_activity are device here and also pass deviceScoped = true to switchLeaf(). The
  // two are set by hand and nothing here compares them, so change them together.
  SettingsScope scope;
  Shown shown;
  // Words separated by spaces, copied unchanged into the leaf. They do not pass through the text
  // table, so they are the same in each app language.
  const char* keywords;
};

// The span points into the constant arrays below and owns nothing, which holds because those
// arrays have static storage. A header is given as key and fallback together or left out with two
// nulls; catalogText() carries a null through as an empty optional.
struct GroupRow {
  const char* headerKey;  // null: no header
  const char* headerFallback;
  std::span<const LeafRow> leaves;
};

using LeafScope = SettingsScope;

// Array order is the order of the leaves in the built group, since buildSettingsCatalog() appends
// them one after another.
constexpr LeafRow kTerminalDisplay[] = {
    {"cursor", Glyph::textSelect, "settingsCursorTitle", "Show cursor", LeafScope::account, Shown::always, "cursor caret blink"},
    {"scrollback", Glyph::history, "settingsScrollbackTitle", "Scrollback mode", LeafScope::account, Shown::always,
     "scrollback history scroll virtualized daemon"},
    {"font_family", Glyph::textFields, "settingsFontFamilyTitle", "Font family", LeafScope::account, Shown::always,
     "font family typeface monospace jetbrains"},
    {"font_size", Glyph::zoomIn, "settingsManualFontSizeTitle", "Manual font size", LeafScope::account, Shown::always,
     "font size text size pt manual bigger smaller"},
};
// One group can mix scopes: live_send follows the account, while haptics and keep_screen_on belong
// to the device.
constexpr LeafRow kTerminalBehavior[] = {
    {"live_send", Glyph::keyboard, "settingsLiveSendTitle", "Live keyboard send", LeafScope::account, Shown::always,
     "live keyboard send keystroke input stream type direct"},
    {"haptics", Glyph::phone, "settingsHapticsTitle", "Haptics", LeafScope::device, Shown::always,
     "haptics vibration vibrate buzz"},
    {"keep_screen_on", Glyph::visibility, "settingsKeepScreenOnTitle", "Keep screen on", LeafScope::device, Shown::always,
     "keep screen on awake sleep wake lock display timeout"},
};
// Fill order and overflow depend on _multiPaneCapable() through Shown::multiPane; max_panes and
// wall_drives_pane_size carry no condition.
constexpr LeafRow kLayout[] = {
    {"max_panes", Glyph::mosaic, "settingsMaxPanesTitle", "Max work items on screen", LeafScope::account, Shown::always,
     "max work items panes on screen split view tiling how many capacity columns"},
    {"fill_order", Glyph::layers, "settingsFillOrderTitle", "Fill order", LeafScope::account, Shown::multiPane,
     "fill order snake movrin rows columns arrangement"},
    {"overflow_mode", Glyph::swap, "settingsOverflowModeTitle", "When full", LeafScope::account, Shown::multiPane,
     "when full overflow evict least recently used oldest rolling"},
    {"wall_drives_pane_size", Glyph::zoomIn, "settingsWallDrivesPaneSizeTitle", "Wall sizes its panes", LeafScope::account,
     Shown::always, "wall sizes panes tile fit control lease viewport geometry"},
};
// The row builders of these two leaves ignore the title they are handed and create their own
// tiles, so the titles here serve the catalog entry and not the row.
constexpr LeafRow kNarration[] = {
    {"narration_voice", Glyph::speaker, "settingsNarrationVoiceTitle", "Narration voice", LeafScope::account, Shown::always,
     "narration voice tts speak read aloud pack persona"},
    {"narration_test", Glyph::send, "settingsNarrationTest", "Test narration voice", LeafScope::account, Shown::always,
     "test narration preview try sample speak"},
};
constexpr LeafRow kVoiceAlerts[] = {
    {"voice_alerts", Glyph::bell, "settingsQuindleAudioTitle", "Voice alerts", LeafScope::account, Shown::always,
     "voice alerts quindle audio sound notification spoken"},
    {"voice_volume", Glyph::speaker, "settingsVoiceVolumeTitle", "Voice volume", LeafScope::account, Shown::always,
     "voice volume loudness quieter louder"},
    {"alert_channels", Glyph::devices, "settingsQuindleChannelsTitle", "Quindle channels", LeafScope::account, Shown::always,
     "quindle channels devices which phone alert routing"},
};
// The switch itself carries no condition, while the two action rows depend on _rokidEnabled().
// Putting Shown::glasses on the switch as well would hide it whenever that test is false.
constexpr LeafRow kGlasses[] = {
    {"rokid_glasses", Glyph::visibility, "settingsRokidGlassesTitle", "Rokid Glasses", LeafScope::account, Shown::always,
     "rokid glasses heads up hud wearable bluetooth"},
    {"rokid_connect", Glyph::link, "settingsRokidConnectTitle", "Connect glasses", LeafScope::account, Shown::glasses,
     "connect glasses bluetooth pair link rokid"},
    {"rokid_status", Glyph::troubleshoot, "settingsRokidStatusTitle", "Check glasses connection", LeafScope::account, Shown::glasses,
     "check glasses connection diagnose troubleshoot rokid"},
};
constexpr LeafRow kTessarch[] = {
    {"tessarch_button", Glyph::smartToy, "settingsTessarchButtonTitle", "Tessarch button", LeafScope::account, Shown::always,
     "tessarch button position left right handed agent"},
    {"tessarch_relay", Glyph::microphone, "settingsTessarchRelayTitle", "Tessarch terminal relay", LeafScope::account, Shown::always,
     "tessarch terminal relay type voice dictate into"},
};
constexpr LeafRow kAppearance[] = {
    {"theme", Glyph::visibility, "settingsThemeTitle", "Theme", LeafScope::account, Shown::always,
     "theme dark light mode appearance brightness night"},
    {"theme_color", Glyph::tune, "settingsThemeColorTitle", "Theme color", LeafScope::account, Shown::always,
     "theme color colour accent palette tint hue cyan custom"},
    {"language", Glyph::globe, "languageSectionTitle", "Language", LeafScope::account, Shown::always,
     "language locale translate chinese english dialect"},
};
// For llm_cost the admin scope and Shown::admin are separate facts: the scope is copied into the
// leaf as data, and the predicate made from Shown::admin is what asks for the account's role.
// Changing one does not change the other.
constexpr LeafRow kMachines[] = {
    {"manage_servers", Glyph::server, "settingsManageServersTitle", "Machines", LeafScope::account, Shown::always,
     "servers connections ssh hosts machines manage add"},
    {"daemon_auto_update", Glyph::update, "settingsDaemonAutoUpdateTitle", "Daemon auto-update", LeafScope::account,
     Shown::always, "daemon auto update machines background service upgrade"},
    {"agent_hooks", Glyph::smartToy, "settingsAgentHooksTitle", "Agent hooks", LeafScope::account, Shown::always,
     "agent hooks transcript conversation binding suggestions claude codex context"},
    {"keep_connection_background", Glyph::cable, "settingsKeepConnectionBackgroundTitle", "Keep connection in background",
     LeafScope::device, Shown::always, "keep connection background stay connected streaming battery"},
    {"connection_activity", Glyph::heartMonitor, "settingsConnectionActivityTitle", "Connection activity indicator",
     LeafScope::device, Shown::always, "connection activity indicator chip reconnecting status diagnostic log"},
    {"data_usage", Glyph::speed, "settingsDataUsageTitle", "Data usage", LeafScope::account, Shown::always,
     "data usage network bytes traffic egress mobile wifi"},
    {"file_drops", Glyph::folder, "settingsFileDropsTitle", "File drops", LeafScope::account, Shown::always,
     "file drops upload download share send folder"},
    {"hub_admin", Glyph::hub, "settingsHubAdminTitle", "Hub admin panel", LeafScope::account, Shown::always,
     "hub admin panel server dashboard"},
    {"llm_cost", Glyph::receipt, "settingsLlmCostTitle", "LLM cost", LeafScope::admin, Shown::admin,
     "llm cost spend model tokens price billing usage admin"},
};
// buildBehaviours() has no entry for these ids, so the lookup gives them neither a row builder nor
// an open action. Their page comes from the privacy category, which names SettingsPages::privacy;
// here they supply titles, scopes and keywords that lead to that page.
constexpr LeafRow kPrivacy[] = {
    {"local_only", Glyph::cloudOff, "settingsLocalOnlyTitle", "Local-only mode", LeafScope::account, Shown::always,
     "privacy local only mode offline cloud data stop sending"},
    {"ai_context", Glyph::brain, "privacyAiContextTitle", "AI context on hub", LeafScope::account, Shown::always,
     "ai context hub server conversation titles narration resume search store"},
    {"voice_audio_retention", Glyph::microphone, "privacyVoiceAudioTitle", "Voice audio retention", LeafScope::account, Shown::always,
     "voice audio retention clips recordings keep replay"},
    {"chips_training", Glyph::autoAwesome, "privacyChipsTitle", "Adaptive-chips training", LeafScope::account, Shown::always,
     "adaptive chips training contribute suggestions improve model"},
    {"session_recording", Glyph::heartMonitor, "privacySessionRecordingTitle", "Session recording", LeafScope::device, Shown::always,
     "session recording flight recorder capture replay log"},
    {"push_log", Glyph::cloudUpload, "privacyPushLogTitle", "Push log now", LeafScope::device, Shown::always,
     "push log upload diagnostic support investigate send"},
    {"delete_data", Glyph::deleteForever, "privacyDeleteTitle", "Delete my data", LeafScope::account, Shown::always,
     "delete erase my data remove privacy wipe forget"},
};
constexpr LeafRow kAbout[] = {
    {"version", Glyph::info, "settingsVersionTitle", "Version", LeafScope::account, Shown::always,
     "version build about whats new changelog release notes"},
    {"update", Glyph::update, "settingsUpdateTitle", "Update", LeafScope::account, Shown::updateTile,
     "update upgrade ota download install new version"},
    {"publisher", Glyph::badge, "settingsPublisherTitle", "Publisher", LeafScope::account, Shown::always,
     "publisher company movrin vornix who makes"},
    {"specs", Glyph::book, "settingsSpecsTitle", "Specs & changelog", LeafScope::account, Shown::always,
     "specs changelog openspec open source repo github public"},
    {"cli", Glyph::terminal, "settingsCliTitle", "Wendrake CLI", LeafScope::account, Shown::always,
     "cli command line terminal install drive any machine"},
    {"origin", Glyph::merge, "settingsOrigin", "原点 · Origin", LeafScope::account, Shown::always,
     "origin ferrox orvanel upstream fork attribution based"},
    {"licenses", Glyph::notes, "settingsLicensesTitle", "Licences", LeafScope::account, Shown::always,
     "licenses open source attribution legal third party"},
};
// Kept apart from kAbout so that it can form a group with a header of its own.
constexpr LeafRow kChaos[] = {
    {"chaos", Glyph::warning, "settingsChaosTitle", "Chaos", LeafScope::account, Shown::chaos,
     "chaos fault injection emulator test drop frames"},
};
// Like the privacy leaves, these ids have no entry in buildBehaviours() and take
// SettingsPages::account from their category.
constexpr LeafRow kAccount[] = {
    {"devices", Glyph::devices, "accountDevicesTitle", "Devices", LeafScope::account, Shown::always,
     "devices phones tablets remove rename this device signed"},
    {"account_machines", Glyph::computer, "accountMachinesTitle", "Computers", LeafScope::account, Shown::always,
     "machines computers enrolled paired mesh topology daemon"},
    {"sign_out", Glyph::signOut, "accountSignOut", "Sign out", LeafScope::account, Shown::always,
     "sign out log out logout leave switch account"},
};

constexpr GroupRow kTerminalGroups[] = {{"settingsTerminalDisplayHeader", "Display", kTerminalDisplay},
                                        {"settingsSectionBehavior", "Behavior", kTerminalBehavior}};
constexpr GroupRow kLayoutGroups[] = {{nullptr, nullptr, kLayout}};
constexpr GroupRow kAlertGroups[] = {{"settingsNarrationHeader", "Narration", kNarration},
                                     {"settingsSectionVoiceAlerts", "Voice alerts", kVoiceAlerts},
                                     {"settingsGlassesHeader", "Glasses", kGlasses},
                                     {"settingsTessarchHeader", "Tessarch", kTessarch}};
constexpr GroupRow kAppearanceGroups[] = {{nullptr, nullptr, kAppearance}};
constexpr GroupRow kMachineGroups[] = {{nullptr, nullptr, kMachines}};
constexpr GroupRow kPrivacyGroups[] = {{nullptr, nullptr, kPrivacy}};
// The condition for chaos sits on its leaf and not on the group, so the second group is part of
// the built catalog even when ChaosService reports that it is not available.
constexpr GroupRow kAboutGroups[] = {{nullptr, nullptr, kAbout}, {"settingsChaosSection", "Chaos (emulator only)", kChaos}};
constexpr GroupRow kAccountGroups[] = {{nullptr, nullptr, kAccount}};

// One category as constants. A category either names a page of its own, which its leaves then
// share, or leaves page null and lets each leaf bring its own page, action or row.
struct CategoryRow {
  const char* id;
  Glyph icon;
  const char* titleKey;
  const char* titleFallback;
  // False only for account, which stays in the catalog with showOnHome unset.
  bool onHome;
  // A pointer to a member of SettingsPages and not a page maker itself: the table can stay
  // constant, and the maker is looked up in settingsPagesProvider at run time, as pushPage() does
  // for leaves.
  SettingsPageMaker SettingsPages::*page;
  bool passesFocusKey;
  const char* subtitleKey;  // null: derived (or the version for "about")
  // Read only when subtitleKey is set, so both are null together in the rows without a fixed
  // subtitle.
  const char* subtitleFallback;
  const char* keywords;
  // Empty for snippets and extensions; these have a page but no leaves, and the group loop simply
  // does not run for them.
  std::span<const GroupRow> groups;
};

// The order here is the order of the finished catalog. The ids "about" and "appearance" are also
// compared by name in buildSettingsCatalog() to attach the version subtitle and the accent swatch,
// so renaming either drops that extra without an error.
constexpr CategoryRow kCategories[] = {
    {"terminal", Glyph::terminal, "settingsSectionTerminal", "Terminal", true, nullptr, true, nullptr, nullptr,
     "terminal console screen text", kTerminalGroups},
    {"layout", Glyph::mosaic, "settingsCatLayout", "Layout & workspace", true, nullptr, true, nullptr, nullptr,
     "layout workspace split view tiling panes wall grid arrange", kLayoutGroups},
    {"alerts", Glyph::bell, "settingsCatAlerts", "Alerts & narration", true, nullptr, true, nullptr, nullptr,
     "alerts notifications narration voice speech attention tessarch glasses sound", kAlertGroups},
    {"appearance", Glyph::tune, "settingsCatAppearance", "Appearance & language", true, nullptr, true, nullptr, nullptr,
     "appearance theme dark light colour color language locale", kAppearanceGroups},
    {"machines", Glyph::computer, "settingsCatConnections", "Machines & connections", true, nullptr, true, nullptr, nullptr,
     "machines connections servers computers hub network data usage files hooks", kMachineGroups},
    {"privacy", Glyph::shield, "settingsSectionPrivacy", "Privacy & data", true, &SettingsPages::privacy, true,
     "settingsCatPrivacySubtitle", "Local-only mode, what we store, delete my data",
     "privacy data local only cloud store delete retention encryption", kPrivacyGroups},
    {"snippets", Glyph::code, "settingsCatSnippets", "Snippets", true, &SettingsPages::snippets, false,
     "settingsCatSnippetsSubtitle", "Reusable commands, prompts, and paths",
     "snippets reusable commands prompts paths saved shortcuts macros", {}},
    {"extensions", Glyph::layers, "settingsExtensionsTitle", "Extensions", true, &SettingsPages::extensions, false,
     "settingsExtensionsSubtitle", "Project features and built-in terminal controls",
     "extensions plugins openspec git chips rail controls turn off disable enable project features addons add-ons", {}},
    {"about", Glyph::info, "settingsSectionAbout", "About", true, nullptr, true, nullptr, nullptr,
     "about version build update licenses publisher cli changelog", kAboutGroups},
    {"account", Glyph::person, "accountTitle", "Account", false, &SettingsPages::account, true, nullptr, nullptr,
     "account sign in out username devices machines", kAccountGroups},
};

// Turns the table's condition into a function evaluated later, against the build at hand. For
// always it returns an empty function, meaning no condition; a caller has to test for that first,
// because calling an empty std::function throws.
std::function<bool(const SettingsBuild&)> predicate(Shown shown) {
  switch (shown) {
    case Shown::always: return {};
    case Shown::multiPane: return [](const SettingsBuild& b) { return _multiPaneCapable(b.consumer); };
    case Shown::glasses: return [](const SettingsBuild& b) { return _rokidEnabled(b.consumer); };
    case Shown::admin: return [](const SettingsBuild& b) { return b.consumer.watch(accountIsAdminOrAboveProvider); };
    // Asks the service singleton and ignores the build, unlike the other conditions.
    case Shown::chaos: return [](const SettingsBuild&) { return ChaosService::instance().available(); };
    case Shown::updateTile:
      // Tests whether an update tile maker is present at all. The row builder of the update leaf
      // returns null without one, so this condition and that builder must keep looking at the same
      // member.
      return [](const SettingsBuild& b) { return static_cast<bool>(b.consumer.watch(settingsPagesProvider).updateTile); };
  }
  // Reached only by a value without a case above, and then means the same as always.
  return {};
}

// Keeps null apart from an empty string: null becomes nullopt, while "" becomes a present but
// empty text. The headers rely on this to say that a group has none.
std::optional<QString> catalogText(const char* s) { return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt; }

}  // namespace

// Joins the constant tables with the behaviours looked up by leaf id and returns a new catalog by
// value on each call. Nothing here needs a consumer: whatever depends on settings, language or
// account role is stored as a function and evaluated when it is called with a build or consumer.
SettingsCatalog buildSettingsCatalog() {
  std::vector<SettingsCategory> categories;
  for (const CategoryRow& row : kCategories) {
    // Only the fixed fields are set here. Groups, subtitleBuilder and trailingBuilder are filled
    // in below, and a category that matches none of those branches keeps the two builders as the
    // type initialises them.
    SettingsCategory c{.id = QString::fromLatin1(row.id),
                       .icon = row.icon,
                       .titleKey = QString::fromLatin1(row.titleKey),
                       .titleFallback = QString::fromUtf8(row.titleFallback),
                       .page = row.page,
                       .passesFocusKey = row.passesFocusKey,
                       .keywords = QString::fromLatin1(row.keywords),
                       .showOnHome = row.onHome};
    for (const GroupRow& g : row.groups) {
      SettingsGroupSpec group{.headerKey = catalogText(g.headerKey), .headerFallback = catalogText(g.headerFallback)};
      for (const LeafRow& l : g.leaves) {
        // Looked up once per leaf and then spread over the fields below. An id without an entry
        // still produces a leaf, with its title, scope and keywords but an empty behaviour.
        const SettingsLeafBehaviour behaviour = settingsLeafBehaviour(QString::fromLatin1(l.id));
        // The category's page wins over the leaf's own. For example, delete_data gets
        // SettingsPages::privacy from its category, whereas data_usage keeps
        // SettingsPages::dataUsage because the machines category has a null page.
        group.leaves.push_back(SettingsLeaf{.id = QString::fromLatin1(l.id),
                                            .icon = l.icon,
                                            .titleKey = QString::fromLatin1(l.titleKey),
                                            .titleFallback = catalogText(l.fallback),
                                            .keywords = QString::fromLatin1(l.keywords),
                                            .scope = l.scope,
                                            .rowBuilder = behaviour.rowBuilder,
                                            .openAction = behaviour.openAction,
                                            .visibleWhen = predicate(l.shown),
                                            // The leaves of a category with its own page go with that page.
                                            .page = row.page ? row.page : behaviour.page});
      }
      c.groups.push_back(std::move(group));
    }
    if (row.subtitleKey) {
      // Converted once and captured by value, so the builder does not depend on the loop's row.
      // The text itself is looked up on each call, with the consumer of that moment.
      const QString key = QString::fromLatin1(row.subtitleKey);
      const QString fallback = QString::fromUtf8(row.subtitleFallback);
      c.subtitleBuilder = [key, fallback](Consumer& consumer) { return dlString(consumer, key, fallback); };
    } else if (c.id == QLatin1String("about")) {
      // The version is the same in each language and needs no provider, so the consumer goes
      // unused. This branch is reached only because the about row has a null subtitleKey; giving
      // it one would replace the version.
      c.subtitleBuilder = [](Consumer&) { return VersionInfo::versionWithBuild(); };
    }
    if (c.id == QLatin1String("appearance")) {
      // The swatch is created without a parent, so whoever calls the builder has to place it or
      // delete it. The colour is read at that call and not when the catalog is built.
      c.trailingBuilder = [](const SettingsBuild& b) -> QWidget* {
        return new AccentSwatch(b.consumer.watch(settingsProvider).accent.primary);
      };
    }
    // Has to stay the last use of c in the loop, since the id comparisons above read it and the
    // move empties it.
    categories.push_back(std::move(c));
  }
  return SettingsCatalog(std::move(categories));
}

}  // namespace wendrake
