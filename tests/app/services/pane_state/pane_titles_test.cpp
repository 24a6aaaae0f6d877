/*
 * Checks how the text shown for a pane is chosen, mostly with tables of input and expected result.
 * The lower rules come first: which titles carry meaning, which are short enough, and how words
 * are split. The labels then fall through projection, briefing, tmux and fallback values, and
 * PaneView gathers the outcome into one value. The last test covers the second title line and the
 * choice between stored and translated titles.
 */
#include <gtest/gtest.h>

#include "app/models/mesh_state.h"
#include "app/providers/locale_providers.h"
#include "app/services/pane_state/pane_titles.h"

namespace wendrake {
namespace {

// A null pointer becomes an empty optional, which lets the tables tell a missing title from an
// empty one.
std::optional<QString> text(const char* t) { return t ? std::optional<QString>(QString::fromUtf8(t)) : std::nullopt; }

TEST(PaneTitleTests, MeaningfulTitles) {
  struct Case {
    const char* title;
    bool meaningful;
  };
  // Command names are refused in any letter case and also at the end of a path, but "bash/" is not
  // one. Four words of housekeeping are refused while five pass, and one word outside that set,
  // such as "login", is enough to pass.
  const Case cases[] = {
      {"EMPTY", true},           {"idle", false},          {"Agent idle", false},      {"bash", false},
      {"BASH", false},           {"/usr/bin/python3", false}, {"bash/", true},         {"deploy and tag release", false},
      {"deploy tag release push ship", true},                {"build login page", true}, {"?!...", true},
      {"  ", false},             {nullptr, false},         {"Fix login", true},
  };
  for (const Case& c : cases) EXPECT_EQ(_isMeaningfulPaneStateTitle(text(c.title)), c.meaningful) << c.title;
  // This title has no words at all, and an empty word list must not count as consisting only of
  // housekeeping words.
  EXPECT_FALSE(_isHousekeepingOnlyTitle(text("?!...")));
  EXPECT_TRUE(_isRawCommandName(text(" Bash ")));
  EXPECT_FALSE(_isRawCommandName(text("bash/")));
}

TEST(PaneTitleTests, CompactionAndStableTitles) {
  const QString twentyFour = QStringLiteral("abcdefghijk mnopqrstuvwx");  // 24, 2 words
  ASSERT_EQ(twentyFour.size(), 24);
  EXPECT_EQ(_compactPaneStateTitle(twentyFour), twentyFour);
  // One more character makes 25, past the limit of 24, with the word count unchanged at two.
  // Further down, four short words fail on the count alone, where three pass.
  EXPECT_FALSE(_compactPaneStateTitle(twentyFour + u'y'));
  EXPECT_EQ(_compactPaneStateTitle(QStringLiteral(" one two three ")), QStringLiteral("one two three"));
  EXPECT_FALSE(_compactPaneStateTitle(QStringLiteral("one two three four")));

  // Five words in 22 characters: too many words, though short enough. The stable title is
  // therefore empty, and _paneStateTitle falls back to the full title with its ends trimmed.
  PaneStateProjection long4{.title = QStringLiteral(" Fix the login page now ")};
  EXPECT_FALSE(long4.stableShortTitle());
  EXPECT_EQ(_paneStateTitle(&long4, std::nullopt), QStringLiteral("Fix the login page now"));

  PaneStateProjection p{.title = QStringLiteral("Fix login"), .titles = {{"ja", "ログイン修正"}}};
  EXPECT_EQ(p.stableShortTitleForLanguage("ja"), QStringLiteral("ログイン修正"));
  EXPECT_FALSE(p.stableShortTitleForLanguage("de")) << "no fallback to title outside English";
  // The titles map has no "en" entry; English alone may read the plain title, since a German
  // request above gets nothing.
  EXPECT_EQ(p.stableShortTitleForLanguage("en"), QStringLiteral("Fix login"));
  EXPECT_EQ(p.fullTitleForLanguage(), QStringLiteral("Fix login"));
  EXPECT_EQ(_paneStateTitle(&p, QStringLiteral("ja")), QStringLiteral("ログイン修正"));
}

// Words are split at ASCII blanks only; other spaces stay inside their word.
TEST(PaneTitleTests, WordsSplitAtAsciiBlanks) {
  struct Case {
    const char* title;
    const char* compact;  // none: not compact
    bool housekeeping;
  };
  const Case cases[] = {
      {"one\ttwo\nthree", "one\ttwo\nthree", false},
      {"one\vtwo\fthree\rfour", nullptr, false},
      {"one\u00a0two three four", "one\u00a0two three four", false},
      {"a\u2003b c d", "a\u2003b c d", false},
      {"deploy\ttag\r\nrelease", "deploy\ttag\r\nrelease", true},
      {"deploy\u00a0release", "deploy\u00a0release", false},
      {"deploy tag release push ship", nullptr, false},
      {"  \t ", nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_compactPaneStateTitle(text(c.title)), text(c.compact)) << c.title;
    EXPECT_EQ(_isHousekeepingOnlyTitle(text(c.title)), c.housekeeping) << c.title;
  }
}

TEST(PaneLabels, PrimaryLabelFallsThroughItsSources) {
  const PaneStateProjection titled{.title = QStringLiteral("Fix login")};
  struct Case {
    const char* name;
    const char* command;
    const char* tmuxTitle;
    PanePrimaryLabelInputs inputs;
    const char* expected;
  };
  // Each row leaves only some sources filled. "zsh" never becomes the label, so those rows move on
  // to the next source, whereas "/usr/bin/htop" gives its last piece. Session and pane are joined
  // by a slash when both are known, and "shell" is the last resort.
  const Case cases[] = {
      {"projection", "zsh", "host", {.paneState = &titled}, "Fix login"},
      {"briefing", "zsh", "host", {.briefing = &titled}, "Fix login"},
      {"tmux title", "zsh", " host ", {}, "host"},
      {"command piece", "/usr/bin/htop", nullptr, {}, "htop"},
      {"window", "zsh", nullptr, {.fallbackWindow = QStringLiteral("editor")}, "editor"},
      {"session and pane",
       "zsh",
       nullptr,
       {.fallbackSession = QStringLiteral("main"), .fallbackPaneId = QStringLiteral("%3")},
       "main/%3"},
      {"session", "zsh", nullptr, {.fallbackSession = QStringLiteral("main")}, "main"},
      {"pane", "zsh", nullptr, {.fallbackPaneId = QStringLiteral("%3")}, "%3"},
      {"shell", "zsh", nullptr, {}, "shell"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(panePrimaryLabel(text(c.command), text(c.tmuxTitle), c.inputs), QString::fromUtf8(c.expected))
        << c.name;
  }
  // The ends are trimmed first, then a single leading underscore is removed, so "__x" keeps one.
  EXPECT_EQ(cleanPaneLabel(QStringLiteral(" _x")), "x");
  EXPECT_EQ(cleanPaneLabel(QStringLiteral("__x")), "_x");
}

TEST(PaneLabels, SecondaryChromeAndAgentLabels) {
  const PaneStateProjection summarised{.command = QStringLiteral("make"), .summary = QStringLiteral(" Building ")};
  // The summary is preferred to the command "make", and its blanks are trimmed.
  EXPECT_EQ(paneSecondaryLabel("Fix", {.paneState = &summarised}), QStringLiteral("Building"));
  const PaneStateProjection commanded{.command = QStringLiteral("make")};
  EXPECT_EQ(paneSecondaryLabel("Fix", {.briefing = &commanded}), QStringLiteral("make"));
  // A second label that equals the first would say the same thing twice, so none is given.
  EXPECT_FALSE(paneSecondaryLabel("make", {.briefing = &commanded}));
  EXPECT_EQ(paneSecondaryLabel("Fix", {.fallbackTitle = QStringLiteral("host")}), QStringLiteral("host"));
  // A tmux title that only repeats the running command adds nothing and is dropped, while "host"
  // above is kept.
  EXPECT_FALSE(paneSecondaryLabel("Fix", {.fallbackTitle = QStringLiteral("vim"), .fallbackCommand = QStringLiteral("vim")}));

  const PaneStateProjection fallback{};
  const PaneStateProjection claude{.adapter = QStringLiteral("Claude")};
  // The last piece of this path is a version number, not a program name. The chrome may show it
  // when nothing better is known, but the adapter name takes its place once there is one.
  const auto version = text("/home/u/.local/bin/2.1.3");
  EXPECT_EQ(paneCommandForChrome(version, &fallback), QStringLiteral("2.1.3"));
  EXPECT_FALSE(paneAgentLabel(std::nullopt, &fallback, version)) << "a version is no agent";
  EXPECT_EQ(paneCommandForChrome(version, &claude), QStringLiteral("Claude"));
  EXPECT_EQ(paneAgentLabel(std::nullopt, &claude, version), QStringLiteral("claude"));
  // A given agent name needs no adapter; it is trimmed and lowered before use.
  EXPECT_EQ(paneAgentLabel(text(" Codex "), &fallback, version), QStringLiteral("codex"));
  EXPECT_FALSE(paneAgentLabel(std::nullopt, nullptr, text("pane_state")));
}

TEST(PaneViews, FromProjectionAndMeshPane) {
  PaneStateProjection p{.title = QStringLiteral("Fix login"),
                        .titles = {{"ja", "ログイン修正"}},
                        .titleEmoji = QStringLiteral("🔧"),
                        .status = QStringLiteral("working"),
                        .readState = PaneReadState{.unread = true},
                        .agentActivity = PaneAgentActivity{.state = QStringLiteral("ongoing")}};
  const PaneRef ref{"c1", "%2"};
  // The titles for both languages come from the same projection: English fills the main label and
  // Japanese the second one. The agent label has no adapter to draw on and comes from the fallback
  // command.
  const PaneView view = PaneView::fromProjection(p, "main", QStringLiteral("en"), ref,
                                                 {.active = true, .secondaryLanguage = QStringLiteral("ja"),
                                                  .fallbackCommand = QStringLiteral("claude")});
  EXPECT_EQ(view.primaryLabel, "Fix login");
  EXPECT_EQ(view.secondaryTitle, QStringLiteral("ログイン修正"));
  EXPECT_EQ(view.status, "working");
  EXPECT_TRUE(view.unread);
  EXPECT_TRUE(view.agentWorking);
  EXPECT_FALSE(view.agentWaiting);
  EXPECT_EQ(view.agentLabel, QStringLiteral("claude"));
  EXPECT_EQ(view.titleSource, PaneTitleSource::generated);
  EXPECT_EQ(view.titleEmoji(), QStringLiteral("🔧"));
  EXPECT_EQ(view.englishTitle(), QStringLiteral("Fix login"));

  // Only the title source is changed in the copy. Equal views must also hash alike, so the hash
  // has to leave that field out just as the comparison does. Views that compare equal can
  // therefore still differ in what titleEmoji() returns.
  PaneView other = view;
  other.titleSource = PaneTitleSource::identity;
  EXPECT_EQ(other, view) << "the title source takes no part in equality";
  EXPECT_EQ(qHash(other), qHash(view));
  EXPECT_FALSE(other.titleEmoji()) << "no emoji on an identity title";

  // With neither projection nor briefing, the view rests on the mesh pane alone: a label from
  // tmux, the status "idle", and a reference made of the connection id and the pane id.
  MeshPane mesh{.connectionId = "c1"};
  mesh.session.name = "main";
  mesh.window.name = "zsh";
  mesh.pane.id = "%4";
  mesh.pane.currentCommand = "zsh";
  const PaneView bare = PaneView::fromMeshPane(mesh, std::nullopt, std::nullopt);
  EXPECT_EQ(bare.primaryLabel, "zsh") << "the window name";
  EXPECT_EQ(bare.status, "idle");
  EXPECT_EQ(bare.titleSource, PaneTitleSource::identity);
  EXPECT_EQ(bare.ref, (PaneRef{"c1", "%4"}));
  EXPECT_EQ(PaneView::empty(ref).titleSource, PaneTitleSource::identity);
}

TEST(WorkTitles, OriginalUnderSecondaryAndSlot) {
  // The second text is returned trimmed, and only if it differs from the first; blanks at the ends
  // do not count as a difference.
  EXPECT_EQ(originalUnder(text("Fix"), text(" Reparar ")), QStringLiteral("Reparar"));
  EXPECT_FALSE(originalUnder(text(" Fix "), text("Fix")));
  // The first title must differ from the third after trimming. It must also differ from the
  // second, but only while the flag is on: B, B, A gives false with it and true without it.
  EXPECT_TRUE(showsSecondaryTitle(text("B"), text("C"), text("A"), true));
  EXPECT_FALSE(showsSecondaryTitle(text(" A "), text("C"), text("A"), true));
  EXPECT_FALSE(showsSecondaryTitle(text("B"), text("B"), text("A"), true));
  EXPECT_TRUE(showsSecondaryTitle(text("B"), text("B"), text("A"), false));

  const LocaleTarget ja{.language = "ja"};
  // The inputs keep a pointer to the target, so it has to outlive them. The dialect "ja-kansai"
  // has no stored title, so the lookup goes on to "ja". The translator hands its text back
  // unchanged, which counts as no translation and leaves the stored title in place.
  TitleSlotInputs in{.dialectLanguageOf = [](const LocaleTarget&) { return std::optional<QString>("ja-kansai"); },
                     .originalTitle = "Fix login",
                     .fallback = "fallback",
                     .translationApplies = true,
                     .titleForLanguage =
                         [](const QString& lang) {
                           return lang == u"ja" ? std::optional<QString>("ログイン修正") : std::nullopt;
                         },
                     .target = &ja,
                     .translate = [](const QString& t, const LocaleTarget&) { return t; }};
  EXPECT_EQ(resolveTitleSlot(in), QStringLiteral("ログイン修正")) << "dialect misses, language hits";
  // Now the translator returns a different text, and that wins over the stored title.
  in.translate = [](const QString&, const LocaleTarget&) { return QStringLiteral("翻訳"); };
  EXPECT_EQ(resolveTitleSlot(in), QStringLiteral("翻訳"));
  // With translation switched off, neither the stored title nor the original is used, only the
  // fallback.
  in.translationApplies = false;
  EXPECT_EQ(resolveTitleSlot(in), QStringLiteral("fallback"));
}

}  // namespace
}  // namespace wendrake
