/*
 * Shows one catalog plugin on a page of its own and supplies the wording for extension states,
 * capabilities, places and trust. The fixed tables at the top turn catalog strings into text, and
 * each lookup has a defined answer for a string it does not know. render watches the toggles,
 * resolves the row from the entry and the current snapshot, builds a complete new body and swaps
 * it for the old one. The status switch writes through the toggles notifier and does not change
 * the page itself; the page changes when render runs again.
 */
#include "app/screens/settings/extension_detail_screen.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/expansion_tile.h"
#include "app/components/themed_text.h"
#include "app/providers/extension_toggles_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/settings/settings_category_screen.h"
#include "app/screens/settings/settings_rows.h"
#include "app/services/extensions/extension_toggles.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

// Opaque colours in 0xAARRGGBB form; they are read with fromRgba, which takes the alpha byte from
// the value. Green marks granted access, amber access that is not granted.
constexpr QRgb kDetailGreen = 0xFF22C55E;
constexpr QRgb kDetailAmber = 0xFFF59E0B;
constexpr int kDetailKeyColumnWidth = 132;
constexpr int kDetailPermissionIconSize = 20;

// A capability's wording: exact, or a prefix followed by what the capability names.
struct DetailPermissionWording {
  // Compared whole, or as the start of the capability when prefix is set. The part of a capability
  // after the prefix is placed between before and after; an exact row shows before alone.
  const char* capability;
  bool prefix;
  const char* before;
  const char* after;
};

// Searched from the top, and the first match wins. A prefix row keeps its colon, so the part that
// is cut off begins right after it.
const DetailPermissionWording kDetailPermissionWordings[] = {
    {"project.read.metadata", false, "See project names and file details", ""},
    {"project.read.files:", true, "Read files in ", ""},
    {"process.exec:", true, "Run ", " checks"},
    {"work.read.associations", false, "See which work belongs to this project", ""},
    {"work.read.labels", false, "See work labels", ""},
};

struct DetailSlotPlace {
  // Matched with startsWith, so one row covers every slot whose name begins with this text.
  const char* slotPrefix;
  ExtensionText place;
};

// None of these prefixes is the beginning of another, so their order does not matter. A new row
// that overlaps one of them has to stand before the more general row.
const DetailSlotPlace kDetailSlotPlaces[] = {
    {"terminal.", {"extensionPlaceTerminal", "Terminal bar"}},
    {"work.row", {"extensionPlaceWorkList", "Work list"}},
    {"work.detail", {"extensionPlaceWorkDetails", "Work details"}},
};

struct DetailTrustWording {
  const char* trust;
  ExtensionText text;
};

// Trust levels matched by their exact string. The "{publisher}" mark stays in the text until
// render fills in the publisher id.
const DetailTrustWording kDetailTrustWordings[] = {
    {"first-party", {"extensionTrustFirstParty", "Made by Wendrake"}},
    {"verified", {"extensionTrustVerified", "Verified publisher: {publisher}"}},
};
// Kept out of the table because it is the answer for each trust string the table does not hold,
// the empty one included. An unknown level is thus never presented as verified.
constexpr ExtensionText kDetailTrustCommunity{"extensionTrustCommunity",
                                        "Community publisher · Review its access before turning it on"};

// Keys are plain ASCII, but fallbacks hold characters such as "·", so the fallback has to be
// decoded as UTF-8.
QString detailText(Consumer& c, const ExtensionText& t) {
  return dlString(c, QString::fromLatin1(t.key), QString::fromUtf8(t.fallback));
}

QString detailText(Consumer& c, const char* key, const char* fallback) { return detailText(c, ExtensionText{key, fallback}); }

// A glyph in a fixed colour, whatever the theme.
class DetailFixedGlyph : public QWidget {
 public:
  DetailFixedGlyph(Glyph glyph, QColor color, int size, QWidget* parent) : QWidget(parent), glyph_(glyph), color_(color) {
    setFixedSize(size, size);
  }
  Glyph glyph() const { return glyph_; }
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintGlyph(p, glyph_, color_, QRectF(rect()));
  }

 private:
  Glyph glyph_;
  QColor color_;
};

