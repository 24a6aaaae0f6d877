/*
 * Lists the project plugins and the built-in terminal controls with their account switches. render
 * resolves each catalog or manifest entry against one preference snapshot, packs the result in an
 * ExtsRowSpec and lets ExtsRow lay out icon, texts, state line and switch. Switches and retries
 * write through the toggles notifier, and the rows change when render runs again. After the first
 * frame the page refreshes the toggles, may offer to carry over this device's old hidden
 * extensions and may open the detail page of a requested plugin. Coroutines and delayed callbacks
 * check that the page still exists before they touch it.
 */
#include "app/screens/settings/extensions_screen.h"

#include <algorithm>
#include <set>

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/app_switch.h"
#include "app/components/clamped_text.h"
#include "app/components/dialog_box.h"
#include "app/components/paint_helpers.h"
#include "app/components/tappable.h"
#include "runtime/ui/svg_icon.h"
#include "app/components/themed_text.h"
#include "app/providers/extension_discovery_provider.h"
#include "app/providers/extension_toggles_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/settings/extension_detail_screen.h"
#include "app/screens/settings/settings_category_screen.h"
#include "app/screens/settings/settings_rows.h"
#include "app/services/extensions/extension_discovery.h"
#include "app/services/extensions/extension_toggles.h"
#include "app/providers/l10n_source.h"
#include "app/services/project_plugins/project_plugin_catalog.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {
namespace {

constexpr QRgb kExtsAmber = 0xFFF59E0B;
constexpr QRgb kExtsRed = 0xFFEF4444;
constexpr QRgb kExtsGreen = 0xFF22C55E;
constexpr QRgb kExtsGrey = 0xFF77807F;
constexpr int kExtsRowIconSize = 22;
constexpr int kExtsStateIconSize = 14;
constexpr int kExtsSubtitleLines = 3;
constexpr int kExtsMigrationDialogWidth = 380;

// Symbols the shared set lacks, on its 24-unit grid.
constexpr const char* kExtsEmptyCircleSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
    R"(stroke-width="1.8"><circle cx="12" cy="12" r="8.5"/></svg>)";
// The stroke is currentColor, so the drawing holds no colour itself; the row icon passes the
// theme's text colour when it paints.
constexpr const char* kExtsPluginSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
    R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<path d="M4 8h4V6.5a2 2 0 0 1 4 0V8h4v4h1.5a2 2 0 0 1 0 4H16v4H4v-4h1.5a2 2 0 0 0 0-4H4z"/></svg>)";

