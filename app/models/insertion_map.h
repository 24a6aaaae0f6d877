#pragma once
// A map that keeps its keys in insertion order, as the fleet records need: the
// order of machines and briefings is the order of every list built from them.
// Values are copied on write (QList and QHash sharing), so copying a map is cheap.
// Keys are found through a hash of their positions: a hub may send a hundred
// thousand panes in one frame. Removal shifts the positions after it.

#include <utility>

#include <QHash>
#include <QList>

namespace wendrake {

template <class K, class V>
class InsertionMap {
 public:
  using Entry = std::pair<K, V>;
  using const_iterator = typename QList<Entry>::const_iterator;

  const V* find(const K& key) const {
    const auto at = index_.constFind(key);
    return at == index_.cend() ? nullptr : &entries_[*at].second;
  }
  bool contains(const K& key) const { return find(key) != nullptr; }

  // Where the key's entry stands, -1 when there is none.
  qsizetype indexOf(const K& key) const { return index_.value(key, -1); }
  // The value of the entry at `index` (from `indexOf`), to change where it stands; the
  // entries are copied first when another map shares them.
  V& valueAt(qsizetype index) { return entries_[index].second; }

  // Replaces the value in place, or appends a new entry at the end.
  void insert(const K& key, V value) {
    if (const auto at = index_.constFind(key); at != index_.cend()) {
      entries_[*at].second = std::move(value);
      return;
    }
    index_.insert(key, entries_.size());
    entries_.push_back({key, std::move(value)});
  }

  // Room for `count` entries, when their number is known before they are inserted.
  void reserve(qsizetype count) {
    entries_.reserve(count);
    index_.reserve(count);
  }

  // True when there was an entry to remove.
  bool remove(const K& key) {
    const qsizetype at = indexOf(key);
    if (at < 0) return false;
    entries_.removeAt(at);
    index_.remove(key);
    for (qsizetype i = at; i < entries_.size(); ++i) index_[entries_[i].first] = i;
    return true;
  }

  qsizetype size() const { return entries_.size(); }
  bool empty() const { return entries_.isEmpty(); }
  const_iterator begin() const { return entries_.cbegin(); }
  const_iterator end() const { return entries_.cend(); }
  const QList<Entry>& entries() const { return entries_; }

  QList<K> keys() const {
    QList<K> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
  }

  // Equal keys in equal order with equal values.
  bool operator==(const InsertionMap& other) const { return entries_ == other.entries_; }

  // Equal keys with equal values, whatever their order.
  bool sameEntries(const InsertionMap& other) const {
    if (size() != other.size()) return false;
    for (const auto& e : entries_) {
      const V* theirs = other.find(e.first);
      if (!theirs || !(*theirs == e.second)) return false;
    }
    return true;
  }

 private:
  QList<Entry> entries_;
  QHash<K, qsizetype> index_;  // key -> position in entries_
};

}  // namespace wendrake