// The larger top margin, 20 against 6 below, sets the sections apart; the body's column is built
// with a spacing of 0.
ThemedLabel* detailSectionHeading(const QString& text, QWidget* parent) {
  auto* label = new ThemedLabel(text, sizedRole(AppTheme::dark().text.titleSmall, kSmallTextSize, true), ColorRole::primary, parent);
  label->setContentsMargins(4, 20, 4, 6);
  return label;
}

ThemedLabel* detailBodyText(const QString& text, const char* name, QWidget* parent) {
  auto* label = new ThemedLabel(text, sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  label->setContentsMargins(4, 2, 4, 2);
  return label;
}

// The key in a fixed-width muted column, the value selectable.
QWidget* detailKeyValue(const QString& key, const QString& value, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(8);
  auto* k = new ThemedLabel(key, sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::muted, line);
  k->setFixedWidth(kDetailKeyColumnWidth);
  // Aligned to the top so that the key stays beside the first line when a long value wraps.
  row->addWidget(k, 0, Qt::AlignTop);
  auto* v = new ThemedLabel(value, sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::text, line);
  v->setWordWrap(true);
  v->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  row->addWidget(v, 1);
  return line;
}

}  // namespace

// Each key that extensionStateKey can return has a row here. A new key needs one too: the detail
// page shows only the fallback, so its state line would otherwise be empty.
const std::vector<ExtensionText> kExtensionStateTexts = {
    {"extensionStateShowing", "On · Showing now"},
    {"extensionStateOnNoContext", "On · Appears in matching projects"},
    {"extensionStateOffByUser", "Off by you"},
    {"extensionStateOffByDefault", "Off by default"},
    {"extensionStateNotUsedHere", "On · Not used by this project"},
    {"extensionStateUnavailable", "On · Status unavailable right now"},
    {"extensionStateUnsupportedDevice", "On · Not available on this device"},
    {"extensionStateClientTooOld", "On · Update Wendrake to use this here"},
    {"extensionStateMissingRuntime", "On · This Wendrake app cannot open it"},
    {"extensionStatePermissionBlocked", "On · Waiting for required access"},
    {"extensionStatePermissionBlockedOff", "Off by default · Access required"},
    {"extensionStateCapacity", "On · Not showing here because this area is full"},
    {"extensionStateEquivalentShown", "On · An equivalent action is already shown"},
    {"extensionStateRequired", "Cannot be turned off"},
};

QString kExtensionStateFallbacksOf(const QString& key) {
  for (const ExtensionText& t : kExtensionStateTexts) {
    if (key == QLatin1String(t.key)) return QString::fromUtf8(t.fallback);
  }
  return {};
}

// The preference decides first, and only a row that is on goes on to the outcome. Off by the user
// stays "off by you" even with blocked permissions, while off by default with blocked permissions
// has a key of its own that tells about the required access.
QString extensionStateKey(const ExtensionRowState& row) {
  switch (row.state) {
    case ExtensionPreferenceState::protectedEntry: return QStringLiteral("extensionStateRequired");
    case ExtensionPreferenceState::offByDefault:
      return row.outcome == ExtensionOutcome::permissionBlocked ? QStringLiteral("extensionStatePermissionBlockedOff")
                                                                : QStringLiteral("extensionStateOffByDefault");
    case ExtensionPreferenceState::offByUser: return QStringLiteral("extensionStateOffByUser");
    case ExtensionPreferenceState::on: break;
  }
  switch (row.outcome) {
    case ExtensionOutcome::showing: return QStringLiteral("extensionStateShowing");
    case ExtensionOutcome::noContext: return QStringLiteral("extensionStateOnNoContext");
    case ExtensionOutcome::notUsedHere: return QStringLiteral("extensionStateNotUsedHere");
    case ExtensionOutcome::unavailable: return QStringLiteral("extensionStateUnavailable");
    case ExtensionOutcome::unsupportedPlatform: return QStringLiteral("extensionStateUnsupportedDevice");
    case ExtensionOutcome::clientTooOld: return QStringLiteral("extensionStateClientTooOld");
    case ExtensionOutcome::missingRuntime: return QStringLiteral("extensionStateMissingRuntime");
    case ExtensionOutcome::permissionBlocked: return QStringLiteral("extensionStatePermissionBlocked");
    case ExtensionOutcome::capacity: return QStringLiteral("extensionStateCapacity");
    case ExtensionOutcome::equivalentShown: return QStringLiteral("extensionStateEquivalentShown");
    // A suppressed contribution reads as off by the user although its preference state is on.
    case ExtensionOutcome::suppressed: return QStringLiteral("extensionStateOffByUser");
  }
  // Reached only with a value outside the enumerators. The switch has no default label, so a
  // compiler that warns about unhandled enumerators can point to a new outcome.
  return QStringLiteral("extensionStateOffByUser");
}

