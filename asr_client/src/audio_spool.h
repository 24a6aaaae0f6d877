#pragma once
// The on-disk spool of one capture: every accepted chunk is appended to a private
// file, the newest ~512 KiB also stay in memory, and any chunk can be read back by
// its sequence number or the whole capture exported as a WAV file. The folder is
// "asr_spool" under the temporary folder when it is a real folder of this user
// (created 0700), else a private folder of its own; files are created 0600,
// exclusively and never through a link.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace wendrake::asr {

struct SpoolFolder {
  QString path;  // empty when no folder could be had
  // Set when "asr_spool" was not a real folder of this user and a private one is used.
  QString fallbackReason;
};

class AudioSpool {
 public:
  static constexpr qint64 kMaxSpoolBytes = 16 * 1024 * 1024;
  static constexpr qint64 kHotLimitBytes = 512 * 1024;
  static constexpr qint64 kOrphanAgeMs = 24LL * 3600 * 1000;

  ~AudioSpool();
  AudioSpool(const AudioSpool&) = delete;
  AudioSpool& operator=(const AudioSpool&) = delete;

  // `parent` empty: the system temporary folder. Not created.
  static QString spoolDir(const QString& parent = {});
  // The folder to use, created when missing; a private fallback (kept for the
  // process) when "asr_spool" is a link, not a folder, or not this user's.
  static SpoolFolder resolveFolder(const QString& parent = {});
  // The id with every character outside [A-Za-z0-9._-] replaced by "_", plus ".pcm".
  static QString fileNameFor(const QString& id);

  // A fresh, empty spool; a file of that name is replaced. Raises std::runtime_error
  // when the folder or the file cannot be made.
  static std::unique_ptr<AudioSpool> open(const QString& id, const QString& parent = {});

  // The chunk's sequence number, or none when disposed or at the ceiling. The bytes
  // are shared, never copied.
  std::optional<std::uint64_t> append(const QByteArray& chunk);
  // A chunk still in the memory window.
  std::optional<QByteArray> hotChunk(std::uint64_t seq) const;
  // From memory or the file; none when out of range or disposed. Raises on a read error.
  std::optional<QByteArray> chunkAt(std::int64_t seq);
  void flush();
  // The WAV header and the whole file into `target`; false (and no file) when the
  // spool is empty or disposed. `exclusive`: the target must not exist (a leftover
  // of that name is removed first). Never through a link. Raises on a write error,
  // after closing the target.
  bool writeWav(const QString& target, const QByteArray& header, bool exclusive);
  // Releases everything and deletes the file; counts stay readable. Idempotent.
  void dispose();

  // The files ending in ".pcm" or ".wav" not modified for 24 hours (runtime clock),
  // links and other entries left alone; never fails. The number deleted.
  static int sweepOrphans(const QString& parent = {});

  const QString& filePath() const { return path_; }
  qint64 spooledBytes() const { return spooledBytes_; }
  std::uint64_t chunkCount() const { return offsets_.size(); }
  qint64 hotBytes() const { return hotBytes_; }
  std::size_t hotChunkCount() const { return hot_.size(); }
  bool atCeiling() const { return atCeiling_; }
  bool disposed() const { return disposed_; }

 private:
  AudioSpool(QString path, int writeFd);
  void writePending();

  struct HotChunk {
    std::uint64_t seq;
    QByteArray bytes;
  };

  QString path_;
  int writeFd_ = -1;
  int readFd_ = -1;
  QByteArray pending_;  // written, not yet in the file
  // The bytes of the file from readAheadOffset_ on, as last read (the file only grows).
  QByteArray readAhead_;
  qint64 readAheadOffset_ = 0;
  std::vector<qint64> offsets_;
  std::vector<qint32> lengths_;
  std::deque<HotChunk> hot_;
  qint64 hotBytes_ = 0;
  qint64 spooledBytes_ = 0;
  bool atCeiling_ = false;
  bool disposed_ = false;
};

}  // namespace wendrake::asr
