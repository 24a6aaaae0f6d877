#include "app/services/daemon/daemon_message_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/services/daemon/daemon_msgpack.h"

namespace wendrake::daemon {
namespace {

// Internal only: a value of the wrong type ends the decoding of the whole payload.
struct Undecodable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void wrongType(std::string_view key, const char* expected) {
  throw Undecodable(std::string(key) + ": expected " + expected);
}

using Kind = MsgpackValue::Kind;

// Rough sizes, in the budget's units, of the records built from list items.
constexpr std::uint64_t kEntryCost = 6;
constexpr std::uint64_t kRowCost = 3;
constexpr std::uint64_t kListTextCost = 2;
constexpr std::uint64_t kCandidateCost = 2;  // its place in the list; its members come on top

qint64 truncatedField(const MsgpackValue& o, std::string_view key) {
  switch (o.kind) {
    case Kind::positive:
      return o.u64 > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                 ? std::numeric_limits<qint64>::max()
                 : static_cast<qint64>(o.u64);
    case Kind::negative:
      return o.i64;
    case Kind::float32:
    case Kind::float64: {
      const double d = o.f64;
      if (!std::isfinite(d)) wrongType(key, "a finite number");
      const double t = std::trunc(d);
      if (t >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
      if (t <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
      return static_cast<qint64>(t);
    }
    default:
      wrongType(key, "a number");
  }
}

QString textOf(const MsgpackValue& o) { return textFromUtf8(o.data, o.size); }

QByteArray bytesOf(const MsgpackValue& o, std::string_view key) {
  if (o.kind == Kind::bin) return QByteArray(o.data, static_cast<qsizetype>(o.size));
  if (o.kind != Kind::array) return {};
  // One byte per item, never more than the payload holds.
  QByteArray out;
  out.reserve(static_cast<qsizetype>(o.size));
  MsgpackCursor items = MsgpackCursor::itemsOf(o);
  for (std::uint32_t i = 0; i < o.size; ++i) {
    const MsgpackValue item = items.next();
    if (!item.isNumber()) wrongType(key, "byte values");
    out.append(static_cast<char>(static_cast<quint64>(truncatedField(item, key)) & 0xFF));
  }
  return out;
}

// Every key a message of the catalogue reads. Only these are looked at; any other
// key is stepped over where it stands.
constexpr std::string_view kCatalogue[] = {
    "type", "request_id", "host", "capabilities", "protocol_version", "daemon_version", "daemon_build", "reason",
    "seq", "message", "pane_id", "content", "stream_epoch", "journal_end", "pane_width", "pane_height",
    "cursor_x", "cursor_y", "cursor_visible", "alternate_on", "bracketed_paste_on", "mouse_reporting_on",
    "terminal_links", "scrollback_mode", "rows_from_bottom", "history_size", "slice_start_line",
    "slice_end_line", "content_hash", "patch_kind", "rows", "y", "text", "suffix", "base_seq", "base_hash",
    "data", "viewport_id", "journal_seq", "output", "ok", "error", "candidates", "pane", "start_line",
    "end_line", "applied", "lease_id", "owner_account_id", "owner_device_id", "owner_username", "actual_cols",
    "actual_rows", "expires_at", "anchor_rows_from_bottom", "status", "timeout_ms", "remaining_ms",
    "client_seq", "delivery_id", "kind", "observed_seq", "path", "home", "entries", "name", "size",
    "modified_ms", "is_dir", "exists", "eof", "offset", "bytes_written", "to", "deleted", "original_size",
    "cache_key", "mime", "width", "height", "preview_size", "cache_hit", "op", "session", "backend"};
constexpr std::size_t kCatalogueSize = std::size(kCatalogue);
static_assert(kCatalogueSize < 255);

consteval std::uint8_t catalogueIndex(std::string_view name) {
  for (std::size_t i = 0; i < kCatalogueSize; ++i) {
    if (kCatalogue[i] == name) return static_cast<std::uint8_t>(i);
  }
  throw std::logic_error("not a catalogue key");  // at compile time: the call does not compile
}

// A catalogue key as the decoders name it; a name outside the catalogue fails to
// compile, since it would always read as absent.
struct Key {
  consteval Key(const char* text) : name(text), id(catalogueIndex(text)) {}
  std::string_view name;
  std::uint8_t id;
};

// The catalogue as an open-addressed table: a key's length and three of its bytes
// pick the first slot, so finding one costs a few byte reads and one compare.
constexpr std::size_t kKeySlots = 256;

constexpr std::size_t keySlotOf(std::string_view name) {
  const auto at = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
  return (name.size() * 7 + at(0) * 31 + at(name.size() / 2) * 17 + at(name.size() - 1) * 131) % kKeySlots;
}

// Each slot holds a catalogue index plus one, 0 when empty.
constexpr std::array<std::uint8_t, kKeySlots> keySlots() {
  std::array<std::uint8_t, kKeySlots> table{};
  for (std::size_t i = 0; i < kCatalogueSize; ++i) {
    std::size_t slot = keySlotOf(kCatalogue[i]);
    while (table[slot] != 0) slot = (slot + 1) % kKeySlots;
    table[slot] = static_cast<std::uint8_t>(i + 1);
  }
  return table;
}

constexpr std::array<std::uint8_t, kKeySlots> kKeySlotTable = keySlots();

// Keys and type names are short: a loop beats a call to memcmp (which std::equal
// would make of the comparison).
bool sameShortText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The catalogue's keys, each zero-padded to kPaddedKeyBytes, so a key as sent is
// compared with one in a few wide steps.
constexpr std::size_t kPaddedKeyBytes = 32;
using PaddedKey = std::array<char, kPaddedKeyBytes>;

constexpr std::array<PaddedKey, kCatalogueSize> paddedCatalogue() {
  std::array<PaddedKey, kCatalogueSize> keys{};
  for (std::size_t i = 0; i < kCatalogueSize; ++i) {
    if (kCatalogue[i].size() >= kPaddedKeyBytes) throw std::logic_error("a catalogue key is too long");
    for (std::size_t k = 0; k < kCatalogue[i].size(); ++k) keys[i][k] = kCatalogue[i][k];
  }
  return keys;
}

alignas(16) constexpr std::array<PaddedKey, kCatalogueSize> kPaddedCatalogue = paddedCatalogue();

// Whether `name`, which may be read up to `readable`, is catalogue key `id`.
bool isCatalogueKey(std::string_view name, std::size_t id, const char* readable) {
  if (kCatalogue[id].size() != name.size()) return false;
#if defined(__SSE2__)
  // The bytes after the name belong to the payload; those beyond its size are masked
  // out of the comparison.
  if (name.size() <= 16 && static_cast<std::size_t>(readable - name.data()) >= 16) {
    const __m128i sent = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data()));
    const __m128i known = _mm_load_si128(reinterpret_cast<const __m128i*>(kPaddedCatalogue[id].data()));
    const unsigned differing = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(sent, known))) & 0xFFFFu;
    return (differing & ((1u << name.size()) - 1)) == 0;
  }
#endif
  (void)readable;
  return sameShortText(kCatalogue[id], name);
}

