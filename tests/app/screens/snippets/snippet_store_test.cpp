/*
 * Checks the snippet model as plain functions over text and lists, then the store over an
 * in-memory disk. Store cases seed text under the store key, build a SnippetsNotifier with make(),
 * change it, and compare state() with what the disk then holds. The store gets its PreferenceStore
 * through a future, so a case decides when the restore runs and can make changes before it. The
 * disk outlives the PreferenceStore opened over it, which is how a restart is played. Times come
 * from the fake clock, so stamps and the order built on them are exact.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QUuid>

#include "app/models/snippet.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/snippets_provider.h"
#include "app/providers/work_items_provider.h"
#include "app/providers/account_purge_registry_provider.h"
#include "runtime/async/microtask.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

const QString kStored = QString::fromLatin1(SnippetsNotifier::kStoreKey);
const QString kCorrupt = QString::fromLatin1(SnippetsNotifier::kCorruptKey);

// Runs several rounds because a continuation may queue another one. It is a fixed number of turns,
// not a wait for a condition, so it suits work that needs no real time.
void drain() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// One number fills both times, so the snippet looks unedited and its place in the order follows
// from `updated`. The use time stays unset.
Snippet snip(const char* id, std::int64_t updated, bool pinned = false, const char* body = "b") {
  return Snippet{.id = QString::fromLatin1(id), .body = QString::fromLatin1(body), .title = {}, .pinned = pinned,
                 .createdAtMs = updated, .updatedAtMs = updated};
}

// Keeps the list's order, so comparing the result checks order as well as membership.
QStringList idsOf(const std::vector<Snippet>& list) {
  QStringList out;
  for (const Snippet& s : list) out << s.id;
  return out;
}

// A store over a memory disk whose restore the test releases when it wants.
class SnippetStoreTest : public ::testing::Test {
 protected:
  // Opens the preferences but builds no store, which leaves a case room to seed the disk before
  // the restore reads it.
  void SetUp() override { open(); }
  // Opens over the current `disk`, so text written through an earlier PreferenceStore is there
  // again. The assignment destroys that earlier one, to which a notifier may still hold a raw
  // pointer: follow a second open() with make() before using the store.
  void open() { prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk)).value()); }
  // A store whose restore waits for release() (or runs at once).
  SnippetsNotifier& make(bool slow = false) {
    // A completer can be completed once, so a second store needs its own. With the old one it
    // would get a future that is already done and could not be held back.
    gate = Completer<PreferenceStore*>();
    // The assignment destroys the former store, so references returned by earlier make() calls end
    // here.
    store = std::make_unique<SnippetsNotifier>(gate.future());
    if (!slow) release();
    return *store;
  }
  // Call once for a make(true); make() has already called it otherwise. The drain lets the restore
  // finish, so a case can read the restored list on its next line.
  void release() {
    gate.complete(prefs.get());
    drain();
  }
  // Reads the preferences directly, past the notifier. An absent key gives nullopt, which differs
  // from a stored "[]".
  std::optional<QString> stored(const QString& key = kStored) const { return prefs->getString(key); }

  // Declared first and so destroyed last. The store is not handed this clock, yet its stamps
  // follow it.
  FakeClock clock{1'000'000};
  // Held by the fixture and shared with the backend, so it survives when `prefs` is replaced.
  std::shared_ptr<MemoryPreferenceBackend::Disk> disk = std::make_shared<MemoryPreferenceBackend::Disk>();
  // Must stay above `store`: members are destroyed in reverse order, and the store works through a
  // raw pointer to this.
  std::unique_ptr<PreferenceStore> prefs;
  Completer<PreferenceStore*> gate;
  std::unique_ptr<SnippetsNotifier> store;
};

TEST(SnippetTest, LabelsAreCappedAtEightyUnitsWithoutSplittingAPair) {
  const QString pair = QString::fromUtf8("😀");  // two UTF-16 units
  ASSERT_EQ(pair.size(), 2);
  struct Case {
    const char* what;
    QString text;
    QString shown;
  };
  // The cut keeps at most 79 units to leave one for the ellipsis. In the third case those 79 are
  // 70 letters and 9 blanks, and the blanks go, leaving 71 units with the ellipsis. In the fourth
  // the pair fills units 79 and 80, so a cut after 79 would keep half of it and the text ends at
  // 78. In the fifth the pair fills 78 and 79 and fits.
  const Case cases[] = {
      {"80 units stay whole", QString(80, u'a'), QString(80, u'a')},
      {"81 become 79 and an ellipsis", QString(81, u'a'), QString(79, u'a') + QChar(0x2026)},
      {"blanks before the cut go", QString(70, u'a') + QString(11, u' ') + QStringLiteral("tail"),
       QString(70, u'a') + QChar(0x2026)},
      {"a pair at 79/80 is cut before it", QString(78, u'a') + pair + QStringLiteral("zz"), QString(78, u'a') + QChar(0x2026)},
      {"a pair ending at 79 stays", QString(77, u'a') + pair + QStringLiteral("zzz"), QString(77, u'a') + pair + QChar(0x2026)},
  };
  for (const Case& c : cases) {
    const QString shown = Snippet::_cap(c.text);
    EXPECT_EQ(shown, c.shown) << c.what;
    EXPECT_LE(shown.size(), 80) << c.what;
    // Looks for half a pair at the very end and just before the ellipsis. at(size - 1) needs a
    // label that is not empty, which holds for these cases.
    EXPECT_FALSE(shown.at(shown.size() - 1).isHighSurrogate() ||
                 (shown.size() > 1 && shown.at(shown.size() - 2).isHighSurrogate() && shown.back() == QChar(0x2026)))
        << c.what;
  }
}

TEST(SnippetTest, TheLabelIsTheTitleOrTheFirstNonBlankLine) {
  struct Case {
    QString title;
    QString body;
    QString shown;
  };
  // The order of choice is the trimmed title, then the first body line with something on it, also
  // trimmed, then a fixed text. In the second case the first two lines are blank, so the third is
  // shown. The last case shows that a label taken from the body goes through the same cap: 90
  // units become 79 and the ellipsis.
  const Case cases[] = {
      {QStringLiteral("  Deploy  "), QStringLiteral("make deploy"), QStringLiteral("Deploy")},
      {QString(), QStringLiteral("\n   \n  git status --short  \nnext"), QStringLiteral("git status --short")},
      {QStringLiteral("   "), QStringLiteral(" \n\t\n "), QStringLiteral("Empty snippet")},
      {QString(), QString(90, u'x'), QString(79, u'x') + QChar(0x2026)},
  };
  for (const Case& c : cases) {
    const Snippet s{.id = QStringLiteral("a"), .body = c.body, .title = c.title};
    EXPECT_EQ(s.displayTitle(), c.shown) << c.body.toStdString();
  }
}

TEST(SnippetTest, AnUnreadableEntryIsDroppedAloneAndTheRestKeepTheirOrder) {
  struct Case {
    const char* what;
    const char* text;
    QStringList ids;
    bool dropped;
  };
  // An empty body is readable, but a missing one or one of another type drops the entry. `dropped`
  // also tells two empty results apart: "[]" lost nothing, while malformed text or an object in
  // place of the list did.
  const Case cases[] = {
      {"all readable", R"([{"id":"a","body":"x"},{"id":"b","body":""}])", {"a", "b"}, false},
      {"no id", R"([{"id":"a","body":"x"},{"body":"y"},{"id":"c","body":"z"}])", {"a", "c"}, true},
      {"empty id", R"([{"id":"","body":"y"},{"id":"c","body":"z"}])", {"c"}, true},
      {"body not a text", R"([{"id":"a","body":3},{"id":"c","body":"z"}])", {"c"}, true},
      {"no body", R"([{"id":"a"},{"id":"c","body":"z"}])", {"c"}, true},
      {"createdAtMs as a text", R"([{"id":"a","body":"x","createdAtMs":"5"},{"id":"c","body":"z"}])", {"c"}, true},
      {"title not a text", R"([{"id":"a","body":"x","title":7},{"id":"c","body":"z"}])", {"c"}, true},
      {"not an object", R"([3,{"id":"c","body":"z"}])", {"c"}, true},
      {"an object instead of a list", R"({"id":"a","body":"x"})", {}, true},
      {"malformed", R"([{"id":"a",)", {}, true},
      {"empty list", "[]", {}, false},
  };
  for (const Case& c : cases) {
    const SnippetList list = Snippet::decodeListReporting(QString::fromUtf8(c.text));
    EXPECT_EQ(idsOf(list.snippets), c.ids) << c.what;
    EXPECT_EQ(list.dropped, c.dropped) << c.what;
    // The short form must give the same entries as the reporting one.
    EXPECT_EQ(idsOf(Snippet::decodeList(QString::fromUtf8(c.text))), c.ids) << c.what;
  }
}

TEST(SnippetTest, FieldsReadAsStoredAndWriteBackInTheirKeyOrder) {
  // at(0) throws on an empty list, so an entry that was wrongly dropped fails the case instead of
  // reading past the end.
  const auto read = [](const char* text) { return Snippet::decodeList(QString::fromUtf8(text)).at(0); };
  // A `pinned` of the wrong type is read as false and the entry stays, unlike a title or creation
  // time of the wrong type, which drops it.
  const Snippet bare = read(R"([{"id":"a","body":"x","pinned":"true"}])");
  EXPECT_FALSE(bare.pinned) << "only the boolean true pins";
  EXPECT_EQ(bare.createdAtMs, 0);
  EXPECT_EQ(bare.updatedAtMs, 0);
  EXPECT_FALSE(bare.lastUsedAtMs);
  // The fraction is cut, not rounded: 12.9 reads as 12.
  const Snippet noUpdate = read(R"([{"id":"a","body":"x","createdAtMs":12.9,"pinned":true}])");
  EXPECT_EQ(noUpdate.createdAtMs, 12);
  EXPECT_EQ(noUpdate.updatedAtMs, 12) << "the update time falls back to the creation time";
  EXPECT_TRUE(noUpdate.pinned);

  // The body has outer blanks and a real line break. In the raw string below, \n is two
  // characters, the JSON escape for that break.
  Snippet used = snip("u", 5, true, "  two\nlines ");
  used.title = QStringLiteral("T");
  used.lastUsedAtMs = 9;
  const std::vector<Snippet> list{snip("n", 7), used};
  const QString text = Snippet::encodeList(list);
  // Compares the exact text, which fixes the key order and shows that an unset use time leaves its
  // key out instead of writing null.
  EXPECT_EQ(text, QStringLiteral(R"([{"id":"n","body":"b","title":"","pinned":false,"createdAtMs":7,"updatedAtMs":7},)"
                                 R"({"id":"u","body":"  two\nlines ","title":"T","pinned":true,"createdAtMs":5,)"
                                 R"("updatedAtMs":5,"lastUsedAtMs":9}])"));
  // Decoding does not sort: the pinned "u" stays behind "n", though the store would put it first.
  EXPECT_EQ(Snippet::decodeList(text), list);
}

// The stored text is written straight, not through a JSON tree: random lists of
// texts full of what JSON escapes (quotes, backslashes, control characters, pairs
// and lone halves of surrogates) give the tree's text exactly.
TEST(SnippetEncodingTest, TheDirectTextIsTheTreesTextForRandomLists) {
  // The two surrogate halves are separate entries, so random neighbours sometimes form a pair and
  // sometimes stand alone. There is no "?" here, and the check on lone halves below relies on
  // that.
  const char16_t alphabet[] = {u'a', u'Z', u' ', u'"', u'\\', u'/', u'\n', u'\r', u'\t', u'\b', u'\f', 0x01, 0x1f,
                               0x7f, u'\u00e9', u'\u2028', 0xd83d, 0xde00, 0xfffd, u'{', u':', u','};
  // The seed fixes the whole list, so the number in a failure message is enough to build it again.
  for (quint32 seed = 1; seed <= 200; ++seed) {
    QRandomGenerator rng(seed);
    const auto text = [&](int most) {
      QString out;
      // The bound is exclusive, hence the + 1: lengths run from 0 to `most`, and empty texts
      // occur.
      const int n = static_cast<int>(rng.bounded(most + 1));
      for (int i = 0; i < n; ++i) out += QChar(alphabet[rng.bounded(static_cast<quint32>(std::size(alphabet)))]);
      return out;
    };
    std::vector<Snippet> list;
    const int count = static_cast<int>(rng.bounded(6u));
    bool lone = false;
    for (int i = 0; i < count; ++i) {
      // Shifting gives 0 up to 2^63, and subtracting 2^61 makes some values negative without
      // overflow. Many are too large for a double to hold exactly, so a writer that went through
      // one would show. Braced initialisers run left to right, which keeps the draws the same for
      // a seed.
      Snippet s{.id = text(8), .body = text(40), .title = text(10), .pinned = rng.bounded(2u) == 1,
                .createdAtMs = static_cast<std::int64_t>(rng.generate64() >> 1) - (std::int64_t(1) << 61),
                .updatedAtMs = static_cast<std::int64_t>(rng.bounded(1u << 30))};
      if (rng.bounded(2u)) s.lastUsedAtMs = -static_cast<std::int64_t>(rng.bounded(1000u));
      for (const QString* t : {&s.id, &s.body, &s.title}) {
        for (qsizetype k = 0; k < t->size(); ++k) {
          const QChar c = t->at(k);
          // Steps over the low half as well, so a whole pair is not counted. In high, high, low
          // the first is alone and the other two are a pair.
          if (c.isHighSurrogate() && k + 1 < t->size() && t->at(k + 1).isLowSurrogate()) {
            ++k;
          } else if (c.isSurrogate()) {
            // Reached by a high half with no low one after it, or a low half that no high one
            // before it has claimed.
            lone = true;
          }
        }
      }
      list.push_back(std::move(s));
    }
    const QString direct = Snippet::encodeList(list);
    // The tree encoder is the reference here; a change to the text format has to be made in both.
    ASSERT_EQ(direct.toStdString(), Snippet::_encodeListPlain(list).toStdString()) << "seed " << seed;
    // A lone half has no UTF-8 form: both write "?" for it.
    EXPECT_EQ(lone, direct.contains(u'?')) << "seed " << seed;
  }
}

TEST_F(SnippetStoreTest, AddKeepsTheBodyTrimsTheTitleAndRefusesBlanks) {
  SnippetsNotifier& s = make();
  // A title does not rescue a blank body: the add is refused as a whole.
  EXPECT_FALSE(s.add(QStringLiteral("  \n\t \n"), QStringLiteral("title")));
  EXPECT_TRUE(s.state().empty());
  EXPECT_FALSE(stored()) << "a refused add writes nothing";

  const std::optional<Snippet> made = s.add(QStringLiteral("  ls -la \n"), QStringLiteral("  List  "));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->body, QStringLiteral("  ls -la \n"));
  EXPECT_EQ(made->title, QStringLiteral("List"));
  EXPECT_EQ(QUuid::fromString(made->id).version(), QUuid::Random);
  // The clock has not moved since the add, so the stamps can be compared for equality.
  EXPECT_EQ(made->createdAtMs, clock.wallMillis());
  EXPECT_EQ(made->updatedAtMs, clock.wallMillis());
  EXPECT_FALSE(made->lastUsedAtMs);
  ASSERT_TRUE(stored());
  // Nothing is drained between the add and this read, so a restored store writes before add()
  // returns.
  EXPECT_EQ(Snippet::decodeList(*stored()), s.state());
  EXPECT_FALSE(stored()->contains(QStringLiteral("lastUsedAtMs")));
}

TEST_F(SnippetStoreTest, PinsLeadNewestEditsFollowAndUseDoesNotReorder) {
  ASSERT_TRUE(prefs->setString(kStored, Snippet::encodeList({snip("old", 10), snip("mid", 20), snip("new", 30)})));
  // The entries are out of order on purpose, so the result shows that the restore sorts. The times
  // to sort by are old 10, zero 0, mid 20 and new 30.
  ASSERT_TRUE(prefs->setString(kStored, QStringLiteral(R"([{"id":"old","body":"b","createdAtMs":10},)"
                                                       R"({"id":"zero","body":"b"},)"
                                                       R"({"id":"mid","body":"b","createdAtMs":1,"updatedAtMs":20},)"
                                                       R"({"id":"new","body":"b","createdAtMs":30}])")));
  SnippetsNotifier& s = make();
  EXPECT_EQ(idsOf(s.state()), QStringList({"new", "mid", "old", "zero"})) << "no update time sorts by creation, none as 0";

  // Moving the clock before each change gives the changes different stamps, so the expected order
  // does not rest on how ties fall.
  clock.advance(Millis(5));
  s.togglePin(QStringLiteral("old"));
  EXPECT_EQ(idsOf(s.state()), QStringList({"old", "new", "mid", "zero"}));
  clock.advance(Millis(5));
  s.togglePin(QStringLiteral("zero"));
  EXPECT_EQ(idsOf(s.state()), QStringList({"zero", "old", "new", "mid"})) << "the newest pin leads the pins";
  clock.advance(Millis(5));
  // Unpinning stamps the snippet as an edit does: "old" now has 1,000,015 against 30 for "new", so
  // it leads the unpinned ones.
  s.togglePin(QStringLiteral("old"));
  EXPECT_EQ(idsOf(s.state()), QStringList({"zero", "old", "new", "mid"})) << "unpinned, it leads the unpinned";
  // The ids read the same as before the toggle, so the flag has to be checked on its own.
  EXPECT_FALSE(s.state()[1].pinned);

  clock.advance(Millis(5));
  s.markUsed(QStringLiteral("mid"));
  EXPECT_EQ(idsOf(s.state()), QStringList({"zero", "old", "new", "mid"}));
  EXPECT_EQ(s.state()[3].lastUsedAtMs, clock.wallMillis());
  EXPECT_EQ(s.state()[3].updatedAtMs, 20);

  clock.advance(Millis(5));
  // The edit moves "mid" ahead of the other unpinned ones but not past the pinned "zero". The body
  // keeps its trailing blank, while the title is trimmed.
  s.update(QStringLiteral("mid"), QStringLiteral("new body "), QStringLiteral(" t "));
  EXPECT_EQ(idsOf(s.state()), QStringList({"zero", "mid", "old", "new"}));
  EXPECT_EQ(s.state()[1].body, QStringLiteral("new body "));
  EXPECT_EQ(s.state()[1].title, QStringLiteral("t"));
  EXPECT_EQ(s.state()[1].createdAtMs, 1);
  EXPECT_TRUE(s.state()[1].lastUsedAtMs) << "an edit keeps the use time";

  s.remove(QStringLiteral("old"));
  // An unknown id must leave the list as it is.
  s.remove(QStringLiteral("unknown"));
  EXPECT_EQ(idsOf(s.state()), QStringList({"zero", "mid", "new"}));
  EXPECT_EQ(Snippet::decodeList(*stored()), s.state());
}

TEST_F(SnippetStoreTest, ChangesDuringASlowRestoreLandOnTheRestoredList) {
  ASSERT_TRUE(prefs->setString(kStored, Snippet::encodeList({snip("kept", 10)})));
  SnippetsNotifier& s = make(/*slow=*/true);
  // Shows that the restore stays held while the gate is open, however often the loop turns.
  drain();
  EXPECT_FALSE(s.restored());
  clock.advance(Millis(100));
  const std::optional<Snippet> early = s.add(QStringLiteral("echo early"), QString());
  ASSERT_TRUE(early);
  // "kept" is not in the shown list yet, so the store has to remember this change and apply it
  // once the restore brings the snippet in.
  s.togglePin(QStringLiteral("kept"));
  EXPECT_EQ(idsOf(s.state()), QStringList({early->id})) << "shown at once";
  EXPECT_EQ(Snippet::decodeList(*stored()).size(), 1u) << "nothing written before the restore";
  EXPECT_EQ(Snippet::decodeList(*stored())[0].id, QStringLiteral("kept"));

  release();
  ASSERT_TRUE(s.restored());
  EXPECT_EQ(idsOf(s.state()), QStringList({"kept", early->id})) << "the pin made meanwhile applies to the restored one";
  EXPECT_TRUE(s.state()[0].pinned);
  EXPECT_EQ(Snippet::decodeList(*stored()), s.state());
}

