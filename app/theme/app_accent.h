#pragma once
// The accent colour sets the user chooses from: eight fixed presets and a custom
// accent derived from one colour. Two accents are equal when their id and their
// three colours are; the label takes no part.

#include <optional>
#include <vector>

#include <QColor>
#include <QHashFunctions>
#include <QString>

namespace wendrake {

struct AppAccent {
  static constexpr const char* kCustomId = "custom";

  QString id;
  QString label;
  QColor primary;
  QColor primaryDark;
  QColor editorialAccent;

  bool operator==(const AppAccent& other) const {
    return id == other.id && primary == other.primary && primaryDark == other.primaryDark &&
           editorialAccent == other.editorialAccent;
  }

  // In the order they are offered; the first (cyan) is the default.
  static const std::vector<AppAccent>& presets();
  static const AppAccent& defaultAccent();

  // A stored choice back into an accent: "custom" with a colour (32-bit ARGB) derives
  // from that colour; otherwise the preset with exactly that id, else cyan.
  static AppAccent resolve(const std::optional<QString>& id, const std::optional<qint64>& customArgb);
  // The custom accent whose primary is `base`, with a darker and an editorial shade.
  static AppAccent fromBase(const QColor& base);
};

size_t qHash(const AppAccent& accent, size_t seed = 0);

// The colour as a 32-bit ARGB integer (alpha in the most significant byte).
qint64 argbValue(const QColor& color);

}  // namespace wendrake