// The catalogue index of a key as sent, which may be read up to `readable`; -1 when
// the catalogue lacks it.
int catalogueIndexOf(std::string_view name, const char* readable) {
  if (name.empty()) return -1;
  for (std::size_t slot = keySlotOf(name);; slot = (slot + 1) % kKeySlots) {
    const std::uint8_t entry = kKeySlotTable[slot];
    if (entry == 0) return -1;
    if (isCatalogueKey(name, entry - 1, readable)) return entry - 1;
  }
}

// The texts of one message read into one block of storage: each is a QString over
// its own part of the block, followed by a '\0' as any QString is, and changes to
// one (which copy it first while the block is shared) never reach another. A text
// kept keeps the block, so only short texts go in; a long one (a screen) and an
// empty one are made on their own, as textFromUtf8 makes them.
class MessageTexts {
 public:
  static constexpr std::size_t kMaxSharedBytes = 1024;

  // The room `text` takes in a block.
  static std::size_t roomFor(const MsgpackValue& text) {
    return text.size > 0 && text.size < kMaxSharedBytes ? std::size_t(text.size) + 1 : 0;
  }

  // A block for texts whose room adds up to `units`.
  explicit MessageTexts(std::size_t units) {
    if (units == 0) return;
    block_ = QString(static_cast<qsizetype>(units), Qt::Uninitialized);
    // Taken while the block is not shared, so nothing is copied; texts are then
    // written through it.
    next_ = reinterpret_cast<char16_t*>(block_.data());
    left_ = units;
  }

  QString add(const MsgpackValue& text) {
    const std::size_t room = roomFor(text);
    if (room == 0 || room > left_) return textOf(text);
    std::size_t units = widenAscii(text.data, text.size, next_);
    if (units < text.size) {
      // Not all ASCII: read as textFromUtf8 reads it. UTF-8 never gives more units
      // than bytes, so it fits; a text that did not would keep its own storage.
      QString decoded = textFromUtf8(text.data, text.size);
      if (static_cast<std::size_t>(decoded.size()) > text.size) return decoded;
      units = static_cast<std::size_t>(decoded.size());
      std::memcpy(next_, decoded.utf16(), units * sizeof(char16_t));
    }
    next_[units] = u'\0';
    QString out = block_;
    QString::DataPointer& d = out.data_ptr();
    d.ptr = next_;
    d.size = static_cast<qsizetype>(units);
    next_ += room;
    left_ -= room;
    return out;
  }

 private:
  QString block_;
  char16_t* next_ = nullptr;
  std::size_t left_ = 0;
};

