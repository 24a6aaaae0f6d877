/*
 * Builds the sample files and git repositories on disk, generating the picture, PDF and log in
 * code. The steps build on each other: writeSampleHome makes the folder and its "project"
 * repository, writeSampleExtras commits into that repository, and writeDemoRepository turns the
 * whole folder into a repository of its own. Git work goes through runGit, which shields it from
 * the machine's configuration. The first failing step ends a writer, leaving what was already
 * written in place.
 */
#include "tests/peers/sample_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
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
  // The ellipse is centred at (320, 460), below the 400 pixel high picture, so just its top shows
  // as a hill. Drawn after the sun, it covers the sun's lower edge.
  p.drawEllipse(QRect(-200, 260, 1040, 400));
  return image;
}

// One A6 page with a filled orange square, written by hand: the peers run without
// a GUI application, so no font or paint engine is needed.
QByteArray samplePdf() {
  // Position decides the object number: the first entry becomes "1 0 obj", and references such as
  // "2 0 R" rely on this order. /Length 37 is the byte count of the drawing commands without the
  // line break before endstream, so it has to change with them.
  const QList<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 298 420] /Contents 4 0 R /Resources << >> >>",
      "<< /Length 37 >>\nstream\n0.96 0.64 0.24 rg 49 160 200 200 re f\nendstream",
  };
  QByteArray pdf = "%PDF-1.4\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it points at the object's number. The first offset
    // is 9, the length of the "%PDF-1.4" line with its line break.
    offsets << pdf.size();
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  // An xref entry must be exactly 20 bytes, hence the padding to ten digits and the space before
  // the line break: offset 9 becomes "0000000009 00000 n ". The count written above is 5 for four
  // objects, as entry 0 heads the free list.
  for (qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace

// Blocks until git ends, for up to 10 seconds. `out` gets the standard output even when git exits
// with an error, but is left alone when git cannot start or runs out of time.
bool runGit(const QString& dir, const QStringList& args, QString* out) {
  QProcess git;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
  env.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
  // With the user's configuration switched off, commits need the author and committer from here;
  // git may otherwise refuse to commit for lack of an identity.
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
  // Names b.txt alone, because "add ." would stage the change to a.txt as well. new.txt is written
  // after the last add and so stays untracked.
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
  if (!writeFile(home + "/notes.pdf", samplePdf())) return failed(QStringLiteral("cannot write notes.pdf"));
  QFile log(home + "/build.log");
  if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate)) return failed(QStringLiteral("cannot write build.log"));
  // Lines are 19 or 20 bytes long, and the last is cut to meet the requested size: for logBytes 50
  // the pieces are 19, 19 and 12 bytes. A size of 0 leaves an empty log.
  for (qint64 n = 0, written = 0; written < options.logBytes; ++n) {
    const QByteArray line = QStringLiteral("%1 step %2 ok\n").arg(n, 8, 10, QLatin1Char('0')).arg(n % 97).toUtf8();
    written += log.write(line.left(options.logBytes - written));
  }
  log.close();
  // The repository step reports its own reason through `err`.
  return writeSampleRepository(home + "/project", err);
}

// Needs the "project" repository that writeSampleHome makes, since the git commands below run
// inside it.
bool writeSampleExtras(const QString& home, QString* err) {
  const auto failed = [&](const QString& why) {
    if (err) *err = why;
    return false;
  };
  if (!writeFile(home + "/tools/serve.py",
                 "# Serves the current folder on a port of its own.\n"
                 "import http.server\n\nPORT = 8080  # change me\n\n\n"
                 "def main():\n    \"\"\"Serve until interrupted.\"\"\"\n"
                 "    handler = http.server.SimpleHTTPRequestHandler\n"
                 "    with http.server.HTTPServer((\"\", PORT), handler) as server:\n"
                 "        print(f\"serving on {PORT}\")\n        server.serve_forever()\n\n\n"
                 "if __name__ == \"__main__\":\n    main()\n"))
    return failed(QStringLiteral("cannot write tools/serve.py"));
  if (!writeFile(home + "/NOTICE", "These samples are free to use.\nNo file here has a meaning.\n"))
    return failed(QStringLiteral("cannot write NOTICE"));
  const QString repo = home + "/project";
  if (!writeFile(repo + "/docs/guide.md", "# Guide\n\nStep one.\n")) return failed(QStringLiteral("cannot write guide.md"));
  // The commit takes the whole index, so the line staged in b.txt by writeSampleRepository goes in
  // with the guide; a.txt and new.txt stay as they were.
  if (!runGit(repo, {"add", "docs/guide.md"}) || !runGit(repo, {"commit", "-q", "-m", "guide"}))
    return failed(QStringLiteral("git commit of docs failed"));
  if (!writeFile(repo + "/docs/guide.md", "# Guide\n\nStep one.\nStep two.\n"))
    return failed(QStringLiteral("cannot change guide.md"));
  return true;
}

