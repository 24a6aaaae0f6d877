/*
 * Reads a decoration with its text segments and progress, and brings fit values down to the known
 * three. A decoration needs an icon and a label, a segment needs text, and progress needs two
 * integers; a part that fails is left out without rejecting the decoration around it.
 */
#include "app/services/project_plugins/plugin_decoration.h"

#include <algorithm>

#include "app/services/project_plugins/plugin_json_read.h"

namespace wendrake {

namespace pj = plugin_json;

// Takes a pointer so that the result of a member lookup can be passed straight in, null included.
QString normalizePluginFit(const Json* value) {
  if (value && value->is_string()) {
    const std::string& s = value->get_ref<const std::string&>();
    if (s == "marquee" || s == "ellipsis") return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
  }
  return QStringLiteral("fixed");
}

bool pluginFitIsElastic(const QString& fit) {
  return fit == QLatin1String("marquee") || fit == QLatin1String("ellipsis");
}

std::optional<double> PluginProgress::fraction() const {
  if (total == 0) return std::nullopt;
  // The casts come before the division, since integers would turn 3 / 4 into 0 instead of 0.75. A
  // count past its total, such as 5 of 4, clamps to 1.0.
  return std::clamp(static_cast<double>(current) / static_cast<double>(total), 0.0, 1.0);
}

std::optional<PluginProgress> PluginProgress::fromJson(const Json& value) {
  const Json* current = pj::find(value, "current");
  const Json* total = pj::find(value, "total");
  if (!current || !total) return std::nullopt;
  const std::optional<std::int64_t> c = json::asInt(*current);
  const std::optional<std::int64_t> t = json::asInt(*total);
  // A total of 0 is accepted here, as is a current above the total; fraction() deals with both.
  if (!c || !t || *c < 0 || *t < 0) return std::nullopt;
  return PluginProgress{*c, *t};
}

std::optional<PluginSegment> PluginSegment::fromJson(const Json& value) {
  std::optional<QString> text = pj::text(value, "text");
  // An empty text is refused as well as a missing one, which keeps the promise that a segment's
  // text is never empty.
  if (!text || text->isEmpty()) return std::nullopt;
  return PluginSegment{std::move(*text), pj::textOr(value, "tone", QStringLiteral("neutral")),
                       normalizePluginFit(pj::find(value, "fit"))};
}

std::optional<PluginDecoration> PluginDecoration::fromJson(const Json& value) {
  std::optional<QString> icon = pj::text(value, "icon");
  std::optional<QString> label = pj::text(value, "label");
  if (!icon || !label) return std::nullopt;
  PluginDecoration d;
  d.icon = std::move(*icon);
  d.label = std::move(*label);
  d.tone = pj::textOr(value, "tone", QStringLiteral("neutral"));
  d.tooltip = pj::text(value, "tooltip");
  d.segments = pj::records<PluginSegment>(value, "segments", PluginSegment::fromJson);
  d.progress = pj::record<PluginProgress>(value, "progress", PluginProgress::fromJson);
  d.stacked = pj::strictFlag(value, "stacked");
  d.fit = normalizePluginFit(pj::find(value, "fit"));
  return d;
}

}  // namespace wendrake
