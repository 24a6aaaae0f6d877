#include "runtime/json/json_text_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wendrake::json {
namespace {

// Units written per step: the buffer grows by at most this many times six bytes (a
// "\u00XX" escape) before it is cut back to what was written.
constexpr qsizetype kJsonTextBlockUnits = 4096;
constexpr qsizetype kJsonTextMaxBytesPerUnit = 6;

constexpr char kJsonHexDigits[] = "0123456789abcdef";

bool isHighSurrogateUnit(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogateUnit(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Writes one unit (two for a surrogate pair) at `s`; returns the units taken.
qsizetype writeJsonTextUnit(const char16_t* s, const char16_t* end, char*& p) {
  const char16_t u = *s;
  if (u < 0x80) {
    switch (u) {
      case u'"':
        *p++ = '\\';
        *p++ = '"';
        return 1;
      case u'\\':
        *p++ = '\\';
        *p++ = '\\';
        return 1;
      case u'\b':
        *p++ = '\\';
        *p++ = 'b';
        return 1;
      case u'\t':
        *p++ = '\\';
        *p++ = 't';
        return 1;
      case u'\n':
        *p++ = '\\';
        *p++ = 'n';
        return 1;
      case u'\f':
        *p++ = '\\';
        *p++ = 'f';
        return 1;
      case u'\r':
        *p++ = '\\';
        *p++ = 'r';
        return 1;
      default:
        break;
    }
    if (u < 0x20) {
      std::memcpy(p, "\\u00", 4);
      p[4] = kJsonHexDigits[u >> 4];
      p[5] = kJsonHexDigits[u & 0x0F];
      p += 6;
    } else {
      *p++ = static_cast<char>(u);
    }
    return 1;
  }
  if (u < 0x800) {
    *p++ = static_cast<char>(0xC0 | (u >> 6));
    *p++ = static_cast<char>(0x80 | (u & 0x3F));
    return 1;
  }
  if (isHighSurrogateUnit(u) && s + 1 < end && isLowSurrogateUnit(s[1])) {
    const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[1]) - 0xDC00);
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (isHighSurrogateUnit(u) || isLowSurrogateUnit(u)) {
    *p++ = '?';
    return 1;
  }
  *p++ = static_cast<char>(0xE0 | (u >> 12));
  *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  *p++ = static_cast<char>(0x80 | (u & 0x3F));
  return 1;
}

// Writes the units of [s, end); a surrogate pair may run one unit past `end`, up to
// `limit`. Returns where it stopped.
const char16_t* writeJsonTextBlock(const char16_t* s, const char16_t* end, const char16_t* limit, char*& p) {
#if defined(__SSE2__)
  // Screens are mostly printable ASCII: eight units at a time while none needs more
  // than its own byte.
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  const __m128i space = _mm_set1_epi16(0x1F);
  const __m128i quote = _mm_set1_epi16(u'"');
  const __m128i backslash = _mm_set1_epi16(u'\\');
  while (s + 8 <= end) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, high), zero);
    const __m128i printable = _mm_cmpgt_epi16(v, space);
    const __m128i special = _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash));
    const __m128i plain = _mm_andnot_si128(special, _mm_and_si128(ascii, printable));
    if (_mm_movemask_epi8(plain) == 0xFFFF) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
      p += 8;
      s += 8;
      continue;
    }
    // The plain units before the first other one go as they are (the bytes packed
    // past them are overwritten next), then that one alone.
    const int plainUnits = std::countr_one(static_cast<unsigned>(_mm_movemask_epi8(plain))) / 2;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
    p += plainUnits;
    s += plainUnits;
    s += writeJsonTextUnit(s, limit, p);
  }
#endif
  while (s < end) s += writeJsonTextUnit(s, limit, p);
  return s;
}

}  // namespace