bool writeDemoRepository(const QString& home, QString* err) {
  const auto failed = [&](const QString& why) {
    if (err) *err = why;
    return false;
  };
  const auto git = [&](const QString& dir, const QStringList& args) { return runGit(dir, args); };
  const QString origin = home + "/.git/origin.git";
  const QString teammate = home + "/.git/teammate";
  // Has to exist before the first "add --all", which would otherwise take in the log and the
  // nested repository.
  if (!writeFile(home + "/.gitignore", "build.log\nproject/\n")) return failed(QStringLiteral("cannot write .gitignore"));
  if (!writeFile(home + "/src/main.cpp", "int main() { return 0; }\n")) return failed(QStringLiteral("cannot write main.cpp"));
  if (!git(home, {"init", "-q", "-b", "main"})) return failed(QStringLiteral("git init failed"));
  // Everything but README.md, which is added at the end.
  if (!git(home, {"add", "--all", "--", ".", ":!README.md"}) || !git(home, {"commit", "-q", "-m", "Start the demo"}))
    return failed(QStringLiteral("the first commit failed"));
  // The origin lies inside .git, so it can be made only after the init of `home`. Pushing with -u
  // records the upstream branch that ahead and behind are counted against.
  if (!git(home, {"init", "-q", "--bare", "-b", "main", origin}) || !git(home, {"remote", "add", "origin", origin}) ||
      !git(home, {"push", "-q", "-u", "origin", "main"}))
    return failed(QStringLiteral("the origin could not be made"));
  // One commit of a teammate on the origin.
  if (!git(home, {"clone", "-q", origin, teammate})) return failed(QStringLiteral("the teammate's clone failed"));
  // "commit -am" stages tracked files only, so NOTICE must have been in the first commit, which
  // means writeSampleExtras ran before. The push moves the origin one commit past the shared
  // start; `home` learns of it at the later fetch, which does not merge.
  if (!writeFile(teammate + "/NOTICE", "These samples are free to use.\nNo file here has a meaning.\nAsk before you ship.\n") ||
      !git(teammate, {"commit", "-q", "-am", "Ask before shipping"}) || !git(teammate, {"push", "-q", "origin", "main"}))
    return failed(QStringLiteral("the teammate's commit failed"));
  // Two of our own, then the fetch that shows where the branches stand.
  if (!writeFile(home + "/src/main.cpp", "#include <cstdio>\n\nint main() { return 0; }\n") ||
      !git(home, {"commit", "-q", "-am", "Include stdio"}) ||
      !writeFile(home + "/src/main.cpp", "#include <cstdio>\n\nint main() {\n  std::puts(\"demo\");\n  return 0;\n}\n") ||
      !git(home, {"commit", "-q", "-am", "Say which program this is"}) || !git(home, {"fetch", "-q", "origin"}))
    return failed(QStringLiteral("the local commits failed"));
  // The two changes the plugin lists.
  if (!writeFile(home + "/src/main.cpp",
                 "#include <cstdio>\n\nint main() {\n  std::puts(\"demo\");\n  std::puts(\"ready\");\n  return 0;\n}\n") ||
      !git(home, {"add", "README.md"}))
    return failed(QStringLiteral("the working changes failed"));
  // README.md was staged last because "commit -am" takes everything in the index; an earlier add
  // would have put it into one of the local commits.
  return true;
}

}  // namespace wendrake::peers