// A patch's rows as the pass over its map finds them: each map item's "y" and "text"
// values (nil when absent; a repeated key: the last value). Up to kMaxRows are kept
// on the stack; a longer list is read again from the payload.
struct SeenRows {
  static constexpr std::size_t kMaxRows = 128;
  struct Row {
    MsgpackValue y;
    MsgpackValue text;
  };
  // Room left unset until a row is found.
  union RowRoom {
    RowRoom() {}
    Row row;
  };

  const Row& operator[](std::size_t i) const { return rooms[i].row; }

  // False when the list held more map items than are kept.
  bool complete = true;
  std::size_t count = 0;
  std::array<RowRoom, kMaxRows> rooms;
};

// The fields of one map, read in place. One pass over the map checks every byte of
// it and notes where each catalogue key's value stands (a repeated key: the last
// value counts, at the place of the first); values are read only when a message
// asks for them.
class Fields {
 public:
  // With `rows`, the items of a "rows" list are noted in the same pass.
  Fields(const MsgpackValue& map, DecodeBudget& budget, SeenRows* rows = nullptr) : budget_(budget), rows_(rows) {
    slots_.fill(kAbsent);
    MsgpackCursor cursor = MsgpackCursor::itemsOf(map);
    for (std::uint32_t i = 0; i < map.size; ++i) {
      std::string_view name;
      // No catalogue key is anything but a text.
      if (!cursor.nextText(name)) {
        cursor.skip(2);
        continue;
      }
      const int id = catalogueIndexOf(name, map.end);
      if (id < 0) {
        cursor.skip();
        continue;
      }
      if (slots_[id] == kAbsent) {
        slots_[id] = static_cast<std::uint8_t>(count_);
        order_[count_++] = static_cast<std::uint8_t>(id);
      }
      if (rows && id == Key("rows").id) {
        values_[id].value = nextRows(cursor, *rows);
      } else {
        cursor.nextInto(values_[id].value);
      }
    }
    end_ = cursor.position();
  }

  const SeenRows* seenRows() const { return rows_; }

  // Just after the map's last value.
  const char* end() const { return end_; }

  DecodeBudget& budget() const { return budget_; }

  // The value under key, none when absent or nil.
  const MsgpackValue* get(Key key) const {
    if (slots_[key.id] == kAbsent || values_[key.id].value.isNil()) return nullptr;
    return &values_[key.id].value;
  }

  std::optional<QString> optStr(Key key) const {
    const MsgpackValue* o = text(key);
    if (!o) return std::nullopt;
    return textOf(*o);
  }
  QString str(Key key, const QString& fallback = {}) const {
    const MsgpackValue* o = text(key);
    return o ? textOf(*o) : fallback;
  }
  // The same, with the text read into the message's shared storage.
  std::optional<QString> optStr(Key key, MessageTexts& texts) const {
    const MsgpackValue* o = text(key);
    if (!o) return std::nullopt;
    return texts.add(*o);
  }
  QString str(Key key, MessageTexts& texts, const QString& fallback = {}) const {
    const MsgpackValue* o = text(key);
    return o ? texts.add(*o) : fallback;
  }
  // The UTF-8 size of a string value as sent, 0 when absent.
  qint64 strBytes(Key key) const {
    const MsgpackValue* o = get(key);
    return o && o->kind == Kind::str ? static_cast<qint64>(o->size) : 0;
  }
  // The room that the texts under these keys take in a message's shared storage.
  std::size_t roomFor(std::initializer_list<Key> keys) const {
    std::size_t units = 0;
    for (const Key key : keys) {
      if (const MsgpackValue* o = get(key); o && o->kind == Kind::str) units += MessageTexts::roomFor(*o);
    }
    return units;
  }

  std::optional<qint64> optNum(Key key) const {
    const MsgpackValue* o = get(key);
    if (!o) return std::nullopt;
    return truncatedField(*o, key.name);
  }
  qint64 num(Key key, qint64 fallback = 0) const {
    const MsgpackValue* o = get(key);
    return o ? truncatedField(*o, key.name) : fallback;
  }

  qint64 strictInt(Key key, qint64 fallback) const {
    const MsgpackValue* o = get(key);
    if (!o) return fallback;
    if (!o->isInteger()) wrongType(key.name, "an integer");
    return truncatedField(*o, key.name);
  }

  bool boolean(Key key, bool fallback) const {
    const MsgpackValue* o = get(key);
    if (!o) return fallback;
    if (o->kind != Kind::boolean) wrongType(key.name, "a boolean");
    return o->boolean;
  }

  QByteArray bytes(Key key) const {
    const MsgpackValue* o = get(key);
    return o ? bytesOf(*o, key.name) : QByteArray();
  }

  Json raw(Key key) const {
    const MsgpackValue* o = get(key);
    return o ? toJson(*o, budget_) : Json();
  }

  // A list or nothing.
  void checkList(Key key) const {
    const MsgpackValue* o = get(key);
    if (o && o->kind != Kind::array) wrongType(key.name, "a list");
  }

