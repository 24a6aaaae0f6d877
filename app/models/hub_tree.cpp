#include "app/models/hub_tree.h"

#include <cmath>
#include <limits>

#include <QRegularExpression>
#include <QUrl>

#include "app/models/agent_registry.h"
#include "app/utils/optional_text.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

template <class T>
T truncatedTo(double value) {
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  if (t >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  if (t <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  return static_cast<T>(t);
}

std::optional<qint64> parseIntegerText(const QString& text) {
  static const QRegularExpression integer(QStringLiteral(R"(^[+-]?\d+$)"));
  const QString t = text.trimmed();
  if (!integer.match(t).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 v = t.toLongLong(&ok);
  return ok ? std::optional<qint64>(v) : std::nullopt;
}

// An integer read through the value's text form: integers and integer texts count,
// anything else (1.5, true, an object) does not.
std::optional<qint64> integerFromTextForm(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return json::asInt(*value);
  if (value->is_string()) return parseIntegerText(json::asQString(*value).value_or(QString()));
  return std::nullopt;
}

// Unix seconds: a number is truncated, any other value goes through its text form;
// only values above 0 give a date-time.
std::optional<QDateTime> unixSecondsField(const RecordReader& r, std::string_view key) {
  const Json* value = r.present(key);
  if (!value) return std::nullopt;
  std::optional<qint64> seconds;
  if (value->is_number()) {
    seconds = truncatedTo<qint64>(json::asDouble(*value).value_or(0));
  } else {
    seconds = integerFromTextForm(value);
  }
  if (!seconds || *seconds <= 0) return std::nullopt;
  return QDateTime::fromSecsSinceEpoch(*seconds);
}

int geometryField(const RecordReader& r, std::string_view key, int fallback) {
  const auto v = integerFromTextForm(r.present(key));
  if (!v || *v > std::numeric_limits<int>::max() || *v < std::numeric_limits<int>::min()) return fallback;
  return int(*v);
}

enum class TextCase { asIs, lower };

// Text elements of an array, trimmed, empty ones dropped; none when the key is absent.
std::optional<QStringList> textList(RecordReader& r, std::string_view key, TextCase textCase) {
  if (!r.present(key)) {
    (void)r.list(key);  // records a type error for a present non-array
    return std::nullopt;
  }
  const QStringList items = json::textItems(r.list(key));
  if (r.error()) return std::nullopt;
  QStringList out;
  for (const QString& item : items) {
    const QString t = textCase == TextCase::lower ? item.trimmed().toLower() : item.trimmed();
    if (!t.isEmpty()) out.push_back(t);
  }
  return out;
}

// How many more sessions, windows and panes a snapshot may hold, for the machine
// being read and in all. What is past either bound is left unread.
struct TreeBudget {
  qsizetype machineLeft = std::numeric_limits<qsizetype>::max();
  qsizetype totalLeft = std::numeric_limits<qsizetype>::max();
  qsizetype dropped = 0;

  bool take() {
    if (machineLeft <= 0 || totalLeft <= 0) return false;
    --machineLeft;
    --totalLeft;
    return true;
  }
};

template <class Reader, class T = typename Reader::Record>
RecordResult<QList<T>> recordList(RecordReader& r, std::string_view key, TreeBudget& budget) {
  const Json& list = r.list(key);
  if (r.error()) return fail(*r.error());
  QList<T> out;
  for (const auto& element : list) {
    if (!element.is_object()) continue;
    if (!budget.take()) {
      ++budget.dropped;
      continue;
    }
    auto item = Reader::read(element, budget);
    if (!item) return fail(item.error());
    out.push_back(std::move(item).value());
  }
  return out;
}

// Reads the list under `key` into the record's `list` and finishes the record: an
// error of the list or of the record's own fields fails it.
template <class Reader, class Record, class Item>
RecordResult<Record> withRecordList(RecordReader& r, std::string_view key, TreeBudget& budget, Record record,
                                    QList<Item> Record::*list) {
  auto items = recordList<Reader>(r, key, budget);
  if (!items) return fail(items.error());
  record.*list = std::move(items).value();
  if (r.error()) return fail(*r.error());
  return record;
}

// The readers that take a budget; the public fromJson of each level reads without one.
struct HubTreeReaders {
  struct Pane {
    using Record = HubTreePane;
    static RecordResult<HubTreePane> read(const Json& json, TreeBudget&) { return HubTreePane::fromJson(json); }
  };
  struct Window {
    using Record = HubTreeWindow;
    static RecordResult<HubTreeWindow> read(const Json& json, TreeBudget& budget);
  };
  struct Session {
    using Record = HubTreeSession;
    static RecordResult<HubTreeSession> read(const Json& json, TreeBudget& budget);
  };
  struct Machine {
    using Record = HubTreeMachine;
    static RecordResult<HubTreeMachine> read(const Json& json, TreeBudget& budget);
  };
};

}  // namespace

RecordResult<HubTreePane> HubTreePane::fromJson(const Json& json) {
  RecordReader r(json);
  HubTreePane p;
  p.paneId = r.text("pane_id");
  p.title = r.text("title");
  p.cmd = r.text("cmd");
  p.agent = r.text("agent");
  p.cwd = r.text("cwd");
  p.backend = r.text("backend");
  p.active = r.boolean("active");
  p.paneActivity = unixSecondsField(r, "pane_activity");
  p.runState = r.text("run_state");
  // Its text form must be "1": the integer 1 or the text "1", nothing else.
  const Json* work = r.present("outstanding_work");
  p.outstandingWork = work && ((work->is_number_integer() && json::asInt(*work) == 1) ||
                               (work->is_string() && json::asQString(*work) == QStringLiteral("1")));
  p.contentClass = r.text("content_class");
  p.paneLeft = geometryField(r, "pane_left", 0);
  p.paneTop = geometryField(r, "pane_top", 0);
  p.paneWidth = geometryField(r, "pane_width", 80);
  p.paneHeight = geometryField(r, "pane_height", 24);
  if (r.error()) return fail(*r.error());
  return p;
}

bool HubTreePane::isQuiet() const {
  if (contentClass == QStringLiteral("empty")) return true;
  if (contentClass == QStringLiteral("active")) return false;
  if (AgentRegistry::known().contains(agent.trimmed().toLower())) return false;
  if (!runState.isEmpty() && runState != QStringLiteral("idle")) return false;
  if (outstandingWork) return false;
  static const QSet<QString> shells{QStringLiteral("bash"),  QStringLiteral("zsh"),   QStringLiteral("fish"),
                                    QStringLiteral("sh"),    QStringLiteral("dash"),  QStringLiteral("ksh"),
                                    QStringLiteral("tcsh"),  QStringLiteral("-bash"), QStringLiteral("-zsh"),
                                    QStringLiteral("-fish"), QStringLiteral("-sh"),   QStringLiteral("login"),
                                    QString()};
  const QString program = cmd.trimmed().toLower().split(QLatin1Char('/')).last();
  return shells.contains(program);
}

RecordResult<HubTreeWindow> HubTreeWindow::fromJson(const Json& json) {
  TreeBudget unbounded;
  return HubTreeReaders::Window::read(json, unbounded);
}

RecordResult<HubTreeWindow> HubTreeReaders::Window::read(const Json& json, TreeBudget& budget) {
  RecordReader r(json);
  HubTreeWindow w;
  w.index = truncatedTo<int>(r.number("index"));
  w.name = r.text("name");
  return withRecordList<HubTreeReaders::Pane>(r, "panes", budget, std::move(w), &HubTreeWindow::panes);
}

RecordResult<HubTreeSession> HubTreeSession::fromJson(const Json& json) {
  TreeBudget unbounded;
  return HubTreeReaders::Session::read(json, unbounded);
}

RecordResult<HubTreeSession> HubTreeReaders::Session::read(const Json& json, TreeBudget& budget) {
  RecordReader r(json);
  HubTreeSession s;
  s.name = r.text("name");
  s.sessionActivity = unixSecondsField(r, "session_activity");
  return withRecordList<HubTreeReaders::Window>(r, "windows", budget, std::move(s), &HubTreeSession::windows);
}

RecordResult<HubTreeMachine> HubTreeMachine::fromJson(const Json& json) {
  TreeBudget budget;  // a machine read alone still holds its own bound
  return HubTreeReaders::Machine::read(json, budget);
}

RecordResult<HubTreeMachine> HubTreeReaders::Machine::read(const Json& json, TreeBudget& budget) {
  RecordReader r(json);
  HubTreeMachine m;
  m.node = r.text("node");
  m.nodeIp = r.text("node_ip");
  if (const Json* urls = r.present("direct_websocket_urls")) {
    for (const QString& url : json::textItems(*urls)) {
      if (auto t = trimmedOrNone(url)) m.directWebSocketUrls.push_back(*t);
    }
  }
  m.reachable = r.boolean("reachable");
  m.daemonUp = r.boolean("daemon_up");
  m.daemonMode = r.optionalText("daemon_mode");
  if (auto build = r.optionalNumber("daemon_build")) m.daemonBuild = truncatedTo<qint64>(*build);
  if (auto active = r.optionalText("multiplexer_active")) m.multiplexerActive = active->trimmed();
  m.multiplexerAvailable = textList(r, "multiplexer_available", TextCase::asIs).value_or(QStringList());
  m.shellsAvailable = textList(r, "shells_available", TextCase::lower).value_or(QStringList());
  m.agentsAvailable = textList(r, "agents_available", TextCase::lower);
  if (auto shell = r.optionalText("login_shell")) m.loginShell = shell->trimmed();
  m.hostId = r.text("host_id").trimmed();
  m.environment = trimmedOrNone(r.optionalText("environment")).value_or(QStringLiteral("native"));
  m.daemonPublicKey = trimmedOrNone(r.optionalText("daemon_public_key"));
  if (auto beat = r.optionalNumber("last_heartbeat_ms")) m.lastHeartbeatMs = truncatedTo<qint64>(*beat);
  m.presence = trimmedOrNone(r.optionalText("presence"));
  budget.machineLeft = kHubTreeMaxEntriesPerMachine;
  return withRecordList<HubTreeReaders::Session>(r, "sessions", budget, std::move(m), &HubTreeMachine::sessions);
}

QString HubTreeMachine::effectiveHostId() const { return hostId.isEmpty() ? node : hostId; }

std::optional<QString> HubTreeMachine::primaryDirectDaemonWsUrl() const {
  if (directWebSocketUrls.isEmpty()) return std::nullopt;
  for (const auto& url : directWebSocketUrls) {
    if (!isRfc1918WsHost(url)) return url;
  }
  return directWebSocketUrls.first();
}

RecordResult<HubTreeSnapshot> HubTreeSnapshot::fromJson(const Json& json) {
  RecordReader r(json);
  HubTreeSnapshot s;
  s.generation = truncatedTo<qint64>(r.number("generation"));
  r.expectNumber("ts");
  // A machine is one entry of the whole tree's budget, and its own entries start afresh.
  TreeBudget budget{.machineLeft = kHubTreeMaxMachines, .totalLeft = kHubTreeMaxEntries};
  const Json& listed = r.list("machines");
  if (r.error()) return fail(*r.error());
  for (const auto& element : listed) {
    if (!element.is_object()) continue;
    if (s.machines.size() >= kHubTreeMaxMachines || budget.totalLeft <= 0) {
      ++budget.dropped;
      continue;
    }
    --budget.totalLeft;
    auto machine = HubTreeReaders::Machine::read(element, budget);
    if (!machine) return fail(machine.error());
    s.machines.push_back(std::move(machine).value());
  }
  if (r.error()) return fail(*r.error());
  if (budget.dropped > 0) {
    consoleLog(u"HubTree", QStringLiteral("Tree snapshot gen=%1 too large: kept %2 machines, left out %3 entries past "
                                          "%4 per machine or %5 in all")
                               .arg(s.generation)
                               .arg(s.machines.size())
                               .arg(budget.dropped)
                               .arg(kHubTreeMaxEntriesPerMachine)
                               .arg(kHubTreeMaxEntries),
               LogLevel::warn);
  }
  return s;
}

namespace {

// The host as written: the URL parser would turn a shorthand such as 10.1.2 into a
// dotted quad, which the four-part rule must not see.
QString writtenHost(const QString& url) {
  if (!QUrl(url, QUrl::StrictMode).isValid()) return {};
  qsizetype start = url.indexOf(QStringLiteral("://"));
  if (start < 0) return {};
  start += 3;
  qsizetype end = start;
  while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('?') &&
         url[end] != QLatin1Char('#')) {
    ++end;
  }
  QString authority = url.mid(start, end - start);
  authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
  if (authority.startsWith(QLatin1Char('['))) return authority.mid(1, authority.indexOf(QLatin1Char(']')) - 1);
  const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
  return colon < 0 ? authority : authority.left(colon);
}

}  // namespace

bool isRfc1918WsHost(const QString& url) {
  const QString host = writtenHost(url.trimmed());
  const QStringList parts = host.split(QLatin1Char('.'));
  if (parts.size() != 4) return false;
  bool okFirst = false;
  bool okSecond = false;
  const int first = parts[0].toInt(&okFirst);
  const int second = parts[1].toInt(&okSecond);
  if (!okFirst || !okSecond) return false;
  return first == 10 || (first == 192 && second == 168) || (first == 172 && second >= 16 && second <= 31);
}

}  // namespace wendrake
