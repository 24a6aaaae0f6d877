/*
 * Checks when diagnostic lines reach a real file, and in what shape, with time driven by a fake
 * clock. Lines added before init() wait in an early buffer; later ones gather in a batch that is
 * written when it is full, when its delay ends or on flush(). Some writes also check the file size
 * and cut an oversized file down to its newest lines. The logging switch acts on both buffers:
 * what is unwritten when it goes off is lost. Tests that read the file therefore first force the
 * write through init(), flush() or snapshot().
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "runtime/core/log.h"
#include "tests/app/services/diagnostics/diagnostics_fixture.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

class PhoneDiagnosticLogTest : public testing::DiagnosticsFixture {
 protected:
  // The one instance of the process, shared by all tests here, not a new log for each.
  PhoneDiagnosticLog& log = PhoneDiagnosticLog::instance();

  // Both ends are included, so addNumbered(11, 73) adds 63 lines.
  void addNumbered(int from, int to) {
    for (int i = from; i <= to; ++i) log.add(QStringLiteral("test"), QStringLiteral("line"), Json{{"i", i}});
  }
  static std::vector<std::string> numbers(const std::vector<Json>& lines) {
    std::vector<std::string> out;
    // Context values are stored as text, so the number 51 comes back as "51". A context without
    // "i" gives "?", which matches no expected range; a line without a context must not be passed
    // in.
    for (const auto& line : lines) out.push_back(line["ctx"].value("i", std::string("?")));
    return out;
  }
  static std::vector<std::string> range(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(std::to_string(i));
    return out;
  }
};

TEST_F(PhoneDiagnosticLogTest, InitWritesTheNewestEarlyLinesInOrder) {
  // The early buffer keeps the newest 200 lines: of 250, the first 50 fall out and 51 to 250
  // remain.
  addNumbered(1, 250);
  EXPECT_FALSE(QFileInfo::exists(phoneLogPath()));
  run(log.init());
  EXPECT_EQ(numbers(phoneLines("diagnostic")), range(51, 250));
  EXPECT_EQ(log.filePath(), phoneLogPath());
}

TEST_F(PhoneDiagnosticLogTest, BatchesBy64LinesOr250Milliseconds) {
  run(log.init());

  addNumbered(1, 10);
  clock.advance(249ms);
  EXPECT_TRUE(phoneLines("diagnostic").empty()) << "written before the batch delay";
  clock.advance(1ms);
  EXPECT_EQ(numbers(phoneLines("diagnostic")), range(1, 10));

  addNumbered(11, 73);
  clock.flush();
  EXPECT_EQ(phoneLines("diagnostic").size(), 10u) << "63 pending lines are not a full batch";
  addNumbered(74, 74);
  clock.flush();
  EXPECT_EQ(numbers(phoneLines("diagnostic")), range(1, 74)) << "the 64th line writes the batch at once";
  EXPECT_EQ(clock.pendingTimers(), 0u) << "the batch cancels its flush timer";
}

TEST_F(PhoneDiagnosticLogTest, SwitchingOffDropsUnwrittenLinesForGood) {
  addNumbered(1, 5);  // early lines
  run(log.init());
  // These 30 lines stay below the batch size and no time passes, so they are still in memory when
  // the switch goes off.
  addNumbered(6, 35);  // pending lines
  DiagnosticLoggingConfig::instance().setEnabled(false);
  addNumbered(36, 40);  // ignored while off
  DiagnosticLoggingConfig::instance().setEnabled(true);
  // Goes well past the 250 ms delay, to show that no leftover timer brings the dropped lines back.
  clock.advance(1s);
  run(log.flush());
  // The streamed lambda runs only when the check fails, as gtest builds the message in the failing
  // branch. It then prints the raw lines.
  EXPECT_EQ(numbers(phoneLines("diagnostic")), range(1, 5)) << [&] {
    std::string all;
    for (const Json& line : phoneLines("diagnostic")) all += line.dump() + "\n";
    return all;
  }();

  // Switches off and on with nothing pending; the log must still accept lines afterwards.
  DiagnosticLoggingConfig::instance().setEnabled(false);
  DiagnosticLoggingConfig::instance().setEnabled(true);
  addNumbered(41, 41);
  run(log.flush());
  EXPECT_EQ(numbers(phoneLines("diagnostic")).back(), "41");
}

TEST_F(PhoneDiagnosticLogTest, LinesBeforeInitWaitWhileOffLinesVanish) {
  DiagnosticLoggingConfig::instance().setEnabled(false);
  addNumbered(1, 3);
  DiagnosticLoggingConfig::instance().setEnabled(true);
  addNumbered(4, 4);
  run(log.init());
  EXPECT_EQ(numbers(phoneLines("diagnostic")), range(4, 4));
}

TEST_F(PhoneDiagnosticLogTest, LineShapes) {
  run(log.init());
  log.add(QStringLiteral("a.b"), QStringLiteral("empty"), Json::object());
  // Context values other than null turn into text: 3 becomes "3", true becomes "true" and the list
  // becomes its JSON text "[1,2]".
  log.add(QStringLiteral("a.b"), QStringLiteral("values"),
          Json{{"n", 3}, {"none", nullptr}, {"t", "x"}, {"f", 1.5}, {"b", true}, {"list", {1, 2}}});
  // A structured payload keeps its types, so n stays the number 2. Its own "kind" overrides the
  // name given as first argument, which is why the line is looked up under "replaced".
  log.addStructured(QStringLiteral("layout_jitter"), Json{{"label", "grid"}, {"kind", "replaced"}, {"n", 2}});
  run(log.flush());

  const auto diagnostic = phoneLines("diagnostic");
  ASSERT_EQ(diagnostic.size(), 2u);
  EXPECT_FALSE(diagnostic[0].contains("ctx"));
  // Comparing the dumps pins the key order too. The time is the clock's start value, since no test
  // time has passed.
  EXPECT_EQ(json::dump(diagnostic[0]), json::dump(Json{{"kind", "diagnostic"},
                                                       {"recorded_at", FakeClock::kDefaultWallStart},
                                                       {"source", "a.b"},
                                                       {"message", "empty"}}));
  EXPECT_EQ(json::dump(diagnostic[1]["ctx"]),
            R"({"n":"3","none":null,"t":"x","f":"1.5","b":"true","list":"[1,2]"})");

  const auto structured = phoneLines("replaced");
  ASSERT_EQ(structured.size(), 1u);
  EXPECT_EQ(json::dump(structured[0]),
            R"({"kind":"replaced","recorded_at":)" + std::to_string(FakeClock::kDefaultWallStart) +
                R"(,"label":"grid","n":2})");
}

TEST_F(PhoneDiagnosticLogTest, HotDiagnosticPairsAreSampled) {
  run(log.init());
  const auto paint = [&] { log.add(QStringLiteral("terminal.frame"), QStringLiteral("paint"), Json{{"k", 1}}); };
  paint();
  clock.advance(1s);
  paint();  // inside the 5 s window
  // Sampling goes by source and message together: the same source with another message is written
  // both times.
  log.add(QStringLiteral("terminal.frame"), QStringLiteral("other"), Json::object());  // not a hot pair
  log.add(QStringLiteral("terminal.frame"), QStringLiteral("other"), Json::object());
  // Now 6 s after the first paint, so the 5 s window is over and the next paint is written.
  clock.advance(5s);
  paint();
  run(log.flush());

  const auto lines = phoneLines("diagnostic");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(json::dump(lines[0]["ctx"]), R"({"k":"1"})");
  EXPECT_EQ(lines[1]["message"], "other");
  EXPECT_EQ(lines[2]["message"], "other");
  // The written line accounts for the one skipped at 1 s. Its window is the real time since the
  // last written paint, 6000 ms, not the nominal 5 s.
  EXPECT_EQ(json::dump(lines[3]["ctx"]), R"({"k":"1","suppressed_count":"1","sample_window_ms":"6000"})");
}

TEST_F(PhoneDiagnosticLogTest, OversizedFileKeepsItsNewestLinesAtTheSizeCheck) {
  // 6 MiB of numbered 1 KiB lines, with empty lines between some of them.
  QDir().mkpath(QFileInfo(phoneLogPath()).path());
  QByteArray big;
  big.reserve(6 * 1024 * 1024 + 4096);
  const QByteArray pad(1000, 'x');
  int count = 0;
  while (big.size() < 6 * 1024 * 1024) {
    // The leading number identifies the line, so that the checks below can prove that no line is
    // missing from the kept part.
    big += QByteArray::number(++count);
    big += ' ';
    big += pad;
    big += '\n';
    if (count % 100 == 0) big += '\n';
  }
  writeBytes(phoneLogPath(), big);

  // The first write of a process always checks the size.
  log.add(QStringLiteral("test"), QStringLiteral("newest"), Json::object());
  // init() writes the early line added above, and this write triggers the trim.
  run(log.init());

  const QByteArray after = readBytes(phoneLogPath());
  EXPECT_LE(after.size(), PhoneDiagnosticLog::kTrimmedBytes);
  // A numbered line takes at most 1006 bytes here. A gap of 1100 bytes or more would mean that one
  // more line would have fitted.
  EXPECT_GT(after.size(), PhoneDiagnosticLog::kTrimmedBytes - 1100) << "keeps as many lines as fit";
  EXPECT_TRUE(after.endsWith('\n'));
  EXPECT_FALSE(after.contains("\n\n")) << "empty lines are dropped";
  // The text ends in a newline, so the last element is empty. The newest line is thus at size - 2
  // and the last numbered one at size - 3.
  const QList<QByteArray> lines = after.split('\n');
  EXPECT_TRUE(lines[lines.size() - 2].contains("\"newest\""));
  // The kept numbered lines are the newest ones, oldest first, without a gap.
  const int first = lines[0].split(' ')[0].toInt();
  EXPECT_EQ(lines[lines.size() - 3].split(' ')[0].toInt(), count);
  EXPECT_EQ(count - first + 1, lines.size() - 2);
}

TEST_F(PhoneDiagnosticLogTest, SizeIsCheckedAfter128KiBOr30Seconds) {
  run(log.init());
  log.add(QStringLiteral("test"), QStringLiteral("first"), Json::object());
  run(log.flush());  // the first write checks

  const QByteArray filler = QByteArray(1023, 'y') + '\n';
  QByteArray grow;
  grow.reserve(6 * 1024 * 1024);
  for (int i = 0; i < 6 * 1024; ++i) grow += filler;
  // Written past the log, which does not count these 6 MiB as its own. The file is now over the
  // limit, but the next write at 20 s does not notice.
  writeBytes(phoneLogPath(), grow, /*append=*/true);

  clock.advance(20s);
  log.add(QStringLiteral("test"), QStringLiteral("second"), Json::object());
  run(log.flush());
  EXPECT_GT(QFileInfo(phoneLogPath()).size(), PhoneDiagnosticLog::kMaxBytes) << "checked too early";

  // 20 s + 10 s make 30 s since the first write's check, so the next write checks again.
  clock.advance(10s);
  log.add(QStringLiteral("test"), QStringLiteral("third"), Json::object());
  run(log.flush());
  EXPECT_LE(QFileInfo(phoneLogPath()).size(), PhoneDiagnosticLog::kTrimmedBytes) << "30 s passed";

  writeBytes(phoneLogPath(), grow, /*append=*/true);
  // No time passes here; 130 KiB written by the log itself is what sets off the check.
  log.addStructured(QStringLiteral("blob"), Json{{"data", std::string(130 * 1024, 'z')}});
  run(log.flush());
  EXPECT_LE(QFileInfo(phoneLogPath()).size(), PhoneDiagnosticLog::kTrimmedBytes) << "128 KiB appended";
}