// Two inputs are fixed for plugins: they are not protected, and each platform counts as supported.
// What differs between plugins is the saved choice, the default and whether the permissions are
// satisfied.
ExtensionRowInputs pluginRowInputs(const PluginCatalogEntry& entry, const ExtensionPreferenceSnapshot& snapshot) {
  return ExtensionRowInputs{.choice = snapshot.choiceFor(ExtensionSubjectKind::plugin, entry.id),
                            .defaultEnabled = entry.defaultEnabled,
                            .isProtected = false,
                            .platformSupported = true,
                            .permissionsGranted = entry.permissionsSatisfied()};
}

// For example "process.exec:lint" matches the row with the prefix "process.exec:", the rest is
// "lint", and the result is "Run lint checks". "work.read.labels" has to match whole and gives
// "See work labels".
QString extensionPermissionCopy(const QString& capability) {
  for (const DetailPermissionWording& w : kDetailPermissionWordings) {
    const QString name = QString::fromLatin1(w.capability);
    if (w.prefix ? capability.startsWith(name) : capability == name) {
      if (!w.prefix) return QString::fromUtf8(w.before);
      return QString::fromUtf8(w.before) + capability.mid(name.size()) + QString::fromUtf8(w.after);
    }
  }
  // A capability without wording is shown as it is, so the user still sees that the access is
  // asked for.
  return capability;
}

// Slots "work.row.badge", "terminal.left" and "work.row" give Work list, then Terminal bar: the
// third slot leads to a place already listed. A slot that fits no prefix adds nothing, so the
// result can be empty.
std::vector<ExtensionText> extensionPlaces(const QStringList& slotNames) {
  std::vector<ExtensionText> out;
  for (const QString& slot : slotNames) {
    for (const DetailSlotPlace& p : kDetailSlotPlaces) {
      if (!slot.startsWith(QLatin1String(p.slotPrefix))) continue;
      // This compares the pointers, not the characters. It works because out holds only copies
      // taken from this table, so the same place carries the same pointer; it relies on no two
      // rows sharing a key.
      const bool listed = std::any_of(out.begin(), out.end(), [&](const ExtensionText& t) { return t.key == p.place.key; });
      if (!listed) out.push_back(p.place);
      break;
    }
  }
  return out;
}

ExtensionText extensionTrustText(const QString& trust) {
  for (const DetailTrustWording& w : kDetailTrustWordings) {
    if (trust == QLatin1String(w.trust)) return w.text;
  }
  return kDetailTrustCommunity;
}