  // Calls `each` with every map item of a list, in order; other items are skipped,
  // a non-list gives none. Each item's record costs `itemCost`, taken for the whole
  // list before the first is built.
  template <typename Each>
  void forEachMap(Key key, std::uint64_t itemCost, Each&& each) const {
    const MsgpackValue* o = get(key);
    if (!o || o->kind != Kind::array) return;
    budget_.take(std::uint64_t(o->size) * itemCost);
    MsgpackCursor items = MsgpackCursor::itemsOf(*o);
    for (std::uint32_t i = 0; i < o->size; ++i) {
      const MsgpackValue item = items.next();
      if (item.kind == Kind::map) each(item);
    }
  }

  // Calls `each` with the fields of every map item of a list, in order, reading each
  // item once; other items are skipped, a non-list gives none. Costs as forEachMap.
  template <typename Each>
  void forEachMapFields(Key key, std::uint64_t itemCost, Each&& each) const {
    const MsgpackValue* o = get(key);
    if (!o || o->kind != Kind::array) return;
    budget_.take(std::uint64_t(o->size) * itemCost);
    const std::size_t level = std::size_t(o->level) + 1;
    MsgpackCursor items = MsgpackCursor::itemsOf(*o);
    for (std::uint32_t i = 0; i < o->size; ++i) {
      const char* start = items.position();
      const MsgpackValue item = items.head();
      if (item.kind != Kind::map) {
        items = MsgpackCursor(start, o->end, level);
        items.skip();
        continue;
      }
      const Fields fields(item, budget_);
      each(fields, o->size);
      items = MsgpackCursor(fields.end(), o->end, level);
    }
  }

  QStringList strings(Key key) const {
    QStringList out;
    const MsgpackValue* o = get(key);
    if (!o || o->kind != Kind::array) return out;
    budget_.take(std::uint64_t(o->size) * kListTextCost);
    MsgpackCursor items = MsgpackCursor::itemsOf(*o);
    for (std::uint32_t i = 0; i < o->size; ++i) {
      const MsgpackValue item = items.next();
      if (item.kind == Kind::str) out << textOf(item);
    }
    return out;
  }

  // The answer as a map of the catalogue keys it holds, in their order; nil values
  // stay as null.
  Json known(std::initializer_list<Key> keys) const {
    Json out = Json::object();
    json::ObjectBuilder members(out, keys.size());
    for (std::size_t n = 0; n < count_; ++n) {
      const std::uint8_t id = order_[n];
      if (std::none_of(keys.begin(), keys.end(), [id](const Key& k) { return k.id == id; })) continue;
      members.slot(std::string(kCatalogue[id])) = toJson(values_[id].value, budget_);
    }
    return out;
  }

 private:
  static constexpr std::uint8_t kAbsent = 0xFF;

  // A string value under key, none when absent or nil; a value of another kind
  // ends the decoding.
  const MsgpackValue* text(Key key) const {
    const MsgpackValue* o = get(key);
    if (o && o->kind != Kind::str) wrongType(key.name, "a string");
    return o;
  }

  // A value's room, left unset until its key is found: a map holds few of the
  // catalogue's keys, and a row's map is read for every row of a patch.
  union FoundValue {
    FoundValue() {}
    MsgpackValue value;
  };

  // Reads a "rows" value as next() does, noting each map item's "y" and "text" on
  // the way; every byte is checked as skipping the value checks it.
  static MsgpackValue nextRows(MsgpackCursor& cursor, SeenRows& rows) {
    rows.count = 0;
    rows.complete = true;
    const char* start = cursor.position();
    const std::size_t level = cursor.level();
    const MsgpackValue list = cursor.head();
    if (list.kind != Kind::array) {
      cursor = MsgpackCursor(start, list.end, level);
      return cursor.next();
    }
    MsgpackCursor items = MsgpackCursor::itemsOf(list);
    SeenRows::Row spare;
    for (std::uint32_t i = 0; i < list.size; ++i) {
      const char* at = items.position();
      const auto byte = at < list.end ? static_cast<unsigned char>(*at) : 0;
      if (!((byte >= 0x80 && byte <= 0x8f) || byte == 0xde || byte == 0xdf)) {
        items.skip();
        continue;
      }
      const MsgpackValue item = items.head();
      MsgpackCursor entries = MsgpackCursor::itemsOf(item);
      // Read in place; a row beyond those kept is read into one that is not.
      SeenRows::Row& row = rows.count < SeenRows::kMaxRows ? rows.rooms[rows.count].row : spare;
      row.y.kind = Kind::nil;
      row.text.kind = Kind::nil;
      for (std::uint32_t e = 0; e < item.size; ++e) {
        std::string_view name;
        if (!entries.nextText(name)) {
          entries.skip(2);
        } else if (name.size() == 1 && name[0] == 'y') {
          entries.nextInto(row.y);
        } else if (name.size() == 4 && name[0] == 't' && name[1] == 'e' && name[2] == 'x' && name[3] == 't') {
          entries.nextInto(row.text);
        } else {
          entries.skip();
        }
      }
      items = MsgpackCursor(entries.position(), list.end, level + 1);
      if (rows.count < SeenRows::kMaxRows) {
        ++rows.count;
      } else {
        rows.complete = false;
      }
    }
    cursor = MsgpackCursor(items.position(), list.end, level);
    return list;
  }

