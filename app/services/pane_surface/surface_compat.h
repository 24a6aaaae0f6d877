#pragma once
// The check a profile descriptor passes before the surface host uses it: size
// bounds, a complete component graph whose required capabilities are provided, a
// composition and a layout that agree on the collection shape, known card variants
// and actions, and sensitive permissions backed by declared context fields.

#include <QList>
#include <QString>

#include "app/services/pane_surface/surface_contracts.h"

namespace wendrake {

struct CompatIssue {
  QString code;
  QString message;

  Json toJson() const;
  static RecordResult<CompatIssue> fromJson(const Json& value);
  bool operator==(const CompatIssue&) const = default;
};

struct CompatResult {
  bool ok = true;
  QList<CompatIssue> issues;  // in the order found

  Json toJson() const;
  static RecordResult<CompatResult> fromJson(const Json& value);
  bool operator==(const CompatResult&) const = default;
};

struct SurfaceCompat {
  static constexpr int kMaxComponents = 16;
  static constexpr int kMaxCards = 32;
  static constexpr int kMaxBindings = 64;
  static constexpr int kMaxContextFields = 48;

  // Every rule runs and every issue is collected; never throws.
  static CompatResult validate(const PaneSurfaceProfileDescriptor& descriptor);

  // The card variant ids a layout may use.
  static bool isKnownCardVariant(const QString& id);
};

}  // namespace wendrake