TEST_F(PhoneDiagnosticLogTest, AnOversizedNewestLineIsKeptAlone) {
  run(log.init());
  log.add(QStringLiteral("test"), QStringLiteral("old"), Json::object());
  run(log.flush());
  // 5,500,000 bytes exceed even the maximum of 5,242,880. The newest line is kept all the same,
  // whole, and the older one goes.
  log.addStructured(QStringLiteral("huge"), Json{{"data", std::string(5'500'000, 'q')}});
  run(log.flush());
  const QByteArray after = readBytes(phoneLogPath());
  EXPECT_EQ(after.count('\n'), 1);
  EXPECT_TRUE(after.startsWith(R"({"kind":"huge")"));
  // The closing quote and brace show that the line was not cut in the middle.
  EXPECT_TRUE(after.endsWith("\"}\n"));
}

TEST_F(PhoneDiagnosticLogTest, DeletedFileIsRecreatedAndCounted) {
  run(log.init());
  ASSERT_TRUE(QFile::remove(phoneLogPath()));
  log.add(QStringLiteral("test"), QStringLiteral("after"), Json::object());
  // No flush() before it: the snapshot writes pending lines first, so "after" is already in the
  // new file. Recreating the file does not count as a write error.
  auto snapshot = run(log.snapshot());
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(snapshot.value()["recreated_count"], 1);
  EXPECT_EQ(snapshot.value()["write_error_count"], 0);
  EXPECT_FALSE(snapshot.value().contains("last_write_error"));
  EXPECT_EQ(phoneLines("diagnostic").size(), 1u);
}

