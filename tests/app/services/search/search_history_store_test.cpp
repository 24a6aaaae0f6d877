// The search history: newest first, at most 12, no repeats in any case, queries
// recorded before the stored list was read kept in front of it, and the purge.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "app/providers/preferences_provider.h"
#include "app/providers/account_purge_registry_provider.h"
#include "app/providers/search_history_provider.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

const QString kKey = QString::fromLatin1(kSearchHistoryKey);

void drain() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A notifier here loads through the gate, a future that yields the store when release() completes
// it, so a test decides when the stored list is read. The history is declared last and thus
// destroyed before the store it uses.
class SearchHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk)).value()); }
  // Making another notifier over the same store acts as a restart. The gate is replaced first, so
  // release() serves the newest notifier; with slow set, loading waits until the test calls it.
  SearchHistoryNotifier& make(bool slow = false) {
    gate = Completer<PreferenceStore*>();
    history = std::make_unique<SearchHistoryNotifier>(gate.future());
    if (!slow) release();
    return *history;
  }
  void release() {
    gate.complete(prefs.get());
    drain();
  }
  // Reads the saved text directly, past the notifier. A missing key gives an empty list, but a
  // present one must hold a JSON array of strings, so call this only after the notifier has saved.
  QStringList stored() const {
    QStringList out;
    const std::optional<QString> text = prefs->getString(kKey);
    if (!text) return out;
    const std::optional<Json> list = json::parse(text->toUtf8());
    for (const Json& e : *list) out << QString::fromStdString(e.get<std::string>());
    return out;
  }

  std::shared_ptr<MemoryPreferenceBackend::Disk> disk = std::make_shared<MemoryPreferenceBackend::Disk>();
  std::unique_ptr<PreferenceStore> prefs;
  Completer<PreferenceStore*> gate;
  std::unique_ptr<SearchHistoryNotifier> history;
};

TEST_F(SearchHistoryTest, NewestFirstCappedAtTwelveWithoutRepeatsInAnyCase) {
  SearchHistoryNotifier& h = make();
  // Thirteen records against a limit of twelve push out q1, which leaves q13 in front and q2 at
  // the back.
  for (int i = 1; i <= 13; ++i) h.record(QStringLiteral("q%1").arg(i));
  ASSERT_EQ(h.state().size(), 12);
  EXPECT_EQ(h.state().front(), "q13");
  EXPECT_EQ(h.state().back(), "q2") << "the oldest went";
  h.record(QStringLiteral("foo"));
  // Trimmed and compared without case this repeats "foo", so the old entry goes and the newer
  // spelling takes the front.
  h.record(QStringLiteral("  Foo "));
  EXPECT_EQ(h.state().front(), "Foo");
  EXPECT_EQ(h.state().count(QStringLiteral("foo")), 0);
  h.record(QStringLiteral("   "));
  EXPECT_EQ(h.state().front(), "Foo") << "blank text is never recorded";
  EXPECT_EQ(stored(), h.state());
}

TEST_F(SearchHistoryTest, LoadingKeepsStoredEntriesBehindEarlyQueriesAndSkipsBadValues) {
  struct Case {
    const char* what;
    const char* stored;
    QStringList early;
    QStringList expected;
  };
  const Case cases[] = {
      {"plain load", R"(["logs","build"])", {}, {"logs", "build"}},
      {"early query in front", R"(["logs","build"])", {"api"}, {"api", "logs", "build"}},
      {"early repeat of a stored one", R"(["logs","build"])", {"LOGS"}, {"LOGS", "build"}},
      {"not an array", R"({"a":1})", {}, {}},
      {"non-strings skipped", R"(["a",3,null,"b"])", {}, {"a", "b"}},
      {"not JSON", "nope", {"x"}, {"x"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(prefs->setString(kKey, QString::fromUtf8(c.stored)));
    SearchHistoryNotifier& h = make(true);
    for (const QString& q : c.early) h.record(q);
    EXPECT_EQ(h.state(), c.early) << c.what;
    release();
    EXPECT_EQ(h.state(), c.expected) << c.what;
    // A merge with early queries is written back, so even the "nope" case ends as a readable list.
    // Without early queries the malformed text may still be there, and stored() could not read it.
    if (!c.early.isEmpty()) {
      EXPECT_EQ(stored(), c.expected) << c.what << ": the merge is saved";
    }
  }
}

TEST_F(SearchHistoryTest, TheAccountPurgeEmptiesIt) {
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, prefs.get())});
  (void)container.state(searchHistoryProvider);
  // Lets the load finish first, so the record below goes straight into a loaded history.
  drain();
  container.read(searchHistoryProvider).record(QStringLiteral("secret project"));
  ASSERT_FALSE(stored().isEmpty());
  auto done = testing::start(runAccountDataPurge(container));
  ASSERT_TRUE(testing::waitFor([&] { return *done; }));
  EXPECT_FALSE(prefs->getString(kKey));
  drain();
  EXPECT_TRUE(container.state(searchHistoryProvider).isEmpty());
}

// Random records, slow loads and restarts: the shown list always equals a reference
// model, and once loaded the stored list equals the shown one.
TEST_F(SearchHistoryTest, RandomSchedulesKeepShownAndStoredInStep) {
  // Fifteen spellings that come down to twelve queries once case and outer spaces are dropped, so
  // repeats are frequent.
  const QStringList words{"api", "API", "logs", "Logs", "build", "web", "db", "db ", "x", "y", "z", "w", "v", "u", "t"};
  for (quint32 seed = 1; seed <= 30; ++seed) {
    QRandomGenerator rng(seed);
    disk = std::make_shared<MemoryPreferenceBackend::Disk>();
    SetUp();
    QStringList model;  // what must be shown once loaded
    SearchHistoryNotifier* h = &make(rng.bounded(2) == 0);
    QStringList early;
    for (int step = 0; step < 60; ++step) {
      // Seven draws in ten record a query. The rest depend on the state: while loading, 7 and 8
      // finish the load and 9 does nothing; once loaded, all three restart the notifier.
      const int op = rng.bounded(10);
      if (op < 7) {
        const QString q = words[rng.bounded(words.size())];
        h->record(q);
        if (h->loaded()) {
          // The model merges with the notifier's own function, so this test is about the order of
          // records, loads and saves, not about the merge rule itself.
          model = SearchHistoryNotifier::_merged({q.trimmed()}, model);
        } else {
          early = SearchHistoryNotifier::_merged({q.trimmed()}, early);
        }
      } else if (op < 9 && !h->loaded()) {
        release();
        model = SearchHistoryNotifier::_merged(early, model);
        early.clear();
      } else if (h->loaded()) {
        // The model is kept across a restart because the stored list must come back. After a slow
        // restart the shown list is empty until release(), which matches the empty early list.
        h = &make(rng.bounded(2) == 0);
      }
      const QStringList shown = h->loaded() ? model : early;
      ASSERT_EQ(h->state(), shown) << "seed " << seed << " step " << step;
      ASSERT_LE(h->state().size(), kSearchHistoryLimit) << "seed " << seed;
      if (h->loaded() && !model.isEmpty()) {
        ASSERT_EQ(stored(), model) << "seed " << seed << " step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace wendrake