QString extsText(Consumer& c, const char* key, const char* fallback) {
  return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// An icon in a fixed colour: a shared glyph, an SVG of our own, or a turning ring.
class ExtsStateIcon : public QWidget {
 public:
  enum class Kind { glyph, svg, spinner };
  // The kind decides which argument counts: the glyph for glyph, the drawing for svg, neither for
  // spinner. Callers pass Glyph::none or a null svg for the one that is not used.
  ExtsStateIcon(Kind kind, Glyph glyph, const char* svg, QColor color, int size, QWidget* parent)
      : QWidget(parent), kind_(kind), glyph_(glyph), svg_(svg ? QByteArray(svg) : QByteArray()), color_(color) {
    setFixedSize(size, size);
  }
  void setColor(QColor color) {
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRectF r(rect());
    switch (kind_) {
      case Kind::glyph: paintGlyph(p, glyph_, color_, r); break;
      case Kind::svg: paintSvgIcon(p, svg_, color_, r); break;
      case Kind::spinner:
        paintBusyRing(p, r.adjusted(2, 2, -2, -2), color_, 1.6);
        break;
    }
  }

 private:
  Kind kind_;
  Glyph glyph_;
  QByteArray svg_;
  QColor color_;
};

// The row's state line: by the write state first, then the preference line.
class ExtsStateLine : public QWidget {
 public:
  // A write that is under way, waiting for sync or failed hides the preference line, because that
  // is the more urgent news. Each case has to set text, colour and icon together, as the code
  // after the switch uses all three.
  ExtsStateLine(Consumer& c, const ExtensionRowState& row, ExtensionWriteState write, std::function<void()> retry, QWidget* parent)
      : QWidget(parent) {
    setObjectName(QString::fromLatin1(kExtensionStateLineName));
    auto* line = edgeRow(this, 6);
    QString text;
    QColor color;
    ExtsStateIcon* icon = nullptr;
    switch (write) {
      case ExtensionWriteState::saving:
        text = extsText(c, "extensionStateSaving", "Saving…");
        color = QColor::fromRgba(kExtsGrey);
        icon = new ExtsStateIcon(ExtsStateIcon::Kind::spinner, Glyph::none, nullptr, color, kExtsStateIconSize, this);
        break;
      case ExtensionWriteState::pendingSync:
        text = extsText(c, "extensionStatePendingSync", "Saved on this device · Will sync when connected");
        color = QColor::fromRgba(kExtsAmber);
        icon = new ExtsStateIcon(ExtsStateIcon::Kind::glyph, Glyph::cloudOff, nullptr, color, kExtsStateIconSize, this);
        break;
      case ExtensionWriteState::failed:
        text = extsText(c, "extensionStateSaveFailed", "Couldn't save this setting");
        color = QColor::fromRgba(kExtsRed);
        icon = new ExtsStateIcon(ExtsStateIcon::Kind::glyph, Glyph::error, nullptr, color, kExtsStateIconSize, this);
        break;
      case ExtensionWriteState::settled: {
        // The same key serves the translation and the fallback table, so the wording agrees with
        // the detail page where no translation applies.
        const QString key = extensionStateKey(row);
        text = dlString(c, key, kExtensionStateFallbacksOf(key));
        // A warning takes amber before anything else. Green needs both the preference on and the
        // outcome showing, so a row that is on but has no matching context, if it is no warning,
        // stays grey like one that is off.
        color = row.isWarning() ? QColor::fromRgba(kExtsAmber)
                : row.state == ExtensionPreferenceState::on && row.outcome == ExtensionOutcome::showing
                    ? QColor::fromRgba(kExtsGreen)
                    : QColor::fromRgba(kExtsGrey);
        icon = _iconFor(row, color);
        break;
      }
    }
    line->addWidget(icon, 0, Qt::AlignVCenter);
    text_ = new ClampedText(text, sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::muted, 2, this);
    text_->setObjectName(QStringLiteral("extensionStateText"));
    // Replaces the muted role given above, so that text and icon have the same colour.
    text_->setFixedColor(color);
    line->addWidget(text_, 1);
    if (write == ExtensionWriteState::failed) {
      auto* again = new AppButton(ButtonVariant::text, Glyph::none, extsText(c, "extensionSaveRetry", "Try again"), this);
      again->setObjectName(QString::fromLatin1(kExtensionRetryName));
      // The button holds its own copy of the callback and may be given an empty one; calling an
      // empty std::function would throw.
      QObject::connect(again, &QAbstractButton::clicked, this, [retry] {
        if (retry) retry();
      });
      line->addWidget(again);
    }
  }
  QString text() const { return text_->text(); }
  QColor color() const { return text_->color(); }

 private:
  // Decides in the same order as extensionStateKey, preference before outcome, so icon and text
  // describe the same state. Only an entry that is on gets as far as the outcome.
  ExtsStateIcon* _iconFor(const ExtensionRowState& row, QColor color) {
    using K = ExtsStateIcon::Kind;
    switch (row.state) {
      case ExtensionPreferenceState::protectedEntry: return new ExtsStateIcon(K::glyph, Glyph::lock, nullptr, color, kExtsStateIconSize, this);
      case ExtensionPreferenceState::offByUser:
      case ExtensionPreferenceState::offByDefault:
        return new ExtsStateIcon(K::glyph, Glyph::visibilityOff, nullptr, color, kExtsStateIconSize, this);
      case ExtensionPreferenceState::on: break;
    }
    switch (row.outcome) {
      case ExtensionOutcome::showing: return new ExtsStateIcon(K::glyph, Glyph::checkCircle, nullptr, color, kExtsStateIconSize, this);
      case ExtensionOutcome::unsupportedPlatform: return new ExtsStateIcon(K::glyph, Glyph::devices, nullptr, color, kExtsStateIconSize, this);
      case ExtensionOutcome::permissionBlocked: return new ExtsStateIcon(K::glyph, Glyph::lock, nullptr, color, kExtsStateIconSize, this);
      // The empty circle stands for each outcome without a symbol of its own, such as no context,
      // capacity or suppressed. A new outcome gets it too, without any change here.
      default: return new ExtsStateIcon(K::svg, Glyph::none, kExtsEmptyCircleSvg, color, kExtsStateIconSize, this);
    }
  }

  ClampedText* text_;
};

// What render knows about one row, moved into ExtsRow. iconSvg wins over icon when it is set, and
// the three callbacks may be empty.
struct ExtsRowSpec {
  QString title;
  QString subtitle;
  Glyph icon = Glyph::none;
  // A plain pointer that the spec does not own; render passes a constant of this file.
  const char* iconSvg = nullptr;
  ExtensionRowState state;
  ExtensionWriteState write = ExtensionWriteState::settled;
  std::function<void(bool)> onChanged;
  std::function<void()> onRetry;
  std::function<void()> onTap;  // plugin rows only
  QString subjectId;
};

// The switch writes through `setter`; a retry writes again what the row resolved to.
void wireExtsSwitch(ExtsRowSpec& spec, std::function<QCoro::Task<void>(bool)> setter) {
  // Worked out once, here, so spec.state has to be filled in before this call. A row that resolved
  // to on or protected retries with true, one that is off with false, whatever the switch shows at
  // that moment.
  const bool retryValue =
      spec.state.state == ExtensionPreferenceState::on || spec.state.state == ExtensionPreferenceState::protectedEntry;
  // Both callbacks hold a copy of the setter and start its task through spawn, so the click
  // handler returns without waiting for the write.
  spec.onChanged = [setter](bool on) { spawn(setter(on), "extensions.switch"); };
  spec.onRetry = [setter, retryValue] { spawn(setter(retryValue), "extensions.retry"); };
}

// One extension: icon, title, subtitle, state line and its switch (or "Required").
class ExtsRow : public Tappable<QWidget>, public Themed {
 public:
  // Lays the row out for one width class. A change of compact does not rearrange an existing row;
  // the page builds new rows instead.
  ExtsRow(Consumer& c, ExtsRowSpec spec, bool compact, QWidget* parent = nullptr) : Tappable(parent) {
    onTap = spec.onTap;
    setObjectName(QString::fromLatin1(kExtensionRowName));
    setProperty("subjectId", spec.subjectId);
    // Subject id and layout are also set as dynamic properties, so they can be read from a row
    // without knowing its class.
    setProperty("compact", compact);
    if (onTap) setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    // The two icon classes differ, and the conditional operator needs one common type, hence the
    // casts to QWidget*.
    QWidget* icon = spec.iconSvg ? static_cast<QWidget*>(new ExtsSvgIcon(spec.iconSvg, kExtsRowIconSize, this))
                                 : static_cast<QWidget*>(new GlyphView(spec.icon, ColorRole::text, kExtsRowIconSize, this));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    auto* title = new ThemedLabel(spec.title, sizedRole(AppTheme::dark().text.bodyLarge, 15, true), ColorRole::text, this);
    title->setObjectName(QStringLiteral("extensionRowTitle"));
    title->setWordWrap(true);
    titleLine->addWidget(title, 1);
    column->addLayout(titleLine);
    if (!spec.subtitle.isEmpty()) {
      auto* sub = new ClampedText(spec.subtitle, sizedRole(AppTheme::dark().text.bodyMedium, 13), ColorRole::muted,
                                  kExtsSubtitleLines, this);
      sub->setObjectName(QStringLiteral("extensionRowSubtitle"));
      column->addWidget(sub);
    }
    auto* state = new ExtsStateLine(c, spec.state, spec.write, spec.onRetry, this);
    QWidget* control = _switch(c, spec);
    // In the compact layout the control moves from the title line to the state line, which leaves
    // the title the full width. Both are already made, so the two branches differ only in
    // placement.
    if (compact) {
      auto* bottom = new QHBoxLayout;
      bottom->addWidget(state, 1);
      bottom->addWidget(control, 0, Qt::AlignVCenter);
      column->addLayout(bottom);
    } else {
      titleLine->addWidget(control, 0, Qt::AlignTop);
      column->addWidget(state);
    }
    row->addLayout(column, 1);
  }
  void applyTheme(const ThemeData& theme) override {
    // Hover is the text colour at 5 % opacity, so it darkens a light theme and lightens a dark
    // one.
    hover_ = theme.textColor;
    hover_.setAlphaF(0.05);
  }

 protected:
  // Entering and leaving only ask for a repaint; paintEvent finds out with underMouse whether the
  // pointer is there, so no hover flag has to be kept.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void paintEvent(QPaintEvent*) override {
    // Rows without a tap action, here the built-in controls, show no hover, in line with the
    // pointing hand set only for rows that can be tapped.
    if (onTap && underMouse()) QPainter(this).fillRect(rect(), hover_);
  }

 private:
  // A plugin icon of our own, in the text colour.
  class ExtsSvgIcon : public QWidget, public Themed {
   public:
    ExtsSvgIcon(const char* svg, int size, QWidget* parent) : QWidget(parent), svg_(svg) { setFixedSize(size, size); }
    void applyTheme(const ThemeData& theme) override {
      color_ = theme.textColor;
      update();
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      paintSvgIcon(p, svg_, color_, QRectF(rect()));
    }

   private:
    QByteArray svg_;
    QColor color_;
  };

  // Returns the control at the row's edge: a lock with a label for a protected entry, a switch
  // otherwise. The protected one has no handler, so such a row offers no way to write.
  QWidget* _switch(Consumer& c, const ExtsRowSpec& spec) {
    if (spec.state.state == ExtensionPreferenceState::protectedEntry) {
      auto* box = new QWidget(this);
      box->setObjectName(QString::fromLatin1(kExtensionRowRequiredName));
      auto* line = edgeRow(box, 4);
      line->addWidget(new GlyphView(Glyph::lock, ColorRole::muted, 16, box));
      const QString required = extsText(c, "extensionRequiredLabel", "Required");
      line->addWidget(new ThemedLabel(required, sizedRole(AppTheme::dark().text.labelMedium, kSmallTextSize), ColorRole::muted, box));
      // Reads for example "Control status. Required. Cannot be turned off." The last sentence is
      // taken from the fallback table and so stays in English.
      box->setAccessibleName(spec.title + QStringLiteral(". ") + required + QStringLiteral(". ") +
                             kExtensionStateFallbacksOf(QStringLiteral("extensionStateRequired")) + QStringLiteral("."));
      return box;
    }
    auto* toggle = new AppSwitch(this);
    toggle->setObjectName(QString::fromLatin1(kExtensionRowSwitchName));
    toggle->setCheckable(true);
    // Protected entries have returned above, so only the on state checks the switch; both off
    // states leave it unchecked.
    toggle->setChecked(spec.state.state == ExtensionPreferenceState::on);
    toggle->setAccessibleName(spec.title + QStringLiteral(" account setting"));
    auto changed = spec.onChanged;
    // clicked comes from the user and carries the new checked state. Qt does not emit it for
    // setChecked, so building a row never writes a preference.
    QObject::connect(toggle, &QAbstractButton::clicked, this, [changed](bool on) {
      if (changed) changed(on);
    });
    return toggle;
  }

  QColor hover_;
};