namespace {

// One escaper for both buffers: each grows block by block and is cut back to what
// was written.
template <typename Buffer>
void appendJsonStringTo(Buffer& out, QStringView text) {
  const auto* s = reinterpret_cast<const char16_t*>(text.utf16());
  const char16_t* const end = s + text.size();
  out += '"';
  while (s < end) {
    const qsizetype units = std::min<qsizetype>(kJsonTextBlockUnits, end - s);
    const auto at = out.size();
    // A pair cut by the block's end is written whole: room for one unit more.
    out.resize(at + static_cast<decltype(at)>((units + 1) * kJsonTextMaxBytesPerUnit));
    char* const start = out.data() + at;
    char* p = start;
    s = writeJsonTextBlock(s, s + units, end, p);
    out.resize(at + static_cast<decltype(at)>(p - start));
  }
  out += '"';
}

}  // namespace

void appendJsonString(QByteArray& out, QStringView text) { appendJsonStringTo(out, text); }

JsonTextWriter::JsonTextWriter(qsizetype expectedBytes) {
  out_.reserve(expectedBytes + 2);
  out_.append('{');
}

void JsonTextWriter::startMember(std::string_view key) {
  if (out_.size() > 1) out_.append(',');
  out_.append('"');
  out_.append(key.data(), static_cast<qsizetype>(key.size()));
  out_.append("\":", 2);
}

void JsonTextWriter::textMember(std::string_view key, QStringView value) {
  startMember(key);
  appendJsonString(out_, value);
}

void JsonTextWriter::integerMember(std::string_view key, qint64 value) {
  startMember(key);
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 24 bytes hold any 64-bit integer
  out_.append(digits, static_cast<qsizetype>(end - digits));
}

void JsonTextWriter::booleanMember(std::string_view key, bool value) {
  startMember(key);
  if (value) {
    out_.append("true", 4);
  } else {
    out_.append("false", 5);
  }
}

QByteArray JsonTextWriter::take() {
  out_.append('}');
  QByteArray text = std::move(out_);
  out_ = QByteArray();
  out_.append('{');
  return text;
}

}  // namespace wendrake::json

// ---- the general writer

#include <charconv>
#include <cmath>

#include "runtime/json/json_append.h"

namespace wendrake::json {

namespace {

// Printable ASCII other than the quote and the backslash goes out as it is; anything
// else takes the dump's own escaping, so both forms always agree.
bool plainJsonTextByte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

}  // namespace

void TextWriter::beginObject() {
  separate();
  out_.push_back('{');
  needsComma_ = false;
}

void TextWriter::endObject() {
  out_.push_back('}');
  needsComma_ = true;
}

void TextWriter::beginArray() {
  separate();
  out_.push_back('[');
  needsComma_ = false;
}

void TextWriter::endArray() {
  out_.push_back(']');
  needsComma_ = true;
}

void TextWriter::key(std::string_view utf8) {
  separate();
  quoted(utf8);
  out_.push_back(':');
  needsComma_ = false;
}

void TextWriter::key(const QString& text) {
  separate();
  quoted(text);
  out_.push_back(':');
  needsComma_ = false;
}

void TextWriter::text(std::string_view utf8) {
  separate();
  quoted(utf8);
}

void TextWriter::text(const QString& text) {
  separate();
  quoted(text);
}

void TextWriter::number(double value) {
  separate();
  if (!std::isfinite(value)) {
    out_ += "null";
    return;
  }
  // The dump's own conversion, into a buffer of the dump's size.
  char buffer[64];
  char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, static_cast<std::size_t>(end - buffer));
}

void TextWriter::integer(std::int64_t value) {
  separate();
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

void TextWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void TextWriter::null() {
  separate();
  out_ += "null";
}

void TextWriter::value(const Json& value) {
  separate();
  out_ += dump(value);
}

void TextWriter::quoted(std::string_view utf8) {
  for (const char c : utf8) {
    if (!plainJsonTextByte(static_cast<unsigned char>(c))) {
      out_ += dump(Json(std::string(utf8)));
      return;
    }
  }
  out_.push_back('"');
  out_.append(utf8);
  out_.push_back('"');
}

void TextWriter::quoted(const QString& text) { appendJsonStringTo(out_, text); }

}  // namespace wendrake::json