TEST_F(SnippetStoreTest, AListThatLostEntriesIsCopiedAsideOnceBeforeTheFirstWrite) {
  // "a" is lost because its time is a text; "b" has no times and still reads.
  const QString damaged = QStringLiteral(R"([{"id":"a","body":"x","createdAtMs":"yesterday"},{"id":"b","body":"y"}])");
  ASSERT_TRUE(prefs->setString(kStored, damaged));
  SnippetsNotifier& s = make();
  EXPECT_EQ(idsOf(s.state()), QStringList({"b"}));
  EXPECT_EQ(stored(), damaged) << "reading writes nothing";
  EXPECT_FALSE(stored(kCorrupt));

  ASSERT_TRUE(s.add(QStringLiteral("z"), QString()));
  // The copy is the raw text from before the write, so the entry that could not be read is still
  // in it.
  EXPECT_EQ(stored(kCorrupt), damaged);
  EXPECT_EQ(Snippet::decodeList(*stored()).size(), 2u);
  // Later writes leave the copy as it was.
  ASSERT_TRUE(prefs->setString(kCorrupt, QStringLiteral("marker")));
  // The marker makes a second copy visible. Had the key kept the damaged text, writing the same
  // text again would go unnoticed.
  ASSERT_TRUE(s.add(QStringLiteral("w"), QString()));
  EXPECT_EQ(stored(kCorrupt), QStringLiteral("marker"));

  // A readable list keeps no copy.
  ASSERT_TRUE(prefs->remove(kCorrupt));
  // The disk now holds the list as the first store rewrote it, with nothing unreadable left, so
  // this store has no reason to make a copy.
  SnippetsNotifier& again = make();
  ASSERT_TRUE(again.add(QStringLiteral("v"), QString()));
  EXPECT_FALSE(stored(kCorrupt));
}

