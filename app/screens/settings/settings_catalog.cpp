/*
 * Answers what the settings catalog shows, opens and finds. A registry provider holds the page
 * makers, and leaves and categories point into it by member pointer, so an empty maker hides its
 * entry. Searching runs from the catalog's index through entries with localised, lower-cased
 * titles to a ranked list. Results are raw pointers into the catalog, which must outlive them.
 */
#include "app/screens/settings/settings_catalog.h"

#include <algorithm>

#include <QWidget>

#include "app/screens/connections/connections_screen.h"
#include "app/screens/settings/account_screen.h"
#include "app/screens/settings/data_usage_screen.h"
#include "app/screens/settings/extensions_screen.h"
#include "app/screens/settings/llm_cost_screen.h"
#include "app/screens/settings/settings_category_screen.h"
#include "app/screens/settings/settings_pages_registry.h"
#include "app/screens/snippets/snippets_screen.h"
#include "app/providers/l10n_source.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

// The pages that exist so far; each later page's owner fills in its entry.
Provider<SettingsPages> settingsPagesProvider(
    "settingsPages",
    [](Ref&) {
      SettingsPages pages{
          .account = [](const std::optional<QString>& focusKey) -> QWidget* {
            return withSettingsBackBar(new AccountScreen(focusKey));
          },
          .snippets = [](const std::optional<QString>&) -> QWidget* { return new SnippetsScreen; },
          .extensions = [](const std::optional<QString>&) -> QWidget* { return new ExtensionsScreen; },
      };
      pages.dataUsage = [](const std::optional<QString>&) -> QWidget* { return new DataUsageScreen; };
      pages.llmCost = [](const std::optional<QString>&) -> QWidget* { return new LlmCostScreen; };
      addPrivacyAboutAndMachinePages(pages);
      // Assigned after the call above, so this maker stands whatever that call put in the same
      // slot.
      pages.machines = [](const std::optional<QString>&) -> QWidget* {
        return withSettingsBackBar(new ConnectionsScreen);
      };
      return pages;
    },
    Lifetime::keepAlive);

namespace {

constexpr int kSubtitleTitles = 4;

// A null member pointer means the entry needs no registry page and counts as set. Otherwise the
// registry is watched, so the asking page rebuilds when it changes.
bool pageMakerSet(Consumer& c, SettingsPageMaker SettingsPages::*page) {
  if (!page) return true;
  return static_cast<bool>(c.watch(settingsPagesProvider).*page);
}

}  // namespace

bool SettingsLeaf::isVisible(const SettingsBuild& build) const {
  // The registry test comes first, so the leaf's own condition is not run, and watches nothing,
  // while its page has no maker.
  if (!pageMakerSet(build.consumer, page)) return false;
  return !visibleWhen || visibleWhen(build);
}

QString SettingsLeaf::titleFor(Consumer& c) const { return dlString(c, titleKey, titleFallback); }

// The pointers lead into this category's own vectors, so moving, copying over or editing the
// category leaves them dangling.
std::vector<const SettingsLeaf*> SettingsCategory::leaves() const {
  std::vector<const SettingsLeaf*> out;
  for (const SettingsGroupSpec& g : groups) {
    for (const SettingsLeaf& leaf : g.leaves) out.push_back(&leaf);
  }
  return out;
}

std::vector<const SettingsLeaf*> SettingsCategory::visibleLeaves(const SettingsBuild& build) const {
  std::vector<const SettingsLeaf*> out;
  for (const SettingsLeaf* leaf : leaves()) {
    if (leaf->isVisible(build)) out.push_back(leaf);
  }
  return out;
}

bool SettingsCategory::hasLeaves() const {
  return std::any_of(groups.begin(), groups.end(), [](const SettingsGroupSpec& g) { return !g.leaves.empty(); });
}

bool SettingsCategory::isAvailable(const SettingsBuild& build) const { return pageMakerSet(build.consumer, page); }

QWidget* SettingsCategory::makePage(Consumer& c, const std::optional<QString>& focusKey) const {
  if (!page) return nullptr;
  // Read, not watched: making a page is a single act, and a later registry change should not
  // rebuild the caller.
  const SettingsPageMaker& make = c.read(settingsPagesProvider).*page;
  if (!make) return nullptr;
  return make(passesFocusKey ? focusKey : std::nullopt);
}

QString SettingsCategory::titleFor(Consumer& c) const { return dlString(c, titleKey, titleFallback); }

// With six visible leaves the text is four titles followed by ", +2"; with exactly four there is
// no suffix, and with none the text is empty.
QString SettingsCategory::subtitleFor(const SettingsBuild& build) const {
  if (subtitleBuilder) return subtitleBuilder(build.consumer);
  const std::vector<const SettingsLeaf*> shown = visibleLeaves(build);
  QStringList titles;
  for (std::size_t i = 0; i < shown.size() && i < kSubtitleTitles; ++i) titles << shown[i]->titleFor(build.consumer);
  QString out = titles.join(QStringLiteral(", "));
  if (shown.size() > kSubtitleTitles) out += QStringLiteral(", +%1").arg(shown.size() - kSubtitleTitles);
  return out;
}

// The self leaf keeps a null page and no condition, so by itself it is always visible; whether it
// is listed depends on the category's availability, tested in the index.
SettingsCatalog::SettingsCatalog(std::vector<SettingsCategory> categories) : categories_(std::move(categories)) {
  for (SettingsCategory& c : categories_) {
    c.self = SettingsLeaf{.id = QString::fromLatin1(SettingsLeaf::kSelfId),
                          .icon = c.icon,
                          .titleKey = c.titleKey,
                          .titleFallback = c.titleFallback,
                          .keywords = c.keywords,
                          .scope = SettingsScope::account};
  }
}

