#pragma once
// The one static catalog of every setting: categories holding groups of leaves.
// The settings home lists the categories and searches the leaves, the generic
// category page draws their rows. Built once on first use and never changed; what
// changes (settings, role, hub address, which pages exist) is read through the
// consumer at the moment of the call, so a page that asks rebuilds on a change.

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/components/glyph.h"
#include "app/services/settings/settings_scope.h"
#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

class Consumer;
class ProviderContainer;

// Makes a settings page for pushing; the focus key names the leaf to land on.
using SettingsPageMaker = std::function<QWidget*(const std::optional<QString>& focusKey)>;

// One page maker per page of the catalog that another part of the program owns. A
// leaf or category whose maker is empty is not shown, so nothing half-built is.
struct SettingsPages {
  SettingsPageMaker account;
  SettingsPageMaker privacy;
  SettingsPageMaker snippets;
  SettingsPageMaker extensions;
  SettingsPageMaker language;
  SettingsPageMaker daemonAutoUpdate;
  SettingsPageMaker agentHooks;
  SettingsPageMaker dataUsage;
  SettingsPageMaker llmCost;
  SettingsPageMaker licenses;
  SettingsPageMaker cli;
  SettingsPageMaker fileDrops;
  SettingsPageMaker machines;
  // The what's-new sheet of the version row; empty: the row does not react.
  std::function<void(QWidget* context)> showWhatsNew;
  // The update row; empty: the leaf is not shown.
  std::function<QWidget*()> updateTile;
};
extern Provider<SettingsPages> settingsPagesProvider;  // keepAlive

// The page that a context is on, and the consumer it watches through.
struct SettingsBuild {
  QWidget* page;
  Consumer& consumer;
};

struct SettingsLeaf {
  static constexpr const char* kSelfId = "_self";

  QString id;
  Glyph icon = Glyph::none;
  QString titleKey;
  std::optional<QString> titleFallback;
  QString keywords;
  SettingsScope scope = SettingsScope::account;
  // The leaf's row on the generic category page, given its localised title.
  std::function<QWidget*(const SettingsBuild& build, const QString& title)> rowBuilder;
  // Opens the leaf's editor directly; completes when it has closed. The container
  // outlives the page, which may be gone by then.
  std::function<QCoro::Task<void>(QWidget* page, ProviderContainer& container)> openAction;
  // Absent: always visible. May watch holders through the consumer.
  std::function<bool(const SettingsBuild& build)> visibleWhen;
  // The page registry entry the leaf opens; an empty maker hides the leaf.
  SettingsPageMaker SettingsPages::*page = nullptr;

  bool isVisible(const SettingsBuild& build) const;
  QString titleFor(Consumer& consumer) const;
};

struct SettingsGroupSpec {
  std::optional<QString> headerKey;
  std::optional<QString> headerFallback;
  std::vector<SettingsLeaf> leaves;
};

struct SettingsCategory {
  QString id;
  Glyph icon = Glyph::none;
  QString titleKey;
  QString titleFallback;
  std::vector<SettingsGroupSpec> groups;
  // The category's own page, from the registry; none: the generic category page.
  SettingsPageMaker SettingsPages::*page = nullptr;
  // Whether the focus key is handed to the own page.
  bool passesFocusKey = true;
  QString keywords;
  std::function<QString(Consumer& consumer)> subtitleBuilder;
  // The home row's trailing element; none: a chevron.
  std::function<QWidget*(const SettingsBuild& build)> trailingBuilder;
  bool showOnHome = true;
  // The "_self" leaf of a category without leaves, made once with the catalog.
  SettingsLeaf self;

  // Every leaf of every group, in group order, visible or not.
  std::vector<const SettingsLeaf*> leaves() const;
  std::vector<const SettingsLeaf*> visibleLeaves(const SettingsBuild& build) const;
  bool hasLeaves() const;
  // False while the category's own page has no maker.
  bool isAvailable(const SettingsBuild& build) const;
  // The own page for the focus key, or null for the generic page (or no maker).
  QWidget* makePage(Consumer& consumer, const std::optional<QString>& focusKey) const;
  QString titleFor(Consumer& consumer) const;
  // The subtitle builder's text, else the first four visible titles and ", +n".
  QString subtitleFor(const SettingsBuild& build) const;
};

struct SettingsIndexEntry {
  const SettingsCategory* category;
  const SettingsLeaf* leaf;
};

class SettingsCatalog {
 public:
  explicit SettingsCatalog(std::vector<SettingsCategory> categories);

  const std::vector<SettingsCategory>& categories() const { return categories_; }
  // The categories shown on the home, in catalog order (all but the account).
  std::vector<const SettingsCategory*> homeCategories() const;
  // Null for an id the catalog does not hold.
  const SettingsCategory* categoryById(const QString& id) const;
  // Visible leaves of available categories, in catalog order; one "_self" entry for
  // each available category without leaves. Computed afresh on every call.
  std::vector<SettingsIndexEntry> index(const SettingsBuild& build) const;

 private:
  std::vector<SettingsCategory> categories_;
};

// The process-wide catalog, built on first access.
const SettingsCatalog& settingsCatalog();
// The catalog's contents (settings_catalog_contents.cpp).
SettingsCatalog buildSettingsCatalog();

// --- Search ---

// One entry to rank, with its titles in the language in force. The lower-case texts
// a query is matched against are made once, with the entry, not on every query.
struct SettingsSearchEntry {
  SettingsSearchEntry(SettingsIndexEntry entry, QString leafTitle, QString categoryTitle);

  const SettingsIndexEntry entry;
  const QString leafTitle;
  const QString categoryTitle;
  // The leaf title lower-cased; then it, the leaf's keywords, the category title
  // lower-cased and the category's keywords, one blank between each.
  const QString loweredTitle;
  const QString searchedText;
};

struct SettingsMatch {
  const SettingsCategory* category;
  const SettingsLeaf* leaf;
  int score;  // 3: every token in the leaf title, 2: some, 1: none
};

// The query lower-cased and split at runs of whitespace, empty pieces dropped.
std::vector<QString> settingsSearchTokens(const QString& query);
// Every entry whose title, keywords, category title and category keywords hold each
// token, by score (highest first), ties in entry order. Plain substring tests.
std::vector<SettingsMatch> rankSettingsMatches(const std::vector<SettingsSearchEntry>& entries, const QString& query);
// The index of the catalog with its titles, ready for ranking.
std::vector<SettingsSearchEntry> settingsSearchEntries(const SettingsCatalog& catalog, const SettingsBuild& build);

// --- Opening pages ---

// Pushes `page` as a full-screen page on the navigator nearest `context` without
// waiting for it to close; deletes it when there is none.
void _pushSettings(QWidget* context, QWidget* page, const QString& name = QStringLiteral("settings-page"));

}  // namespace wendrake
