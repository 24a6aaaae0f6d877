/*
 * Shows the settings home and swaps its body between the category list and ranked search results.
 * The constructor builds the lasting parts once: the search field, its clear button and the
 * scrolling column. Typing stores the text in query_ and calls rerender(), and render() then
 * builds a fresh body from the trimmed query and deletes the old one. Rows in either body end in
 * _openCategory, which pushes the category's page, with a leaf to focus when the row was a search
 * hit for one.
 */
#include "app/screens/settings/settings_screen.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "app/components/themed_text.h"
#include "app/providers/theme_provider.h"
#include "app/screens/settings/settings_catalog.h"
#include "app/screens/settings/settings_category_screen.h"
#include "app/screens/settings/settings_rows.h"
#include "app/providers/l10n_source.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

constexpr int kHomePageMaxWidth = 720;
constexpr int kHomePagePadding = 16;
constexpr int kSearchHeight = 40;
constexpr int kHomeGap = 8;

// The search field's look from the theme in force.
class SearchBox : public QWidget, public Themed {
 public:
  // Takes the field and the button as children, so Qt deletes them with the box, while the screen
  // keeps its own pointers to both.
  SearchBox(QLineEdit* edit, QToolButton* clear, QWidget* parent) : QWidget(parent), edit_(edit) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 4, 0);
    row->setSpacing(8);
    icon_ = new FadedGlyph(Glyph::none, ColorRole::muted, 18, 1.0, this, SettingsSymbol::search);
    row->addWidget(icon_);
    edit->setParent(this);
    edit->setFrame(false);
    row->addWidget(edit, 1);
    clear->setParent(this);
    row->addWidget(clear);
    setFixedHeight(kSearchHeight);
  }
  void applyTheme(const ThemeData& theme) override {
    // A theme may leave the card colour unset, which shows as an invalid QColor; the surface
    // colour then fills the pill.
    fill_ = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
    border_ = theme.divider.color;
    QPalette pal = edit_->palette();
    // The field's own background is made transparent so the pill painted behind it shows through.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, theme.textColor);
    pal.setColor(QPalette::PlaceholderText, theme.mutedText);
    edit_->setPalette(pal);
    // The two colours are read only while painting, so a theme change needs a repaint to appear.
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHairlinePill(p, rect(), border_, fill_);
  }

 private:
  QLineEdit* edit_;
  FadedGlyph* icon_;
  QColor fill_, border_;
};

}  // namespace

SettingsScreen::SettingsScreen(bool pushed, QWidget* parent) : ScopedView(parent), pushed_(pushed) {
  setObjectName(QStringLiteral("settingsScreen"));
  // The page's own background, so the title bar and the field sit on the theme's page colour.
  setAutoFillBackground(true);
  auto* outer = addSettingsPageColumn(this);
  search_ = new QLineEdit;
  search_->setObjectName(QString::fromLatin1(kSettingsSearchName));
  search_->setInputMethodHints(Qt::ImhNoPredictiveText);
  clear_ = new QToolButton;
  clear_->setObjectName(QString::fromLatin1(kSettingsSearchClearName));
  clear_->setAutoRaise(true);
  clear_->setFixedSize(32, 32);
  auto* clearGlyph = new GlyphView(Glyph::close, ColorRole::muted, 16, clear_);
  // Mouse events over the glyph go straight to the button, which owns the click.
  clearGlyph->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Centres the 16 pixel glyph in the 32 pixel button: (32 - 16) / 2 = 8.
  clearGlyph->move(8, 8);
  clear_->setVisible(false);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(kHomePagePadding, 4, kHomePagePadding, 8);
  auto* box = new SearchBox(search_, clear_, this);
  box->setMaximumWidth(kHomePageMaxWidth);
  searchRow->addWidget(box);
  outer->addLayout(searchRow);
  column_ = addSettingsPageScroll(outer, QStringLiteral("settingsHomeScroll"), 0, &scroll_);
  // The stretch stays last in the column; render() inserts the body at index 0, above it, so a
  // short body keeps to the top.
  column_->addStretch(1);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { _onQuery(text); });
  // Clearing emits textChanged, so _onQuery hides the button and rebuilds the body with no extra
  // work here.
  connect(clear_, &QAbstractButton::clicked, this, [this] { search_->clear(); });
  // Binding comes last because render() uses the layout, field, button and column made above.
  bindScope();
}

SettingsScreen::~SettingsScreen() = default;

// The button follows the raw text while render() trims it: a query of two spaces shows the clear
// button but still leaves the category list up.
void SettingsScreen::_onQuery(const QString& text) {
  query_ = text;
  clear_->setVisible(!query_.isEmpty());
  rerender();
}

