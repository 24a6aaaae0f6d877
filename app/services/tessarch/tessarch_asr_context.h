#pragma once
// The words that help recognition while the user dictates to the assistant: names
// from the latest context preview first, then distinctive terms of the
// conversation; at most 80, each once (case-insensitively), case kept.

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "runtime/json/json.h"

namespace wendrake {

inline constexpr int kTessarchAsrContextTerms = 80;

class TessarchAsrContext {
 public:
  TessarchAsrContext() = delete;
  // The terms joined by single blanks; empty when there are none.
  static QString build(const Json* context, const QStringList& recentTexts);
  static void _harvestPreview(const Json& context, const std::function<void(const std::optional<QString>&)>& add);
  static QString _stripPunct(const QString& text);
  static bool _isTrimPunct(QChar c);
};

}  // namespace wendrake