// The header is made without a parent; the column it is added to takes it over.
QWidget* extsGroupHeader(Consumer& c, const char* key, const char* fallback) {
  return new SettingsSectionHeader(extsText(c, key, fallback));
}

OverlayHost* extsDialogHost(QWidget* anchor) { return anchor ? OverlayHost::of(anchor) : nullptr; }

// The migration question: true to turn off everywhere, false to keep this device as
// it is, none when dismissed without a button.
QCoro::Task<std::optional<bool>> extsAskLegacyMigration(QWidget* anchor, Consumer& c, const QStringList& names) {
  OverlayHost* host = extsDialogHost(anchor);
  // With nowhere to show the question the result is the same as a dismissal, so nothing is decided
  // for the user.
  if (!host) co_return std::nullopt;
  auto* box = new QWidget;
  box->setObjectName(QString::fromLatin1(kExtensionMigrationName));
  box->setFixedWidth(kExtsMigrationDialogWidth);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(20, 20, 20, 16);
  column->setSpacing(12);
  auto* heading = new ThemedLabel(extsText(c, "extensionMigrationTitle", "Keep these extensions off everywhere?"),
                                  sizedRole(AppTheme::dark().text.titleLarge, 18, true), ColorRole::text, box);
  heading->setWordWrap(true);
  column->addWidget(heading);
  // A dash takes the place of the names when the list is empty, so the sentence has no gap.
  const QString joined = names.isEmpty() ? QString::fromUtf8("—") : names.join(QStringLiteral(", "));
  auto* text = new ThemedLabel(dlFill(c, QStringLiteral("extensionMigrationBody"), {{QStringLiteral("names"), joined}},
                                      QStringLiteral("This device currently hides {names}. Apply that choice to all your devices?")),
                               sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::muted, box);
  text->setObjectName(QStringLiteral("extensionMigrationBody"));
  text->setWordWrap(true);
  column->addWidget(text);
  auto* keep = new AppButton(ButtonVariant::text, Glyph::none, extsText(c, "extensionMigrationKeepLocal", "Keep this device as it is"), box);
  keep->setObjectName(QString::fromLatin1(kExtensionMigrationKeepName));
  auto* apply = new AppButton(ButtonVariant::filled, Glyph::none, extsText(c, "extensionMigrationApply", "Turn off everywhere"), box);
  apply->setObjectName(QString::fromLatin1(kExtensionMigrationApplyName));
  addAnswerRow(column, keep, apply, box);
  // The box has no parent at this point, so the provider scope and the theme are given to it
  // directly before it is shown.
  ProviderScope::attach(box, &c.container());
  applyThemeToTree(box, c.read(appThemeProvider));
  Future<QVariant> shown = host->showDialog(box);
  QVariant answer;
  try {
    answer = co_await shown;
  } catch (...) {
    // A dialog that ends with an exception counts as dismissed; the error goes no further than
    // this function.
    co_return std::nullopt;
  }
  // The type is checked before the value because toBool gives false for an invalid QVariant.
  // Without the check a dismissal would look like "Keep this device as it is", and the caller
  // would record the offer as declined.
  if (answer.typeId() != QMetaType::Bool) co_return std::nullopt;
  co_return answer.toBool();
}

}  // namespace

