/*
 * Checks an in-app location's text form in both directions, and what opening one does. One table
 * of locations is written out as links and keys, parsed back and compared; another feeds
 * hand-written links to the parser, among them ones it must refuse. The last test mounts a
 * Navigator and passes locations to openWendrakeLocation with hooks that only record, so each
 * result can be read beside the navigator's depth and the recorded requests.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "app/providers/open_location_provider.h"
#include "app/navigation/wendrake_location.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/navigator.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Connection, session, window and pane id are fixed, so two results differ only by the title and
// node passed in. The pane id contains a percent sign, which has to be escaped in a link: %3 is
// written as %253.
TerminalPaneLocation paneLocation(std::optional<QString> title = std::nullopt, std::optional<QString> node = std::nullopt) {
  return TerminalPaneLocation{PaneAddress{PaneRef{"c1", "%3"}, "main", 2}, std::move(title), std::move(node)};
}

// A pane's key holds only connection and pane id, while its link also carries session, window,
// title and node. An empty title or path is left out of the link, but an empty settings section is
// written as "section=", even though its key is the same "settings:" as with no section.
TEST(WendrakeLocation, WritesTheLinkAndKeyOfEveryKind) {
  const struct {
    const char* name;
    WendrakeLocation location;
    const char* uri;
    const char* key;
  } cases[] = {
      {"home", TerminalsHomeLocation{}, "wdloc:/terminals", "wdloc:/terminals"},
      {"pane", paneLocation(), "wdloc:/terminal/pane?connection=c1&session=main&window=2&pane=%253", "terminal-pane:c1:%3"},
      {"pane with title and node", paneLocation("vim notes", "Büro"),
       "wdloc:/terminal/pane?connection=c1&session=main&window=2&pane=%253&title=vim+notes&node=B%C3%BCro",
       "terminal-pane:c1:%3"},
      {"pane with empty title", paneLocation(""), "wdloc:/terminal/pane?connection=c1&session=main&window=2&pane=%253",
       "terminal-pane:c1:%3"},
      {"session", TerminalSessionLocation{"c1", "a/b", "t", std::nullopt},
       "wdloc:/terminal/session?connection=c1&session=a%2Fb&title=t", "terminal-session:c1:a/b"},
      {"files without path", FilesLocation{"c1", std::nullopt}, "wdloc:/files?connection=c1", "files:c1:"},
      {"files with empty path", FilesLocation{"c1", ""}, "wdloc:/files?connection=c1", "files:c1:"},
      {"files with path", FilesLocation{"c1", "~/src x"}, "wdloc:/files?connection=c1&path=~%2Fsrc+x",
       "files:c1:~/src x"},
      {"settings", SettingsLocation{}, "wdloc:/settings", "settings:"},
      {"settings section", SettingsLocation{"privacy"}, "wdloc:/settings/section?section=privacy",
       "settings:privacy"},
      {"settings empty section", SettingsLocation{""}, "wdloc:/settings/section?section=", "settings:"},
      {"work items", WorkItemsLocation{}, "wdloc:/work-items", "work-items"},
      {"work item", WorkItemLocation{"w-1"}, "wdloc:/work-items/item?id=w-1", "work-item:w-1"},
      {"static keys", StaticPageLocation::keys(), "wdloc:/keys", "keys"},
      {"static account", StaticPageLocation::account(), "wdloc:/account", "account"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.location.toUri(), QString::fromUtf8(c.uri));
    EXPECT_EQ(c.location.stableKey(), QString::fromUtf8(c.key));
    // The round trip is compared by kind, key and link, not field by field, because a link cannot
    // tell an empty title or path from an absent one: both are left out when it is written.
    const auto back = WendrakeLocation::tryParse(c.location.toUri());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->kind().index(), c.location.kind().index());
    EXPECT_EQ(back->stableKey(), c.location.stableKey());
    EXPECT_EQ(back->toUri(), c.location.toUri());
  }
}

TEST(WendrakeLocation, FormEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(formEncode(QStringLiteral("aZ09-._~")), QStringLiteral("aZ09-._~"));
  // A space is written as a plus, so a real plus must become %2B, or the two would read back
  // alike.
  EXPECT_EQ(formEncode(QStringLiteral("a b&c=d%e+f")), QStringLiteral("a+b%26c%3Dd%25e%2Bf"));
  // Escaping works on UTF-8 bytes, not characters: this one character is the three bytes E6 97 A5.
  EXPECT_EQ(formEncode(QStringLiteral("日")), QStringLiteral("%E6%97%A5"));
}

TEST(WendrakeLocation, PaneLinkKeepsPercentAndDisplayData) {
  const auto parsed = WendrakeLocation::tryParse(
      QStringLiteral("wdloc:/terminal/pane?connection=c1&session=my+main&window=7&pane=%2542&title=&node=mac%26mini"));
  ASSERT_TRUE(parsed.has_value());
  const auto* p = parsed->as<TerminalPaneLocation>();
  ASSERT_NE(p, nullptr);
  // The link has pane=%2542: %25 gives the percent sign and 42 stays as it is. Decoding a second
  // time would turn %42 into the letter B and name another pane.
  EXPECT_EQ(p->address.ref, (PaneRef{"c1", "%42"}));
  EXPECT_EQ(p->address.session, "my main");
  EXPECT_EQ(p->address.window, 7);
  // An absent title would fail here, since an optional without a value equals no string.
  EXPECT_EQ(p->title, QString());  // given empty, stays empty
  EXPECT_EQ(p->node, QStringLiteral("mac&mini"));
  EXPECT_EQ(parsed->stableKey(), QStringLiteral("terminal-pane:c1:%42"));
  // The title is display data: another title is the same place.
  const WendrakeLocation titled = paneLocation("other");
  const WendrakeLocation untitled = paneLocation();
  EXPECT_EQ(titled.stableKey(), untitled.stableKey());
  EXPECT_NE(titled.toUri(), untitled.toUri());
}

// Scheme case, a fragment and query names the kind does not use make no difference, but a trailing
// slash does. A missing required field, a window that is not a number or an escape cut short
// (pane=%2) refuses the whole link. If connection is given twice the last one counts, hence c2 in
// the key.
TEST(WendrakeLocation, ReadsBackOrRefuses) {
  const struct {
    const char* text;
    std::optional<const char*> key;  // none: refused
  } cases[] = {
      {"wdloc:/terminals?x=1", "wdloc:/terminals"},
      {"WDLOC:/terminals", "wdloc:/terminals"},
      {"wdloc:/terminals#frag", "wdloc:/terminals"},
      {"wdloc:/terminals/", std::nullopt},
      {"http:/terminals", std::nullopt},
      {"/terminals", std::nullopt},
      {"not a link", std::nullopt},
      {"", std::nullopt},
      {"wdloc:/terminal/pane?connection=c1&session=main&window=x&pane=%253", std::nullopt},
      {"wdloc:/terminal/pane?connection=c1&session=main&window=2", std::nullopt},
      {"wdloc:/terminal/pane?connection=c1&session=main&window=2&pane=%2", std::nullopt},
      {"wdloc:/terminal/pane?connection=c1&connection=c2&session=s&window=1&pane=p", "terminal-pane:c2:p"},
      {"wdloc:/terminal/session?connection=c1", std::nullopt},
      {"wdloc:/files", std::nullopt},
      {"wdloc:/files?connection=c1&path=", "files:c1:"},
      {"wdloc:/settings?section=privacy", "settings:"},
      {"wdloc:/settings/section", "settings:"},
      {"wdloc:/work-items/item", std::nullopt},
      {"wdloc:/work-items?id=3", "work-items"},
      {"wdloc:/traffic?q=1", "traffic"},
      {"wdloc:/unknown", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = WendrakeLocation::tryParse(QString::fromUtf8(c.text));
    // Once this holds, a parsed location implies an expected key, so the key can be dereferenced
    // below after testing only the parsed side.
    ASSERT_EQ(parsed.has_value(), c.key.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->stableKey(), QString::fromUtf8(*c.key));
    }
  }
  // The key is "settings:" for an absent and for an empty section alike, so the field itself is
  // read to tell them apart.
  const auto bare = WendrakeLocation::tryParse(QStringLiteral("wdloc:/settings/section"));
  ASSERT_TRUE(bare && bare->as<SettingsLocation>());
  EXPECT_FALSE(bare->as<SettingsLocation>()->section.has_value());
}

TEST(OpenWendrakeLocation, OpensSettingsAndPanesOnlyThroughTheirHooks) {
  // The hooks capture this list and the counter by reference, so both are declared before the
  // harness that is given the hooks and outlive it.
  std::vector<PaneOpenRequest> opened;
  int settingsPages = 0;
  OpenLocationHooks hooks;
  hooks.settingsPage = [&] {
    ++settingsPages;
    return new QWidget;
  };
  hooks.openPane = [&](QWidget*, PaneOpenRequest request) -> QCoro::Task<void> {
    opened.push_back(std::move(request));
    co_return;
  };
  testing::WidgetHarness harness({overrideWithValue(openLocationHooksProvider, hooks)});
  auto* root = new QWidget;
  auto* navigator = harness.mount(new Navigator(root, QStringLiteral("shell")));

  // Each of these kinds finishes with false: the call opened nothing, and the caller is told so.
  for (const WendrakeLocation& location :
       {WendrakeLocation(FilesLocation{"c1", std::nullopt}), WendrakeLocation(WorkItemsLocation{}),
        WendrakeLocation(WorkItemLocation{"w"}), WendrakeLocation(TerminalsHomeLocation{}),
        WendrakeLocation(StaticPageLocation::alerts())}) {
    SCOPED_TRACE(location.toUri().toStdString());
    auto result = testing::start(openWendrakeLocation(root, location));
    harness.settle();
    // The outer value says whether the task has finished, the inner one is its answer; reading the
    // answer first would dereference an empty result.
    ASSERT_TRUE(result->has_value());
    EXPECT_FALSE(**result);
  }
  // The root page alone makes a depth of 1, so none of the five calls pushed a page.
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_TRUE(opened.empty());

  auto settings = testing::start(openWendrakeLocation(root, SettingsLocation{"privacy"}));
  harness.settle();
  // The counter is not reset after the loop, so 1 also shows that no earlier location built a
  // settings page.
  EXPECT_EQ(settingsPages, 1);
  EXPECT_EQ(navigator->currentName(), QString::fromLatin1(kSettingsPageName));
  EXPECT_FALSE(settings->has_value());  // waits until the page is closed
  // Closing the page is what completes the pending task, and its answer is then true.
  navigator->pop();
  harness.settle();
  ASSERT_TRUE(settings->has_value());
  EXPECT_TRUE(**settings);

  // Both tasks are started before the loop is settled, and the requests are expected in the order
  // of the starts.
  auto paneOpened = testing::start(openWendrakeLocation(root, paneLocation("t")));
  auto sessionOpened = testing::start(openWendrakeLocation(root, TerminalSessionLocation{"c2", "s", {}, {}}));
  harness.settle();
  ASSERT_TRUE(paneOpened->has_value() && sessionOpened->has_value());
  EXPECT_TRUE(**paneOpened && **sessionOpened);
  ASSERT_EQ(opened.size(), 2u);
  // The title "t" of the location does not appear in the request.
  EXPECT_EQ(opened[0], (PaneOpenRequest{"c1", QString("main"), 2, QString("%3"), std::nullopt, QString()}));
  // A session location names no window or pane, so both stay absent and are not filled with a
  // default.
  EXPECT_EQ(opened[1], (PaneOpenRequest{"c2", QString("s"), std::nullopt, std::nullopt, std::nullopt, QString()}));
}

}  // namespace
}  // namespace wendrake
