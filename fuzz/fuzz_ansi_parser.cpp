// The table-driven parser against the plain regex algorithm on any input: the same
// rows, runs, styles and end styles, or the fuzzer stops with the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/services/terminal/ansi_parser.h"
#include "tests/app/services/terminal/ansi_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wendrake;
  static const AnsiParser parser(0xFFD0D0D0u, 0xFF101010u);
  // Half the inputs as UTF-8, half as raw UTF-16 units (lone surrogates included).
  QString text;
  if (size > 0 && (data[0] & 1)) {
    text = QString(reinterpret_cast<const QChar*>(data + 1), qsizetype((size - 1) / 2));
  } else {
    text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  }
  if (const auto why = ansi_reference::disagreement(parser, text)) {
    std::fprintf(stderr, "parser and reference differ on %zu bytes: %s\n", size, qPrintable(*why));
    std::abort();
  }
  return 0;
}
