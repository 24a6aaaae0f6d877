#pragma once
// The card variants a pane-surface card can show, and the one it may show under a
// resource tier: a request above what the tier allows steps down until it fits.

#include <QString>

#include "app/services/pane_surface/surface_contracts.h"

namespace wendrake {

struct NativeCardCatalog {
  static constexpr char kDigest[] = "terminal.digest";
  static constexpr char kSnapshot[] = "terminal.snapshot";
  static constexpr char kLive[] = "terminal.live";
  static constexpr char kRich[] = "terminal.rich";

  // An id outside the catalog answers the digest; a variant is never raised.
  static QString resolve(const QString& variantId, ResourceTier tier);
  // The reference's id only; its version is ignored.
  static QString resolveRef(const VersionedRef& variant, ResourceTier tier);
};

}  // namespace wendrake
