#pragma once
// What a plugin chip or badge shows: its icon and label, its tone, styled text runs,
// an optional progress and how its text fits. Built from the hub's JSON; a record
// whose required members are missing or of the wrong kind is not built.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

// "fixed", "marquee" or "ellipsis"; any other value, a non-text or none gives "fixed".
QString normalizePluginFit(const Json* value);
// "marquee" and "ellipsis" let a chip give up width.
bool pluginFitIsElastic(const QString& fit);

struct PluginProgress {
  std::int64_t current = 0;
  std::int64_t total = 0;

  // None when total is 0; else current / total clamped to 0.0 .. 1.0.
  std::optional<double> fraction() const;
  // Both members integers of 0 or more (1.0 is not an integer), else none.
  static std::optional<PluginProgress> fromJson(const Json& value);
  bool operator==(const PluginProgress&) const = default;
};

struct PluginSegment {
  QString text;  // never empty
  QString tone;  // "neutral" by default
  QString fit;

  static std::optional<PluginSegment> fromJson(const Json& value);
  bool operator==(const PluginSegment&) const = default;
};

struct PluginDecoration {
  QString icon;
  QString label;
  QString tone;  // "neutral" by default
  std::optional<QString> tooltip;
  std::vector<PluginSegment> segments;
  std::optional<PluginProgress> progress;
  bool stacked = false;
  QString fit;

  static std::optional<PluginDecoration> fromJson(const Json& value);
  bool operator==(const PluginDecoration&) const = default;
};

}  // namespace wendrake
