/*
 * Holds undelivered input in order and turns it into text and back for storage. items_ is the
 * truth; length_ and counts_ are totals derived from it, kept so that the size limit and
 * hasConnection need no scan. enqueue, deserialize, drain and clear adjust the totals themselves,
 * and the other methods that change items_ end in recount. Nothing here locks, so one queue must
 * not be used from two threads at once; serializeItems is static and works on its argument alone.
 */
#include "app/services/session/input_queue.h"

#include <algorithm>

namespace wendrake {

namespace {

// Appends `text` as the JSON string that json::dump writes for it: quote, backslash
// and control characters escaped (lower-case hex), everything else as it stands.
// False, with `out` partly written, when the text holds a lone surrogate: UTF-8 has
// no form for it and the caller takes the general writer.
bool inputQueueAppendJsonString(QString& out, const QString& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += u'"';
  const QChar* const begin = text.constData();
  const QChar* const end = begin + text.size();
  // `run` marks the start of text not yet copied; ordinary characters pile up behind it and are
  // appended as one block when an escape or the end comes.
  const QChar* run = begin;
  for (const QChar* p = begin; p != end; ++p) {
    const char16_t c = p->unicode();
    if (c >= 0x20 && c != u'"' && c != u'\\' && !QChar::isSurrogate(c)) continue;
    if (QChar::isSurrogate(c)) {
      // The end test has to come before p[1] is read. A valid pair stays in the run, with p
      // stepped past its second half.
      if (!QChar::isHighSurrogate(c) || p + 1 == end || !p[1].isLowSurrogate()) return false;
      ++p;
      continue;
    }
    out.append(run, p - run);
    run = p + 1;
    switch (c) {
      case u'"': out += QLatin1String("\\\""); break;
      case u'\\': out += QLatin1String("\\\\"); break;
      case u'\b': out += QLatin1String("\\b"); break;
      case u'\f': out += QLatin1String("\\f"); break;
      case u'\n': out += QLatin1String("\\n"); break;
      case u'\r': out += QLatin1String("\\r"); break;
      case u'\t': out += QLatin1String("\\t"); break;
      default: {
        // c is below 0x20 here, so the first two hex digits are 00: 0x1B gives the digits 001b.
        // The array has no terminating zero, hence the explicit length.
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out += QLatin1String(escaped, sizeof escaped);
      }
    }
  }
  out.append(run, end - run);
  out += u'"';
  return true;
}

bool inputQueueAppendMember(QString& out, QLatin1String name, const std::optional<QString>& text) {
  if (!text) return true;
  out += name;
  return inputQueueAppendJsonString(out, *text);
}

}  // namespace

// serializeItems writes these members by hand, so a member added or renamed here has to change
// there and in fromJson as well.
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
  // Without a text the other members are left unread, and deserialize drops such an item.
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
  // With 9990 units queued, a text of 10 is accepted and one of 11 refused; a refusal leaves the
  // queued items untouched.
  if (length_ + size > kMaxLength) {
    if (!disposed_) overflow_.add(size);
    return false;
  }
  length_ += size;
  if (input.connectionId) ++counts_[*input.connectionId];
  items_.push_back(std::move(input));
  return true;
}

