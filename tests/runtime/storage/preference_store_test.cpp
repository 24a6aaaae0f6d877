/*
 * Drives a preference store over an in-memory backend and checks typing, failure handling,
 * persistence and change notices. The test and the backend share one Disk, so a test can seed
 * entries, switch on failures and look at what was committed without going through the store.
 * Seeding and load failures have to be set before the store is opened, while write failures are
 * set afterwards. Each test builds its own Disk, so nothing carries over between them.
 */
#include <gtest/gtest.h>

#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

using Disk = MemoryPreferenceBackend::Disk;

// Returns null when the open fails and drops the error, so callers assert the pointer before using
// it. The store owns its backend but only shares the Disk; opening a second store over the same
// Disk therefore shows what really got written.
std::unique_ptr<PreferenceStore> openOver(const std::shared_ptr<Disk>& disk) {
  auto opened = PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk));
  if (!opened) return nullptr;
  return std::move(opened.value());
}

// Which getters answer for a key: one letter each of bool, int, double, string, list.
std::string answeringGetters(const PreferenceStore& store, const QString& key) {
  // Letters are added in a fixed order, so a value that leaked across types would show up as a
  // longer string, such as "id" for an integer also readable as a double, and fail the comparison.
  std::string out;
  if (store.getBool(key)) out += 'b';
  if (store.getInt(key)) out += 'i';
  if (store.getDouble(key)) out += 'd';
  if (store.getString(key)) out += 's';
  if (store.getStringList(key)) out += 'l';
  return out;
}

TEST(PreferenceStore, ReadsNeverCrossTypes) {
  struct Row {
    const char* name;
    PreferenceValue value;
    PreferenceType type;
    std::string getters;
  };
  // The values are picked to tempt a conversion: 3 and 3.0 are numerically equal, 1 could pass for
  // true, and "42" could be parsed as a number. Still just one getter may answer for each.
  const Row rows[] = {
      {"bool", PreferenceValue(true), PreferenceType::boolean, "b"},
      {"int three", PreferenceValue(qint64(3)), PreferenceType::integer, "i"},
      {"int one is no bool", PreferenceValue(qint64(1)), PreferenceType::integer, "i"},
      {"double three", PreferenceValue(3.0), PreferenceType::real, "d"},
      {"numeric string", PreferenceValue(QStringLiteral("42")), PreferenceType::string, "s"},
      {"string list", PreferenceValue(QStringList{QStringLiteral("a")}), PreferenceType::stringList, "l"},
  };
  auto disk = std::make_shared<Disk>();
  auto store = openOver(disk);
  ASSERT_TRUE(store);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row name doubles as the key, so names must be unique; the "bool" row is also overwritten
    // after the loop.
    const QString key = QString::fromLatin1(row.name);
    ASSERT_TRUE(store->setValue(key, row.value).ok());
    EXPECT_EQ(store->typeOf(key), row.type);
    EXPECT_EQ(answeringGetters(*store, key), row.getters);
    EXPECT_EQ(store->value(key), row.value);
  }
  // Overwriting with another type replaces the type too.
  ASSERT_TRUE(store->setString(QStringLiteral("bool"), QStringLiteral("yes")).ok());
  EXPECT_EQ(answeringGetters(*store, QStringLiteral("bool")), "s");
  // An absent key yields no type and no answer from a getter, rather than a default such as 0 or
  // an empty string.
  EXPECT_EQ(store->typeOf(QStringLiteral("absent")), std::nullopt);
  EXPECT_EQ(answeringGetters(*store, QStringLiteral("absent")), "");
}