  DecodeBudget& budget_;
  SeenRows* rows_ = nullptr;
  const char* end_ = nullptr;
  // By catalogue index: the place of the key among those found, or kAbsent; and
  // its value (set only when found).
  std::array<std::uint8_t, kCatalogueSize> slots_;
  std::array<FoundValue, kCatalogueSize> values_;
  // The catalogue indexes found, in the order they first came.
  std::array<std::uint8_t, kCatalogueSize> order_;
  std::size_t count_ = 0;
};

// The screen state's texts, as terminalState reads them into `texts`.
std::size_t terminalStateRoom(const Fields& f) {
  return f.roomFor({"pane_id", "stream_epoch", "scrollback_mode", "content_hash"});
}

// The values a word field usually takes, made once.
QString wordOf(const Fields& f, Key key, MessageTexts& texts, const QString& fallback,
               std::initializer_list<const QString*> words) {
  const MsgpackValue* o = f.get(key);
  if (o && o->kind == Kind::str) {
    const std::string_view sent(o->data, o->size);
    for (const QString* word : words) {
      if (word->size() == qsizetype(sent.size()) &&
          std::equal(sent.begin(), sent.end(), word->utf16(), [](char a, char16_t b) { return char16_t(a) == b; })) {
        return *word;
      }
    }
  }
  return f.str(key, texts, fallback);
}

const QString& autoWord() {
  static const QString word = QStringLiteral("auto");
  return word;
}

TerminalState terminalState(const Fields& f, MessageTexts& texts) {
  static const QString virtualizedWord = QStringLiteral("virtualized");
  TerminalState s;
  s.paneId = f.str("pane_id", texts);
  s.seq = f.num("seq");
  s.streamEpoch = f.optStr("stream_epoch", texts);
  s.journalEnd = f.num("journal_end");
  s.paneWidth = f.num("pane_width", 80);
  s.paneHeight = f.num("pane_height", 24);
  s.cursorX = f.num("cursor_x");
  s.cursorY = f.num("cursor_y");
  s.cursorVisible = f.boolean("cursor_visible", true);
  s.alternateOn = f.boolean("alternate_on", false);
  s.bracketedPasteOn = f.boolean("bracketed_paste_on", false);
  s.mouseReportingOn = f.boolean("mouse_reporting_on", false);
  s.terminalLinks = f.raw("terminal_links");
  s.scrollbackMode = wordOf(f, "scrollback_mode", texts, autoWord(), {&autoWord(), &virtualizedWord});
  s.rowsFromBottom = f.num("rows_from_bottom");
  s.historySize = f.num("history_size");
  s.sliceStartLine = f.num("slice_start_line");
  s.sliceEndLine = f.num("slice_end_line");
  s.contentHash = f.str("content_hash", texts);
  return s;
}

InboundMessage terminalCheckpoint(const Fields& f) {
  MessageTexts texts(terminalStateRoom(f) + f.roomFor({"content"}));
  TerminalState state = terminalState(f, texts);
  return TerminalCheckpoint{std::move(state), f.str("content", texts)};
}

InboundMessage terminalPatch(const Fields& f) {
  static const QString rowsWord = QStringLiteral("rows");
  static const QString appendWord = QStringLiteral("append");
  const SeenRows* seen = f.seenRows();
  const MsgpackValue* rows = f.get("rows");
  const bool rowsSeen = seen && seen->complete && rows && rows->kind == Kind::array;
  // The rows' texts have a block of their own, so a pane id or hash kept long after
  // the frame keeps only the few bytes of its neighbours.
  std::size_t rowRoom = 0;
  if (rowsSeen) {
    for (std::size_t i = 0; i < seen->count; ++i) {
      const MsgpackValue& text = (*seen)[i].text;
      if (text.kind == Kind::str) rowRoom += MessageTexts::roomFor(text);
    }
  }
  MessageTexts texts(terminalStateRoom(f) + f.roomFor({"patch_kind", "suffix", "base_hash"}));
  MessageTexts rowTexts(rowRoom);
  TerminalPatch p{.state = terminalState(f, texts)};
  p.patchKind = wordOf(f, "patch_kind", texts, rowsWord, {&rowsWord, &appendWord});
  if (rowsSeen) {
    f.budget().take(std::uint64_t(rows->size) * kRowCost);
    p.rows.reserve(seen->count);
    for (std::size_t i = 0; i < seen->count; ++i) {
      const SeenRows::Row& row = (*seen)[i];
      const qint64 y = row.y.isNil() ? 0 : truncatedField(row.y, "y");
      if (row.text.isNil()) {
        p.rows.push_back({y, QString()});
        continue;
      }
      if (row.text.kind != Kind::str) wrongType("text", "a string");
      p.rows.push_back({y, rowTexts.add(row.text)});
    }
  } else {
    f.forEachMapFields("rows", kRowCost, [&](const Fields& row, std::uint32_t count) {
      if (p.rows.empty()) p.rows.reserve(count);
      p.rows.push_back({row.num("y"), row.str("text")});
    });
  }
  p.suffix = f.str("suffix", texts);
  p.baseSeq = f.num("base_seq");
  p.baseHash = f.str("base_hash", texts);
  return p;
}

