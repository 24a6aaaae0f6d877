#pragma once
// The plain texts of a document's rows, read in place: from a list of texts, or
// through rows that hold their texts, without building a list of them. A view:
// what it reads from must outlive it and stay unchanged while it is used.

#include <QString>
#include <QStringList>

namespace wendrake {

class RowTexts {
 public:
  using Reader = const QString& (*)(const void* rows, qsizetype row);

  RowTexts() = default;
  RowTexts(const QStringList& texts)  // NOLINT: a list of texts is the plain case
      : rows_(&texts), size_(texts.size()), read_(&readList) {}
  RowTexts(const void* rows, qsizetype size, Reader read) : rows_(rows), size_(size), read_(read) {}

  qsizetype size() const { return size_; }
  bool isEmpty() const { return size_ == 0; }
  const QString& at(qsizetype row) const { return read_(rows_, row); }
  QStringList toList() const {
    QStringList out;
    out.reserve(size_);
    for (qsizetype r = 0; r < size_; ++r) out.append(at(r));
    return out;
  }
  QString join(QChar separator) const { return toList().join(separator); }

 private:
  static const QString& readList(const void* rows, qsizetype row) {
    return static_cast<const QStringList*>(rows)->at(row);
  }

  const void* rows_ = nullptr;
  qsizetype size_ = 0;
  Reader read_ = nullptr;
};

}  // namespace wendrake