TEST(PreferenceStore, AFailedWriteIsReportedAndChangesNothing) {
  struct Row {
    const char* name;
    std::function<Result<void, PreferenceError>(PreferenceStore&)> mutate;
  };
  const Row rows[] = {
      {"set a new key", [](PreferenceStore& s) { return s.setInt(QStringLiteral("fresh"), 1); }},
      {"overwrite with another type", [](PreferenceStore& s) { return s.setBool(QStringLiteral("name"), true); }},
      {"overwrite same type", [](PreferenceStore& s) { return s.setString(QStringLiteral("name"), QStringLiteral("b")); }},
      {"remove", [](PreferenceStore& s) { return s.remove(QStringLiteral("count")); }},
      {"clear", [](PreferenceStore& s) { return s.clear(); }},
  };
  // Every row starts from a fresh disk and runs its mutation twice: first with a write failure,
  // then without.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto disk = std::make_shared<Disk>();
    disk->entries = {{QStringLiteral("name"), PreferenceValue(QStringLiteral("a"))},
                     {QStringLiteral("count"), PreferenceValue(qint64(7))}};
    // A copy, because the successful second run alters the disk's entries.
    const auto before = disk->entries;
    auto store = openOver(disk);
    ASSERT_TRUE(store);
    std::vector<QString> changed;
    auto sub = store->changes().listen([&](const QString& key) { changed.push_back(key); });

    // Set after the open and counted down by writes, so it hits the first mutation only.
    disk->failNextWrites = 1;
    const auto failed = row.mutate(*store);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, PreferenceError::Kind::writeFailed);
    // Memory, disk and listeners are checked separately: a store that updated its own map before
    // the write failed would pass the disk check but fail these.
    EXPECT_EQ(store->keys(), (QStringList{QStringLiteral("count"), QStringLiteral("name")}));
    EXPECT_EQ(store->getString(QStringLiteral("name")), QStringLiteral("a"));
    EXPECT_EQ(store->getInt(QStringLiteral("count")), 7);
    EXPECT_EQ(disk->entries, before);
    EXPECT_TRUE(changed.empty());

    // The injected failure is spent: the same mutation now goes through.
    EXPECT_TRUE(row.mutate(*store).ok());
    // Holds only because each row really alters the seeded data, for example "a" becoming "b";
    // rewriting an equal value would leave the entries the same.
    EXPECT_NE(disk->entries, before);
    EXPECT_FALSE(changed.empty());
  }
}

TEST(PreferenceStore, EveryWriteFailsWhileTheBackendRefusesAll) {
  auto disk = std::make_shared<Disk>();
  auto store = openOver(disk);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->setDouble(QStringLiteral("ratio"), 0.5).ok());
  // Unlike the counted failure, this one stays on until reset, so it covers all four mutations
  // below.
  disk->failAllWrites = true;
  EXPECT_FALSE(store->setDouble(QStringLiteral("ratio"), 0.75).ok());
  EXPECT_FALSE(store->setStringList(QStringLiteral("list"), {QStringLiteral("x")}).ok());
  EXPECT_FALSE(store->remove(QStringLiteral("ratio")).ok());
  EXPECT_FALSE(store->clear().ok());
  EXPECT_EQ(store->getDouble(QStringLiteral("ratio")), 0.5);
  EXPECT_FALSE(store->contains(QStringLiteral("list")));
  disk->failAllWrites = false;
  // The first store could answer correctly from memory alone; a second one loaded from the same
  // disk shows that 0.5 survived there and that "list" never arrived.
  auto reopened = openOver(disk);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->keys(), QStringList{QStringLiteral("ratio")});
  EXPECT_EQ(reopened->getDouble(QStringLiteral("ratio")), 0.5);
}

TEST(PreferenceStore, AFailedLoadFailsTheOpen) {
  auto disk = std::make_shared<Disk>();
  disk->failLoad = true;
  // Opens directly, since openOver would discard the error whose kind is checked here.
  auto opened = PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk));
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind, PreferenceError::Kind::loadFailed);
}

TEST(PreferenceStore, ChangesCarryTheKeysWhoseValueChanged) {
  auto disk = std::make_shared<Disk>();
  auto store = openOver(disk);
  ASSERT_TRUE(store);
  std::vector<QString> changed;
  auto sub = store->changes().listen([&](const QString& key) { changed.push_back(key); });
  const QString a = QStringLiteral("a");
  const QString b = QStringLiteral("b");

  ASSERT_TRUE(store->setInt(a, 1).ok());
  ASSERT_TRUE(store->setInt(a, 1).ok());
  ASSERT_TRUE(store->setDouble(a, 1.0).ok());
  ASSERT_TRUE(store->setString(b, QStringLiteral("x")).ok());
  // The four writes give three notices: a is new, then the repeated 1 is silent, then 1.0 counts
  // as a change because the type differs, then b is new.
  EXPECT_EQ(changed, (std::vector<QString>{a, a, b}));

  changed.clear();
  const int writes = disk->committedWrites;
  ASSERT_TRUE(store->remove(QStringLiteral("absent")).ok());
  // Removing a missing key succeeds without committing anything to the backend.
  EXPECT_EQ(disk->committedWrites, writes);
  ASSERT_TRUE(store->remove(a).ok());
  ASSERT_TRUE(store->clear().ok());
  // The clear reports b alone, as a was already gone; the removal of "absent" left no notice
  // either.
  EXPECT_EQ(changed, (std::vector<QString>{a, b}));
  EXPECT_TRUE(store->keys().isEmpty());
}

}  // namespace
}  // namespace wendrake
