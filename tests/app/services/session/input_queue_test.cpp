#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "app/services/session/input_queue.h"
#include "app/services/session/input_queue_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

QueuedInput textInput(const QString& data) { return QueuedInput{.data = data}; }

TEST(InputQueueTest, LimitCountsUtf16UnitsAndReportsRefusals) {
  InputQueue queue;
  std::vector<qint64> refused;
  Subscription sub = queue.overflowStream().listen([&](const qint64& n) { refused.push_back(n); });
  EXPECT_TRUE(queue.enqueue(textInput(QString(9990, u'x'))));
  EXPECT_FALSE(queue.enqueue(textInput(QString(11, u'y'))));
  EXPECT_EQ(queue.length(), 9990);
  EXPECT_EQ(refused, std::vector<qint64>{11});
  EXPECT_TRUE(queue.enqueue(textInput(QString(10, u'z'))));
  EXPECT_EQ(queue.length(), 10000);

  queue.clear();
  EXPECT_TRUE(queue.enqueue(textInput(QStringLiteral("ab"))));
  EXPECT_TRUE(queue.enqueue(textInput(QStringLiteral("\r"))));
  EXPECT_EQ(queue.length(), 3);
  // An emoji is two UTF-16 units.
  EXPECT_TRUE(queue.enqueue(textInput(QString::fromUtf8("\xF0\x9F\x98\x80"))));
  EXPECT_EQ(queue.length(), 5);

  queue.dispose();
  queue.clear();
  EXPECT_FALSE(queue.enqueue(textInput(QString(10001, u'x'))));
  EXPECT_EQ(refused.size(), 1u);
}

TEST(InputQueueTest, OperationsAndConnections) {
  InputQueue queue;
  queue.enqueue({.data = QStringLiteral("a"), .operationId = QStringLiteral("op1"), .connectionId = QStringLiteral("A")});
  queue.enqueue({.data = QStringLiteral("b"), .operationId = QStringLiteral("op2"), .connectionId = QStringLiteral("B")});
  queue.enqueue({.data = QStringLiteral("c"), .operationId = QStringLiteral("op1")});
  queue.enqueue({.data = QStringLiteral("d"), .operationId = QStringLiteral("op3"), .connectionId = QStringLiteral("A")});
  EXPECT_TRUE(queue.containsOperation(QStringLiteral("op1")));
  EXPECT_TRUE(queue.hasConnection(QStringLiteral("B")));

  // An item without a connection is nobody's: no machine takes it.
  const std::vector<QueuedInput> forA = queue.drainConnection(QStringLiteral("A"));
  ASSERT_EQ(forA.size(), 2u);
  EXPECT_EQ(forA[0].data + forA[1].data, QStringLiteral("ad"));
  EXPECT_FALSE(queue.hasConnection(QStringLiteral("A")));
  EXPECT_EQ(queue.length(), 2);

  // Put back, A's items stand before A's newer ones and keep other machines' places.
  queue.enqueue({.data = QStringLiteral("e"), .connectionId = QStringLiteral("A")});
  queue.requeueAtHead(QStringLiteral("A"), forA);
  QString order;
  for (const QueuedInput& item : queue.items()) order += item.data;
  EXPECT_EQ(order, QStringLiteral("bcade"));
  EXPECT_EQ(queue.itemsOf(QStringLiteral("A")).size(), 3u);
  EXPECT_EQ(queue.length(), 5);

  EXPECT_EQ(queue.removeOperation(QStringLiteral("op2")).size(), 1u);
  EXPECT_FALSE(queue.hasConnection(QStringLiteral("B")));
  queue.clear();
  EXPECT_TRUE(queue.isEmpty());
  EXPECT_EQ(queue.length(), 0);
  EXPECT_FALSE(queue.hasConnection(QStringLiteral("A")));
}

TEST(InputQueueTest, StoredForms) {
  const QueuedInput bare = textInput(QStringLiteral("x"));
  EXPECT_EQ(json::dump(bare.toJson()), R"({"data":"x","paneId":null})");
  const QueuedInput full{QStringLiteral("ls\n"), QStringLiteral("%3"), QStringLiteral("op"), QStringLiteral("op:n-1"),
                         QStringLiteral("c1"), true};
  EXPECT_EQ(json::dump(full.toJson()),
            R"({"data":"ls\n","paneId":"%3","operationId":"op","deliveryId":"op:n-1","connectionId":"c1","paste":true})");
  EXPECT_EQ(QueuedInput::fromJson(full.toJson()), full);

  InputQueue queue;
  EXPECT_EQ(queue.serialize(), QString());
  queue.enqueue(full);
  queue.enqueue(bare);
  InputQueue restored;
  restored.deserialize(queue.serialize());
  EXPECT_EQ(restored.items(), queue.items());
  EXPECT_EQ(restored.length(), 4);

  struct Case {
    const char* what;
    QString stored;
    std::vector<QueuedInput> items;
  };
  const Case cases[] = {
      {"mixed list",
       QStringLiteral(R"(["ls", {"data": ""}, {"data": 5}, {"data": "x", "paneId": 3, "operationId": "op"}, 7])"),
       {textInput(QStringLiteral("ls")), QueuedInput{.data = QStringLiteral("x"), .operationId = QStringLiteral("op")}}},
      {"unit separators", QStringLiteral("a\x1f\x1f" "b"), {textInput(QStringLiteral("a")), textInput(QStringLiteral("b"))}},
      {"broken json falls back", QStringLiteral("[oops"), {textInput(QStringLiteral("[oops"))}},
      {"json object is not a list", QStringLiteral("{\"data\":\"a\"}"), {textInput(QStringLiteral("{\"data\":\"a\"}"))}},
      {"empty", QString(), {}},
  };
  for (const Case& c : cases) {
    InputQueue q;
    q.enqueue(textInput(QStringLiteral("old")));
    q.deserialize(c.stored);
    EXPECT_EQ(q.items(), c.items) << c.what;
  }
}

