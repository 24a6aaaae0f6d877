#pragma once
// A file service over a client authenticated against the test daemon on a fake
// clock, serving real files from a fresh folder. drive() alternates short real
// waits (loopback traffic) with steps of the fake clock of at most 100 ms, so the
// back-off sleeps pass at once while no request times out on the way.

#include <algorithm>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QDir>
#include <QFile>

#include "app/services/files/daemon_file_service.h"
#include "app/services/files/file_retry_policy.h"
#include "tests/app/services/daemon/daemon_link_fixture.h"
#include "tests/peers/test_daemon_files.h"

namespace wendrake::testing {

class FileServiceFixture : public DaemonLinkFixture {
 protected:
  void SetUp() override {
    DaemonLinkFixture::SetUp();
    seedFileRetryJitter(7);
    root = freshFolder("file-service");
    files = &daemon.serveFilesFrom(root);
    shared = std::shared_ptr<DaemonClient>(client.get(), [](DaemonClient*) {});
    service = std::make_shared<DaemonFileService>(shared, [this]() -> QCoro::Task<bool> {
      ++reconnects;
      if (!reconnectForReal) co_return false;
      auto connecting = client->connectViaDirectWebSocket(QStringLiteral("cap"), daemon.url() + "/ws", Millis(5000),
                                                          {}, DaemonIdentity::verified);
      co_return co_await std::move(connecting);
    });
  }
  void TearDown() override {
    service.reset();
    shared.reset();
    DaemonLinkFixture::TearDown();
  }

  bool drive(const std::function<bool()>& done, Millis limit = Millis(120000)) {
    const Millis until = clock.monotonic() + limit;
    while (!done()) {
      if (clock.monotonic() >= until) return false;
      if (waitFor(done, 3)) return true;
      const std::optional<Millis> due = clock.nextDue();
      clock.advance(std::clamp(due.value_or(Millis(10)), Millis(1), Millis(100)));
    }
    return true;
  }
  template <class T>
  std::optional<T> runDriven(QCoro::Task<T> task, Millis limit = Millis(120000)) {
    auto out = start(std::move(task));
    if (!drive([&] { return out->has_value(); }, limit)) return std::nullopt;
    return std::move(**out);
  }

  void writeLocal(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  static QByteArray readLocal(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static QByteArray sha(const QString& path) {
    return QCryptographicHash::hash(readLocal(path), QCryptographicHash::Sha256).toHex();
  }
  // Deterministic bytes: a counter pattern that no shifted copy matches.
  static QByteArray pattern(qint64 size, int salt = 0) {
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 2463534242u + static_cast<quint32>(salt);
    for (qint64 i = 0; i < size; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      out[i] = static_cast<char>(x);
    }
    return out;
  }
  // The names in a folder, hidden ones included.
  static QStringList listing(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  QString root;
  peers::DaemonFileServer* files = nullptr;
  std::shared_ptr<DaemonClient> shared;
  std::shared_ptr<DaemonFileService> service;
  int reconnects = 0;
  bool reconnectForReal = false;  // the reconnect callback connects the client again
};

}  // namespace wendrake::testing
