/*
 * Drives a real HomeScreen in a widget harness on a fake clock, with simple labelled widgets as
 * its tab pages, so that a case can tell which page is shown and how often it was built. open()
 * builds the container with its overrides, waits for the auth restore, sets the session and only
 * then mounts the screen. After that, cases change state through showAuth, setKnobs and setTab,
 * which settle the harness before they return. Results are read back from the providers, or from
 * widgets found by object name and by their "page" property.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/dl_text.h"
#include "app/providers/auth_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/screens/auth/login_gate.h"
#include "app/screens/home_screen.h"
#include "app/screens/settings/settings_category_screen.h"
#include "app/providers/l10n_source.h"
#include "app/providers/locale_providers.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

// The account session as each case needs it, once the real restore (over an empty
// store) has finished.
class HomeScriptedAuth final : public AuthNotifier {
 public:
  // The store is passed on by address, so it has to outlive the notifier. The fixture declares
  // secure_ before harness_, which means it is destroyed after it.
  explicit HomeScriptedAuth(SecureStoreBridge& store)
      : AuthNotifier(Deps{.secureStore = &store, .hubUrl = [] { return QString(); }}) {}
  // Puts a session in place directly, with no sign-in flow running. It replaces the whole state,
  // so fields a case leaves out take their defaults.
  void show(AuthState state) { setState(std::move(state)); }
};

// Values the cases move while the home screen is shown.
struct Knobs {
  HubPhase phase = HubPhase::disconnected;
  bool paneCovers = false;
  bool privacyDue = false;
  bool operator==(const Knobs&) const = default;
};
class KnobsNotifier final : public Notifier<Knobs> {
 public:
  // Replaces all three values at once. Knobs{.paneCovers = true} therefore also puts the phase
  // back to disconnected and privacyDue back to false.
  void set(Knobs k) { setState(k); }
};
// The hub phase, pane and privacy overrides in open() all watch this one provider, so a single
// set() reaches the three of them.
NotifierProvider<KnobsNotifier> knobsProvider("homeTestKnobs", [](Ref&) { return std::make_unique<KnobsNotifier>(); },
                                              Lifetime::keepAlive);

// The session open() uses by default: authenticated, with an account id and a token.
// hasSavedSession is left at its default.
AuthState signedIn() {
  return AuthState{.status = AuthStatus::authenticated, .accountId = QString("acc-1"), .accessToken = QString("tok")};
}

// The name goes in twice: as the text, for rendered pictures, and as the "page" property, which
// pageOf reads. The label has no parent yet, so the caller has to take it over.
QWidget* page(const QString& name) {
  auto* label = new QLabel(name);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: #8a8f98"));
  label->setProperty("page", name);
  return label;
}

// The gates are plain widgets without meta-object data of their own.
template <class T>
T* findOfType(QWidget* root) {
  // Lists the descendants as plain QWidgets and tests them with dynamic_cast, which needs no
  // Q_OBJECT in T. The root itself is not tested, and the first match wins.
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (auto* t = dynamic_cast<T*>(w)) return t;
  }
  return nullptr;
}

// A null widget, or one without the property, gives an empty string. A missing screen thus shows
// up as a failed comparison and not as a crash.
QString pageOf(QWidget* widget) { return widget ? widget->property("page").toString() : QString(); }

// Members are destroyed in reverse order, so harness_ goes before the preferences, the secure
// store and the clock that its container was given.
class HomeScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shipped tables, as start-up loads them.
    L10nSource::instance().resetForTesting();
    // The load runs as a task, and flushing the fake clock gives it its turns. Cases compare
    // translated text such as "Hub online", so the assert below ends the set-up if the tables did
    // not arrive.
    spawn(L10nSource::instance().load(), "load tables");
    clock_.flush();
    ASSERT_TRUE(L10nSource::instance().loaded());
    prefs_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    // These builders note each page they make in made_. A case that wants another page must
    // replace the part before open(), which hands parts_ to the container.
    parts_.workFeed = [this] { return made("Work feed"); };
    parts_.canvasWorkspace = [this] { return made("Canvas"); };
    parts_.fileDropHome = [this] { return made("File drops"); };
    parts_.activity = [this] { return made("Activity"); };
    parts_.settings = [this] { return made("Settings"); };
    parts_.workGraph = [this] { return made("Work graph"); };
    parts_.privacyPanel = [this] { return made("Privacy panel"); };
    // Only counts the calls, so a case can check both when the offer comes and that it does not
    // come twice.
    parts_.showWhatsNewIfNeeded = [this](QWidget*) { ++whatsNew_; };
  }

  void TearDown() override {
    // The screen goes first, while the tables its texts come from are still loaded. The source is
    // a process-wide singleton, so it is then cleared for the next case.
    harness_.reset();
    L10nSource::instance().resetForTesting();
  }

  // Adds one entry per build. Two entries with the same name mean that the page was built again
  // and not reused.
  QWidget* made(const QString& name) {
    made_.push_back(name);
    return page(name);
  }

  void open(QSize size, const AuthState& state = signedIn()) {
    // Turns a field picker into a provider builder. The builder watches knobsProvider, so the
    // picked value is worked out again when the knobs change.
    auto watchKnobs = [](auto pick) {
      return [pick](Ref& ref) { return pick(ref.watch(knobsProvider)); };
    };
    // The new harness is built before the assignment lets an old one go, so cases that open more
    // than once reset harness_ in between.
    harness_ = std::make_unique<testing::WidgetHarness>(
        std::vector<Override>{
            overrideWithValue(preferenceStoreProvider, prefs_.get()),
            overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure_)),
            overrideWith(authProvider, [this](Ref&) { return std::make_unique<HomeScriptedAuth>(secure_); }),
            overrideWithValue(localeTargetsProvider, LocaleTargets{LocaleTarget{"en", false, {}, {}}, std::nullopt}),
            overrideWithValue(homeScreenPartsProvider, parts_),
            std::make_shared<ValueOverride<HubPhase>>(&homeHubPhaseProvider,
                                                      watchKnobs([](const Knobs& k) { return k.phase; })),
            std::make_shared<ValueOverride<bool>>(&canvasPaneCoversSurfaceProvider,
                                                  watchKnobs([](const Knobs& k) { return k.paneCovers; })),
            std::make_shared<ValueOverride<bool>>(&privacyPanelDueProvider,
                                                  watchKnobs([](const Knobs& k) { return k.privacyDue; })),
        },
        size);
    // The cast holds because the override above builds a HomeScriptedAuth for this provider.
    auto& auth = static_cast<HomeScriptedAuth&>(container().read(authProvider));
    // The notifier comes in as a parameter and not as a capture. A coroutine keeps its parameters
    // in its own frame, while the lambda object is gone once this statement ends.
    auto restored = testing::start([](AuthNotifier& a) -> QCoro::Task<bool> {
      co_await a.waitRestored();
      co_return true;
    }(auth));
    // Stops as soon as the restore has finished. The limit of 20 turns makes a restore that never
    // ends a failure and not a hang.
    for (int i = 0; i < 20 && !restored->has_value(); ++i) clock_.flush();
    ASSERT_TRUE(restored->has_value());
    // Set after the restore, whose own result could otherwise replace it, and before the mount, so
    // the screen starts out with the wanted session.
    auth.show(state);
    home_ = harness_->mount(new HomeScreen);
  }

  ProviderContainer& container() { return harness_->container(); }
  // Changes the session under the mounted screen and lets the harness settle, so a caller can look
  // at the widgets straight away.
  void showAuth(AuthState state) {
    static_cast<HomeScriptedAuth&>(container().read(authProvider)).show(std::move(state));
    harness_->settle();
  }
  void setKnobs(Knobs k) {
    container().read(knobsProvider).set(k);
    harness_->settle();
  }
  void setTab(int tab) {
    container().read(currentTabProvider).setTab(tab);
    harness_->settle();
  }
  // Reads the provider and not the widgets, so a case can check the chosen tab apart from what is
  // drawn.
  int tab() { return container().state(currentTabProvider); }

  template <class T = QWidget>
  T* find(const QString& name) const {
    return harness_->find<T>(name);
  }
  QWidget* find(const char* name) const { return harness_->find(QString::fromLatin1(name)); }
  // Empty when that tab has no screen at the moment, since pageOf takes the null that find
  // returns.
  QString screen(int tab) const { return pageOf(find(homeTabScreenName(tab))); }
  // The page shown as the whole surface (sign-in, reconnecting, privacy).
  QString surface() const {
    // Stops at the first label not hidden within home_. That label carries the property only if it
    // is one of the page labels; any other first label gives an empty string.
    for (auto* label : home_->findChildren<QLabel*>()) {
      if (label->isVisibleTo(home_)) return pageOf(label);
    }
    return {};
  }
  // One entry per tab, true for the checked item: with tab 2 chosen it is {false, false, true,
  // false}. An item that cannot be found counts as not checked.
  std::vector<bool> selection() const {
    std::vector<bool> out;
    for (int i = 0; i < kHomeTabCount; ++i) {
      auto* item = find<QAbstractButton>(homeTabItemName(i));
      out.push_back(item && item->isChecked());
    }
    return out;
  }

  FakeClock clock_;
  FakeSecureStore secure_;
  std::unique_ptr<PreferenceStore> prefs_;
  HomeScreenParts parts_;
  // Names in the order the pages were built. It is not cleared when a screen goes away, so counts
  // add up over the whole case.
  std::vector<QString> made_;
  int whatsNew_ = 0;
  std::unique_ptr<testing::WidgetHarness> harness_;
  // Set by open() and not owned here. It must not be used after harness_ is reset.
  HomeScreen* home_ = nullptr;
};

TEST_F(HomeScreenTest, DesktopLayoutFromExactly720Pixels) {
  open(QSize(720, 600));
  // The edge is one pixel wide, so the case first makes sure that the window really got 720 pixels
  // and was not given another width by the platform.
  ASSERT_EQ(harness_->window().width(), 720);
  EXPECT_NE(find(kHomeDesktopLayoutName), nullptr);
  EXPECT_EQ(find(kHomeNarrowLayoutName), nullptr);

  harness_->resize(719, 600);
  EXPECT_EQ(find(kHomeDesktopLayoutName), nullptr);
  EXPECT_NE(find(kHomeNarrowLayoutName), nullptr);
  // Tab 0 has a different page in each layout: the work feed when narrow, the canvas when wide.
  // Crossing the edge has to swap the page along with the frame around it.
  EXPECT_EQ(screen(0), QStringLiteral("Work feed"));
  EXPECT_EQ(find(kHomeBottomBarName)->height(), 64);

  harness_->resize(720, 600);
  EXPECT_NE(find(kHomeDesktopLayoutName), nullptr);
  EXPECT_EQ(screen(0), QStringLiteral("Canvas"));
}

TEST_F(HomeScreenTest, DesktopSidebarIsAColumnOnWorkAndAPanelElsewhere) {
  open(QSize(1100, 700));
  ASSERT_NE(find(kHomeSidebarColumnName), nullptr);
  EXPECT_EQ(find(kHomeSidebarColumnName)->width(), 64);
  EXPECT_EQ(find(kHomeSidebarPanelName), nullptr);
  EXPECT_EQ(screen(0), QStringLiteral("Canvas"));
  EXPECT_EQ(selection(), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(find<QAbstractButton>(homeTabItemName(2))->toolTip(), QStringLiteral("Activity"));

  setTab(2);
  EXPECT_EQ(find(kHomeSidebarColumnName), nullptr);
  ASSERT_NE(find(kHomeSidebarPanelName), nullptr);
  EXPECT_EQ(find(kHomeSidebarPanelName)->width(), 280);
  EXPECT_EQ(screen(2), QStringLiteral("Activity"));
  EXPECT_EQ(find(homeTabScreenName(0)), nullptr);
  EXPECT_EQ(selection(), (std::vector<bool>{false, false, true, false}));
  // One work graph has been built by now. The same count after the move to tab 3 shows that the
  // panel was kept.
  EXPECT_EQ(std::count(made_.begin(), made_.end(), QStringLiteral("Work graph")), 1);

  // Another tab with a panel keeps the panel but makes a new screen.
  setTab(3);
  EXPECT_EQ(screen(3), QStringLiteral("Settings"));
  EXPECT_EQ(std::count(made_.begin(), made_.end(), QStringLiteral("Work graph")), 1);
  setTab(2);
  // Built on the first visit and again on the return from tab 3, which makes two: a tab's screen
  // is not kept while another tab is shown.
  EXPECT_EQ(std::count(made_.begin(), made_.end(), QStringLiteral("Activity")), 2);
}

TEST_F(HomeScreenTest, ControlDigitsSelectTabsAndSaveThem) {
  open(QSize(1100, 700));
  harness_->window().activateWindow();
  // Qt matches shortcuts only in the active window, so the keys below would do nothing before
  // this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&harness_->window()));
  harness_->settle();

  // Digits count from 1 and tabs from 0, so Ctrl+3 selects tab 2.
  harness_->key(Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(tab(), 2);
  EXPECT_EQ(screen(2), QStringLiteral("Activity"));
  EXPECT_EQ(container().state(routeRestorationProvider).tabIndex, 2);
  // The provider already holds the new tab, but the saved copy is looked at only after the pending
  // work has run.
  clock_.flush();
  ASSERT_TRUE(loadSavedRoute(*prefs_).has_value());
  EXPECT_EQ(loadSavedRoute(*prefs_)->tabIndex, 2);

  // Ends with Ctrl+1, on tab 0. The keys tried afterwards all use the digit 3, so if one of them
  // did select a tab, it would show as a change from 0 to 2.
  for (const auto& [key, expected] : {std::pair{Qt::Key_2, 1}, std::pair{Qt::Key_4, 3}, std::pair{Qt::Key_1, 0}}) {
    harness_->key(key, Qt::ControlModifier);
    EXPECT_EQ(tab(), expected);
  }
  // Plain digits and other modifiers select nothing.
  harness_->key(Qt::Key_3);
  harness_->key(Qt::Key_3, Qt::AltModifier);
  EXPECT_EQ(tab(), 0);
}

// A tab screen with a text field, as the real tabs have.
QWidget* pageWithField(const QString& name) {
  auto* screen = new QWidget;
  screen->setProperty("page", name);
  auto* column = new QVBoxLayout(screen);
  auto* field = new QLineEdit;
  // The field is named after its page, for instance "Activity field", so the case can work out the
  // name from whichever page is shown.
  field->setObjectName(name + QStringLiteral(" field"));
  column->addWidget(field);
  column->addStretch(1);
  return screen;
}

TEST_F(HomeScreenTest, ControlDigitsKeepWorkingAfterASwitchFromAFocusedField) {
  // Tab 0 keeps its plain label page, which has no field to focus. That is why the walk below
  // begins by going to tab 1 and visits tab 0 last.
  parts_.fileDropHome = [] { return pageWithField(QStringLiteral("File drops")); };
  parts_.activity = [] { return pageWithField(QStringLiteral("Activity")); };
  parts_.settings = [] { return pageWithField(QStringLiteral("Settings")); };
  open(QSize(1100, 700));
  harness_->window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&harness_->window()));
  harness_->settle();

  harness_->key(Qt::Key_2, Qt::ControlModifier);
  ASSERT_EQ(tab(), 1);
  // Each switch starts from the field of the tab it leaves, which goes with its tab.
  for (const auto& [key, expected] : {std::pair{Qt::Key_3, 2}, std::pair{Qt::Key_4, 3}, std::pair{Qt::Key_2, 1},
                                      std::pair{Qt::Key_1, 0}}) {
    const int from = tab();
    // Looks up the field of the tab about to be left. On tab 2 the page is "Activity", so the name
    // is "Activity field".
    auto* field = find<QLineEdit>(pageOf(find(homeTabScreenName(from))) + QStringLiteral(" field"));
    ASSERT_NE(field, nullptr) << "tab " << from;
    field->setFocus();
    harness_->settle();
    ASSERT_EQ(QApplication::focusWidget(), field);
    harness_->key(key, Qt::ControlModifier);
    EXPECT_EQ(tab(), expected) << "from a field on tab " << from;
    QWidget* layout = find(kHomeDesktopLayoutName);
    QWidget* focused = QApplication::focusWidget();
    // The focused field disappears with its tab. If focus ended up nowhere or outside the layout,
    // the next Ctrl+digit might not reach the home screen's shortcuts, so the layout itself or
    // something inside it has to hold it.
    EXPECT_TRUE(focused && (focused == layout || layout->isAncestorOf(focused))) << "the layout took the focus back";
    if (expected == 0) break;
  }
  harness_->key(Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(tab(), 2) << "and the next shortcut works too";
}

TEST_F(HomeScreenTest, ControlDigitsDoNotSwitchTabsUnderAnOpenDialog) {
  open(QSize(1100, 700));
  harness_->window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&harness_->window()));
  harness_->settle();
  auto* host = new OverlayHost(&harness_->window());
  auto* form = new QWidget;
  auto* column = new QVBoxLayout(form);
  auto* field = new QLineEdit;
  column->addWidget(field);
  column->addWidget(new QLineEdit);
  // Starts waiting for the dialog without blocking the case. closed gets its value when the
  // dialog's future completes, which the Escape step checks.
  auto closed = testing::start(host->showDialog(form));
  harness_->settle();
  QWidget* dialog = harness_->find(QStringLiteral("dialog"));
  ASSERT_NE(dialog, nullptr);

  // Ten presses are many more than the form's two fields, so focus has to go round inside the
  // dialog and must not reach the home screen beneath.
  for (int i = 0; i < 10; ++i) {
    harness_->key(Qt::Key_Tab);
    ASSERT_TRUE(dialog->isAncestorOf(QApplication::focusWidget())) << "Tab " << i;
  }
  harness_->key(Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(tab(), 0) << "the covered home screen's shortcut does not fire";
  harness_->key(Qt::Key_Escape);
  ASSERT_TRUE(closed->has_value());
  harness_->key(Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(tab(), 1) << "once it is closed, the shortcuts work again";
}

TEST_F(HomeScreenTest, HubDotFollowsTheHubPhase) {
  open(QSize(1100, 700));
  // Leaves tab 0, where the sidebar is only the 64-pixel column; the status text is looked for in
  // the wider panel.
  setTab(1);
  // Only protocolHealthy counts as online; an open transport is not enough. The last row goes back
  // to dialing, to check that the dot also turns off again.
  const struct {
    HubPhase phase;
    bool healthy;
  } cases[] = {{HubPhase::disconnected, false},
               {HubPhase::dialing, false},
               {HubPhase::transportOpen, false},
               {HubPhase::protocolHealthy, true},
               {HubPhase::dialing, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(hubPhaseName(c.phase).toStdString());
    setKnobs(Knobs{.phase = c.phase});
    auto* status = find<DLText>(QString::fromLatin1(kHomeHubStatusName));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->key(), QString::fromLatin1(c.healthy ? "homeHubOn" : "homeHubOff"));
    EXPECT_EQ(status->text(), QString::fromLatin1(c.healthy ? "Hub online" : "Hub offline"));
    const QColor dot = find(kHomeHubDotName)->property("dotColor").value<QColor>();
    if (c.healthy) {
      EXPECT_EQ(dot.alphaF(), 1.0);
      // Compares channels and not an exact shade, so a small change of the green or the red does
      // not break the case.
      EXPECT_GT(dot.green(), dot.red());
    } else {
      // QColor stores alpha as an integer, so 0.6 does not come back exactly and needs a
      // tolerance, while 1.0 does.
      EXPECT_NEAR(dot.alphaF(), 0.6, 0.01);
      EXPECT_GT(dot.red(), dot.green());
    }
  }
}

TEST_F(HomeScreenTest, NotSignedInShowsTheGateOrTheReconnectingView) {
  enum class Gate { signIn, reconnecting };
  // The reconnecting view needs a saved session and a state that is restoring or signing in. A
  // revoked account or a required one goes to the gate even though hasSavedSession is set. The two
  // reconnecting rows stand next to each other, so the view can be followed from one message to
  // the next.
  const struct {
    const char* name;
    AuthState state;
    Gate gate;
  } cases[] = {
      {"restoring with a saved session",
       AuthState{.status = AuthStatus::restoring, .error = QString("offline"), .hasSavedSession = true},
       Gate::reconnecting},
      {"signing in again, another error",
       AuthState{.status = AuthStatus::signingIn, .error = QString("timed out"), .hasSavedSession = true},
       Gate::reconnecting},
      {"restoring without a saved session", AuthState{.status = AuthStatus::restoring}, Gate::signIn},
      {"revoked", AuthState{.status = AuthStatus::revoked, .hasSavedSession = true}, Gate::signIn},
      {"signed out", AuthState{.status = AuthStatus::unauthenticated}, Gate::signIn},
      {"account required", AuthState{.status = AuthStatus::accountRequired, .hasSavedSession = true}, Gate::signIn},
  };
  open(QSize(1100, 700), AuthState{.status = AuthStatus::unauthenticated});
  QPointer<AuthGateLoading> firstLoading;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    showAuth(c.state);
    auto* login = findOfType<LoginGate>(home_);
    auto* loading = findOfType<AuthGateLoading>(home_);
    // Checks both widgets in each row, so showing the two together fails just as showing the wrong
    // one does.
    EXPECT_EQ(login != nullptr, c.gate == Gate::signIn);
    EXPECT_EQ(loading != nullptr, c.gate == Gate::reconnecting);
    EXPECT_EQ(find(kHomeDesktopLayoutName), nullptr);
    if (loading && !firstLoading) firstLoading = loading;
    // A new message updates the view in place.
    if (loading) {
      EXPECT_EQ(loading, firstLoading.data());
    }
  }
  showAuth(signedIn());
  EXPECT_NE(find(kHomeDesktopLayoutName), nullptr);
  EXPECT_EQ(findOfType<LoginGate>(home_), nullptr);
}

TEST_F(HomeScreenTest, PrivacyPanelTakesTheWholeSurfaceWhileDue) {
  open(QSize(1100, 700));
  setKnobs(Knobs{.privacyDue = true});
  EXPECT_EQ(surface(), QStringLiteral("Privacy panel"));
  // The layout has to be gone and not just covered, since a lookup by name must find nothing.
  EXPECT_EQ(find(kHomeDesktopLayoutName), nullptr);
  setKnobs(Knobs{.privacyDue = false});
  EXPECT_NE(find(kHomeDesktopLayoutName), nullptr);
}

TEST_F(HomeScreenTest, NarrowBarSelectsTabsAndHidesWhileAPaneCoversTheCanvas) {
  open(QSize(420, 760));
  ASSERT_TRUE(harness_->click(homeTabItemName(1)));
  EXPECT_EQ(tab(), 1);
  EXPECT_EQ(screen(1), QStringLiteral("File drops"));
  EXPECT_EQ(selection(), (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(container().state(routeRestorationProvider).tabIndex, 1);

  setKnobs(Knobs{.paneCovers = true});
  EXPECT_TRUE(find(kHomeBottomBarName)->isVisible());  // only on tab 0
  // paneCovers is still true from the step above, so the change of tab alone hides the bar. It
  // stays in the widget tree, which is why the checks ask for isVisible() and not for null.
  setTab(0);
  EXPECT_FALSE(find(kHomeBottomBarName)->isVisible());
  setKnobs(Knobs{.paneCovers = false});
  EXPECT_TRUE(find(kHomeBottomBarName)->isVisible());
}

TEST_F(HomeScreenTest, WhatsNewIsOfferedOnceAfterTheFirstSignedInFrame) {
  open(QSize(1100, 700), AuthState{.status = AuthStatus::unauthenticated});
  // Time spent signed out must not count towards the delay: even five seconds lead to no offer.
  clock_.advance(5s);
  EXPECT_EQ(whatsNew_, 0);
  showAuth(signedIn());
  // The timer starts after the next paint; a callback added now runs after the home's.
  bool painted = false;
  FrameScheduler::instance().addPostFrameCallback([&] { painted = true; });
  ASSERT_TRUE(testing::waitFor([&] { return painted; }));
  EXPECT_EQ(whatsNew_, 0);
  // The delay is 1900 ms from that paint: after 1899 ms nothing has happened, and one more
  // millisecond brings the offer.
  clock_.advance(1899ms);
  EXPECT_EQ(whatsNew_, 0);
  clock_.advance(1ms);
  EXPECT_EQ(whatsNew_, 1);
  setTab(2);
  // Signing out and in again gives a new first signed-in frame. The count stays at 1 even after
  // another five seconds.
  showAuth(AuthState{.status = AuthStatus::unauthenticated});
  showAuth(signedIn());
  harness_->settle();
  clock_.advance(5s);
  EXPECT_EQ(whatsNew_, 1);
}

TEST_F(HomeScreenTest, SignInInsteadSurvivesMessageChanges) {
  open(QSize(1100, 700), AuthState{.status = AuthStatus::restoring, .error = QString("offline"), .hasSavedSession = true});
  auto* loading = findOfType<AuthGateLoading>(home_);
  ASSERT_NE(loading, nullptr);
  ASSERT_TRUE(find(kSignInInsteadName)->isVisible());

  showAuth(AuthState{.status = AuthStatus::signingIn, .error = QString("timed out"), .hasSavedSession = true});
  // Compares pointers: a view built anew would lose the choice made in it, so a change of message
  // has to reach the same widget.
  EXPECT_EQ(findOfType<AuthGateLoading>(home_), loading);
  EXPECT_TRUE(find(kSignInInsteadName)->isVisible());

  ASSERT_TRUE(harness_->click(QString::fromLatin1(kSignInInsteadName)));
  harness_->settle();
  ASSERT_TRUE(loading->showsSignIn());
  // Searches inside the reconnecting view, because the gate opens within it and does not take its
  // place.
  auto* gate = findOfType<LoginGate>(loading);
  ASSERT_NE(gate, nullptr);
  EXPECT_TRUE(gate->isVisible());

  // The choice holds while the reconnecting state reports other errors.
  for (const char* error : {"offline", "hub unreachable"}) {
    showAuth(AuthState{.status = AuthStatus::restoring, .error = QString(error), .hasSavedSession = true});
    EXPECT_EQ(findOfType<AuthGateLoading>(home_), loading);
    EXPECT_TRUE(loading->showsSignIn());
    EXPECT_TRUE(gate->isVisible());
  }
}

// Renders both layouts; saved as PNGs into WENDRAKE_SNAPSHOT_DIR when that is set.
// A tab page with a title bar like the settings pages': the title and, at its right
// end, one action.
QWidget* pageWithTitleAction(const QString& name) {
  auto* page = new QWidget;
  page->setProperty("page", name);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  QWidget* bar = makeSettingsTitleBar(name, false, page);
  auto* action = new QToolButton;
  action->setObjectName(QStringLiteral("pageTitleAction"));
  action->setText(QStringLiteral("\u2699"));
  // The button goes to the right end of the row. Should the bar have another kind of layout, it is
  // not added, and the case's lookup of pageTitleAction fails.
  if (auto* row = qobject_cast<QHBoxLayout*>(bar->layout())) row->addWidget(action);
  column->addWidget(bar);
  column->addStretch(1);
  return page;
}

TEST_F(HomeScreenTest, RecentPagesKeepsClearOfThePagesTitleActions) {
  parts_.fileDropHome = [] { return pageWithTitleAction(QStringLiteral("File drops")); };
  // One size on each side of the 720-pixel edge, so both layouts are checked.
  for (const QSize size : {QSize(1100, 700), QSize(500, 760)}) {
    SCOPED_TRACE(size.width());
    open(size);
    // Records one visit, so that there is a recent page for the button to offer.
    container().read(navigationHistoryProvider)
        .recordVisit(TerminalPaneLocation{PaneAddress{PaneRef{QStringLiteral("c1"), QStringLiteral("%1")}, QStringLiteral("main"), 0}},
                     QStringLiteral("main"), QStringLiteral("studio"));
    harness_->settle();
    auto* recent = find<QToolButton>(QStringLiteral("home-recent-pages"));
    ASSERT_NE(recent, nullptr);
    ASSERT_TRUE(recent->isVisible());
    // It reads as a button, not as a tip left on screen: the header's sign, its name
    // for screen readers.
    EXPECT_EQ(recent->text(), QStringLiteral("\u2190\u25BE"));
    EXPECT_EQ(recent->accessibleName(), QStringLiteral("Recent pages"));
    EXPECT_TRUE(recent->autoRaise());
    // A page without buttons up there: the button sits at the top right.
    EXPECT_EQ(recent->geometry().right(), home_->width() - 1 - 10);

    setTab(1);
    harness_->settle();
    auto* action = find<QToolButton>(QStringLiteral("pageTitleAction"));
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isVisible());
    // Mapped into home_ because the action sits deeper in the tree; its own geometry is relative
    // to the title bar and could not be compared with the button's.
    const QRect taken(action->mapTo(home_, QPoint(0, 0)), action->size());
    EXPECT_FALSE(recent->geometry().intersects(taken));
    EXPECT_LT(recent->geometry().right(), taken.left());
    EXPECT_GT(recent->geometry().left(), 0);
    // The action is the one a click there reaches.
    EXPECT_EQ(home_->childAt(taken.center()), action);
    // Takes the first screen down before the next open() builds another harness on the same
    // stores.
    harness_.reset();
  }
}

TEST_F(HomeScreenTest, RendersBothLayouts) {
  // Empty when the variable is not set. The layouts are then still grabbed and measured, but no
  // file is written.
  const QString folder = qEnvironmentVariable("WENDRAKE_SNAPSHOT_DIR");
  const struct {
    const char* name;
    QSize size;
    int tab;
    HubPhase phase;
    const char* layout;
  } shots[] = {
      {"home_desktop_720x900", QSize(720, 900), 2, HubPhase::protocolHealthy, kHomeDesktopLayoutName},
      {"home_narrow_719x900", QSize(719, 900), 0, HubPhase::protocolHealthy, kHomeNarrowLayoutName},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    open(s.size);
    setKnobs(Knobs{.phase = s.phase});
    setTab(s.tab);
    ASSERT_NE(find(s.layout), nullptr);
    const QPixmap picture = harness_->window().grab();
    // The device-independent size takes out the pixel ratio, so the check also holds on a scaled
    // display.
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), s.size);
    if (!folder.isEmpty()) {
      ASSERT_TRUE(QDir().mkpath(folder));
      EXPECT_TRUE(picture.save(folder + u'/' + QString::fromLatin1(s.name) + QStringLiteral(".png")));
    }
    harness_.reset();
  }
}

}  // namespace
}  // namespace wendrake