TEST_F(SnippetStoreTest, TheWorkItemMigrationReadsAListWrittenHere) {
  SnippetsNotifier& s = make();
  ASSERT_TRUE(s.add(QStringLiteral("make deploy"), QStringLiteral("Deploy")));
  // Reads the same preferences as the store, so the text passes from one to the other through the
  // disk format alone.
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, prefs.get())});
  const std::vector<WorkItem>& items = container.state(workItemsProvider);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, QStringLiteral("snip:") + s.state()[0].id);
  EXPECT_EQ(items[0].body, QStringLiteral("make deploy"));
  EXPECT_EQ(items[0].title, QStringLiteral("Deploy"));
  EXPECT_EQ(items[0].createdAtMs, s.state()[0].createdAtMs);
}

TEST_F(SnippetStoreTest, TheAccountPurgeRemovesBothKeysAndTheNextReaderStartsEmpty) {
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, prefs.get())});
  (void)container.state(snippetsProvider);
  // The first read of the provider starts its restore; this lets it finish before the disk is
  // changed.
  drain();
  // Planted by hand, because a store that lost no entries does not write this key itself.
  ASSERT_TRUE(prefs->setString(kCorrupt, QStringLiteral("[3]")));
  ASSERT_TRUE(container.read(snippetsProvider).add(QStringLiteral("secret"), QString()));
  ASSERT_TRUE(stored());
  // The purge is asynchronous: start() sets it going and gives a flag, which waitFor() polls.
  auto done = testing::start(runAccountDataPurge(container));
  ASSERT_TRUE(testing::waitFor([&] { return *done; }));
  EXPECT_FALSE(stored());
  EXPECT_FALSE(stored(kCorrupt));
  EXPECT_TRUE(container.state(snippetsProvider).empty());
  drain();
  // Checked again after the loop has turned, so a restore that ends late cannot bring the old list
  // back unseen.
  EXPECT_TRUE(container.state(snippetsProvider).empty());
}

