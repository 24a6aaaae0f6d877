#pragma once
// Names and pacing of uploads through part files: the hidden part next to the
// target, joining a remote folder and a name, the test for abandoned parts, and the
// size of the next chunk from the throughput measured on the last one.

#include <optional>

#include <QString>
#include <QtGlobal>

namespace wendrake {

inline constexpr qint64 kUploadChunkMin = 65536;
inline constexpr qint64 kUploadChunkMax = 524288;
inline constexpr qint64 kUploadPartMaxAgeMs = 24LL * 60 * 60 * 1000;

// "<folder>/.<name><suffix>" beside `target`: a hidden file in the same folder, so a
// rename onto `target` never crosses folders (right under the root it keeps the
// root; a bare name stays bare).
QString hiddenSiblingPath(const QString& target, QStringView suffix);
// "<folder>/.<name>.wendrake-upload.part" beside `target`.
QString uploadTempPath(const QString& target);
// `parent` + "/" + `name` ("/" + name under the root); none for an empty parent,
// which would aim at the file system root ("upload destination is unresolved;
// refusing to target the filesystem root").
std::optional<QString> joinRemotePath(const QString& parent, const QString& name);
inline constexpr const char* kUnresolvedUploadDestination =
    "upload destination is unresolved; refusing to target the filesystem root";
// A part file last modified more than 24 hours before `nowMs`.
bool isReapableUploadPart(const QString& name, std::optional<qint64> modifiedMs, qint64 nowMs);
// At most double the current size, at once down to what the link moves in 4 s, in
// whole 64 KiB steps between 64 KiB and 512 KiB; the current size without a measure.
qint64 nextUploadChunkSize(qint64 current, qint64 bytes, qint64 elapsedMs);

}  // namespace wendrake