void SettingsScreen::render(Consumer& c) {
  // The cast is unchecked, so this widget's layout must remain a QVBoxLayout.
  auto* outer = static_cast<QVBoxLayout*>(layout());
  placeSettingsTitleBar(outer, dlString(c, QStringLiteral("settingsTitle"), QStringLiteral("Settings")), pushed_, this);
  search_->setPlaceholderText(dlString(c, QStringLiteral("settingsSearchHint"), QStringLiteral("Search settings")));
  clear_->setToolTip(dlString(c, QStringLiteral("clear"), QStringLiteral("Clear")));
  const QString trimmed = query_.trimmed();
  // The new body is built and inserted before the old one is deleted. On the first pass body_ is
  // null and the delete does nothing.
  QWidget* body = trimmed.isEmpty() ? _buildHome(c) : _buildSearchResults(c, trimmed);
  column_->insertWidget(0, body);
  delete body_;
  body_ = body;
}

QWidget* SettingsScreen::_buildHome(Consumer& c) {
  auto* home = new QWidget;
  home->setObjectName(QString::fromLatin1(kSettingsHomeName));
  auto* column = edgeColumn(home, 0);
  column->addWidget(new AccountCard);
  column->addSpacing(kHomeGap);
  const SettingsBuild build{this, c};
  std::vector<QWidget*> rows;
  for (const SettingsCategory* category : settingsCatalog().homeCategories()) {
    if (!category->isAvailable(build)) continue;
    // The trailing widget is optional; a category without a builder passes null.
    QWidget* trailing = category->trailingBuilder ? category->trailingBuilder(build) : nullptr;
    // The click handler keeps the category's pointer, so the catalog's entries must outlive the
    // row. It passes no focus key, which opens the page without singling out a leaf.
    auto* row = makeSettingsActionRow(category->icon, category->titleFor(c), category->subtitleFor(build), true,
                                      [this, category] { _openCategory(*category, std::nullopt); }, trailing);
    row->setObjectName(QStringLiteral("settingsCategory-") + category->id);
    rows.push_back(row);
  }
  column->addWidget(new SettingsGroup(std::move(rows)));
  return home;
}

QString SettingsScreen::_resultSubtitle(Consumer& c, const SettingsMatch& m) {
  // A self leaf stands for the category as a whole, so it shows the category's own subtitle.
  // Another leaf shows which category it belongs to, followed by a suffix for its scope.
  if (m.leaf->id == QLatin1String(SettingsLeaf::kSelfId)) return m.category->subtitleFor({this, c});
  return m.category->titleFor(c) +
         settingsScopeSuffix(m.leaf->scope, [&c](const QString& key, const QString& english) {
           return dlString(c.container(), key, english);
         });
}

QWidget* SettingsScreen::_buildSearchResults(Consumer& c, const QString& trimmed) {
  auto* results = new QWidget;
  results->setObjectName(QString::fromLatin1(kSettingsResultsName));
  auto* column = edgeColumn(results);
  const std::vector<SettingsMatch> matches =
      rankSettingsMatches(settingsSearchEntries(settingsCatalog(), {this, c}), trimmed);
  // With no match the label takes the place of the row group, and the function returns early.
  if (matches.empty()) {
    auto* empty = new ThemedLabel(dlString(c, QStringLiteral("settingsSearchEmpty"), QStringLiteral("No matching settings")),
                                  sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::muted, results);
    empty->setObjectName(QString::fromLatin1(kSettingsSearchEmptyName));
    empty->setAlignment(Qt::AlignCenter);
    empty->setContentsMargins(0, 48, 0, 0);
    column->addWidget(empty);
    return results;
  }
  std::vector<QWidget*> rows;
  for (const SettingsMatch& m : matches) {
    const bool self = m.leaf->id == QLatin1String(SettingsLeaf::kSelfId);
    // The click handler runs after the local matches are gone, so it captures the category pointer
    // and its own copy of the leaf id rather than m.
    const SettingsCategory* category = m.category;
    std::optional<QString> focus = self ? std::nullopt : std::optional<QString>(m.leaf->id);
    auto* row = makeSettingsActionRow(m.leaf->icon, m.leaf->titleFor(c), _resultSubtitle(c, m), true, [this, category, focus] {
      // Later: clearing the field rebuilds the page, and with it this row.
      QMetaObject::invokeMethod(
          this,
          [this, category, focus] {
            // The query is emptied before the page is pushed, so the screen underneath goes back
            // to the category list. This screen is the context of the queued call, so Qt drops the
            // call if the screen is destroyed first.
            search_->clear();
            _openCategory(*category, focus);
          },
          Qt::QueuedConnection);
    });
    // Self leaves share one id, so their names use the category's id instead: a category "sound"
    // would give "settingsResult-sound-self".
    row->setObjectName(QStringLiteral("settingsResult-") + (self ? category->id + QStringLiteral("-self") : m.leaf->id));
    rows.push_back(row);
  }
  column->addWidget(new SettingsGroup(std::move(rows)));
  return results;
}

void SettingsScreen::_openCategory(const SettingsCategory& category, const std::optional<QString>& focusKey) {
  // Without a consumer there is nothing to build the page with, so the tap is ignored.
  Consumer* c = consumer();
  if (!c) return;
  // A category with its own page builder uses it; otherwise the general category screen is opened
  // by id.
  QWidget* page = category.page ? category.makePage(*c, focusKey) : new SettingsCategoryScreen(category.id, focusKey);
  _pushSettings(this, page, QStringLiteral("settings-") + category.id);
}

}  // namespace wendrake