// Random schedules of every operation, slow restores and restarts: after each step the
// shown list is the reference list in store order, and once restored the stored text
// decodes to exactly what is shown.
TEST_F(SnippetStoreTest, RandomSchedulesKeepTheShownAndStoredListsInStep) {
  for (quint32 seed = 1; seed <= 40; ++seed) {
    QRandomGenerator rng(seed);
    // The disk has to be replaced before open(), which hands the current one to the backend.
    disk = std::make_shared<MemoryPreferenceBackend::Disk>();
    open();
    std::vector<Snippet> model;  // the list as it must be, in store order
    bool slow = rng.bounded(2) == 0;
    // The text that must still be on the disk, unchanged, until this store is released.
    std::optional<QString> storedAtOpen = stored();
    SnippetsNotifier* s = &make(slow);
    for (int step = 0; step < 60; ++step) {
      // At least 1 ms passes in a step, so changes from different steps have different stamps.
      clock.advance(Millis(1 + rng.bounded(3)));
      const std::int64_t now = clock.wallMillis();
      // Drawn from the model, not from the shown list, so before a restore it may name a snippet
      // the store does not show yet.
      const QString anyId = model.empty() ? QStringLiteral("missing")
                                          : model[rng.bounded(static_cast<quint32>(model.size()))].id;
      // Adds take two of the eight values so that lists grow. 6 acts before the restore and 7
      // after it; in the other state they change nothing and the checks run again.
      const int op = static_cast<int>(rng.bounded(8));
      if (op == 0 || op == 1) {
        const bool blank = rng.bounded(5) == 0;
        const std::optional<Snippet> made = s->add(blank ? QStringLiteral("  \n") : QStringLiteral("body %1").arg(step),
                                                   QStringLiteral(" t%1 ").arg(step));
        ASSERT_EQ(made.has_value(), !blank) << "seed " << seed;
        if (made) {
          // The id is random, so the model takes the returned snippet. It is sorted with the
          // store's own function: this run checks that changes keep to that order, and the pin
          // case above checks the order itself.
          model.insert(model.begin(), *made);
          model = SnippetsNotifier::_sorted(model);
        }
      } else if (op == 2) {
        s->update(anyId, QStringLiteral("edited %1").arg(step), QStringLiteral("e"));
        for (Snippet& m : model) {
          if (m.id != anyId) continue;
          m.body = QStringLiteral("edited %1").arg(step);
          m.title = QStringLiteral("e");
          m.updatedAtMs = now;
        }
        model = SnippetsNotifier::_sorted(model);
      } else if (op == 3) {
        s->remove(anyId);
        std::erase_if(model, [&](const Snippet& m) { return m.id == anyId; });
      } else if (op == 4) {
        s->togglePin(anyId);
        for (Snippet& m : model) {
          if (m.id != anyId) continue;
          m.pinned = !m.pinned;
          m.updatedAtMs = now;
        }
        model = SnippetsNotifier::_sorted(model);
      } else if (op == 5) {
        // No sort follows, because a use does not move a snippet.
        s->markUsed(anyId);
        for (Snippet& m : model) {
          if (m.id == anyId) m.lastUsedAtMs = now;
        }
      } else if (op == 6 && !s->restored()) {
        // The model stamped the waiting changes when they were made, so the restored list matches
        // it only if the store did the same.
        release();
      } else if (op == 7 && s->restored()) {
        // A restart: a new store over the same disk, perhaps slow again.
        open();
        // This branch needs a restored store: changes still waiting for a restore are not on the
        // disk and would be gone after a restart, while the model would keep them.
        slow = rng.bounded(2) == 0;
        storedAtOpen = stored();
        s = &make(slow);
      }
      if (s->restored()) {
        ASSERT_EQ(s->state(), model) << "seed " << seed << " step " << step;
        // The key is absent until something is written, and that counts as an empty list.
        ASSERT_EQ(Snippet::decodeList(stored().value_or(QStringLiteral("[]"))), model) << "seed " << seed << " step " << step;
      } else {
        ASSERT_EQ(stored(), storedAtOpen) << "written before the restore, seed " << seed << " step " << step;
      }
    }
    // A schedule may end with the restore still held; releasing it here checks the changes that
    // were waiting.
    if (!s->restored()) release();
    ASSERT_EQ(s->state(), model) << "seed " << seed;
  }
}

}  // namespace
}  // namespace wendrake
