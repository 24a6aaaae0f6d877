/*
 * Picks the card variant that may be shown for a requested id and a resource tier. The tier gives
 * a ceiling rank, and resolve follows the table's `below` links down from the requested entry
 * until its rank fits. The functions keep no state, so calls can come in any order.
 */
#include "app/components/pane_surface/native_card_catalog.h"

#include <array>

namespace wendrake {

namespace {

struct Variant {
  const char* id;
  int rank;
  const char* below;
};

// Each `below` must name an id in this table, since resolve uses the entry it finds without a null
// check.
constexpr std::array<Variant, 4> kVariants{{
    {NativeCardCatalog::kDigest, 0, NativeCardCatalog::kDigest},
    {NativeCardCatalog::kSnapshot, 1, NativeCardCatalog::kDigest},
    {NativeCardCatalog::kLive, 2, NativeCardCatalog::kSnapshot},
    {NativeCardCatalog::kRich, 3, NativeCardCatalog::kSnapshot},
}};
constexpr int kMaxSteps = 8;

const Variant* find(const QString& id) {
  for (const Variant& v : kVariants) {
    if (id == QLatin1String(v.id)) return &v;
  }
  return nullptr;
}

const char* ceilingFor(ResourceTier tier) {
  switch (tier) {
    case ResourceTier::live:
      return NativeCardCatalog::kRich;
    case ResourceTier::warm:
    case ResourceTier::snapshot:
      return NativeCardCatalog::kSnapshot;
    case ResourceTier::digest:
      break;
  }
  return NativeCardCatalog::kDigest;
}

}  // namespace

QString NativeCardCatalog::resolve(const QString& variantId, ResourceTier tier) {
  const Variant* current = find(variantId);
  if (!current) current = find(QString::fromLatin1(kDigest));
  const int ceiling = find(QString::fromLatin1(ceilingFor(tier)))->rank;
  // terminal.rich under the digest tier goes 3 to 1 to 0, passing over live.
  for (int step = 0; step < kMaxSteps && current->rank > ceiling; ++step) current = find(QString::fromLatin1(current->below));
  return QString::fromLatin1(current->id);
}

QString NativeCardCatalog::resolveRef(const VersionedRef& variant, ResourceTier tier) {
  return resolve(variant.id, tier);
}

}  // namespace wendrake