std::optional<qint64> positiveTime(const Fields& f, Key key) {
  const std::optional<qint64> ms = f.optNum(key);
  if (!ms || *ms < 1) return std::nullopt;
  return ms;
}

std::vector<DaemonFileEntry> entries(const Fields& f) {
  std::vector<DaemonFileEntry> out;
  f.forEachMapFields("entries", kEntryCost, [&](const Fields& e, std::uint32_t count) {
    if (out.empty()) out.reserve(count);
    out.push_back({.name = e.str("name"),
                   .path = e.str("path"),
                   .size = e.num("size"),
                   .modifiedAtMs = positiveTime(e, "modified_ms"),
                   .isDir = e.boolean("is_dir", false)});
  });
  return out;
}

using Decoder = InboundMessage (*)(const Fields&);

const std::map<std::string, Decoder, std::less<>>& decoders() {
  static const std::map<std::string, Decoder, std::less<>> table = {
      {"AuthOk",
       [](const Fields& f) -> InboundMessage {
         return AuthOk{.host = f.str("host"),
                       .capabilities = f.strings("capabilities"),
                       .protocolVersion = f.strictInt("protocol_version", 1),
                       .daemonVersion = f.str("daemon_version"),
                       .daemonBuild = f.strictInt("daemon_build", 0)};
       }},
      {"AuthFail", [](const Fields& f) -> InboundMessage { return AuthFail{f.optStr("reason")}; }},
      {"Pong", [](const Fields& f) -> InboundMessage { return Pong{f.optNum("seq")}; }},
      {"Error", [](const Fields& f) -> InboundMessage { return Error{f.str("message")}; }},
      {"TerminalCheckpoint", terminalCheckpoint},
      {"TerminalPatch", terminalPatch},
      {"Output",
       [](const Fields& f) -> InboundMessage {
         return Output{.paneId = f.str("pane_id"),
                       .data = f.str("data"),
                       .viewportId = f.str("viewport_id"),
                       .paneWidth = f.strictInt("pane_width", 80),
                       .paneHeight = f.strictInt("pane_height", 24),
                       .cursorX = f.strictInt("cursor_x", 0),
                       .cursorY = f.strictInt("cursor_y", 0),
                       .cursorVisible = f.boolean("cursor_visible", true),
                       .alternateOn = f.boolean("alternate_on", false),
                       .bracketedPasteOn = f.boolean("bracketed_paste_on", false),
                       .mouseReportingOn = f.boolean("mouse_reporting_on", false),
                       .dataBytes = f.strBytes("data")};
       }},
      {"TerminalJournal",
       [](const Fields& f) -> InboundMessage {
         return TerminalJournal{.paneId = f.str("pane_id"),
                                .data = f.bytes("data"),
                                .journalSeq = f.optNum("journal_seq"),
                                .streamEpoch = f.optStr("stream_epoch"),
                                .viewportId = f.str("viewport_id")};
       }},
      {"VtBytes",
       [](const Fields& f) -> InboundMessage {
         return VtBytes{.paneId = f.str("pane_id"), .data = f.bytes("data"), .viewportId = f.str("viewport_id")};
       }},
      {"Tree", [](const Fields& f) -> InboundMessage { return Tree{f.num("request_id"), f.str("output")}; }},
      {"CommandResult",
       [](const Fields& f) -> InboundMessage {
         return CommandResult{f.num("request_id"),
                              {.ok = f.boolean("ok", false), .output = f.str("output"), .error = f.str("error")}};
       }},
      {"ResumeListResult",
       [](const Fields& f) -> InboundMessage {
         ResumeListResult r{.requestId = f.num("request_id")};
         f.forEachMap("candidates", kCandidateCost, [&](const MsgpackValue& item) { r.candidates.push_back(toJson(item, f.budget())); });
         return r;
       }},
      {"SwitchAttachResult",
       [](const Fields& f) -> InboundMessage {
         return SwitchAttachResult{.ok = f.boolean("ok", false), .pane = f.str("pane"), .error = f.str("error")};
       }},
      {"ScrollbackChunk",
       [](const Fields& f) -> InboundMessage {
         f.optStr("content_hash");
         f.checkList("terminal_links");
         return ScrollbackChunk{f.num("request_id"),
                                {.paneId = f.str("pane_id"),
                                 .historySize = f.num("history_size"),
                                 .startLine = f.num("start_line"),
                                 .endLine = f.num("end_line"),
                                 .content = f.str("content")}};
       }},
      {"ViewportSlice",
       [](const Fields& f) -> InboundMessage {
         return ViewportSlice{f.num("request_id"),
                              {.paneId = f.str("pane_id"),
                               .paneWidth = f.optNum("pane_width"),
                               .paneHeight = f.optNum("pane_height"),
                               .rowsFromBottom = f.num("rows_from_bottom"),
                               .historySize = f.num("history_size"),
                               .startLine = f.num("start_line"),
                               .endLine = f.num("end_line"),
                               .content = f.str("content"),
                               .contentHash = f.str("content_hash"),
                               .terminalLinks = f.raw("terminal_links")}};
       }},
      {"ResizeAck",
       [](const Fields& f) -> InboundMessage {
         return ResizeAck{f.optNum("request_id"),
                          {.applied = f.boolean("applied", false),
                           .actualCols = f.optNum("actual_cols"),
                           .actualRows = f.optNum("actual_rows"),
                           .reason = f.optStr("reason"),
                           .leaseId = f.optStr("lease_id"),
                           .expiresAt = f.optNum("expires_at"),
                           .ownerAccountId = f.optStr("owner_account_id"),
                           .ownerDeviceId = f.optStr("owner_device_id"),
                           .ownerUsername = f.optStr("owner_username"),
                           .anchorRowsFromBottom = f.optNum("anchor_rows_from_bottom")}};
       }},
      {"ViewportReleaseAck",
       [](const Fields& f) -> InboundMessage {
         return ViewportReleaseAck{f.num("request_id"), f.boolean("ok", false)};
       }},
      {"LeaseState",
       [](const Fields& f) -> InboundMessage {
         return LeaseState{.paneId = f.str("pane_id"),
                           .status = f.optStr("status"),
                           .reason = f.str("reason"),
                           .leaseId = f.str("lease_id"),
                           .viewportId = f.str("viewport_id"),
                           .timeoutMs = f.num("timeout_ms"),
                           .remainingMs = f.num("remaining_ms"),
                           .ownerAccountId = f.str("owner_account_id"),
                           .ownerDeviceId = f.str("owner_device_id"),
                           .ownerUsername = f.str("owner_username")};
       }},
      {"InputAck",
       [](const Fields& f) -> InboundMessage {
         const MsgpackValue* kind = f.get("kind");
         return InputAck{{.seq = f.strictInt("client_seq", 0),
                          .deliveryId = f.str("delivery_id"),
                          .kind = kind && kind->kind == Kind::str ? daemonAckKindFromName(textOf(*kind))
                                                                           : DaemonAckKind::unknown}};
       }},
      {"InputObserved",
       [](const Fields& f) -> InboundMessage {
         const MsgpackValue* status = f.get("status");
         return InputObserved{{.seq = f.strictInt("client_seq", 0),
                               .deliveryId = f.str("delivery_id"),
                               .pane = f.str("pane_id"),
                               .observedSeq = f.num("observed_seq"),
                               .status = status && status->kind == Kind::str
                                             ? daemonInputObservedStatusFromName(textOf(*status))
                                             : DaemonInputObservedStatus::unknown}};
       }},
      {"FileListResult",
       [](const Fields& f) -> InboundMessage {
         return FileListResult{f.num("request_id"), {.path = f.str("path"), .home = f.str("home"), .entries = entries(f)}};
       }},
      {"FileStatResult",
       [](const Fields& f) -> InboundMessage {
         return FileStatResult{f.num("request_id"),
                               {.path = f.str("path"),
                                .size = f.num("size"),
                                .modifiedAtMs = positiveTime(f, "modified_ms"),
                                .isDir = f.boolean("is_dir", false),
                                .exists = f.boolean("exists", false)}};
       }},
      {"FileReadResult",
       [](const Fields& f) -> InboundMessage {
         f.optStr("path");
         f.optNum("offset");
         return FileReadResult{
             f.num("request_id"), {.bytes = f.bytes("data"), .eof = f.boolean("eof", true), .size = f.num("size")}};
       }},
      {"FileWriteResult",
       [](const Fields& f) -> InboundMessage {
         f.optNum("offset");
         return FileWriteResult{f.num("request_id"), {.path = f.str("path"), .bytesWritten = f.num("bytes_written")}};
       }},
      {"FileMkdirResult",
       [](const Fields& f) -> InboundMessage {
         return FileMkdirResult{f.num("request_id"), f.optStr("path"), f.known({"type", "request_id", "path"})};
       }},
      {"FileRenameResult",
       [](const Fields& f) -> InboundMessage {
         return FileRenameResult{f.num("request_id"), f.optStr("to"), f.known({"type", "request_id", "to"})};
       }},
      {"FileDeleteResult",
       [](const Fields& f) -> InboundMessage {
         return FileDeleteResult{f.num("request_id"), f.boolean("deleted", false),
                                 f.known({"type", "request_id", "deleted"})};
       }},
      {"FileRecentResult",
       [](const Fields& f) -> InboundMessage {
         return FileRecentResult{f.num("request_id"), entries(f), f.known({"type", "request_id", "entries"})};
       }},
      {"FilePreviewResult",
       [](const Fields& f) -> InboundMessage {
         for (const Key key : {Key("path"), Key("content_hash"), Key("cache_key"), Key("mime")}) f.optStr(key);
         for (const Key key : {Key("width"), Key("height"), Key("preview_size")}) f.optNum(key);
         f.boolean("cache_hit", false);
         return FilePreviewResult{f.num("request_id"),
                                  {.originalSize = f.num("original_size"), .data = f.bytes("data")}};
       }},
      {"SessionCreated",
       [](const Fields& f) -> InboundMessage {
         // Nothing is kept, but the values must still be of their kinds.
         f.boolean("ok", false);
         for (const Key key : {Key("session"), Key("backend"), Key("error")}) f.optStr(key);
         return SessionCreated{f.num("request_id"), {}};
       }},
      {"FileError",
       [](const Fields& f) -> InboundMessage {
         return FileError{f.num("request_id"), f.str("op", QStringLiteral("file")),
                          f.str("message", QStringLiteral("unknown error"))};
       }},
  };
  return table;
}

