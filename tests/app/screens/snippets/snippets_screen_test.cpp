/*
 * Drives the snippet list, its edit page and the picker in a harness window, over a caller page at
 * the bottom of a page stack. Cases act through clicks, keys or a menu's callback, then check the
 * visible rows, the current page and the store behind snippetsProvider. The pages and store()
 * share the harness's container, so a change made on one side shows on the other. settle() has to
 * run after an action and before widgets are looked up, because pages and rows follow the store
 * only once the event loop has turned.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "app/components/app_text_field.h"
#include "app/components/clamped_text.h"
#include "app/components/menu_button.h"
#include "app/components/themed_text.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/snippet_picker_provider.h"
#include "app/providers/snippets_provider.h"
#include "app/screens/snippets/snippets_screen.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using testing::WidgetHarness;

class SnippetsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend gets no shared disk, so a case starts with no snippets and leaves none to the
    // next.
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    harness = std::make_unique<WidgetHarness>(std::vector<Override>{overrideWithValue(preferenceStoreProvider, prefs.get())},
                                              QSize(520, 760));
    root = new QWidget;
    root->setObjectName(QStringLiteral("callerPage"));
    // The caller page is the first in the stack, so going back from the list ends on it.
    nav = harness->mount(new Navigator(root, QStringLiteral("root")));
    overlay = new OverlayHost(&harness->window());
    // A child added to a window that is already on screen stays hidden until it is shown.
    overlay->show();
    settle();
  }
  // The harness goes first, while the preferences its container points to still exist. Timers the
  // pages left behind are then run out on the clock before it is destroyed.
  void TearDown() override {
    harness.reset();
    testing::runOutPendingTimers(clock);
  }
  // Clock callbacks, layout and posted events can each bring about more of the others, so the
  // three are repeated for a few rounds.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      clock.flush();
      harness->settle();
      QCoreApplication::processEvents();
    }
  }
  SnippetsNotifier& store() { return harness->container().read(snippetsProvider); }
  // Gives null if the page on top is not the list, so a case that uses the result should check it
  // first.
  SnippetsScreen* openList() {
    (void)nav->push(new SnippetsScreen, QStringLiteral("snippets"));
    settle();
    return dynamic_cast<SnippetsScreen*>(nav->currentPage());
  }
  // findChildren also returns hidden widgets, and in tree order, so the result is filtered and
  // then sorted from top to bottom: rows()[0] is the top row. Call it again after a change instead
  // of keeping the pointers.
  std::vector<QWidget*> rows(const char* name = kSnippetRowName) {
    std::vector<QWidget*> out;
    for (QWidget* w : harness->window().findChildren<QWidget*>(QString::fromLatin1(name))) {
      if (w->isVisible()) out.push_back(w);
    }
    // Positions are mapped to the window because a widget's own y is relative to its parent.
    std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y(); });
    return out;
  }
  // Needs a snippet row: the child is used without a null check. The same holds for previewOf().
  static QString titleOf(QWidget* row) { return row->findChild<ThemedLabel*>(QStringLiteral("snippetTitle"))->text(); }
  static ClampedText* previewOf(QWidget* row) { return row->findChild<ClampedText*>(QStringLiteral("snippetPreview")); }
  // Fills the open edit page and presses Save.
  void saveEdit(const QString& title, const QString& body) {
    QWidget* page = nav->currentPage();
    // In a helper, a failed ASSERT ends just the helper, and the calling case goes on with its own
    // checks.
    ASSERT_EQ(page->objectName(), QString::fromLatin1(kSnippetEditScreenName));
    page->findChild<AppTextField*>(QString::fromLatin1(kSnippetEditTitleName))->setText(title);
    page->findChild<QPlainTextEdit*>(QString::fromLatin1(kSnippetEditBodyName))->setPlainText(body);
    page->findChild<QAbstractButton*>(QString::fromLatin1(kSnippetEditSaveName))->click();
    settle();
  }

  // Declared before the preferences and the harness, so it outlives both; the preferences likewise
  // outlive the harness.
  FakeClock clock{5'000'000};
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<WidgetHarness> harness;
  QWidget* root = nullptr;
  Navigator* nav = nullptr;
  OverlayHost* overlay = nullptr;
};

TEST_F(SnippetsScreenTest, NewSnippetsAreSavedFromTheEditPageAndBlankBodiesNever) {
  SnippetsScreen* page = openList();
  ASSERT_NE(page, nullptr);
  EXPECT_NE(harness->find(QString::fromLatin1(kSnippetsEmptyName)), nullptr);
  harness->find<QAbstractButton>(QString::fromLatin1(kSnippetsNewName))->click();
  settle();
  // Save closes the page even when the store refuses the body, so both the page and the store are
  // checked.
  saveEdit(QString(), QStringLiteral("  \n \n"));
  EXPECT_EQ(nav->currentPage(), page) << "Save with a blank body closes the page";
  EXPECT_TRUE(store().state().empty());

  harness->find<QAbstractButton>(QString::fromLatin1(kSnippetsNewName))->click();
  settle();
  saveEdit(QString(), QStringLiteral("\n  git log --oneline  \nsecond\nthird"));
  EXPECT_EQ(nav->currentPage(), page);
  ASSERT_EQ(store().state().size(), 1u);
  EXPECT_EQ(store().state()[0].title, QString());
  EXPECT_EQ(store().state()[0].body, QStringLiteral("\n  git log --oneline  \nsecond\nthird"));
  ASSERT_EQ(rows().size(), 1u);
  // With no title, the row shows the first line that is not blank, without its outer blanks.
  EXPECT_EQ(titleOf(rows()[0]), QStringLiteral("git log --oneline"));
  // The preview drops the outer blanks and turns line breaks into blanks. The three blanks after
  // "oneline" are the two at the end of that line and one for its break.
  EXPECT_EQ(previewOf(rows()[0])->text(), QStringLiteral("git log --oneline   second third"));
  EXPECT_EQ(previewOf(rows()[0])->maxLines(), 2);

  // Editing an existing snippet with its body emptied keeps what is stored.
  const Snippet before = store().state()[0];
  // The row is looked up as a plain QWidget, which has no click(), so a mouse event is sent to a
  // point inside it.
  QTest::mouseClick(rows()[0], Qt::LeftButton, {}, QPoint(40, 10));
  settle();
  // The editor gets the body as stored, with its leading break and blanks, not the trimmed
  // preview.
  EXPECT_EQ(nav->currentPage()->findChild<QPlainTextEdit*>(QString::fromLatin1(kSnippetEditBodyName))->toPlainText(), before.body);
  saveEdit(QStringLiteral("Renamed"), QStringLiteral(" "));
  // A blank body refuses the whole edit, so the new title is not taken either. The comparison
  // covers the snippet's times as well.
  EXPECT_EQ(store().state()[0], before);
  // And with a body it is updated in place.
  QTest::mouseClick(rows()[0], Qt::LeftButton, {}, QPoint(40, 10));
  settle();
  saveEdit(QStringLiteral("  Log  "), QStringLiteral("git log -5"));
  ASSERT_EQ(store().state().size(), 1u);
  // The same id shows that the edit changed the snippet instead of replacing it with a new one.
  EXPECT_EQ(store().state()[0].id, before.id);
  EXPECT_EQ(store().state()[0].title, QStringLiteral("Log"));
  EXPECT_EQ(titleOf(rows()[0]), QStringLiteral("Log"));

  // Leaving by the back control changes nothing.
  QTest::mouseClick(rows()[0], Qt::LeftButton, {}, QPoint(40, 10));
  settle();
  // The text is changed in the editor alone; without Save it does not reach the store.
  nav->currentPage()->findChild<QPlainTextEdit*>(QString::fromLatin1(kSnippetEditBodyName))->setPlainText(QStringLiteral("lost"));
  nav->back();
  settle();
  EXPECT_EQ(store().state()[0].body, QStringLiteral("git log -5"));
}

TEST_F(SnippetsScreenTest, TheRowMenuPinsCopiesEditsAndDeletesAtOnce) {
  ASSERT_TRUE(store().add(QStringLiteral("first"), QStringLiteral("Older")));
  // Gives the second snippet a later stamp, which puts it first in the list.
  clock.advance(Millis(10));
  ASSERT_TRUE(store().add(QStringLiteral("second"), QStringLiteral("Newer")));
  openList();
  ASSERT_EQ(rows().size(), 2u);
  EXPECT_EQ(titleOf(rows()[0]), QStringLiteral("Newer"));
  auto* menu = rows()[1]->findChild<MenuButton*>(QString::fromLatin1(kSnippetRowMenuName));
  ASSERT_NE(menu, nullptr);
  QStringList values, labels;
  for (const MenuEntry& e : menu->entries()) {
    values << e.value;
    labels << e.label;
  }
  // The value is what onChosen() takes; the label is what the user reads, and it changes once the
  // snippet is pinned.
  EXPECT_EQ(values, QStringList({"copy", "pin", "edit", "delete"}));
  EXPECT_EQ(labels, QStringList({"Copy", "Pin", "Edit", "Delete"}));

  clock.advance(Millis(10));
  // Calls what a chosen entry leads to, so no popup has to be opened and closed.
  menu->onChosen(QStringLiteral("pin"));
  settle();
  ASSERT_EQ(rows().size(), 2u);
  EXPECT_EQ(titleOf(rows()[0]), QStringLiteral("Older")) << "a pin moves it to the top";
  auto* pinnedMenu = rows()[0]->findChild<MenuButton*>(QString::fromLatin1(kSnippetRowMenuName));
  EXPECT_EQ(pinnedMenu->entries()[1].label, QStringLiteral("Unpin"));

  pinnedMenu->onChosen(QStringLiteral("copy"));
  settle();
  // The body is copied, not the title "Older" that the row shows.
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("first"));
  ASSERT_NE(overlay->snackBars().current(), nullptr);
  EXPECT_EQ(overlay->snackBars().current()->text, QStringLiteral("Copied to clipboard"));
  EXPECT_EQ(overlay->snackBars().current()->duration, Millis(4000));

  rows()[0]->findChild<MenuButton*>(QString::fromLatin1(kSnippetRowMenuName))->onChosen(QStringLiteral("delete"));
  settle();
  ASSERT_EQ(rows().size(), 1u) << "no confirmation is asked";
  EXPECT_EQ(titleOf(rows()[0]), QStringLiteral("Newer"));
  EXPECT_EQ(store().state().size(), 1u);

  rows()[0]->findChild<MenuButton*>(QString::fromLatin1(kSnippetRowMenuName))->onChosen(QStringLiteral("edit"));
  settle();
  EXPECT_EQ(nav->currentPage()->objectName(), QString::fromLatin1(kSnippetEditScreenName));
}

TEST_F(SnippetsScreenTest, ThePickerGivesTheBodyAsStoredAndKeepsTheOrder) {
  // Has blanks, a tab and a line break at places where trimming or flattening would alter it.
  const QString body = QStringLiteral("  echo one\n\techo two  \n");
  ASSERT_TRUE(store().add(body, QStringLiteral("Two lines")));
  clock.advance(Millis(10));
  ASSERT_TRUE(store().add(QStringLiteral("ls"), QString()));
  const QStringList orderBefore{store().state()[0].id, store().state()[1].id};

  Future<std::optional<QString>> picked = showSnippetPicker(root);
  settle();
  ASSERT_EQ(rows(kSnippetPickerRowName).size(), 2u);
  // The picker cuts the preview to one line, where the list page allows two.
  EXPECT_EQ(previewOf(rows(kSnippetPickerRowName)[1])->maxLines(), 1);
  QTest::mouseClick(rows(kSnippetPickerRowName)[1], Qt::LeftButton, {}, QPoint(40, 8));
  settle();
  ASSERT_TRUE(picked.isCompleted());
  // await_resume() reads the result outside a coroutine, which needs a completed future; the
  // assertion before it makes sure of that.
  EXPECT_EQ(picked.await_resume(), std::optional<QString>(body));
  // Picking records the use time but leaves the order alone, so a snippet stays where the user
  // last saw it.
  EXPECT_EQ((QStringList{store().state()[0].id, store().state()[1].id}), orderBefore);
  EXPECT_TRUE(store().state()[1].lastUsedAtMs);
  EXPECT_EQ(harness->find(QString::fromLatin1(kSnippetPickerName)), nullptr);

  // Dismissed: nothing.
  Future<std::optional<QString>> dismissed = showSnippetPicker(root);
  settle();
  // Escape must complete the future too, or a caller waiting for the answer would hang.
  QTest::keyClick(harness->find(QString::fromLatin1(kSnippetPickerName)), Qt::Key_Escape);
  settle();
  ASSERT_TRUE(dismissed.isCompleted());
  EXPECT_EQ(dismissed.await_resume(), std::nullopt);

  // The composer's seam is the picker, offered even with nothing saved.
  const SnippetPickerSeam seam = snippetPickerSeam();
  EXPECT_TRUE(seam.available());
}

TEST_F(SnippetsScreenTest, AnEmptyPickerOffersOnlyManageWhichOpensTheListPage) {
  Future<std::optional<QString>> picked = showSnippetPicker(root);
  settle();
  QWidget* sheet = harness->find(QString::fromLatin1(kSnippetPickerName));
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(rows(kSnippetPickerRowName).empty());
  auto* hint = sheet->findChild<ThemedLabel*>(QString::fromLatin1(kSnippetPickerHintName));
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->text().startsWith(QStringLiteral("No snippets yet. Tap")));
  // Manage does two things: it ends the picker with no choice, then opens the list on the caller's
  // page stack.
  sheet->findChild<QAbstractButton*>(QString::fromLatin1(kSnippetPickerManageName))->click();
  settle();
  ASSERT_TRUE(picked.isCompleted());
  EXPECT_EQ(picked.await_resume(), std::nullopt);
  EXPECT_EQ(nav->currentName(), QStringLiteral("snippets"));
  nav->back();
  settle();
  // One step back is enough, so the picker has left no page of its own between the list and the
  // caller.
  EXPECT_EQ(nav->currentPage(), root) << "leaving the list returns to the caller";
}

// Renders the three views under fixed names. The images are not compared here; the case fails if a
// step on the way to them does.
TEST_F(SnippetsScreenTest, Pictures) {
  clock.advance(Millis(10));
  ASSERT_TRUE(store().add(QStringLiteral("kubectl get pods -n staging\nkubectl logs -f deploy/api\nkubectl rollout status"),
                          QStringLiteral("Staging pods")));
  clock.advance(Millis(10));
  ASSERT_TRUE(store().add(QStringLiteral("git status --short"), QString()));
  clock.advance(Millis(10));
  // Used below without a check, which holds because the body is not blank.
  const std::optional<Snippet> pinned = store().add(QStringLiteral("Summarise the failing tests and propose a fix."), QStringLiteral("Ask for a fix"));
  store().togglePin(pinned->id);
  openList();
  harness->renderToPng(QStringLiteral("snippets_list_pinned"));
  // The pinned snippet leads, so row 1 is the newer of the other two, "git status --short", whose
  // title field is empty.
  QTest::mouseClick(rows()[1], Qt::LeftButton, {}, QPoint(40, 10));
  settle();
  harness->renderToPng(QStringLiteral("snippets_edit_page"));
  // Twice, once for the edit page and once for the list, so the picker is drawn over the caller
  // page.
  nav->back();
  nav->back();
  settle();
  (void)showSnippetPicker(root);
  settle();
  harness->renderToPng(QStringLiteral("snippets_picker"));
}

}  // namespace
}  // namespace wendrake
