#pragma once
// A map that keeps its keys in insertion order, as the fleet records need: the
// order of machines and briefings is the order of every list built from them.
// Values are copied on write (QList sharing), so copying a map is cheap. Lookups
// are linear; the maps hold machines and panes of one account, not thousands.

#include <utility>

#include <QList>

namespace wendrake {

template <class K, class V>
class InsertionMap {
 public:
  using Entry = std::pair<K, V>;
  using const_iterator = typename QList<Entry>::const_iterator;

  const V* find(const K& key) const {
    for (const auto& e : entries_) {
      if (e.first == key) return &e.second;
    }
    return nullptr;
  }
  bool contains(const K& key) const { return find(key) != nullptr; }

  // Where the key's entry stands, -1 when there is none.
  qsizetype indexOf(const K& key) const {
    for (qsizetype i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) return i;
    }
    return -1;
  }
  // The value of the entry at `index` (from `indexOf`), to change where it stands; the
  // entries are copied first when another map shares them.
  V& valueAt(qsizetype index) { return entries_[index].second; }

  // Replaces the value in place, or appends a new entry at the end.
  void insert(const K& key, V value) {
    for (auto& e : entries_) {
      if (e.first == key) {
        e.second = std::move(value);
        return;
      }
    }
    entries_.push_back({key, std::move(value)});
  }

  // True when there was an entry to remove.
  bool remove(const K& key) {
    for (qsizetype i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) {
        entries_.removeAt(i);
        return true;
      }
    }
    return false;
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
  bool operator==(const InsertionMap&) const = default;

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
};

}  // namespace wendrake
