#pragma once
// Where the preference store keeps its entries. The store reads everything once
// through loadAll() and then only writes; each write, remove or clear is durable
// when it returns ok, and a failed one changed nothing.

#include <optional>
#include <variant>
#include <vector>

#include <QString>
#include <QStringList>

#include "runtime/core/result.h"

namespace wendrake {

enum class PreferenceType { boolean, integer, real, string, stringList };

// The alternatives are in PreferenceType order, so value.index() names the type.
using PreferenceValue = std::variant<bool, qint64, double, QString, QStringList>;

inline PreferenceType preferenceTypeOf(const PreferenceValue& value) { return static_cast<PreferenceType>(value.index()); }

struct PreferenceEntry {
  QString key;
  PreferenceValue value;
  bool operator==(const PreferenceEntry&) const = default;
};

struct PreferenceError {
  enum class Kind {
    openFailed,   // the storage could not be opened or set up
    loadFailed,   // the entries could not be read
    writeFailed,  // a write, remove or clear did not commit
  };
  Kind kind;
  QString message;
  bool operator==(const PreferenceError&) const = default;
};

// What happened while opening; a caller may show or report it.
struct PreferenceOpenReport {
  // The stored file was unreadable and was renamed to movedAsidePath; the store began empty.
  bool damagedFileMovedAside = false;
  QString movedAsidePath;
  QString damageReason;
  // Set when the storage could not be opened at all: the store began empty and every
  // write fails, so nothing set in this run outlives it. Why it could not be opened.
  std::optional<QString> unavailableReason;
};

struct PreferenceSnapshot {
  std::vector<PreferenceEntry> entries;
  PreferenceOpenReport report;
};

class PreferenceBackend {
 public:
  virtual ~PreferenceBackend() = default;

  virtual Result<PreferenceSnapshot, PreferenceError> loadAll() = 0;
  // Replaces any entry under `key`, whatever its type.
  virtual Result<void, PreferenceError> write(const QString& key, const PreferenceValue& value) = 0;
  // Removing an absent key is ok.
  virtual Result<void, PreferenceError> remove(const QString& key) = 0;
  virtual Result<void, PreferenceError> clear() = 0;
};

}  // namespace wendrake
