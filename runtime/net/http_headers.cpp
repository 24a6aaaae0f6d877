/*
 * Linear lookups over a header list, ignoring case; hasHeader() tells an empty value from a
 * missing header, which headerValue() alone cannot.
 */
#include "runtime/net/http_headers.h"

namespace wendrake {

QByteArray headerValue(const HttpHeaders& headers, QByteArrayView name) {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

bool hasHeader(const HttpHeaders& headers, QByteArrayView name) {
  for (const auto& header : headers) {
    if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

}  // namespace wendrake