// The decoders by type name, found as the catalogue's keys are, with their names
// made once as texts that are never counted or freed, so a frame of a known type
// costs no text of its own for its name.
class KnownTypes {
 public:
  struct Type {
    std::string_view name;
    Decoder decode;
    QString text;
  };

  KnownTypes() {
    const auto& table = decoders();
    std::size_t units = 0;
    for (const auto& entry : table) units += entry.first.size() + 1;
    // Filled before any text refers to it, and never changed afterwards.
    storage_.resize(units);
    char16_t* at = storage_.data();
    types_.reserve(table.size());
    for (const auto& [name, decode] : table) {
      std::copy(name.begin(), name.end(), at);
      at[name.size()] = u'\0';
      types_.push_back({name, decode, QString::fromRawData(reinterpret_cast<const QChar*>(at), qsizetype(name.size()))});
      at += name.size() + 1;
    }
    slots_.fill(kEmpty);
    for (std::size_t i = 0; i < types_.size(); ++i) {
      std::size_t slot = slotOf(types_[i].name);
      while (slots_[slot] != kEmpty) slot = (slot + 1) % kSlots;
      slots_[slot] = static_cast<std::uint8_t>(i);
    }
  }

  const Type* find(std::string_view name) const {
    if (name.empty()) return nullptr;
    for (std::size_t slot = slotOf(name);; slot = (slot + 1) % kSlots) {
      if (slots_[slot] == kEmpty) return nullptr;
      const Type& type = types_[slots_[slot]];
      if (sameShortText(type.name, name)) return &type;
    }
  }

