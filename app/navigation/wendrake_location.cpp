#include "app/navigation/wendrake_location.h"

#include <map>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QStringList>

namespace wendrake {
namespace {

using Params = std::vector<std::pair<QString, QString>>;

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  return -1;
}

// The reverse of formEncode; none for a broken "%" escape.
std::optional<QString> formDecode(const QString& text) {
  QByteArray bytes;
  bytes.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'+') {
      bytes.append(' ');
    } else if (c == u'%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes.append(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      bytes.append(QString(c).toUtf8());
    }
  }
  return QString::fromUtf8(bytes);
}

// Names and values of a query; a name without "=" has the empty value.
std::optional<Params> decodeQuery(const QString& query) {
  Params out;
  for (const QString& part : query.split(u'&', Qt::SkipEmptyParts)) {
    const qsizetype eq = part.indexOf(u'=');
    const auto name = formDecode(eq < 0 ? part : part.left(eq));
    const auto value = formDecode(eq < 0 ? QString() : part.mid(eq + 1));
    if (!name || !value) return std::nullopt;
    out.emplace_back(*name, *value);
  }
  return out;
}

struct ParsedUri {
  QString scheme;  // lower case
  QString path;
  QString query;
};

bool isSchemeChar(QChar c, bool first) {
  const char16_t u = c.unicode();
  const bool alpha = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
  if (first) return alpha;
  return alpha || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
}

std::optional<ParsedUri> parseUri(const QString& text) {
  const qsizetype colon = text.indexOf(u':');
  if (colon <= 0) return std::nullopt;
  for (qsizetype i = 0; i < colon; ++i) {
    if (!isSchemeChar(text[i], i == 0)) return std::nullopt;
  }
  ParsedUri out;
  out.scheme = text.left(colon).toLower();
  QString rest = text.mid(colon + 1);
  if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) rest.truncate(hash);
  if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
    out.query = rest.mid(question + 1);
    rest.truncate(question);
  }
  if (rest.startsWith(QStringLiteral("//"))) {
    const qsizetype slash = rest.indexOf(u'/', 2);
    rest = slash < 0 ? QString() : rest.mid(slash);
  }
  out.path = rest;
  // A broken escape anywhere makes the text no URI.
  for (const QString* part : {&out.path, &out.query}) {
    for (qsizetype i = 0; i < part->size(); ++i) {
      if ((*part)[i] != u'%') continue;
      if (i + 2 >= part->size() || hexValue((*part)[i + 1]) < 0 || hexValue((*part)[i + 2]) < 0) return std::nullopt;
    }
  }
  return out;
}

QString buildUri(const QString& path, const Params& params) {
  QString out = QString::fromLatin1(kLocationScheme) + u':' + path;
  for (std::size_t i = 0; i < params.size(); ++i) {
    out += i == 0 ? u'?' : u'&';
    out += formEncode(params[i].first) + u'=' + formEncode(params[i].second);
  }
  return out;
}

