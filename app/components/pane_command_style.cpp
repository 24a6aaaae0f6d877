/*
 * Picks a glyph and an accent colour for a command, decides whether a window name earns a badge,
 * and gives a tile its phase. Both command lookups ask the registry's maps first and then a static
 * table; an unlisted command falls back to the terminal glyph, or to a hue taken from its hash.
 * Nothing is stored beyond tables and patterns built on first use, so equal input gives equal
 * output.
 */
#include "app/components/pane_command_style.h"

#include <QHash>
#include <QRegularExpression>

#include "app/models/agent_registry.h"
#include "app/theme/hsl_color.h"

namespace wendrake {

namespace {

constexpr double kHashedSaturation = 0.5;
constexpr double kHashedLightness = 0.45;

// Keys must be lower case, since commandIcon() lowers the command before an exact lookup. A name
// such as python3.13 matches nothing here and gets the terminal glyph.
const QHash<QString, Glyph>& commandIconTable() {
  static const QHash<QString, Glyph> table = [] {
    QHash<QString, Glyph> t;
    auto add = [&t](std::initializer_list<const char*> names, Glyph glyph) {
      for (const char* n : names) t.insert(QString::fromLatin1(n), glyph);
    };
    add({"vim", "nvim", "vi", "nano", "emacs"}, Glyph::editNote);
    add({"python", "python3", "ipython", "python3.12", "python3.11", "node", "ruby", "irb", "cargo", "go", "java",
         "javac"},
        Glyph::code);
    add({"htop", "top", "btop"}, Glyph::heartMonitor);
    add({"git"}, Glyph::merge);
    add({"ssh", "mosh"}, Glyph::network);
    add({"docker", "podman", "kubectl", "k9s", "helm"}, Glyph::layers);
    add({"psql", "mysql", "sqlite3", "redis-cli"}, Glyph::storage);
    add({"man", "less", "more"}, Glyph::book);
    add({"tail", "journalctl"}, Glyph::receipt);
    add({"make", "cmake", "gradle", "mvn"}, Glyph::build);
    return t;
  }();
  return table;
}

// Values are ARGB, so an entry needs its leading FF or the colour turns transparent. The groups
// differ from the icon table's: cargo and go share a glyph but not a colour.
const QHash<QString, QRgb>& commandColorTable() {
  static const QHash<QString, QRgb> table = [] {
    QHash<QString, QRgb> t;
    auto add = [&t](std::initializer_list<const char*> names, QRgb colour) {
      for (const char* n : names) t.insert(QString::fromLatin1(n), colour);
    };
    add({"vim", "nvim", "vi"}, 0xFF019733);
    add({"python", "python3", "ipython", "python3.12", "python3.11"}, 0xFF3776AB);
    add({"node", "npm", "yarn", "pnpm", "bun", "deno"}, 0xFF539E43);
    add({"bash"}, 0xFF4EAA25);
    add({"zsh"}, 0xFF8B5CF6);
    add({"fish"}, 0xFFEC4B27);
    add({"htop", "top", "btop"}, 0xFFE95420);
    add({"git"}, 0xFFF05032);
    add({"ssh", "mosh"}, 0xFF00C0D1);
    add({"docker", "podman"}, 0xFF2496ED);
    add({"cargo", "rustc"}, 0xFFDEA584);
    add({"go"}, 0xFF00ADD8);
    add({"ruby", "irb"}, 0xFFCC342D);
    add({"tmux"}, 0xFF1BB91F);
    add({"make", "cmake"}, 0xFF6D8086);
    add({"java", "javac", "gradle", "mvn"}, 0xFFED8B00);
    add({"psql", "mysql", "sqlite3", "redis-cli"}, 0xFF336791);
    add({"kubectl", "k9s", "helm"}, 0xFF326CE5);
    add({"man", "less", "more"}, 0xFF7C8792);
    add({"tail", "journalctl"}, 0xFFA78BFA);
    return t;
  }();
  return table;
}

// An icon name not listed here becomes the terminal glyph; commandIcon() does not go on to the
// fixed table after a registry hit.
Glyph registryTileIcon(const QString& name) {
  if (name == u"auto_awesome") return Glyph::autoAwesome;
  if (name == u"code") return Glyph::code;
  if (name == u"smart_toy") return Glyph::smartToy;
  return Glyph::terminal;
}

}  // namespace

// Relies on unsigned arithmetic wrapping at 32 bits. For "a" (97) the mixing ends at 0xCA2E9442,
// and the mask leaves 0x0A2E9442 = 170824770.
quint32 commandStringHash(const QString& text) {
  quint32 h = 0;
  for (const QChar c : text) {
    h += c.unicode();
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  h &= 0x3FFFFFFFu;
  return h == 0 ? 1 : h;
}

Glyph commandIcon(const std::optional<QString>& command, const AgentRegistryTables& registry) {
  const QString key = command.value_or(QString()).toLower();
  if (const auto it = registry.tileIcons.constFind(key); it != registry.tileIcons.cend()) return registryTileIcon(*it);
  return commandIconTable().value(key, Glyph::terminal);
}

QColor commandAccentColor(const std::optional<QString>& command, const AgentRegistryTables& registry) {
  if (!command || command->isEmpty()) return QColor::fromRgba(kNoCommandColor);
  const QString key = command->toLower();
  if (const auto it = registry.tileColors.constFind(key); it != registry.tileColors.cend())
    return QColor::fromRgba(*it);
  if (const auto it = commandColorTable().constFind(key); it != commandColorTable().cend()) return QColor::fromRgba(*it);
  // Hashes the command as given, not the lower-case key, so two spellings of an unlisted command
  // can differ in hue. "a" gives 170824770 % 360 = 90.
  const double hue = commandStringHash(*command) % 360u;
  return HslColor{hue, kHashedSaturation, kHashedLightness, 1.0}.toColor();
}

bool shouldShowWindowBadge(const QString& windowName, const QString& sessionName) {
  static const QRegularExpression versionPattern(QStringLiteral("^\\d+\\.\\d+"));
  static const QRegularExpression digits(QStringLiteral("^\\d+$"));
  // Trimming comes first, so " 7 " counts as digits. The version pattern is anchored at the start
  // alone: "3.12-dev" gets no badge, "python3.12" can.
  const QString name = windowName.trimmed();
  if (name.isEmpty() || name == sessionName) return false;
  if (digits.match(name).hasMatch()) return false;
  return !versionPattern.match(name).hasMatch();
}

double paneTilePhase(const QString& seed) {
  quint32 h = 0;
  // "%3" gives 37, then 37 × 37 + 51 = 1420, so the phase is 0.42. The result stays below 1, and
  // an empty seed gives 0.
  for (const QChar c : seed) h = (h * 37u + c.unicode()) & 0x7FFFFFFFu;
  return static_cast<double>(h % 1000u) / 1000.0;
}

}  // namespace wendrake
