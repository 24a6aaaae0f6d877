#pragma once
// A home folder with samples to try the file features on: README.md showing a
// picture, the picture itself (PNG), a one-page PDF, a 20 MiB log, and a git
// repository "project" holding a modified, a staged and an untracked file.

#include <QString>

namespace wendrake::peers {

struct SampleHomeOptions {
  qint64 logBytes = 20LL * 1024 * 1024;
};

// Writes the samples into `home` (made when missing); false with the reason in `err`.
bool writeSampleHome(const QString& home, QString* err = nullptr, SampleHomeOptions options = {});
// Runs git with `args` in `dir` (LC_ALL=C, no system or user config); true on success.
bool runGit(const QString& dir, const QStringList& args, QString* out = nullptr);
// A small git repository at `dir`: committed a.txt, b.txt, c.txt; a.txt modified,
// b.txt changed and staged, new.txt untracked.
bool writeSampleRepository(const QString& dir, QString* err = nullptr);
// For trying the previews by hand: a highlighted source (tools/serve.py), a file of
// unknown kind that reads as text (NOTICE), and in "project" a committed subfolder
// "docs" whose guide.md is then changed, so the git view works below the top folder.
bool writeSampleExtras(const QString& home, QString* err = nullptr);
// Makes `home` (written by the two above) the demo project the demo git plugin
// reports: a repository on "main", two commits ahead of its origin and one behind,
// with src/main.cpp modified and README.md added ("main +2 -1", two changed files).
// The origin and a teammate's clone live under .git, out of the work tree; the log
// and the "project" repository are ignored.
bool writeDemoRepository(const QString& home, QString* err = nullptr);

}  // namespace wendrake::peers