// The stored list is written directly; it must stay the text json::dump gives for
// the items, whatever the texts hold.
TEST(InputQueueTest, StoredListIsTheJsonOfItsItems) {
  QString controls;
  for (char16_t c = 0; c < 0x20; ++c) controls += QChar(c);
  controls += QChar(0x7F);
  const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
  const QString trailing = QStringLiteral("a") + QChar(0xDC00);
  const struct {
    const char* what;
    QueuedInput item;
  } cases[] = {
      {"plain", textInput(QStringLiteral("ls -la\r"))},
      {"quotes and backslashes", textInput(QStringLiteral(R"(echo "a\b" '\')"))},
      {"every control character", QueuedInput{.data = controls, .paneId = QStringLiteral("%1\t")}},
      {"non-ASCII and emoji", QueuedInput{.data = QString::fromUtf8("caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"),
                                          .connectionId = QString::fromUtf8("\xC3\xA9")}},
      {"every member", QueuedInput{QStringLiteral("a\nb"), QStringLiteral("%3"), QStringLiteral("op\""),
                                   QStringLiteral("op:n-1"), QStringLiteral("c\\1"), true}},
      {"empty texts", QueuedInput{.data = QString(), .paneId = QString(), .operationId = QString()}},
      {"lone high surrogate", QueuedInput{.data = lone, .deliveryId = QStringLiteral("d")}},
      {"lone low surrogate in a member", QueuedInput{.data = QStringLiteral("x"), .connectionId = trailing}},
  };
  for (const auto& c : cases) {
    for (const bool behindAnother : {false, true}) {
      InputQueue queue;
      Json list = Json::array();
      if (behindAnother) {
        queue.enqueue(textInput(QStringLiteral("first")));
        list.push_back(textInput(QStringLiteral("first")).toJson());
      }
      queue.enqueue(c.item);
      list.push_back(c.item.toJson());
      EXPECT_EQ(queue.serialize(), QString::fromStdString(json::dump(list))) << c.what << " " << behindAnother;
    }
  }
}

class InputQueueStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing::freshFolder(QStringLiteral("input-queue-store")) + QStringLiteral("/queue");
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  }
  QString folder;
  std::unique_ptr<PreferenceStore> prefs;
};

TEST_F(InputQueueStoreTest, PrivateFilesPerConnection) {
  InputQueueStore store(folder, prefs.get());
  ASSERT_TRUE(store.save(QStringLiteral("c/1"), QStringLiteral("[\"secret\"]")));
  EXPECT_EQ(store.load(QStringLiteral("c/1")), QStringLiteral("[\"secret\"]"));
  EXPECT_EQ(store.load(QStringLiteral("c2")), QString());
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  const QFileDevice::Permissions file = QFileInfo(store.pathFor(QStringLiteral("c/1"))).permissions();
  EXPECT_EQ(file & others, QFileDevice::Permissions());
  EXPECT_TRUE(file.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  EXPECT_FALSE(file.testFlag(QFileDevice::ExeOwner));
  EXPECT_EQ(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
  EXPECT_TRUE(prefs->keys().isEmpty());

  ASSERT_TRUE(store.save(QStringLiteral("c/1"), QString()));
  EXPECT_FALSE(store.exists(QStringLiteral("c/1")));
}

TEST_F(InputQueueStoreTest, LegacyValueMovesOnceAndPurgeRemovesAll) {
  ASSERT_TRUE(prefs->setString(QStringLiteral("input_queue:c1"), QStringLiteral("a\x1f" "b")).ok());
  ASSERT_TRUE(prefs->setString(QStringLiteral("input_queue:c9"), QStringLiteral("z")).ok());
  InputQueueStore store(folder, prefs.get());
  EXPECT_EQ(store.load(QStringLiteral("c1")), QStringLiteral("a\x1f" "b"));
  EXPECT_FALSE(prefs->contains(QStringLiteral("input_queue:c1")));
  EXPECT_TRUE(store.exists(QStringLiteral("c1")));

  store.purge();
  EXPECT_FALSE(QDir(folder).exists());
  EXPECT_FALSE(prefs->contains(QStringLiteral("input_queue:c9")));
}

}  // namespace
}  // namespace wendrake