// Wording and icon by qualified id. The order here has no effect on the page, which follows the
// manifest, and a control without a row is still listed, with its id as the title.
const std::vector<BuiltInControlCopy> kBuiltInControlCopy = {
    {"wendrake.assets/ledger", "extensionBuiltInAssetsTitle", "Captured assets", "extensionBuiltInAssetsSubtitle",
     "Shows useful links and files found in terminal output", Glyph::attachment},
    {"wendrake.terminal/connectivity", "extensionBuiltInConnectivityTitle", "Connection status",
     "extensionBuiltInConnectivitySubtitle", "Shows whether this terminal is connected and up to date", Glyph::network},
    {"wendrake.terminal/zoom", "extensionBuiltInZoomTitle", "Text size", "extensionBuiltInZoomSubtitle",
     "Adjusts terminal text size", Glyph::zoomIn},
    {"wendrake.terminal/recent_prompts", "extensionBuiltInRecentPromptsTitle", "Recent prompts",
     "extensionBuiltInRecentPromptsSubtitle", "Reuses recent commands and prompts", Glyph::quote},
    {"wendrake.files/transfers", "extensionBuiltInTransfersTitle", "File transfers", "extensionBuiltInTransfersSubtitle",
     "Shows active uploads and downloads", Glyph::swap},
    {"wendrake.terminal/work_item_lock", "extensionBuiltInControlStatusTitle", "Control status",
     "extensionBuiltInControlStatusSubtitle", "Shows when another device is controlling this work item", Glyph::lockClock},
    {"wendrake.files/button", "extensionBuiltInFilesTitle", "Files", "extensionBuiltInFilesSubtitle",
     "Opens files for this project", Glyph::folder},
    {"wendrake.narration/speak_pane", "extensionBuiltInSpeakTitle", "Read terminal aloud", "extensionBuiltInSpeakSubtitle",
     "Reads the latest terminal output aloud", Glyph::speaker},
    {"wendrake.terminal/text_selection", "extensionBuiltInSelectionTitle", "Select text",
     "extensionBuiltInSelectionSubtitle", "Selects and copies terminal output", Glyph::textSelect},
};