 private:
  static constexpr std::size_t kSlots = 128;
  static constexpr std::uint8_t kEmpty = 0xFF;

  static std::size_t slotOf(std::string_view name) {
    const auto at = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
    return (name.size() * 7 + at(0) * 31 + at(name.size() / 2) * 17 + at(name.size() - 1) * 131) % kSlots;
  }

  std::u16string storage_;
  std::vector<Type> types_;
  std::array<std::uint8_t, kSlots> slots_;
};

const KnownTypes& knownTypes() {
  static const KnownTypes table;
  return table;
}

}  // namespace

Result<DecodedFrame, DecodeError> decodeInbound(const QByteArray& payload) {
  try {
    const char* data = payload.constData();
    const auto size = static_cast<std::size_t>(payload.size());
    const auto checkTrailing = [&](const char* at) {
      if (at != data + size) throw std::runtime_error("trailing bytes after the payload");
    };
    MsgpackCursor cursor(data, data + size);
    const MsgpackValue root = cursor.head();
    if (root.kind != Kind::map) {
      MsgpackCursor whole(data, data + size);
      whole.skip();
      checkTrailing(whole.position());
      return DecodedFrame{};
    }
    DecodeBudget budget(size);
    // One pass over the map reads what the message needs and checks the rest.
    SeenRows rows;
    const Fields fields(root, budget, &rows);
    checkTrailing(fields.end());
    const MsgpackValue* type = fields.get("type");
    if (!type) return DecodedFrame{};
    if (type->kind != Kind::str) wrongType("type", "a string");
    const KnownTypes::Type* known = knownTypes().find(std::string_view(type->data, type->size));
    if (!known) return DecodedFrame{textOf(*type), std::monostate{}};
    return DecodedFrame{known->text, known->decode(fields)};
  } catch (const std::exception& e) {
    return fail(DecodeError{QString::fromUtf8(e.what())});
  }
}

}  // namespace wendrake::daemon
