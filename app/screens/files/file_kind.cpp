/*
 * Decides from a file name how its preview is shown, and forms the texts and paths that go with
 * it. previewExtension() comes first: fileKindOf(), supportedModes() and through it
 * initialPreviewMode() build on its lower-case result, and the extension tests need that form
 * because they compare case-sensitively. looksLikeText() judges bytes instead and is not called by
 * the name rules, so FileKind::other says nothing about the content. The only state is two lookup
 * tables, built on first use and unchanged afterwards.
 */
#include "app/screens/files/file_kind.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include "app/utils/files_size.h"

namespace wendrake {

namespace {

// svg is in this set, so an SVG file opens as source and not as an image.
const QSet<QString>& textExtensions() {
  static const QSet<QString> set = [] {
    QSet<QString> s;
    for (const char* e :
         {"txt",     "md",         "markdown",      "json",       "yaml",         "yml",       "toml",      "py",
          "js",      "mjs",        "cjs",           "ts",         "tsx",          "jsx",       "dart",      "go",
          "rs",      "java",       "kt",            "kts",        "swift",        "rb",        "php",       "sh",
          "bash",    "zsh",        "fish",          "ps1",        "html",         "htm",       "css",       "scss",
          "sass",    "less",       "sql",           "c",          "cpp",          "cc",        "h",         "hpp",
          "cs",      "scala",      "r",             "pl",         "pm",           "lua",       "vim",       "elixir",
          "ex",      "exs",        "clj",           "cljs",       "erl",          "hrl",       "fs",        "fsx",
          "ml",      "mli",        "hs",            "lhs",        "jl",           "m",         "mm",        "groovy",
          "gradle",  "xml",        "xsl",           "xslt",       "svg",          "csv",       "tsv",       "diff",
          "patch",   "log",        "conf",          "config",     "cfg",          "ini",       "properties", "env",
          "gitignore", "gitattributes", "dockerfile", "makefile", "cmake",       "proto",     "graphql",   "prisma",
          "lock",    "sum",        "mod",           "nvmrc",      "editorconfig", "prettierrc", "eslintrc", "babelrc"})
      s.insert(QString::fromLatin1(e));
    return s;
  }();
  return set;
}

const QHash<QString, QString>& languages() {
  static const QHash<QString, QString> map = [] {
    QHash<QString, QString> m;
    // Takes the language first and its extensions after it, the reverse of the lookup. An
    // extension listed twice would get the later language, because insert() replaces the value.
    const auto add = [&](const char* lang, std::initializer_list<const char*> exts) {
      for (const char* e : exts) m.insert(QString::fromLatin1(e), QString::fromLatin1(lang));
    };
    add("bash", {"sh", "bash", "zsh", "fish"});
    add("c", {"c"});
    add("clojure", {"clj", "cljs"});
    add("cmake", {"cmake"});
    add("cpp", {"cpp", "cc", "h", "hpp"});
    add("csharp", {"cs"});
    add("css", {"css"});
    add("dart", {"dart"});
    add("diff", {"diff", "patch"});
    add("dockerfile", {"dockerfile"});
    add("elixir", {"elixir", "ex", "exs"});
    add("erlang", {"erl", "hrl"});
    add("fsharp", {"fs", "fsx"});
    add("go", {"go", "mod"});
    add("graphql", {"graphql"});
    add("groovy", {"groovy", "gradle"});
    add("haskell", {"hs", "lhs"});
    add("ini", {"toml", "ini", "editorconfig"});
    add("java", {"java"});
    add("javascript", {"js", "mjs", "cjs", "jsx"});
    add("json", {"json", "prettierrc", "eslintrc", "babelrc"});
    add("julia", {"jl"});
    add("kotlin", {"kt", "kts"});
    add("less", {"less"});
    add("lua", {"lua"});
    add("makefile", {"makefile"});
    add("objectivec", {"m", "mm"});
    add("ocaml", {"ml", "mli"});
    add("perl", {"pl", "pm"});
    add("php", {"php"});
    add("plaintext",
        {"csv", "tsv", "log", "conf", "config", "cfg", "env", "gitignore", "gitattributes", "prisma", "lock", "sum", "nvmrc"});
    add("powershell", {"ps1"});
    add("properties", {"properties"});
    add("protobuf", {"proto"});
    add("python", {"py"});
    add("r", {"r"});
    add("ruby", {"rb"});
    add("rust", {"rs"});
    add("scala", {"scala"});
    add("scss", {"scss", "sass"});
    add("sql", {"sql"});
    add("swift", {"swift"});
    add("typescript", {"ts", "tsx"});
    add("vim", {"vim"});
    add("xml", {"html", "htm", "xml", "xsl", "xslt", "svg"});
    add("yaml", {"yaml", "yml"});
    return m;
  }();
  return map;
}

bool oneOf(const QString& ext, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (ext == QLatin1String(n)) return true;
  return false;
}

}  // namespace

// Only the last dot counts: Backup.TAR.GZ gives gz and .config.json gives json. A name without a
// dot makes lastIndexOf() return -1, which the same test as for a leading dot catches.
QString previewExtension(const QString& name) {
  const QString lower = name.toLower();
  const qsizetype dot = lower.lastIndexOf(u'.');
  if (dot <= 0 || dot == lower.size() - 1) return {};
  return lower.mid(dot + 1);
}

bool isTextExtension(const QString& ext) { return textExtensions().contains(ext); }
bool isMarkdownExtension(const QString& ext) { return oneOf(ext, {"md", "markdown"}); }
bool isImageExtension(const QString& ext) { return oneOf(ext, {"jpg", "jpeg", "png", "gif", "webp", "bmp"}); }
bool isVideoExtension(const QString& ext) { return oneOf(ext, {"mp4", "mov", "webm", "mkv", "m4v"}); }
bool isAudioExtension(const QString& ext) {
  return oneOf(ext, {"mp3", "m4a", "aac", "ogg", "oga", "wav", "flac", "opus", "wma"});
}
bool isPdfExtension(const QString& ext) { return ext == QLatin1String("pdf"); }

FileKind fileKindOf(const QString& name) {
  const QString ext = previewExtension(name);
  if (isTextExtension(ext)) return FileKind::text;
  if (isImageExtension(ext)) return FileKind::image;
  if (isVideoExtension(ext)) return FileKind::video;
  if (isAudioExtension(ext)) return FileKind::audio;
  if (isPdfExtension(ext)) return FileKind::pdf;
  return FileKind::other;
}

// csv gives the language plaintext while txt gives no value, so the two results are different
// answers.
std::optional<QString> highlightLanguage(const QString& ext) {
  const auto it = languages().constFind(ext);
  if (it == languages().constEnd()) return std::nullopt;
  return *it;
}

bool looksLikeText(const QByteArray& bytes) {
  if (bytes.isEmpty()) return true;
  // Stateless decoding does not hold back an incomplete sequence at the end, so a character cut
  // off there turns into replacement characters. The allowance below absorbs them in a longer
  // sample: 3 in 4000 is 0.075 %.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  if (text.isEmpty()) return false;
  qsizetype replacements = 0;
  qsizetype controls = 0;
  for (char32_t c : text.toUcs4()) {
    if (c == 0xFFFD) {
      ++replacements;
    } else if (c < 32 && c != 9 && c != 10 && c != 13) {
      ++controls;
    }
  }
  const double length = static_cast<double>(text.size());
  // Both limits are strict: in 1000 units 9 replacements pass and 10 do not, 49 control characters
  // pass and 50 do not.
  return replacements / length < 0.01 && controls / length < 0.05;
}

std::vector<PreviewMode> supportedModes(const QString& name) {
  const QString ext = previewExtension(name);
  // Tested before the kind, because md is also in the text set and would otherwise get source
  // alone.
  if (isMarkdownExtension(ext)) return {PreviewMode::review, PreviewMode::source};
  switch (fileKindOf(name)) {
    case FileKind::text: return {PreviewMode::source};
    case FileKind::image:
    case FileKind::video:
    case FileKind::audio:
    case FileKind::pdf: return {PreviewMode::review};
    case FileKind::other: break;
  }
  return {};
}

// README.md opens as source when a line is given and as review without one. A png has no source
// mode, so a line changes nothing for it.
std::optional<PreviewMode> initialPreviewMode(const QString& name, std::optional<int> initialLine) {
  const std::vector<PreviewMode> modes = supportedModes(name);
  const auto has = [&](PreviewMode m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
  if (initialLine && has(PreviewMode::source)) return PreviewMode::source;
  if (has(PreviewMode::review)) return PreviewMode::review;
  if (has(PreviewMode::source)) return PreviewMode::source;
  return std::nullopt;
}

QString tooLargeText(const QString& kindWord, qint64 size) {
  return kindWord + QStringLiteral(" too large to preview (") + _fmtSize(size) + QStringLiteral(").\nDownload it instead.");
}

// Replaces unit by unit and keeps the length: my file(1).png becomes my_file_1_.png. A slash is
// replaced too, so the result adds no folder level to a path.
QString sanitizePreviewName(const QString& name) {
  QString out = name;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                      u == '.' || u == '-';
    if (!keep) c = u'_';
  }
  return out;
}

// Only the name is sanitised; folder and prefix are joined as given. /tmp, /view-, 1700 and a
// b.txt give /tmp/view-1700_a_b.txt.
QString previewTempPath(const QString& folder, const QString& prefix, qint64 ms, const QString& name) {
  return folder + prefix + QString::number(ms) + u'_' + sanitizePreviewName(name);
}

// Part seconds are cut off and negative input counts as 0. 3661000 ms is 3661 s: 1 hour, 61 - 60 =
// 1 minute and 3661 - 3660 = 1 second. From 100 hours up all digits stay, since rightJustified()
// pads but does not cut.
QString fmtDuration(qint64 ms) {
  if (ms < 0) ms = 0;
  const qint64 totalSeconds = ms / 1000;
  const qint64 hours = totalSeconds / 3600;
  const qint64 minutes = totalSeconds / 60 - hours * 60;
  const qint64 seconds = totalSeconds - (totalSeconds / 60) * 60;
  const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
  if (hours == 0) return two(minutes) + u':' + two(seconds);
  return two(hours) + u':' + two(minutes) + u':' + two(seconds);
}

QString revealFolderOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  // Cutting /a.txt at index 0 would leave an empty path, and a name without a slash has no folder
  // to cut out, so both give the root.
  if (slash <= 0) return QStringLiteral("/");
  return path.left(slash);
}

}  // namespace wendrake
