#include "app/services/session/input_queue.h"

#include <algorithm>

namespace wendrake {

Json QueuedInput::toJson() const {
  Json out = Json::object();
  out["data"] = json::toStd(data);
  out["paneId"] = json::textOrNull(paneId);
  if (operationId) out["operationId"] = json::toStd(*operationId);
  if (deliveryId) out["deliveryId"] = json::toStd(*deliveryId);
  if (connectionId) out["connectionId"] = json::toStd(*connectionId);
  if (paste) out["paste"] = true;
  return out;
}

QueuedInput QueuedInput::fromJson(const Json& value) {
  QueuedInput input;
  if (value.is_string()) {
    input.data = QString::fromStdString(value.get<std::string>());
    return input;
  }
  if (!value.is_object()) return input;
  const std::optional<QString> data = json::readQString(value, "data");
  if (!data) return input;
  input.data = *data;
  input.paneId = json::readQString(value, "paneId");
  input.operationId = json::readQString(value, "operationId");
  input.deliveryId = json::readQString(value, "deliveryId");
  input.connectionId = json::readQString(value, "connectionId");
  input.paste = json::readBool(value, "paste").value_or(false);
  return input;
}

bool InputQueue::enqueue(QueuedInput input) {
  const qint64 size = input.data.size();
  if (length_ + size > kMaxLength) {
    if (!disposed_) overflow_.add(size);
    return false;
  }
  length_ += size;
  items_.push_back(std::move(input));
  return true;
}

std::vector<QueuedInput> InputQueue::drain() {
  std::vector<QueuedInput> out;
  out.swap(items_);
  length_ = 0;
  return out;
}

std::vector<QueuedInput> InputQueue::drainConnection(const QString& connectionId) {
  std::vector<QueuedInput> taken;
  std::vector<QueuedInput> kept;
  for (QueuedInput& item : items_) {
    if (item.connectionId.value_or(connectionId) == connectionId) {
      taken.push_back(std::move(item));
    } else {
      kept.push_back(std::move(item));
    }
  }
  items_ = std::move(kept);
  recount();
  return taken;
}

void InputQueue::clear() {
  items_.clear();
  length_ = 0;
}

bool InputQueue::hasConnection(const QString& connectionId) const {
  return std::any_of(items_.begin(), items_.end(),
                     [&](const QueuedInput& i) { return i.connectionId.value_or(connectionId) == connectionId; });
}

bool InputQueue::containsOperation(const QString& operationId) const {
  return std::any_of(items_.begin(), items_.end(), [&](const QueuedInput& i) { return i.operationId == operationId; });
}

std::vector<QueuedInput> InputQueue::removeOperation(const QString& operationId) {
  std::vector<QueuedInput> removed;
  std::vector<QueuedInput> kept;
  for (QueuedInput& item : items_) {
    (item.operationId == operationId ? removed : kept).push_back(std::move(item));
  }
  items_ = std::move(kept);
  recount();
  return removed;
}

QString InputQueue::serialize() const {
  if (items_.empty()) return {};
  Json list = Json::array();
  for (const QueuedInput& item : items_) list.push_back(item.toJson());
  return QString::fromStdString(json::dump(list));
}

void InputQueue::deserialize(const QString& text) {
  clear();
  if (text.isEmpty()) return;
  if (text.startsWith(u'[')) {
    const std::optional<Json> parsed = json::parse(std::string_view(text.toStdString()));
    if (parsed && parsed->is_array()) {
      for (const Json& element : *parsed) {
        QueuedInput input = QueuedInput::fromJson(element);
        if (input.data.isEmpty()) continue;
        length_ += input.data.size();
        items_.push_back(std::move(input));
      }
      return;
    }
  }
  for (const QString& piece : text.split(QChar(0x1F), Qt::SkipEmptyParts)) {
    length_ += piece.size();
    items_.push_back(QueuedInput{.data = piece});
  }
}

void InputQueue::recount() {
  length_ = 0;
  for (const QueuedInput& item : items_) length_ += item.data.size();
}

}  // namespace wendrake