// The pointer leads into the constant table and stays valid while the program runs. The id has to
// match exactly; null means there is no wording for it.
const BuiltInControlCopy* builtInControlCopy(const QString& qualifiedId) {
  for (const BuiltInControlCopy& copy : kBuiltInControlCopy) {
    if (qualifiedId == QLatin1String(copy.qualifiedId)) return &copy;
  }
  return nullptr;
}

// Turns a plugin id into the ending of its localisation keys: "acme.work-items" becomes
// "AcmeWorkItems", so its name is looked up as "extensionPackageNameAcmeWorkItems". Only the first
// letter of each piece is changed, and "myTool" becomes "MyTool".
QString ExtensionsScreen::_keySuffix(const QString& pluginId) {
  QString out;
  QString piece;
  const auto flush = [&] {
    // Leading, trailing and doubled separators give empty pieces, which add nothing: "a..b"
    // becomes "AB".
    if (piece.isEmpty()) return;
    out += piece.left(1).toUpper() + piece.mid(1);
    piece.clear();
  };
  for (const QChar ch : pluginId) {
    if (ch == QLatin1Char('.') || ch == QLatin1Char('-') || ch == QLatin1Char('_')) {
      flush();
    } else {
      piece += ch;
    }
  }
  // The last piece has no separator after it, so the loop has not added it yet.
  flush();
  return out;
}

std::vector<PluginCatalogEntry> ExtensionsScreen::_sortedPlugins(const std::vector<PluginCatalogEntry>& plugins) {
  // Each name is lower-cased once, not at every comparison.
  struct Keyed {
    QString name;
    const PluginCatalogEntry* entry;
  };
  // Sorts small records that point into plugins instead of moving whole entries around; the
  // pointers are used only within this call, while the caller's vector stays unchanged.
  std::vector<Keyed> keyed;
  keyed.reserve(plugins.size());
  for (const PluginCatalogEntry& e : plugins) keyed.push_back({e.displayName.toLower(), &e});
  // The comparison goes by code unit, where "Z" (90) would come before "a" (97); the lower-cased
  // names avoid that. Equal names fall back to the id, so the order does not depend on the
  // catalog's.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    const int byName = QString::compare(a.name, b.name);
    return byName != 0 ? byName < 0 : a.entry->id < b.entry->id;
  });
  std::vector<PluginCatalogEntry> out;
  out.reserve(keyed.size());
  for (const Keyed& k : keyed) out.push_back(*k.entry);
  return out;
}