void addWhenNotEmpty(Params& params, const char* name, const std::optional<QString>& value) {
  if (value && !value->isEmpty()) params.emplace_back(QString::fromLatin1(name), *value);
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

QString formEncode(const QString& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  QString out;
  const QByteArray bytes = text.toUtf8();
  out.reserve(bytes.size());
  for (const char c : bytes) {
    if (isUnreserved(c)) {
      out += QLatin1Char(c);
    } else if (c == ' ') {
      out += u'+';
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += u'%';
      out += QLatin1Char(kHex[b >> 4]);
      out += QLatin1Char(kHex[b & 0x0F]);
    }
  }
  return out;
}

QString WendrakeLocation::toUri() const {
  return std::visit(
      Overloaded{
          [](const TerminalsHomeLocation&) { return buildUri(QStringLiteral("/terminals"), {}); },
          [](const TerminalPaneLocation& l) {
            Params p{{QStringLiteral("connection"), l.address.ref.connection},
                     {QStringLiteral("session"), l.address.session},
                     {QStringLiteral("window"), QString::number(l.address.window)},
                     {QStringLiteral("pane"), l.address.ref.pane}};
            addWhenNotEmpty(p, "title", l.title);
            addWhenNotEmpty(p, "node", l.node);
            return buildUri(QStringLiteral("/terminal/pane"), p);
          },
          [](const TerminalSessionLocation& l) {
            Params p{{QStringLiteral("connection"), l.connection}, {QStringLiteral("session"), l.session}};
            addWhenNotEmpty(p, "title", l.title);
            addWhenNotEmpty(p, "node", l.node);
            return buildUri(QStringLiteral("/terminal/session"), p);
          },
          [](const FilesLocation& l) {
            Params p{{QStringLiteral("connection"), l.connection}};
            addWhenNotEmpty(p, "path", l.path);
            return buildUri(QStringLiteral("/files"), p);
          },
          [](const SettingsLocation& l) {
            if (!l.section) return buildUri(QStringLiteral("/settings"), {});
            return buildUri(QStringLiteral("/settings/section"), {{QStringLiteral("section"), *l.section}});
          },
          [](const WorkItemsLocation&) { return buildUri(QStringLiteral("/work-items"), {}); },
          [](const WorkItemLocation& l) {
            return buildUri(QStringLiteral("/work-items/item"), {{QStringLiteral("id"), l.id}});
          },
          [](const StaticPageLocation& l) { return buildUri(l.path(), {}); },
      },
      kind_);
}

QString WendrakeLocation::stableKey() const {
  return std::visit(
      Overloaded{
          [](const TerminalsHomeLocation&) { return QStringLiteral("wdloc:/terminals"); },
          [](const TerminalPaneLocation& l) {
            return QStringLiteral("terminal-pane:") + l.address.ref.connection + u':' + l.address.ref.pane;
          },
          [](const TerminalSessionLocation& l) {
            return QStringLiteral("terminal-session:") + l.connection + u':' + l.session;
          },
          [](const FilesLocation& l) {
            return QStringLiteral("files:") + l.connection + u':' + l.path.value_or(QString());
          },
          [](const SettingsLocation& l) { return QStringLiteral("settings:") + l.section.value_or(QString()); },
          [](const WorkItemsLocation&) { return QStringLiteral("work-items"); },
          [](const WorkItemLocation& l) { return QStringLiteral("work-item:") + l.id; },
          [](const StaticPageLocation& l) { return l.key(); },
      },
      kind_);
}

std::optional<WendrakeLocation> WendrakeLocation::tryParse(const QString& text) {
  const auto uri = parseUri(text);
  if (!uri || uri->scheme != QLatin1String(kLocationScheme)) return std::nullopt;
  const auto params = decodeQuery(uri->query);
  if (!params) return std::nullopt;
  // A repeated name: its last value counts.
  std::map<QString, QString> q;
  for (const auto& [name, value] : *params) q[name] = value;
  auto get = [&q](const char* name) -> std::optional<QString> {
    const auto it = q.find(QString::fromLatin1(name));
    if (it == q.end()) return std::nullopt;
    return it->second;
  };

  const QString& path = uri->path;
  if (path == QLatin1String("/terminals")) return TerminalsHomeLocation{};
  if (path == QLatin1String("/terminal/pane")) {
    const auto connection = get("connection");
    const auto session = get("session");
    const auto window = get("window");
    const auto pane = get("pane");
    if (!connection || !session || !window || !pane) return std::nullopt;
    bool ok = false;
    const int windowIndex = window->toInt(&ok);
    if (!ok) return std::nullopt;
    return TerminalPaneLocation{PaneAddress{PaneRef{*connection, *pane}, *session, windowIndex}, get("title"), get("node")};
  }
  if (path == QLatin1String("/terminal/session")) {
    const auto connection = get("connection");
    const auto session = get("session");
    if (!connection || !session) return std::nullopt;
    return TerminalSessionLocation{*connection, *session, get("title"), get("node")};
  }
  if (path == QLatin1String("/files")) {
    const auto connection = get("connection");
    if (!connection) return std::nullopt;
    return FilesLocation{*connection, get("path")};
  }
  if (path == QLatin1String("/settings")) return SettingsLocation{};
  if (path == QLatin1String("/settings/section")) return SettingsLocation{get("section")};
  if (path == QLatin1String("/work-items")) return WorkItemsLocation{};
  if (path == QLatin1String("/work-items/item")) {
    const auto id = get("id");
    if (!id) return std::nullopt;
    return WorkItemLocation{*id};
  }
  for (const StaticPageLocation& page : {StaticPageLocation::keys(), StaticPageLocation::restore(),
                                         StaticPageLocation::alerts(), StaticPageLocation::traffic(),
                                         StaticPageLocation::account()}) {
    if (path == page.path()) return page;
  }
  return std::nullopt;
}

}  // namespace wendrake
