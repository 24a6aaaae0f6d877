/*
 * Pins down the JSON layer from both ends: parsing text into ordered Json values with readers that
 * return nothing on a mismatch, and writing text directly without building a Json first. Where
 * possible the expected result comes from the JSON library itself, so parse() is held against
 * Json::parse and the writers against dump(). ObjectBuilder is tested on its own for key order,
 * repeated keys and growth. Small helpers build deep, wide or malformed-Unicode inputs that would
 * be unreadable as literals.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "runtime/json/json.h"
#include "runtime/json/json_append.h"
#include "runtime/json/json_text_writer.h"

namespace wendrake {
namespace {

TEST(Json, KeepsKeyOrderAndTellsIntegersFromFloats) {
  auto parsed = json::parse(std::string_view(R"({"v":1,"type":"ping","ts":1.0,"seq":2})"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(json::dump(*parsed), R"({"v":1,"type":"ping","ts":1.0,"seq":2})");
  EXPECT_EQ(json::readInt(*parsed, "v"), 1);
  // A float is not read as an integer even when its value is whole, while readDouble accepts both
  // forms.
  EXPECT_EQ(json::readInt(*parsed, "ts"), std::nullopt);
  EXPECT_EQ(json::readDouble(*parsed, "ts"), 1.0);
  EXPECT_EQ(json::readDouble(*parsed, "v"), 1.0);
}

TEST(Json, ReadersGiveNoneForWrongTypesAndNeverThrow) {
  const Json doc = *json::parse(std::string_view(
      R"({"n":"7","b":1,"s":5,"list":["a",2],"names":["a","b"],"obj":{},"arr":[],"big":18446744073709551615})"));
  struct Case {
    const char* key;
    bool intOk, doubleOk, boolOk, stringOk, listOk;
  };
  // "b" holds the number 1, which does not count as a boolean. "list" mixes text and a number, so
  // the whole list is refused. "big" is 2^64 - 1, too large for a signed 64-bit integer but
  // readable as a double.
  const Case cases[] = {
      {"n", false, false, false, true, false},   {"b", true, true, false, false, false},
      {"s", true, true, false, false, false},    {"list", false, false, false, false, false},
      {"names", false, false, false, false, true}, {"missing", false, false, false, false, false},
      {"big", false, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(json::readInt(doc, c.key).has_value(), c.intOk);
    EXPECT_EQ(json::readDouble(doc, c.key).has_value(), c.doubleOk);
    EXPECT_EQ(json::readBool(doc, c.key).has_value(), c.boolOk);
    EXPECT_EQ(json::readQString(doc, c.key).has_value(), c.stringOk);
    EXPECT_EQ(json::readStringList(doc, c.key).has_value(), c.listOk);
  }
  EXPECT_NE(json::readObject(doc, "obj"), nullptr);
  EXPECT_EQ(json::readObject(doc, "arr"), nullptr);
  EXPECT_NE(json::readArray(doc, "arr"), nullptr);
  // A document that is not an object at all gives none too, like a missing key.
  EXPECT_EQ(json::readInt(Json::array(), "n"), std::nullopt);
}

TEST(Json, TextItemsKeepTheTextsOfAListInOrderAndSkipTheRest) {
  struct Case {
    const char* json;
    QStringList items;
  };
  // Only direct text items count, and the empty one is kept: the strings inside the nested object
  // and list are skipped. A bare string is not treated as a list of one.
  const Case cases[] = {
      {R"(["a",2,null,"",{"x":"y"},["z"],"b"])", {"a", "", "b"}},
      {R"(["é","a b"])", {QStringLiteral("é"), "a b"}},
      {R"([])", {}},
      {R"("a")", {}},
      {R"({"a":"b"})", {}},
      {R"(null)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(json::textItems(*json::parse(std::string_view(c.json))), c.items);
  }
}

TEST(Json, TextFormIsAStringAsItIsAndAnyOtherValueAsCompactJson) {
  // Text loses its quotes and escapes, but inside a list or object it keeps them. An empty string
  // therefore gives empty text, while null gives the word null.
  const struct {
    const char* json;
    const char* text;
  } cases[] = {
      {R"("a \"b\"")", "a \"b\""},
      {R"("")", ""},
      {R"("é \u00e8")", "é è"},
      {R"(7)", "7"},
      {R"(1.5)", "1.5"},
      {R"(true)", "true"},
      {R"(null)", "null"},
      {R"([1, "x"])", R"([1,"x"])"},
      {R"({"k": {"n": null}})", R"({"k":{"n":null}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(json::textForm(*json::parse(std::string_view(c.json))), QString::fromUtf8(c.text));
  }
}

TEST(Json, InvalidTextGivesNoneAndBadUtf8DumpsReplaced) {
  EXPECT_FALSE(json::parse(std::string_view("{\"a\":")));
  EXPECT_FALSE(json::parse(QByteArray()));
  // Neither byte can occur in UTF-8. The library's default dump throws on such text, so json::dump
  // has to use a more lenient mode.
  Json bad = std::string("\xff\xfe");
  EXPECT_NO_THROW(json::dump(bad));
  EXPECT_EQ(json::asQString(Json("日本")).value(), QStringLiteral("日本"));
}

// `depth` containers, alternating arrays and objects from the outside in, around 1.
std::string nested(std::size_t depth, bool objectsOnly = false) {
  std::string open, close;
  for (std::size_t i = 0; i < depth; ++i) {
    const bool object = objectsOnly || i % 2 == 1;
    open += object ? "{\"k\":" : "[";
    close += object ? "}" : "]";
  }
  // Each closer is a single character, so reversing the string puts the innermost one first. A
  // depth of 2 opens with [ then {"k": and collects ]} which becomes }] and gives [{"k":1}].
  std::reverse(close.begin(), close.end());
  return open + "1" + close;
}

TEST(Json, ContainersNestedPastTheLimitAreRefusedBeforeAnyReaderSeesThem) {
  struct Case {
    std::size_t depth;
    bool objectsOnly;
    bool accepted;
  };
  // The limit itself is accepted and one more level is refused, for mixed containers and for
  // objects alone, so both kinds count alike. The 100,000 rows would need very deep recursion if a
  // tree were built first and measured afterwards.
  const Case cases[] = {
      {1, false, true},
      {json::kMaxNesting, false, true},
      {json::kMaxNesting, true, true},
      {json::kMaxNesting + 1, false, false},
      {json::kMaxNesting + 1, true, false},
      {100'000, false, false},
      {100'000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.depth << (c.objectsOnly ? " objects" : " mixed"));
    std::string error;
    const std::optional<Json> parsed = json::parse(std::string_view(nested(c.depth, c.objectsOnly)), &error);
    ASSERT_EQ(parsed.has_value(), c.accepted) << error;
    if (parsed) {
      // Copying and comparing descend level by level, so an accepted value must also survive these
      // operations, not just the parse.
      const Json copy = *parsed;
      EXPECT_EQ(copy, *parsed);
    } else {
      EXPECT_NE(error.find("nested more than 64 deep"), std::string::npos) << error;
    }
  }
  // Unclosed: the refusal comes before the text runs out.
  std::string error;
  EXPECT_FALSE(json::parse(std::string_view(std::string(1'000'000, '[')), &error));
  EXPECT_NE(error.find("nested"), std::string::npos) << error;
}

// An object of `keys` members "k0".."k<keys-1>", then the members in `tail`.
std::string wideObject(int keys, const std::string& tail = {}) {
  std::string text = "{";
  // Two keys give {"k0":0,"k1":1}. The tail is added as it stands, so it has to bring its own
  // leading comma, and that only makes valid JSON after at least one key.
  for (int i = 0; i < keys; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return text + tail + "}";
}

TEST(Json, ParsesEveryTextAsJsonsOwnParserDoes) {
  // "k3" occurs three times in all: it stays in fourth place and ends as "last". "k39" changes
  // from 39 to a list, and "new" goes to the end.
  const std::string repeatsInWideObject = wideObject(40, R"(,"k3":"again","k39":[1],"new":null,"k3":"last")");
  const std::string cases[] = {
      R"({"b":1,"a":2,"b":3})",
      R"({"a":{"x":1,"x":{"y":[1,{"z":2,"z":3}]}},"a":[{"q":1}],"c":"\u00e9\n"})",
      repeatsInWideObject,
      R"([{"k":1},{"k":2,"k":[]}])",
      R"([[[[[[[[[[{"deep":{"deeper":[]}}]]]]]]]]]])",
      R"("text")",
      R"(18446744073709551615)",
      R"(-12.5e3)",
      R"({})",
      R"([])",
      R"({"a":1} trailing)",
      R"({"a":1,})",
      R"({"a")",
      "",
      "\"\xff\"",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // With exceptions off, the library marks invalid text as a discarded value, so one table can
    // hold valid and invalid rows.
    const Json expected = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    std::string error;
    const std::optional<Json> parsed = json::parse(std::string_view(text), &error);
    ASSERT_EQ(parsed.has_value(), !expected.is_discarded());
    if (parsed) {
      // Comparing dumps also compares member order, at every depth, and shows whether a number
      // stayed an integer.
      EXPECT_EQ(json::dump(*parsed), json::dump(expected));
      EXPECT_TRUE(error.empty());
    } else {
      EXPECT_NE(error.find("parse error"), std::string::npos) << error;
    }
  }
}

TEST(Json, ObjectsWithManyKeysParseAboutAsFastAsIntoASortedTree) {
  // Filling an ordered object one key search at a time made this text take ten
  // times longer than a sorted tree, and the gap grows with the keys.
  constexpr int kKeys = 40'000;
  const std::string text = wideObject(kKeys, R"(,"k7":"repeated")");
  std::optional<Json> parsed;
  const auto ordered = testing::fastestOf([&] { parsed = json::parse(std::string_view(text)); });
  std::size_t sortedKeys = 0;
  const auto sorted = testing::fastestOf([&] { sortedKeys = nlohmann::json::parse(text).size(); });
  // The bound is relative to a parse of the same text on the same machine, so it does not depend
  // on the machine's speed. A cost that grows with the square of the keys would go far past a
  // factor of three.
  EXPECT_LT(ordered, 3 * sorted);
  // The repeated "k7" adds no member. Reading the size also puts the result of the timed parse to
  // use.
  EXPECT_EQ(sortedKeys, std::size_t(kKeys));

  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), std::size_t(kKeys));
  EXPECT_EQ(parsed->begin().key(), "k0");
  // The second "k7" stood last in the text, but the member keeps its first place, index 7, and
  // takes the later value.
  EXPECT_EQ(std::next(parsed->begin(), 7).key(), "k7");
  EXPECT_EQ((*parsed)["k7"], "repeated");
  EXPECT_EQ(std::prev(parsed->end()).key(), "k" + std::to_string(kKeys - 1));
}

TEST(Json, ObjectBuilderKeepsTheFirstPlaceAndTheLastValue) {
  // Small objects are scanned, large ones indexed; both follow one rule.
  for (int keys : {5, 40, 1000}) {
    SCOPED_TRACE(keys);
    Json built;
    {
      json::ObjectBuilder members(built);
      // Every key is written twice, the second time by finding the existing slot. With 5 keys, "2"
      // receives 2 and later 7, which is keys + place in the check below.
      for (int i = 0; i < 2 * keys; ++i) members.slot(std::to_string(i % keys)) = i;
    }
    ASSERT_EQ(built.size(), std::size_t(keys));
    int place = 0;
    for (const auto& [key, value] : built.items()) {
      EXPECT_EQ(key, std::to_string(place));
      EXPECT_EQ(value, keys + place);
      ++place;
    }
  }
}

// Growing the object moves its members: a list parsed before the object's next keys
// is the same list afterwards, not a copy of it.
TEST(Json, ObjectBuilderMovesTheMembersItHoldsWhenItGrows) {
  Json built;
  const Json::array_t* list = nullptr;
  {
    json::ObjectBuilder members(built);
    Json& first = members.slot("list");
    first = Json::array({1, 2, 3});
    // Remembers the address of the list itself, not of the Json that holds it. The library keeps
    // arrays on the heap, so moving the Json leaves this address valid, while the reference from
    // slot() may dangle once more keys are added.
    list = &first.get_ref<const Json::array_t&>();
    for (int i = 0; i < 100; ++i) members.slot("k" + std::to_string(i)) = i;
  }
  ASSERT_EQ(built.size(), 101u);
  // Equal contents would not be enough here: a copy passes the next check but has a different
  // address.
  EXPECT_EQ(&built.at("list").get_ref<const Json::array_t&>(), list);
  EXPECT_EQ(built.at("list"), Json::array({1, 2, 3}));
  EXPECT_EQ(built.at("k99"), 99);
}

TEST(Json, Utf8TextIsTheTextsUtf8) {
  const QString texts[] = {
      QString(),
      QStringLiteral("%12"),
      QStringLiteral("make -j8 all: a line longer than the short string buffer"),
      QString::fromUtf8("caf\xC3\xA9"),
      QString::fromUtf8("\xF0\x9F\x98\x80 at the start"),
      QStringLiteral("ascii then ") + QChar(0x7F) + QChar(0x80),
      QStringLiteral("lone ") + QChar(0xD800),
  };
  // Compares utf8Text with toStd over empty, short, long and non-ASCII texts, and over a surrogate
  // without its partner, where both must make the same substitution.
  for (const QString& text : texts) EXPECT_EQ(json::utf8Text(text), json::toStd(text)) << text.toStdString();
}

// The direct JSON writer against Json::dump() of the same members: every text shape
// that escaping or the UTF-16 to UTF-8 step can get wrong, at every offset of the
// eight-unit fast path, and texts longer than one write block.
QString utf16UnitsOf(std::initializer_list<char16_t> units) {
  // Units are given one by one because a lone surrogate cannot come out of valid UTF-8. QString
  // copies them, so the local vector may go, and the explicit length lets a zero unit stand inside
  // the text.
  const std::vector<char16_t> v(units);
  return QString(reinterpret_cast<const QChar*>(v.data()), static_cast<qsizetype>(v.size()));
}

std::string jsonWriterTextOf(const QString& text) {
  QByteArray out;
  json::appendJsonString(out, text);
  return out.toStdString();
}

// What the stored entries were written with before: the text through toStdString
// into a Json string, then dumped.
std::string jsonDumpTextOf(const QString& text) { return Json(text.toStdString()).dump(); }

TEST(JsonTextWriter, TextsAreEscapedAsDumpEscapesThem) {
  QString everyAscii;
  for (char16_t u = 0; u < 0x80; ++u) everyAscii += QChar(u);
  // 0x7F, 0x80, 0x7FF, 0x800 and 0xFFFF lie at the edges where UTF-8 changes from one to two to
  // three bytes. The rows with exact units put surrogate pairs across or beside an eight-unit
  // boundary.
  const QString cases[] = {
      QString(),
      QStringLiteral("plain"),
      everyAscii,
      QStringLiteral("\x1b[32muser@box\x1b[0m:~/src$ ls \"a b\" c:\\dir\r\n"),
      QString::fromUtf8("caf\xc3\xa9 \xe2\x94\x82 box \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 emoji"),
      QString(QChar(0x7F)) + QChar(0x80) + QChar(0x7FF) + QChar(0x800) + QChar(0xFFFF),
      // Pairs whole and reversed, and lone halves at the start, middle and end.
      utf16UnitsOf({0xD83D, 0xDE00, u'x', 0xDE00, 0xD83D, u'y'}),
      utf16UnitsOf({0xD800, u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', 0xDC00}),
      utf16UnitsOf({u'a', u'b', u'c', u'd', u'e', u'f', u'g', 0xD83D, 0xDE00, u'i', u'j'}),
      utf16UnitsOf({0xDBFF}),
  };
  for (const QString& text : cases) EXPECT_EQ(jsonWriterTextOf(text), jsonDumpTextOf(text)) << text.toStdString();
}

TEST(JsonTextWriter, EverySpecialUnitAtEveryOffsetOfABlock) {
  // One unit that leaves the fast path, moved through sixteen positions of ASCII.
  const char16_t specials[] = {u'"', u'\\', 0x00, 0x1b, u'\n', 0x1F, 0x7F, 0xE9, 0x4E2D, 0xD83D, 0xDC00};
  for (const char16_t special : specials) {
    for (int at = 0; at < 17; ++at) {
      QString text(17, QLatin1Char('a'));
      text[at] = QChar(special);
      // Completes the high surrogate to a whole pair. At offset 7 the pair lies across the first
      // eight-unit boundary; at 16 there is no room for the second half, so it is tested alone.
      // 0xDC00 is always alone.
      if (special == 0xD83D && at + 1 < 17) text[at + 1] = QChar(0xDE00);
      EXPECT_EQ(jsonWriterTextOf(text), jsonDumpTextOf(text)) << int(special) << " at " << at;
    }
  }
}

TEST(JsonTextWriter, LongTextsAcrossWriteBlocks) {
  // Pairs and escapes land on the 4096-unit block edges at some offset.
  QString text;
  // Runs until the text has at least 12,338 units, enough to cross three block edges. The growing
  // row number varies the line length, so different content meets each edge.
  for (int i = 0; text.size() < 3 * 4096 + 50; ++i) {
    text += QStringLiteral("\x1b[1mrow %1\x1b[0m \"q\" ").arg(i);
    text += utf16UnitsOf({0xD83D, 0xDE00});
    text += QString::fromUtf8("\xe2\x94\x82\n");
  }
  // Each leading dot moves everything one unit further, so the same edges cut the rows in twelve
  // different places.
  for (int shift = 0; shift < 12; ++shift) {
    const QString shifted = QString(shift, QLatin1Char('.')) + text;
    EXPECT_EQ(jsonWriterTextOf(shifted), jsonDumpTextOf(shifted)) << shift;
  }
}

TEST(JsonTextWriter, AnObjectEqualsTheDumpOfTheSameMembers) {
  json::JsonTextWriter writer;
  writer.textMember("content", QStringLiteral("a\tb"));
  writer.integerMember("seq", 0);
  // The lowest value has no positive counterpart in 64 bits, so a writer that negates first and
  // then prints digits would overflow here.
  writer.integerMember("low", std::numeric_limits<qint64>::min());
  writer.integerMember("high", std::numeric_limits<qint64>::max());
  writer.booleanMember("on", true);
  writer.booleanMember("off", false);
  writer.textMember("empty", QString());
  Json expected = Json::object();
  expected["content"] = "a\tb";
  expected["seq"] = 0;
  expected["low"] = std::numeric_limits<qint64>::min();
  expected["high"] = std::numeric_limits<qint64>::max();
  expected["on"] = true;
  expected["off"] = false;
  expected["empty"] = "";
  // This compares text, so member order counts: the expected object is filled in the order the
  // writer was called. take() also supplies the closing brace.
  EXPECT_EQ(writer.take().toStdString(), expected.dump());
  // The writer starts again after take.
  writer.integerMember("n", -7);
  EXPECT_EQ(writer.take().toStdString(), R"({"n":-7})");
  // With no members written, take() still gives a complete empty object.
  EXPECT_EQ(json::JsonTextWriter().take().toStdString(), "{}");
}

// Each value written alone and inside a list and an object gives the dump's text.
TEST(JsonTextWriterTest, ValuesAreWrittenAsDumpWritesThem) {
  // 1.0 has to keep its fraction to be read back as a float, and -0.0 its sign. JSON has no form
  // for NaN or the infinities, and the library's dump writes null for them.
  const double numbers[] = {0.0, -0.0, 1.0, 0.1, 1700000000.0, 1700000000.5, 1e21, 1e-7, 5e-324,
                            std::numeric_limits<double>::max(), -123.456, std::nan(""),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const double n : numbers) {
    std::string text;
    json::TextWriter out(text);
    out.number(n);
    EXPECT_EQ(text, json::dump(Json(n))) << n;
  }
  const std::int64_t integers[] = {0, -1, 42, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()};
  for (const std::int64_t n : integers) {
    std::string text;
    json::TextWriter out(text);
    out.integer(n);
    EXPECT_EQ(text, json::dump(Json(n))) << n;
  }
  // The text with a zero byte passes its length of 10; without it, reading would stop after "nul".
  const QString texts[] = {QString(),
                           QStringLiteral("plain"),
                           QStringLiteral("quote \" and backslash \\"),
                           QStringLiteral("tab\tnew\nline\rfeed\f\b"),
                           QString(QChar(char16_t(0x01))) + QChar(char16_t(0x1f)) + QChar(char16_t(0x7f)),
                           QString::fromUtf8("nul\0inside", 10),
                           QStringLiteral("caf\u00e9 \u2713"),
                           QString::fromUtf8("emoji \xF0\x9F\x98\x80"),
                           QString(QChar(char16_t(0xD800))) + QStringLiteral("lone"),
                           QStringLiteral("lone at end") + QChar(char16_t(0xDC00))};
  for (const QString& t : texts) {
    std::string text;
    json::TextWriter out(text);
    out.beginArray();
    out.text(t);
    // Writes the same text again through the std::string form, so both forms must escape alike and
    // the comma between them is checked too.
    out.text(t.toStdString());
    out.endArray();
    std::string objectText;
    json::TextWriter objectOut(objectText);
    objectOut.beginObject();
    // Keys need the same escaping as values, so each difficult text is used in both places.
    objectOut.key(t);
    objectOut.text(t);
    objectOut.endObject();
    Json object = Json::object();
    object[t.toStdString()] = t.toStdString();
    EXPECT_EQ(text, json::dump(Json::array({t.toStdString(), t.toStdString()}))) << t.toStdString();
    EXPECT_EQ(objectText, json::dump(object)) << t.toStdString();
  }
}

TEST(JsonTextWriterTest, NestedMembersAreSeparatedAsDumpSeparatesThem) {
  std::string text;
  json::TextWriter out(text);
  // A comma must come before a sibling but not after a key or an opening bracket. Closing the
  // empty list under "a" has to restore the state of the outer object, or the comma before "b"
  // would be lost.
  out.beginObject();
  out.key("a");
  out.beginArray();
  out.endArray();
  out.key("b");
  out.beginObject();
  out.endObject();
  out.key("c");
  out.beginArray();
  out.integer(1);
  out.beginObject();
  out.key("d");
  out.null();
  out.key("e");
  out.boolean(false);
  out.endObject();
  // Inserts a finished Json value in the middle of a list. It must take part in the same comma
  // handling as the values written piece by piece before and after it.
  out.value(Json{{"f", Json::array({1.5, "g"})}});
  out.boolean(true);
  out.endArray();
  out.endObject();
  // The string is read while the writer still exists, so what was written must already have
  // arrived there without a closing call.
  EXPECT_EQ(text, R"({"a":[],"b":{},"c":[1,{"d":null,"e":false},{"f":[1.5,"g"]},true]})");
}

}  // namespace
}  // namespace wendrake
