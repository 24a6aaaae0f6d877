#pragma once
// The generic page of one settings category: its groups, each under its header,
// holding the rows of the visible leaves. It follows every change that a row or a
// visibility rule watches. Opened on a leaf, it scrolls that row into view once,
// flashes it, and then opens the leaf's editor.

#include <memory>
#include <optional>

#include <QPointer>
#include <QString>

class QScrollArea;
class QVBoxLayout;

#include "app/components/scoped_view.h"
#include "runtime/async/alive.h"

class QScrollArea;
class QVBoxLayout;

namespace wendrake {

class SettingsLanding;
struct SettingsCategory;

// The page's title bar: a back button and a bold title. Shared by the settings pages.
QWidget* makeSettingsTitleBar(const QString& title, bool back, QWidget* page);
// For pages that keep their title bar across renders as the first item of `outer`:
// makes it at the first render, and at every later one gives it `title`, so the
// title follows a change of language like the rest of the page.
void placeSettingsTitleBar(QVBoxLayout* outer, const QString& title, bool back, QWidget* page);
// For pages whose title bar carries an action: at the first render, puts a bar with
// `title` and a back button in place of the stand-in first item of `outer` and returns
// it for the caller to add its action to; null at later renders.
QWidget* makeSettingsTitleBarOnce(QVBoxLayout* outer, const QString& title, QWidget* page);
// The outer column of a page, edge to edge, holding a stand-in where the title bar
// goes at the first render.
QVBoxLayout* addSettingsPageColumn(QWidget* page);
// `page` under a bar with only a back button, for pages that draw their own title.
QWidget* withSettingsBackBar(QWidget* page);

// Adds to `outer` a frameless scroll area named `scrollName` holding a centred column
// at most 720 wide with 16 of side padding; returns the column, and the area in `scroll`.
QVBoxLayout* addSettingsPageScroll(QVBoxLayout* outer, const QString& scrollName, int topMargin, QScrollArea** scroll);

class SettingsCategoryScreen : public ScopedView<> {
 public:
  explicit SettingsCategoryScreen(QString categoryId, std::optional<QString> focusKey = std::nullopt,
                                  QWidget* parent = nullptr);
  ~SettingsCategoryScreen() override;

  const QString& categoryId() const { return categoryId_; }
  SettingsLanding& landing() { return *landing_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // Whether the landing's open action has run (tests).
  bool landed() const { return landed_; }

 protected:
  void render(Consumer& c) override;

 private:
  QCoro::Task<void> _land();

  QString categoryId_;
  const SettingsCategory* category_;
  std::unique_ptr<SettingsLanding> landing_;
  QScrollArea* scroll_;
  QVBoxLayout* column_;
  QPointer<QWidget> body_;
  bool landingScheduled_ = false;
  bool landed_ = false;
  AliveFlag alive_;
};

// Object names, for tests.
inline constexpr const char* kSettingsBackName = "settingsBack";
inline constexpr const char* kSettingsPageTitleName = "settingsPageTitle";

}  // namespace wendrake