TEST_F(PhoneDiagnosticLogTest, FailedAppendIsCountedAndLaterWritesProceed) {
  run(log.init());
  // A folder in the file's place makes the append fail without losing the path.
  ASSERT_TRUE(QFile::remove(phoneLogPath()));
  ASSERT_TRUE(QDir().mkpath(phoneLogPath()));
  QStringList console;
  const LogSink previous = setConsoleSink([&](LogLevel, const QString& line) { console << line; });
  log.add(QStringLiteral("test"), QStringLiteral("lost"), Json::object());
  run(log.flush());
  // Put back before the first ASSERT that follows, since an early return would leave a sink that
  // refers to the local list.
  setConsoleSink(previous);
  ASSERT_TRUE(QDir(phoneLogPath()).removeRecursively());
  ASSERT_EQ(console.size(), 1);
  EXPECT_TRUE(console[0].startsWith(u"[PhoneDiagnostics] PhoneDiagnosticLog append failed: ")) << console[0].toStdString();

  log.add(QStringLiteral("test"), QStringLiteral("kept"), Json::object());
  auto snapshot = run(log.snapshot());
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(snapshot.value()["write_error_count"], 1);
  EXPECT_FALSE(snapshot.value().value("last_write_error", "").empty());
  const auto lines = phoneLines("diagnostic");
  // The lost line is not written again once the path is free; just the later one is there.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["message"], "kept");
}

