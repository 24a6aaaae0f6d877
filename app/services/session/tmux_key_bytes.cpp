#include "app/services/session/tmux_key_bytes.h"

#include <QRegularExpression>
#include <QStringList>

namespace wendrake {

namespace {

struct TmuxNamedKey {
  const char* name;
  const char* bytes;
};

constexpr TmuxNamedKey kTmuxNamedKeys[] = {
    {"Enter", "\r"},          {"Escape", "\x1b"},       {"Tab", "\t"},           {"BTab", "\x1b[Z"},
    {"BSpace", "\x7f"},       {"Up", "\x1b[A"},         {"Down", "\x1b[B"},      {"Right", "\x1b[C"},
    {"Left", "\x1b[D"},       {"Home", "\x1b[H"},       {"End", "\x1b[F"},       {"PPage", "\x1b[5~"},
    {"NPage", "\x1b[6~"},     {"DC", "\x1b[3~"},        {"F1", "\x1bOP"},        {"F2", "\x1bOQ"},
    {"F3", "\x1bOR"},         {"F4", "\x1bOS"},         {"F5", "\x1b[15~"},      {"F6", "\x1b[17~"},
    {"F7", "\x1b[18~"},       {"F8", "\x1b[19~"},       {"F9", "\x1b[20~"},      {"F10", "\x1b[21~"},
    {"F11", "\x1b[23~"},      {"F12", "\x1b[24~"},      {"S-Enter", "\x1b[27;2;13~"},
};

constexpr TmuxNamedKey kTmuxCursorKeys[] = {{"Up", "A"},   {"Down", "B"}, {"Right", "C"},
                                            {"Left", "D"}, {"Home", "H"}, {"End", "F"}};

constexpr TmuxNamedKey kTmuxTildeKeys[] = {{"DC", "3"},   {"PPage", "5"}, {"NPage", "6"}, {"F5", "15"},
                                           {"F6", "17"},  {"F7", "18"},   {"F8", "19"},   {"F9", "20"},
                                           {"F10", "21"}, {"F11", "23"},  {"F12", "24"}};

template <std::size_t N>
const char* tmuxKeyLookup(const TmuxNamedKey (&table)[N], const QString& name) {
  for (const TmuxNamedKey& key : table) {
    if (name == QLatin1String(key.name)) return key.bytes;
  }
  return nullptr;
}

}  // namespace

std::optional<QString> tmuxKeyToInputBytes(const QString& keyName) {
  if (keyName.size() == 1) return keyName;
  if (const char* bytes = tmuxKeyLookup(kTmuxNamedKeys, keyName)) return QString::fromLatin1(bytes);

  static const QRegularExpression control(QStringLiteral("^C-([A-Za-z])$"));
  if (const auto m = control.match(keyName); m.hasMatch()) {
    return QString(QChar(m.captured(1).toLower().at(0).unicode() - 96));
  }
  if (keyName.startsWith(QLatin1String("M-"))) {
    const std::optional<QString> rest = tmuxKeyToInputBytes(keyName.mid(2));
    if (!rest) return std::nullopt;
    return QStringLiteral("\x1b") + *rest;
  }
  static const QRegularExpression modified(QStringLiteral("^((?:S|C|M)(?:-(?:S|C|M))*)-(.+)$"));
  const auto m = modified.match(keyName);
  if (!m.hasMatch()) return std::nullopt;
  bool shift = false, meta = false, ctrl = false;
  for (const QString& mod : m.captured(1).split(u'-')) {
    shift |= mod == QLatin1String("S");
    meta |= mod == QLatin1String("M");
    ctrl |= mod == QLatin1String("C");
  }
  const QString param = QString::number(1 + (shift ? 1 : 0) + (meta ? 2 : 0) + (ctrl ? 4 : 0));
  const QString key = m.captured(2);
  if (const char* letter = tmuxKeyLookup(kTmuxCursorKeys, key)) {
    return QStringLiteral("\x1b[1;") + param + QLatin1String(letter);
  }
  if (const char* number = tmuxKeyLookup(kTmuxTildeKeys, key)) {
    return QStringLiteral("\x1b[") + QLatin1String(number) + u';' + param + u'~';
  }
  return std::nullopt;
}

}  // namespace wendrake