void InputQueue::requeueAtHead(const QString& connectionId, std::vector<QueuedInput> items) {
  if (items.empty()) return;
  // Without an item of this connection `at` is the end, so the batch is appended. Otherwise b1,
  // a1, b2 with a0 put back for connection a becomes b1, a0, a1, b2.
  const auto at = std::find_if(items_.begin(), items_.end(),
                               [&](const QueuedInput& i) { return i.connectionId == connectionId; });
  for (QueuedInput& item : items) item.connectionId = connectionId;
  items_.insert(at, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  recount();
}

std::vector<QueuedInput> InputQueue::itemsOf(const QString& connectionId) const {
  std::vector<QueuedInput> out;
  if (!hasConnection(connectionId)) return out;
  for (const QueuedInput& item : items_) {
    if (item.connectionId == connectionId) out.push_back(item);
  }
  return out;
}

std::vector<QueuedInput> InputQueue::drain() {
  std::vector<QueuedInput> out;
  out.swap(items_);
  length_ = 0;
  counts_.clear();
  return out;
}

std::vector<QueuedInput> InputQueue::drainConnection(const QString& connectionId) {
  std::vector<QueuedInput> taken;
  if (!hasConnection(connectionId)) return taken;
  std::vector<QueuedInput> kept;
  for (QueuedInput& item : items_) {
    if (item.connectionId == connectionId) {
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
  counts_.clear();
}

bool InputQueue::containsOperation(const QString& operationId) const {
  // An item without an operation id matches nothing, not even an empty string, because an empty
  // optional differs from any value.
  return std::any_of(items_.begin(), items_.end(), [&](const QueuedInput& i) { return i.operationId == operationId; });
}

bool InputQueue::containsDelivery(const QString& deliveryId) const {
  return std::any_of(items_.begin(), items_.end(), [&](const QueuedInput& i) { return i.deliveryId == deliveryId; });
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

QString InputQueue::serializeItems(const std::vector<QueuedInput>& items) {
  if (items.empty()) return {};
  qint64 length = 0;
  for (const QueuedInput& item : items) length += item.data.size();
  // Written straight into the text: a JSON tree of every item costs many times the
  // text itself. The result is what json::dump of the items' toJson gives, which
  // stays the form for the rare text with a lone surrogate.
  QString out;
  out.reserve(qsizetype(length) + qsizetype(items.size()) * 96 + 2);
  out += u'[';
  for (const QueuedInput& item : items) {
    // Size 1 means that just the opening bracket is written, so the first item gets no comma.
    out += out.size() == 1 ? QLatin1String("{\"data\":") : QLatin1String(",{\"data\":");
    bool plain = inputQueueAppendJsonString(out, item.data);
    if (item.paneId) {
      plain = plain && inputQueueAppendMember(out, QLatin1String(",\"paneId\":"), item.paneId);
    } else {
      out += QLatin1String(",\"paneId\":null");
    }
    plain = plain && inputQueueAppendMember(out, QLatin1String(",\"operationId\":"), item.operationId) &&
            inputQueueAppendMember(out, QLatin1String(",\"deliveryId\":"), item.deliveryId) &&
            inputQueueAppendMember(out, QLatin1String(",\"connectionId\":"), item.connectionId);
    // One failed text discards all of `out`, which ends mid-string, and the whole list is rebuilt
    // through toJson.
    if (!plain) {
      Json list = Json::array();
      for (const QueuedInput& each : items) list.push_back(each.toJson());
      return QString::fromStdString(json::dump(list));
    }
    if (item.paste) out += QLatin1String(",\"paste\":true");
    out += u'}';
  }
  out += u']';
  return out;
}

void InputQueue::deserialize(const QString& text) {
  clear();
  if (text.isEmpty()) return;
  // Text that starts with a bracket but does not parse as an array falls through to the older form
  // below.
  if (text.startsWith(u'[')) {
    const std::optional<Json> parsed = json::parse(std::string_view(text.toStdString()));
    if (parsed && parsed->is_array()) {
      for (const Json& element : *parsed) {
        QueuedInput input = QueuedInput::fromJson(element);
        if (input.data.isEmpty()) continue;
        // kMaxLength is not applied here, so a stored queue over the limit, as requeueAtHead can
        // leave, is restored whole.
        length_ += input.data.size();
        if (input.connectionId) ++counts_[*input.connectionId];
        items_.push_back(std::move(input));
      }
      return;
    }
  }
  for (const QString& piece : text.split(QChar(0x1F), Qt::SkipEmptyParts)) {
    length_ += piece.size();
    // These items carry no connection, so drainConnection leaves them in the queue. The texts ls
    // and pwd give two items and a length of 5.
    items_.push_back(QueuedInput{.data = piece});
  }
}

// Rebuilds from zero, which also drops the entries of connections with no items left.
void InputQueue::recount() {
  length_ = 0;
  counts_.clear();
  for (const QueuedInput& item : items_) {
    length_ += item.data.size();
    if (item.connectionId) ++counts_[*item.connectionId];
  }
}

}  // namespace wendrake
