/*
 * Checks how pane state from two sources is brought together. paneStateMatchesLocalPane decides
 * whether a projection describes the pane seen locally, and carryEnrichment decides which title,
 * translations and summary survive when a new projection follows a stored one. The tests build
 * plain values, pass the stored projection first and the new one second, and compare the result.
 * They share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "app/services/mesh/pane_state_merge.h"

namespace wendrake {
namespace {

// A null title leaves p.title unset, which is how a test says that the projection brings no title
// of its own.
PaneStateProjection titled(const char* title, double titleAt, const char* summary = nullptr) {
  PaneStateProjection p{.paneId = QStringLiteral("%1")};
  if (title) p.title = QString::fromLatin1(title);
  p.titleProjectionUpdatedAt = titleAt;
  if (summary) p.summary = QString::fromLatin1(summary);
  return p;
}

TEST(PaneStateMerge, IdentityCheckComparesWhatBothSidesKnow) {
  const TmuxPane local{.id = QStringLiteral("%1"), .sessionId = QStringLiteral("$1"), .pid = QStringLiteral("42")};
  const struct {
    const char* what;
    const char* sessionId;
    const char* pid;
    const char* windowId;
    bool matches;
  } cases[] = {
      {"nothing known on the projection, but the pane knows", "", "", "", false},
      {"one pair agrees", "$1", "", "", true},
      {"both pairs agree", "$1", "42", "", true},
      {"one agrees, one differs", "$1", "43", "", false},
      {"only the projection knows the window", "", "", "@3", false},
  };
  for (const auto& c : cases) {
    // An empty string means an unknown id. A match needs at least one id known to both sides and
    // no known pair that differs, so "$1" with pid "43" fails against "42".
    PaneStateProjection p{.paneId = QStringLiteral("%1"),
                          .sessionId = QString::fromLatin1(c.sessionId),
                          .windowId = QString::fromLatin1(c.windowId),
                          .panePid = QString::fromLatin1(c.pid)};
    EXPECT_EQ(paneStateMatchesLocalPane(p, &local), c.matches) << c.what;
  }
  // This pane knows only its own id. With nothing to compare on either side, an equal pane id is
  // enough.
  const TmuxPane fromHub{.id = QStringLiteral("%1")};
  EXPECT_TRUE(paneStateMatchesLocalPane(PaneStateProjection{.paneId = QStringLiteral("%1")}, &fromHub));
  EXPECT_FALSE(paneStateMatchesLocalPane(PaneStateProjection{.paneId = QStringLiteral("%2")}, &fromHub));
  EXPECT_FALSE(paneStateMatchesLocalPane(PaneStateProjection{.paneId = QStringLiteral("%1")}, nullptr));
}

TEST(PaneStateMerge, AnOlderTitleProjectionKeepsTheStoredTitle) {
  const auto stored = titled("Stored", 200, "stored summary");
  // 100 is older than 200, so the stored title and the stored summary win together, although the
  // newer call brings both.
  auto older = carryEnrichment(stored, titled("Newer text", 100, "new summary"));
  EXPECT_EQ(older.title, QStringLiteral("Stored"));
  EXPECT_EQ(older.summary, QStringLiteral("stored summary"));
  EXPECT_EQ(older.titleProjectionUpdatedAt, 200);

  auto newer = carryEnrichment(stored, titled("Fresh", 300));
  EXPECT_EQ(newer.title, QStringLiteral("Fresh"));
  // Time 0 counts as unknown, not as older than 200, so the incoming title is taken.
  auto unknownTime = carryEnrichment(stored, titled("No time", 0));
  EXPECT_EQ(unknownTime.title, QStringLiteral("No time"));
}

TEST(PaneStateMerge, AnUntitledProjectionOfTheSameProcessKeepsTheTitle) {
  auto previous = titled("Build", 100, "prev summary");
  previous.panePid = QStringLiteral("42");
  previous.episodeEpoch = 3;
  previous.titles.insert(QStringLiteral("ja"), QStringLiteral("ビルド"));

  auto next = titled(nullptr, 0);
  next.panePid = QStringLiteral("42");
  next.episodeEpoch = 3;
  auto kept = carryEnrichment(previous, next);
  EXPECT_EQ(kept.title, QStringLiteral("Build"));
  EXPECT_EQ(kept.titles.value(QStringLiteral("ja")), QStringLiteral("ビルド"));
  EXPECT_EQ(kept.summary, QStringLiteral("prev summary"));

  next.summary = QStringLiteral("own summary");
  EXPECT_EQ(carryEnrichment(previous, next).summary, QStringLiteral("own summary"));

  // The title is inherited only within one episode of one process: a change from epoch 3 to 4, or
  // from pid 42 to 43, leaves it unset.
  auto laterEpisode = next;
  laterEpisode.episodeEpoch = 4;
  EXPECT_EQ(carryEnrichment(previous, laterEpisode).title, std::nullopt);
  auto otherProcess = next;
  otherProcess.panePid = QStringLiteral("43");
  EXPECT_EQ(carryEnrichment(previous, otherProcess).title, std::nullopt);
  // Without process ids the session identity decides.
  auto noPid = next;
  noPid.panePid.clear();
  EXPECT_EQ(carryEnrichment(previous, noPid).title, QStringLiteral("Build"));
  noPid.sessionId = QStringLiteral("$9");
  EXPECT_EQ(carryEnrichment(previous, noPid).title, std::nullopt);
}

}  // namespace
}  // namespace wendrake
