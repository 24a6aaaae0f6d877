#include "tests/peers/sample_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QProcessEnvironment>

namespace wendrake::peers {
namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A sunrise over a hill: an orange sun on a blue sky above a green slope.
QImage samplePicture() {
  QImage image(640, 400, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(image.rect(), QColor(0x5B, 0x9B, 0xD5));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xF4, 0xA2, 0x3C));
  p.drawEllipse(QPoint(420, 210), 80, 80);
  p.setBrush(QColor(0x3F, 0x8F, 0x4F));
  p.drawEllipse(QRect(-200, 260, 1040, 400));
  return image;
}

}  // namespace

bool runGit(const QString& dir, const QStringList& args, QString* out) {
  QProcess git;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
  env.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
  env.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Sample"));
  env.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("sample@example.invalid"));
  env.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Sample"));
  env.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("sample@example.invalid"));
  git.setProcessEnvironment(env);
  git.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), dir} + args);
  if (!git.waitForFinished(10000)) return false;
  if (out) *out = QString::fromUtf8(git.readAllStandardOutput());
  return git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
}

bool writeSampleRepository(const QString& dir, QString* err) {
  const auto failed = [&](const QString& why) {
    if (err) *err = why;
    return false;
  };
  QDir().mkpath(dir);
  if (!runGit(dir, {"init", "-q", "-b", "main"})) return failed(QStringLiteral("git init failed"));
  writeFile(dir + "/a.txt", "alpha\n");
  writeFile(dir + "/b.txt", "bravo\n");
  writeFile(dir + "/c.txt", "charlie\n");
  if (!runGit(dir, {"add", "."}) || !runGit(dir, {"commit", "-q", "-m", "first"}))
    return failed(QStringLiteral("git commit failed"));
  writeFile(dir + "/a.txt", "alpha\nchanged\n");
  writeFile(dir + "/b.txt", "bravo\nstaged\n");
  if (!runGit(dir, {"add", "b.txt"})) return failed(QStringLiteral("git add failed"));
  writeFile(dir + "/new.txt", "untracked\n");
  return true;
}

bool writeSampleHome(const QString& home, QString* err, SampleHomeOptions options) {
  const auto failed = [&](const QString& why) {
    if (err) *err = why;
    return false;
  };
  QDir().mkpath(home);
  if (!samplePicture().save(home + "/sunrise.png", "PNG")) return failed(QStringLiteral("cannot write sunrise.png"));
  if (!writeFile(home + "/README.md", "# Samples\n\nA sunrise to try the previews on:\n\n![Sunrise](sunrise.png)\n"))
    return failed(QStringLiteral("cannot write README.md"));
  {
    QPdfWriter pdf(home + "/notes.pdf");
    QPainter p(&pdf);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
    p.drawText(QRect(0, 0, pdf.width(), pdf.height() / 4), Qt::AlignCenter, QStringLiteral("Sample notes"));
  }
  QFile log(home + "/build.log");
  if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate)) return failed(QStringLiteral("cannot write build.log"));
  for (qint64 n = 0, written = 0; written < options.logBytes; ++n) {
    const QByteArray line = QStringLiteral("%1 step %2 ok\n").arg(n, 8, 10, QLatin1Char('0')).arg(n % 97).toUtf8();
    written += log.write(line.left(options.logBytes - written));
  }
  log.close();
  return writeSampleRepository(home + "/project", err);
}

}  // namespace wendrake::peers