// The entry is the page's own copy and is not read again from the catalog. Later renders therefore
// differ only by the toggles, the texts and the theme.
ExtensionDetailScreen::ExtensionDetailScreen(PluginCatalogEntry entry, QWidget* parent)
    : ScopedView(parent), entry_(std::move(entry)) {
  setObjectName(QString::fromLatin1(kExtensionDetailName));
  auto* outer = edgeColumn(this, 0);
  // The display name as it stands, not looked up.
  outer->addWidget(makeSettingsTitleBar(entry_.displayName, true, this));
  column_ = addSettingsPageScroll(outer, QStringLiteral("extensionDetailScroll"), 4, &scroll_);
  // The stretch stays last in the column and takes the spare height, and render inserts the body
  // above it at index 0. bindScope follows once column_ is set, because render needs it.
  column_->addStretch(1);
  bindScope();
}

ExtensionDetailScreen::~ExtensionDetailScreen() = default;

// Builds the whole page anew at each call; nothing in the body is updated in place.
void ExtensionDetailScreen::render(Consumer& c) {
  const ExtensionToggles& toggles = c.watch(extensionTogglesProvider);
  const ExtensionRowState row = resolveExtensionRow(pluginRowInputs(entry_, toggles.snapshot));
  auto* body = new QWidget;
  auto* column = edgeColumn(body, 0);

  // Status: the English state text always (the page shows the fallbacks only).
  column->addWidget(detailSectionHeading(detailText(c, "extensionDetailsStatus", "Status"), body));
  // A protected entry counts as on, so the switch does not show it as off.
  const bool on = row.state == ExtensionPreferenceState::on || row.state == ExtensionPreferenceState::protectedEntry;
  // The switch handler below takes the container pointer and a copy of the id instead of the page,
  // so it touches neither the page nor its entry when it runs.
  ProviderContainer* container = &c.container();
  const QString id = entry_.id;
  SettingsBaseRow* status = makeSettingsSwitchRow(
      Glyph::layers, detailText(c, "settingsExtensionsTitle", "Extensions"), kExtensionStateFallbacksOf(extensionStateKey(row)),
      on, true, false, [container, id](bool value) {
        spawn(container->read(extensionTogglesProvider).setPackageEnabled(id, value), "extensions.detail");
      });
  status->setObjectName(QString::fromLatin1(kExtensionDetailSwitchRowName));
  column->addWidget(new SettingsGroup({status}, body));

  // About.
  column->addWidget(detailSectionHeading(detailText(c, "extensionDetailsAbout", "About"), body));
  // An empty description leaves out its line; the version line is there in any case.
  if (!entry_.description.isEmpty()) column->addWidget(detailBodyText(entry_.description, kExtensionDetailDescriptionName, body));
  column->addWidget(detailBodyText(dlFill(c, QStringLiteral("extensionDetailsVersion"), {{QStringLiteral("version"), entry_.version}},
                                    QStringLiteral("Version {version}")),
                             kExtensionDetailVersionName, body));

  // Publisher.
  column->addWidget(detailSectionHeading(detailText(c, "extensionDetailsPublisher", "Publisher"), body));
  // The publisher id is passed for each trust level, though among the fallbacks only the verified
  // one has a place for it.
  const ExtensionText trust = extensionTrustText(entry_.trust);
  column->addWidget(detailBodyText(dlFill(c, QString::fromLatin1(trust.key), {{QStringLiteral("publisher"), entry_.publisherId}},
                                    QString::fromUtf8(trust.fallback)),
                             kExtensionDetailTrustName, body));

  // Access.
  column->addWidget(detailSectionHeading(detailText(c, "extensionDetailsAccess", "Access"), body));
  for (const PluginPermissionState& p : entry_.permissions) {
    auto* line = new QWidget(body);
    line->setObjectName(QString::fromLatin1(kExtensionDetailPermissionName));
    auto* r = new QHBoxLayout(line);
    r->setContentsMargins(4, 6, 4, 6);
    r->setSpacing(12);
    // Icon and colour go by the grant alone.
    auto* icon = new DetailFixedGlyph(p.granted ? Glyph::checkCircle : Glyph::lock,
                                QColor::fromRgba(p.granted ? kDetailGreen : kDetailAmber), kDetailPermissionIconSize, line);
    icon->setObjectName(QStringLiteral("extensionPermissionIcon"));
    r->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* title = new ThemedLabel(extensionPermissionCopy(p.capability), sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize),
                                  ColorRole::text, line);
    title->setObjectName(QStringLiteral("extensionPermissionTitle"));
    title->setWordWrap(true);
    texts->addWidget(title);
    // A new request takes precedence over the grant in the text. A permission that is both newly
    // requested and granted shows the green check with "New access requested".
    const QString state = p.newlyRequested ? detailText(c, "extensionPermissionNew", "New access requested")
                          : p.granted      ? detailText(c, "extensionPermissionGranted", "Granted")
                                           : detailText(c, "extensionPermissionNotGranted", "Not granted");
    auto* sub = new ThemedLabel(state, sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::muted, line);
    sub->setObjectName(QStringLiteral("extensionPermissionState"));
    texts->addWidget(sub);
    r->addLayout(texts, 1);
    column->addWidget(line);
  }
  // The app cannot grant access: the hub holds the grants, so say where they are given.
  const bool waiting = std::any_of(entry_.permissions.begin(), entry_.permissions.end(),
                                   [](const PluginPermissionState& p) { return !p.granted; });
  // One permission without a grant is enough for the note. With no permissions at all any_of is
  // false, and the note is left out.
  if (waiting) {
    column->addWidget(detailBodyText(
        detailText(c, "extensionPermissionWhereGranted",
                   "Access is granted on your Wendrake hub, not in this app. This page shows it once the hub has "
                   "granted it."),
        kExtensionDetailAccessNoteName, body));
  }

  // Where it appears.
  column->addWidget(detailSectionHeading(detailText(c, "extensionDetailsWhereShown", "Where it appears"), body));
  QStringList places;
  for (const ExtensionText& p : extensionPlaces(entry_.slotNames)) places << detailText(c, p);
  if (!places.isEmpty()) column->addWidget(detailBodyText(places.join(QString::fromUtf8(" · ")), kExtensionDetailPlacesName, body));

  // Technical details, collapsed.
  auto* technical = new ExpansionTile(Glyph::code, detailText(c, "extensionDetailsTechnical", "Technical details"), body);
  technical->setObjectName(QString::fromLatin1(kExtensionDetailTechnicalName));
  // These rows show the catalog values untranslated, the raw capability strings included, unlike
  // the worded lines above.
  auto* facts = new QWidget;
  auto* factColumn = new QVBoxLayout(facts);
  factColumn->setContentsMargins(0, 0, 0, 8);
  factColumn->setSpacing(0);
  factColumn->addWidget(detailKeyValue(QStringLiteral("id"), entry_.id, facts));
  factColumn->addWidget(detailKeyValue(QStringLiteral("version"), entry_.version, facts));
  factColumn->addWidget(detailKeyValue(QStringLiteral("publisher"), entry_.publisherId, facts));
  factColumn->addWidget(detailKeyValue(QStringLiteral("trust"), entry_.trust, facts));
  factColumn->addWidget(detailKeyValue(QStringLiteral("default_enabled"),
                                 entry_.defaultEnabled ? QStringLiteral("true") : QStringLiteral("false"), facts));
  factColumn->addWidget(detailKeyValue(QStringLiteral("slots"), entry_.slotNames.join(QStringLiteral(", ")), facts));
  for (const PluginPermissionState& p : entry_.permissions) {
    factColumn->addWidget(
        detailKeyValue(p.capability, p.granted ? QStringLiteral("granted") : QStringLiteral("not granted"), facts));
  }
  technical->setBody(facts);
  column->addSpacing(12);
  column->addWidget(technical);

  // The new body goes in before the old one is deleted. On the first render body_ is null, and
  // delete does nothing; later the destructor of the old widget takes it and its children out of
  // the layout.
  column_->insertWidget(0, body);
  delete body_;
  body_ = body;
  // Comes last because widgets are added to the body up to this point, and the theme has to reach
  // the complete tree.
  applyThemeToTree(body, c.read(appThemeProvider));
}

}  // namespace wendrake
