/*
 * Draws plugin symbols from SVG fragments held in the code. A fragment is wrapped in a common svg
 * element that sets the 24-unit grid, the stroke and the round caps, and the result is painted in
 * the caller's colour. The pixmap function goes through the shared icon store and hands it a
 * callback that uses the same painting path, so both ways give the same drawing.
 */
#include "app/components/project_plugins/plugin_icon.h"

#include <utility>

#include "runtime/ui/svg_icon.h"
#include "runtime/ui/shared_icon_pixmap.h"

namespace wendrake {
namespace {

// The switch has no default label, so a compiler's switch warning can point out an enumerator that
// was added without a drawing.
const char* pluginIconBody(PluginIcon icon) {
  switch (icon) {
    case PluginIcon::article: return R"(<rect x="4" y="4" width="16" height="16" rx="2"/><path d="M8 8.5h8M8 12h8M8 15.5h5"/>)";
    case PluginIcon::checkCircle: return R"(<circle cx="12" cy="12" r="9"/><path d="M8 12.5l3 3 5-6"/>)";
    case PluginIcon::warningRounded:
      return R"(<path d="M10.3 4.6a2 2 0 0 1 3.4 0l7.4 12.9a2 2 0 0 1-1.7 3H4.6a2 2 0 0 1-1.7-3z"/><path d="M12 10v4M12 17h.01"/>)";
    case PluginIcon::errorOutline: return R"(<circle cx="12" cy="12" r="9"/><path d="M12 7.5v5.5M12 16.5h.01"/>)";
    // The "h.01" segments here and in other symbols are dots: the round caps turn an almost
    // zero-length line into a spot as wide as the stroke, 1.8 units.
    case PluginIcon::infoOutline: return R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v5M12 8h.01"/>)";
    case PluginIcon::list: return R"(<path d="M9 6.5h11M9 12h11M9 17.5h11"/><path d="M4.5 6.5h.01M4.5 12h.01M4.5 17.5h.01"/>)";
    case PluginIcon::play: return R"(<path d="M8 5.5v13l10-6.5z"/>)";
    case PluginIcon::refresh: return R"(<path d="M20 12a8 8 0 1 1-2.3-5.7L20 8.5"/><path d="M20 3.5v5h-5"/>)";
    case PluginIcon::description:
      return R"(<path d="M6 3h8l4 4v14H6z"/><path d="M14 3v4h4"/><path d="M9 12h6M9 15.5h6"/>)";
    case PluginIcon::folder:
      return R"(<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2.5h8.5A1.5 1.5 0 0 1 21 9v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18z"/>)";
    case PluginIcon::sell: return R"(<path d="M3.5 12.5V4.5a1 1 0 0 1 1-1h8l8 8-9 9z"/><circle cx="8" cy="8" r="1.5"/>)";
    case PluginIcon::schedule: return R"(<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3.5 2"/>)";
    case PluginIcon::help:
      return R"(<circle cx="12" cy="12" r="9"/><path d="M9.5 9.5a2.5 2.5 0 0 1 5 .5c0 1.7-2.5 2-2.5 3.5M12 17h.01"/>)";
    case PluginIcon::extension:
      return R"(<path d="M5 7h3.5a2 2 0 1 1 4 0H16v3.5a2 2 0 1 1 0 4V18h-3.5a2 2 0 1 0-4 0H5v-3.5a2 2 0 1 0 0-4z"/>)";
    case PluginIcon::moreHoriz:
      // These circles set their own fill because the wrapper's fill="none" would leave them as
      // small rings.
      return R"(<circle cx="5.5" cy="12" r="1.3" fill="currentColor"/><circle cx="12" cy="12" r="1.3" fill="currentColor"/><circle cx="18.5" cy="12" r="1.3" fill="currentColor"/>)";
    case PluginIcon::tune:
      return R"(<path d="M4 7h10M18 7h2M4 17h4M12 17h8"/><circle cx="16" cy="7" r="2"/><circle cx="10" cy="17" r="2"/>)";
    case PluginIcon::close: return R"(<path d="M6 6l12 12M18 6L6 18"/>)";
  }
  // Reached only by a value outside the enumeration; the wrapper then holds no shapes.
  return "";
}

}  // namespace

void paintPluginIcon(QPainter& painter, PluginIcon icon, const QColor& color, const QRectF& rect) {
  // Stroke widths scale with the target: in a 16 px square, 1.8 units of 24 come out as 1.2 px.
  QByteArray svg = QByteArrayLiteral(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
      R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)");
  svg += pluginIconBody(icon);
  svg += "</svg>";
  paintSvgIcon(painter, std::move(svg), color, rect);
}

QPixmap pluginIconPixmap(PluginIcon icon, const QColor& color, int logicalSize, qreal devicePixelRatio) {
  // The enumerator's number is part of what identifies the pixmap, next to the set, colour, size
  // and ratio. Both lambdas capture by reference, so they are valid only during this call.
  return sharedIconPixmap(IconSet::plugin, static_cast<int>(icon), color, logicalSize, devicePixelRatio, [&] {
    return svgIconPixmap(logicalSize, devicePixelRatio,
                         [&](QPainter& painter, const QRectF& rect) { paintPluginIcon(painter, icon, color, rect); });
  });
}

}  // namespace wendrake