TEST_F(PhoneDiagnosticLogTest, SnapshotWhileOnHoldsTheWholeText) {
  run(log.init());
  log.add(QStringLiteral("test"), QStringLiteral("one"), Json::object());
  auto snapshot = run(log.snapshot());
  ASSERT_TRUE(snapshot.ok());
  const Json& s = snapshot.value();
  std::vector<std::string> keys;
  for (const auto& [key, value] : s.items()) keys.push_back(key);
  // The order of the keys counts here. "last_write_error" is absent because no write has failed.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "bytes", "modified_ms", "max_bytes",
                                            "diagnostic_logging_enabled", "recreated_count", "write_error_count",
                                            "pending_early_lines", "pending_buffered_lines", "text"}));
  const QByteArray onDisk = readBytes(phoneLogPath());
  EXPECT_EQ(s["path"], phoneLogPath().toStdString());
  EXPECT_EQ(s["bytes"], onDisk.size());
  EXPECT_GT(s["modified_ms"].get<std::int64_t>(), 0);
  EXPECT_EQ(s["max_bytes"], PhoneDiagnosticLog::kMaxBytes);
  EXPECT_EQ(s["diagnostic_logging_enabled"], true);
  EXPECT_EQ(s["text"], onDisk.toStdString());
  EXPECT_TRUE(QByteArray::fromStdString(s["text"].get<std::string>()).contains("\"one\""));
}

TEST_F(PhoneDiagnosticLogTest, SnapshotWhileOffTouchesNoFile) {
  DiagnosticLoggingConfig::instance().setEnabled(false);
  auto snapshot = run(log.snapshot());
  ASSERT_TRUE(snapshot.ok());
  // Before init() and while off, the path and the counters are left out, and the limit of 5 × 1024
  // × 1024 bytes is still reported.
  EXPECT_EQ(json::dump(snapshot.value()),
            R"({"bytes":0,"modified_ms":0,"max_bytes":5242880,"diagnostic_logging_enabled":false,"text":""})");
  // Not even the folder may appear.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(phoneLogPath()).path()));
  auto text = run(log.readText());
  ASSERT_TRUE(text.ok());
  EXPECT_TRUE(text.value().isEmpty());

  run(log.init());  // the file is created even while off
  EXPECT_TRUE(QFileInfo::exists(phoneLogPath()));
  snapshot = run(log.snapshot());
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(snapshot.value()["path"], phoneLogPath().toStdString());
}

}  // namespace
}  // namespace wendrake
