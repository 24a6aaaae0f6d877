#pragma once
// The canvas texts in the current language, resolved once per build of the host
// screen through the text lookup (which subscribes the caller to language and
// translation changes). Equal when every text is equal.

#include <QHash>
#include <QString>

#include "app/canvas/ports/strings_port.h"

namespace wendrake {

class Consumer;
class ProviderContainer;

class LocalizedCanvasStrings final : public CanvasStrings {
 public:
  // Every built-in key looked up with its English text as fallback.
  static LocalizedCanvasStrings resolve(Consumer& consumer);
  static LocalizedCanvasStrings resolve(ProviderContainer& container);
  // From texts already looked up (key -> text); tests and the two above.
  explicit LocalizedCanvasStrings(QHash<QString, QString> resolved = {});

  QString text(const char* key) const override;
  bool sameTexts(const CanvasStrings& other) const override;
  bool operator==(const LocalizedCanvasStrings& other) const { return resolved_ == other.resolved_; }
  // Combines the resolved texts in the built-in table's order.
  size_t hash() const;

 private:
  QHash<QString, QString> resolved_;
};

}  // namespace wendrake