ExtensionsScreen::ExtensionsScreen(std::optional<QString> focusPluginId, QWidget* parent)
    : ScopedView(parent), focusPluginId_(std::move(focusPluginId)) {
  setObjectName(QString::fromLatin1(kExtensionsScreenName));
  auto* outer = addSettingsPageColumn(this);
  column_ = addSettingsPageScroll(outer, QStringLiteral("extensionsScroll"), 4, &scroll_);
  // The stretch stays behind the body that render inserts at index 0 and keeps short content at
  // the top.
  column_->addStretch(1);
  bindScope();
  // After the first frame, without waiting for each other.
  FrameScheduler::instance().addPostFrameCallback([this, alive = std::weak_ptr<bool>(alive_)] {
    // The page can be deleted before the frame comes. Its alive_ goes with it and the weak pointer
    // expires, so this test has to come before the first use of this.
    if (alive.expired()) return;
    if (ProviderContainer* c = ProviderScope::of(this)) spawn(c->read(extensionTogglesProvider).refresh(), "extensions.refresh");
    spawn(_maybeOfferLegacyMigration(), "extensions.migration");
    // Runs once for each page, from this callback alone, so coming back from the detail page does
    // not open it again.
    _maybeOpenFocus();
  });
}

ExtensionsScreen::~ExtensionsScreen() { *alive_ = false; }

// Goes by the width of the window, not of the page. Either a narrow window or a large text scale
// is enough, and a value exactly at its limit still gets the wide layout.
bool ExtensionsScreen::_wantsCompact() const {
  const QWidget* w = window();
  const int width = w ? w->width() : this->width();
  return width < kExtensionRowCompactWidth || WindowMetrics::instance().textScale() > kExtensionRowCompactTextScale;
}

void ExtensionsScreen::resizeEvent(QResizeEvent* event) {
  ScopedView::resizeEvent(event);
  // Rebuilding at each resize step would be wasteful, so only a change of layout leads to it.
  // render stores the new value in compact_, which makes the next comparison equal again.
  if (_wantsCompact() != compact_ && consumer()) rerender();
}

// Opens the detail page of the plugin the caller asked for. No id, an empty id, a hidden page or
// an id the catalog does not hold all leave the list as it is.
void ExtensionsScreen::_maybeOpenFocus() {
  if (!focusPluginId_ || focusPluginId_->isEmpty() || !isVisible()) return;
  const PluginCatalogModel& catalog = ProjectPluginCatalog::current();
  const auto it = std::find_if(catalog.plugins.begin(), catalog.plugins.end(),
                               [&](const PluginCatalogEntry& e) { return e.id == *focusPluginId_; });
  if (it == catalog.plugins.end()) return;
  // The new screen takes the entry by value, so it does not depend on the catalog model after this
  // call.
  if (Navigator* nav = Navigator::of(this)) (void)nav->push(new ExtensionDetailScreen(*it), QStringLiteral("extension-detail"));
}

// Asks at most once for each page, and only when this device still has old hidden extensions and
// the offer was not declined before.
QCoro::Task<void> ExtensionsScreen::_maybeOfferLegacyMigration() {
  const std::weak_ptr<bool> alive = alive_;
  ProviderContainer* c = ProviderScope::of(this);
  if (!c || migrationShown_ || !isVisible()) co_return;
  ExtensionTogglesNotifier& toggles = c->read(extensionTogglesProvider);
  if (toggles.state().legacyDisabled.empty()) co_return;
  if (toggles.legacyMigrationDeclined()) co_return;
  if (alive.expired() || !isVisible() || !consumer()) co_return;
  // Set before the dialog is awaited, so a second call made while the question is open returns at
  // the first check.
  migrationShown_ = true;
  const QStringList names = toggles.legacyMigrationTargets();
  const std::optional<bool> answer = co_await extsAskLegacyMigration(this, *consumer(), names);
  // The dialog may stay open for long. If the page was deleted or hidden meanwhile, the answer is
  // dropped and nothing is written.
  if (alive.expired() || !isVisible()) co_return;
  // A dialog dismissed without a button decides nothing: the offer comes back next time.
  if (answer == true) {
    spawn(c->read(extensionTogglesProvider).migrateLegacyMasters(), "extensions.migrate");
  } else if (answer == false) {
    // An empty optional equals neither true nor false, so a dismissal passes both branches and
    // leaves the offer open.
    c->read(extensionTogglesProvider).declineLegacyMigration();
  }
  if (consumer()) rerender();
}