std::vector<const SettingsCategory*> SettingsCatalog::homeCategories() const {
  std::vector<const SettingsCategory*> out;
  for (const SettingsCategory& c : categories_) {
    if (c.showOnHome) out.push_back(&c);
  }
  return out;
}

const SettingsCategory* SettingsCatalog::categoryById(const QString& id) const {
  for (const SettingsCategory& c : categories_) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::vector<SettingsIndexEntry> SettingsCatalog::index(const SettingsBuild& build) const {
  std::vector<SettingsIndexEntry> out;
  for (const SettingsCategory& c : categories_) {
    if (!c.isAvailable(build)) continue;
    // Asks for leaves of any kind, not visible ones: a category whose leaves are all hidden adds
    // nothing here, instead of falling back to its self entry.
    if (!c.hasLeaves()) {
      out.push_back({&c, &c.self});
      continue;
    }
    for (const SettingsLeaf* leaf : c.visibleLeaves(build)) out.push_back({&c, leaf});
  }
  return out;
}

const SettingsCatalog& settingsCatalog() {
  // The static local lives until the process exits, so pointers to its categories and leaves can
  // be kept across rebuilds.
  static const SettingsCatalog catalog = buildSettingsCatalog();
  return catalog;
}

std::vector<QString> settingsSearchTokens(const QString& query) {
  std::vector<QString> tokens;
  const QString lower = query.toLower();
  qsizetype start = -1;
  // Runs one step past the end, where the position counts as a space and closes the last token;
  // the size test must stay first to keep at() in range. "Dark  mode" has length 10: index 4
  // closes "dark", index 6 starts the next token and index 10 closes "mode".
  for (qsizetype i = 0; i <= lower.size(); ++i) {
    const bool space = i == lower.size() || lower.at(i).isSpace();
    if (space && start >= 0) {
      tokens.push_back(lower.mid(start, i - start));
      start = -1;
    } else if (!space && start < 0) {
      start = i;
    }
  }
  return tokens;
}

namespace {

// Keywords go in as they stand while query tokens are lower-cased, so a keyword must be written in
// lower case to be found. Tokens hold no whitespace, so the blanks between the parts stop a token
// from matching across two of them.
QString settingsSearchedText(const QString& loweredTitle, const SettingsIndexEntry& e, const QString& categoryTitle) {
  QString out;
  out.reserve(loweredTitle.size() + e.leaf->keywords.size() + categoryTitle.size() + e.category->keywords.size() + 3);
  out += loweredTitle;
  out += QLatin1Char(' ');
  out += e.leaf->keywords;
  out += QLatin1Char(' ');
  out += categoryTitle.toLower();
  out += QLatin1Char(' ');
  out += e.category->keywords;
  return out;
}

}  // namespace

// Members initialise in declaration order, which must keep both titles ahead of the texts made
// from them. The "this->" matters: the plain names mean the parameters, already moved from by
// then.
SettingsSearchEntry::SettingsSearchEntry(SettingsIndexEntry entry, QString leafTitle, QString categoryTitle)
    : entry(entry),
      leafTitle(std::move(leafTitle)),
      categoryTitle(std::move(categoryTitle)),
      loweredTitle(this->leafTitle.toLower()),
      searchedText(settingsSearchedText(loweredTitle, entry, this->categoryTitle)) {}

std::vector<SettingsMatch> rankSettingsMatches(const std::vector<SettingsSearchEntry>& entries, const QString& query) {
  const std::vector<QString> tokens = settingsSearchTokens(query);
  std::vector<SettingsMatch> out;
  // Without this return a blank query would match every entry with score 3, since zero tokens in
  // the title equals zero tokens asked for.
  if (tokens.empty()) return out;
  for (const SettingsSearchEntry& e : entries) {
    bool all = true;
    std::size_t inTitle = 0;
    for (const QString& token : tokens) {
      if (!e.searchedText.contains(token)) {
        all = false;
        break;
      }
      if (e.loweredTitle.contains(token)) ++inTitle;
    }
    if (!all) continue;
    // For "dark theme", a leaf titled "Dark mode" with the keyword "theme" matches both tokens,
    // one of them in the title, and scores 2.
    const int score = inTitle == tokens.size() ? 3 : inTitle > 0 ? 2 : 1;
    out.push_back({e.entry.category, e.entry.leaf, score});
  }
  // The sort must be stable, or entries of equal score would lose their catalog order.
  std::stable_sort(out.begin(), out.end(), [](const SettingsMatch& a, const SettingsMatch& b) { return a.score > b.score; });
  return out;
}

std::vector<SettingsSearchEntry> settingsSearchEntries(const SettingsCatalog& catalog, const SettingsBuild& build) {
  std::vector<SettingsSearchEntry> out;
  for (const SettingsIndexEntry& e : catalog.index(build)) {
    // Titles are fixed at this point, so the list has to be made again after a language change or
    // when visibility changes.
    out.emplace_back(e, e.leaf->titleFor(build.consumer), e.category->titleFor(build.consumer));
  }
  return out;
}

// Takes over the page: it is either pushed or deleted, so the caller must not use it afterwards if
// no navigator was found. A null page is ignored, which lets the result of makePage be passed
// straight in.
void _pushSettings(QWidget* context, QWidget* page, const QString& name) {
  if (!page) return;
  Navigator* nav = context ? Navigator::of(context) : nullptr;
  if (!nav) {
    delete page;
    return;
  }
  (void)nav->push(page, name);
}

}  // namespace wendrake
