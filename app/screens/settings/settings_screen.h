#pragma once
// The settings home: a search field above the account card and the category rows,
// or, while a query is typed, the ranked leaves of the catalog. A category row opens
// its page; a result opens its category on the leaf, which scrolls into view,
// flashes and opens its editor.

#include <optional>

#include <QPointer>
#include <QString>

#include "app/components/scoped_view.h"

class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace wendrake {

struct SettingsCategory;
struct SettingsMatch;

class SettingsScreen : public ScopedView<> {
 public:
  // `pushed`: a page of its own with a back button, not the Settings tab.
  explicit SettingsScreen(bool pushed = false, QWidget* parent = nullptr);
  ~SettingsScreen() override;

  QLineEdit* searchField() const { return search_; }
  QToolButton* clearButton() const { return clear_; }
  const QString& query() const { return query_; }

  // Opens the category's page, on `focusKey` when given.
  void _openCategory(const SettingsCategory& category, const std::optional<QString>& focusKey);
  QString _resultSubtitle(Consumer& c, const SettingsMatch& match);

 protected:
  void render(Consumer& c) override;

 private:
  void _onQuery(const QString& text);
  QWidget* _buildHome(Consumer& c);
  QWidget* _buildSearchResults(Consumer& c, const QString& trimmed);

  QLineEdit* search_;
  QToolButton* clear_;
  QScrollArea* scroll_;
  QVBoxLayout* column_;
  QPointer<QWidget> body_;
  QString query_;
  bool pushed_;
};

// Object names, for tests: result rows are "settingsResult-<leaf id>", category
// rows "settingsCategory-<id>".
inline constexpr const char* kSettingsSearchName = "settingsSearch";
inline constexpr const char* kSettingsSearchClearName = "settingsSearchClear";
inline constexpr const char* kSettingsSearchEmptyName = "settingsSearchEmpty";
inline constexpr const char* kSettingsHomeName = "settingsHome";
inline constexpr const char* kSettingsResultsName = "settingsResults";

}  // namespace wendrake