// Makes the introductions appear again and reports the outcome in a snack bar, with the save error
// text if the reset returns false.
QCoro::Task<void> ExtensionsScreen::_resetIntroductions() {
  const std::weak_ptr<bool> alive = alive_;
  ProviderContainer* c = ProviderScope::of(this);
  if (!c) co_return;
  const bool ok = co_await c->read(extensionDiscoveryProvider).resetIntroductions();
  // Nothing of the page may be used after the wait until this check has passed; the weak pointer
  // itself lives in the coroutine.
  if (alive.expired() || !isVisible()) co_return;
  OverlayHost* host = OverlayHost::of(this);
  if (!host) co_return;
  const QString text = ok ? dlString(*c, QStringLiteral("extensionsDiscoveryResetTitle"), QStringLiteral("Show extension introductions again"))
                          : dlString(*c, QStringLiteral("extensionStateSaveFailed"), QStringLiteral("Couldn't save this setting"));
  (void)host->snackBars().show(SnackBar{.text = text});
}

// Builds all groups from a single snapshot, so the rows, their write states and the count of
// left-over choices belong to the same moment.
void ExtensionsScreen::render(Consumer& c) {
  const ExtensionToggles& toggles = c.watch(extensionTogglesProvider);
  const ExtensionPreferenceSnapshot& snapshot = toggles.snapshot;
  // Stored before any row is made: the rows below use it, and resizeEvent compares against it to
  // see whether the layout still fits.
  compact_ = _wantsCompact();
  ProviderContainer* container = &c.container();

  // The cast relies on the constructor, where addSettingsPageColumn gave this page its vertical
  // layout; another kind of layout there would break it.
  auto* outer = static_cast<QVBoxLayout*>(layout());
  placeSettingsTitleBar(outer, extsText(c, "settingsExtensionsTitle", "Extensions"), true, this);

  auto* body = new QWidget;
  auto* column = edgeColumn(body, 4);
  auto* scope = new ThemedLabel(extsText(c, "extensionsAccountScope", "Changes apply to all your devices."),
                                sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::muted, body);
  scope->setWordWrap(true);
  scope->setContentsMargins(4, 4, 4, 4);
  column->addWidget(scope);

  // Project extensions, by display name in lower case, ties by id.
  column->addWidget(extsGroupHeader(c, "extensionsProjectGroup", "Project extensions"));
  const std::vector<PluginCatalogEntry> plugins = _sortedPlugins(ProjectPluginCatalog::current().plugins);
  // The group keeps its header and shows an explanation in place of the rows.
  if (plugins.empty()) {
    auto* empty = new QWidget(body);
    empty->setObjectName(QString::fromLatin1(kExtensionsEmptyName));
    auto* e = new QVBoxLayout(empty);
    e->setContentsMargins(16, 12, 16, 12);
    e->addWidget(new ThemedLabel(extsText(c, "extensionsProjectEmptyTitle", "No project extensions available"),
                                 sizedRole(AppTheme::dark().text.bodyLarge, 15, true), ColorRole::text, empty));
    auto* line = new ThemedLabel(extsText(c, "extensionsProjectEmptyBody",
                                        "Your Wendrake setup is not offering any project-specific controls."),
                                 sizedRole(AppTheme::dark().text.bodyMedium, 13), ColorRole::muted, empty);
    line->setWordWrap(true);
    e->addWidget(line);
    column->addWidget(new SettingsGroup({empty}, body));
  } else {
    std::vector<QWidget*> rows;
    for (const PluginCatalogEntry& entry : plugins) {
      const ExtensionRowState state = resolveExtensionRow(pluginRowInputs(entry, snapshot));
      const QString id = entry.id;
      // Ending of the translation keys for name and description; without a translation the
      // catalog's own texts are shown.
      const QString suffix = _keySuffix(id);
      // The tap handler outlives this render. It therefore holds the page through a QPointer,
      // which turns null when the page is deleted, and a copy of the entry, since plugins is local
      // to this function.
      QPointer<ExtensionsScreen> self = this;
      ExtsRowSpec spec{
          .title = dlString(c, QStringLiteral("extensionPackageName") + suffix, entry.displayName),
          .subtitle = dlString(c, QStringLiteral("extensionPackageDescription") + suffix, entry.description),
          .iconSvg = kExtsPluginSvg,
          .state = state,
          .write = snapshot.writeStateFor(ExtensionSubjectKind::plugin, id),
          .onTap = [self, entry] {
            if (!self) return;
            if (Navigator* nav = Navigator::of(self)) (void)nav->push(new ExtensionDetailScreen(entry), QStringLiteral("extension-detail"));
          },
          .subjectId = id,
      };
      // The setter keeps the container and a copy of the id, not the page, so a retry does not
      // depend on this page. It is wired after the spec is complete, because the retry value is
      // read from its state.
      wireExtsSwitch(spec, [container, id](bool on) {
        return container->read(extensionTogglesProvider).setPackageEnabled(id, on);
      });
      rows.push_back(new ExtsRow(c, std::move(spec), compact_));
    }
    column->addWidget(new SettingsGroup(std::move(rows), body));
  }

  // Built-in controls, in manifest order, user-facing ones only.
  column->addWidget(extsGroupHeader(c, "extensionsBuiltInGroup", "Built-in controls"));
  std::vector<QWidget*> builtIns;
  for (const TerminalRailEntry& entry : terminalRailManifest()) {
    // Entries of any other subject kind get no row, so they cannot be switched here.
    if (entry.subject != RailSubjectKind::userFacing) continue;
    const QString qualified = entry.id.qualified();
    const BuiltInControlCopy* copy = builtInControlCopy(qualified);
    // Unlike plugins, built-in controls take protection and platform support from the manifest
    // entry, while the default is fixed to on and permissions always count as granted.
    const ExtensionRowState state = resolveExtensionRow(ExtensionRowInputs{
        .choice = snapshot.choiceFor(ExtensionSubjectKind::nativeContribution, qualified),
        .defaultEnabled = true,
        .isProtected = entry.authority == RailAuthority::protectedEntry,
        .platformSupported = entry.platforms.supports(),
        .permissionsGranted = true});
    // Writing takes the structured id, whereas the snapshot and the wording are looked up by its
    // qualified string.
    const ContributionId cid = entry.id;
    // A control without wording shows its qualified id, the settings glyph and no subtitle, so a
    // new manifest entry appears even before it has a row in the table.
    ExtsRowSpec spec{
        .title = copy ? extsText(c, copy->titleKey, copy->titleFallback) : qualified,
        .subtitle = copy ? extsText(c, copy->subtitleKey, copy->subtitleFallback) : QString(),
        .icon = copy ? copy->icon : Glyph::settings,
        .state = state,
        .write = snapshot.writeStateFor(ExtensionSubjectKind::nativeContribution, qualified),
        .subjectId = qualified,
    };
    wireExtsSwitch(spec, [container, cid](bool on) { return container->read(extensionTogglesProvider).setEnabled(cid, on); });
    builtIns.push_back(new ExtsRow(c, std::move(spec), compact_));
  }
  if (!builtIns.empty()) column->addWidget(new SettingsGroup(std::move(builtIns), body));

  // Saved choices for plugins the catalog no longer holds.
  std::set<QString> known;
  // Built from the full list shown above, so a choice for a listed plugin is not taken for a
  // left-over. When none is left over, the line is omitted.
  for (const PluginCatalogEntry& e : plugins) known.insert(e.id);
  const std::size_t orphans = snapshot.orphaned(known).size();
  if (orphans > 0) {
    auto* line = new ThemedLabel(dlFill(c, QStringLiteral("extensionsUnavailableChoiceCount"),
                                        {{QStringLiteral("count"), QString::number(orphans)}},
                                        QStringLiteral("{count} saved choice is for an extension no longer available.")),
                                 sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::muted, body);
    line->setObjectName(QString::fromLatin1(kExtensionsOrphanName));
    line->setWordWrap(true);
    line->setContentsMargins(4, 8, 4, 0);
    column->addWidget(line);
  }

  column->addSpacing(12);
  SettingsBaseRow* reset = makeSettingsActionRow(
      Glyph::refresh, extsText(c, "extensionsDiscoveryResetTitle", "Show extension introductions again"),
      extsText(c, "extensionsDiscoveryResetBody", "Extensions you have already seen will be introduced once more."), true,
      [self = QPointer<ExtensionsScreen>(this)] {
        // The row's handler can run only while the page exists, but the coroutine it starts may go
        // on longer and does its own checks.
        if (self) spawn(self->_resetIntroductions(), "extensions.reset");
      });
  reset->setObjectName(QString::fromLatin1(kExtensionsResetName));
  column->addWidget(new SettingsGroup({reset}, body));

  // The finished body replaces the previous one in one step, without a moment in which the column
  // is empty. The first render has no previous body, and deleting null has no effect.
  column_->insertWidget(0, body);
  delete body_;
  body_ = body;
  // Applied once all groups are in place, so the rows and labels made in this render are covered
  // together.
  applyThemeToTree(body, c.read(appThemeProvider));
}

}  // namespace wendrake
