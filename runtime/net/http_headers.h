#pragma once
// Header fields as they go on the wire: in the order given, names compared
// without regard to case.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <utility>

namespace wendrake {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The first value under `name`, or an empty array when there is none.
QByteArray headerValue(const HttpHeaders& headers, QByteArrayView name);
bool hasHeader(const HttpHeaders& headers, QByteArrayView name);

}  // namespace wendrake
