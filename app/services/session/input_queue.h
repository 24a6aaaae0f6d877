#pragma once
// The session's ordered queue of input that could not be delivered yet, at most
// 10000 UTF-16 units of text in all. Each item remembers the machine connection it
// was typed for, so a flush never delivers one machine's keys into another.

#include <optional>
#include <vector>

#include <QHash>
#include <QString>

#include "runtime/async/stream.h"
#include "runtime/json/json.h"

namespace wendrake {

struct QueuedInput {
  QString data;  // special keys already turned into bytes
  std::optional<QString> paneId;  // none: the session's current pane at delivery time
  std::optional<QString> operationId;
  std::optional<QString> deliveryId;  // kept so that a later delivery carries the same id
  std::optional<QString> connectionId;
  bool paste = false;

  bool operator==(const QueuedInput&) const = default;

  // {"data", "paneId" (null when none), "operationId"?, "deliveryId"?, "connectionId"?,
  // "paste": true only when set}.
  Json toJson() const;
  // A string is an input of that text; anything unreadable is an input with empty text.
  static QueuedInput fromJson(const Json& value);
};

class InputQueue {
 public:
  static constexpr qint64 kMaxLength = 10000;

  InputQueue() = default;
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;

  // False (and the length emitted on the overflow stream) when the text would take
  // the queue past 10000 units; exactly 10000 is accepted.
  bool enqueue(QueuedInput input);
  // Puts items that were queued before (a flush's undelivered remainder, a send that
  // timed out) back in front of every item of their connection, in the given order.
  // They were accepted once, so the length limit does not refuse them.
  void requeueAtHead(const QString& connectionId, std::vector<QueuedInput> items);
  // All items, oldest first; the queue is left empty.
  std::vector<QueuedInput> drain();
  // The items of one connection, oldest first, removed from the queue; items of other
  // connections keep their place. An item without a connection belongs to none.
  std::vector<QueuedInput> drainConnection(const QString& connectionId);
  void clear();

  qint64 length() const { return length_; }
  bool isEmpty() const { return items_.empty(); }
  bool hasConnection(const QString& connectionId) const { return counts_.value(connectionId) > 0; }
  // Copies of one connection's items, oldest first.
  std::vector<QueuedInput> itemsOf(const QString& connectionId) const;
  const std::vector<QueuedInput>& items() const { return items_; }
  bool containsOperation(const QString& operationId) const;
  bool containsDelivery(const QString& deliveryId) const;
  // Removes every item of the operation and returns them.
  std::vector<QueuedInput> removeOperation(const QString& operationId);

  // The stored JSON list of `items`, or "" when there are none.
  static QString serializeItems(const std::vector<QueuedInput>& items);
  // The stored JSON list, or "" when empty.
  QString serialize() const { return serializeItems(items_); }
  // Replaces the content. A JSON list is read element by element (empty texts are
  // dropped); any other text is the older form, texts joined by U+001F.
  void deserialize(const QString& text);

  Stream<qint64>& overflowStream() { return overflow_; }
  // Refusals are no longer reported.
  void dispose() { disposed_ = true; }

 private:
  void recount();

  std::vector<QueuedInput> items_;
  qint64 length_ = 0;
  QHash<QString, int> counts_;  // items per connection
  Stream<qint64> overflow_;
  bool disposed_ = false;
};

}  // namespace wendrake
