#pragma once
// What the preview sheet can show of a remote file, decided from its name and, for
// names it does not know, its first bytes; and the small pure rules the sheet and
// its views share (size limits, temporary copy names, durations, languages).

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace wendrake {

enum class PreviewMode { review, source };

enum class FileKind { text, image, video, audio, pdf, other };

inline constexpr qint64 kPreviewTextLimit = 2097152;      // 2 MiB
inline constexpr qint64 kPreviewImageLimit = 20971520;    // 20 MiB
inline constexpr qint64 kPreviewPdfLimit = 104857600;     // 100 MiB
inline constexpr qint64 kPreviewMediaLimit = 209715200;   // 200 MiB
inline constexpr qint64 kPreviewSniffBytes = 4096;
inline constexpr qint64 kPreviewPdfChunk = 262144;

// The lower-cased text after the last "."; empty when the name has none, starts
// with it (".gitignore") or ends with it.
QString previewExtension(const QString& name);
bool isTextExtension(const QString& ext);  // the 96 names of the text set
bool isMarkdownExtension(const QString& ext);
bool isImageExtension(const QString& ext);
bool isVideoExtension(const QString& ext);
bool isAudioExtension(const QString& ext);
bool isPdfExtension(const QString& ext);
// Text before image, video, audio and PDF; `other` for anything else.
FileKind fileKindOf(const QString& name);
// The highlighter's language for an extension; none for txt, md, markdown and names
// outside the text set.
std::optional<QString> highlightLanguage(const QString& ext);

// Whether the first bytes of a file read as text: few malformed UTF-8 sequences
// (under 1 %) and few control characters other than tab, LF and CR (under 5 %).
bool looksLikeText(const QByteArray& bytes);

// Markdown: review and source; other text: source; media: review; else none.
std::vector<PreviewMode> supportedModes(const QString& name);
// Source when a line was asked for and source is supported; else the first supported.
std::optional<PreviewMode> initialPreviewMode(const QString& name, std::optional<int> initialLine);

// "Image too large to preview (5.0 MB).\nDownload it instead." and the like.
QString tooLargeText(const QString& kindWord, qint64 size);
// "[^\w.\-]" replaced by "_" (ASCII letters, digits, "_", "." and "-" stay).
QString sanitizePreviewName(const QString& name);
// folder + prefix + ms + "_" + sanitised name; the prefix starts with "/".
QString previewTempPath(const QString& folder, const QString& prefix, qint64 ms, const QString& name);
// "00:00", "01:05", "01:01:01".
QString fmtDuration(qint64 ms);
// The folder "Reveal in Remote Files" opens: the path up to its last "/", or "/".
QString revealFolderOf(const QString& path);

}  // namespace wendrake
