/*
 * Pins down how RecordReader turns the members of a JSON object into typed values and keeps the
 * first fault it meets. The table test gives each row a fresh reader, while later tests reuse one
 * reader to show what a fault does to the reads after it. Inner and Outer are small records whose
 * fromJson reads members and hands the object to finish(), which gives either the object or the
 * fault. Their tests follow a fault from an inner reader outwards as it gains a key at each level.
 */
#include <functional>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include "runtime/json/record_reader.h"

namespace wendrake {

// GoogleTest finds this by argument-dependent lookup, so it has to stay outside the unnamed
// namespace below; it makes a failed comparison print the fault's words.
void PrintTo(const JsonRecordError& error, std::ostream* os) { *os << error.describe().toStdString(); }

namespace {

// Dereferences the parse result unchecked, so the text must be valid JSON. It need not be an
// object, and two table rows rely on that.
Json parse(const char* text) { return *json::parse(std::string_view(text)); }

template <class T>
Json orNull(const std::optional<T>& value) {
  // An empty optional becomes JSON null, so a table row expects nullptr where a read gives
  // nothing.
  return value ? Json(*value) : Json(nullptr);
}

Json orNull(const std::optional<QString>& value) { return value ? Json(json::toStd(*value)) : Json(nullptr); }

JsonRecordError type(const char* key, const char* expected) { return JsonRecordError::wrongType(key, expected); }
JsonRecordError missing(const char* key) { return JsonRecordError::missingKey(key); }

// One read of one member, its value rendered as JSON so that every read fits one table.
using Read = std::function<Json(RecordReader&)>;

const Read kText = [](RecordReader& r) { return Json(json::toStd(r.text("v", QStringLiteral("fallback")))); };
const Read kOptionalText = [](RecordReader& r) { return orNull(r.optionalText("v")); };
const Read kRequiredText = [](RecordReader& r) { return Json(json::toStd(r.requiredText("v"))); };
const Read kNumber = [](RecordReader& r) { return Json(r.number("v", -1)); };
const Read kInteger = [](RecordReader& r) { return orNull(r.optionalInteger("v")); };
const Read kRequiredInteger = [](RecordReader& r) { return Json(r.requiredInteger("v")); };
const Read kWhole = [](RecordReader& r) { return orNull(r.optionalWholeNumber("v")); };
const Read kRequiredWhole = [](RecordReader& r) { return Json(r.requiredWholeNumber("v")); };
// The fallback is true so that the row reading false proves the member itself was read.
const Read kBoolean = [](RecordReader& r) { return Json(r.boolean("v", true)); };
const Read kObject = [](RecordReader& r) { return r.object("v"); };
const Read kList = [](RecordReader& r) { return r.list("v"); };

// In these rows null counts as missing, so it is a fault only for required reads. The integer read
// refuses 7.0, while the whole number read takes 7.9 and cuts it to 7. 18446744073709551615 fits
// an unsigned 64-bit integer but not a signed one, so both refuse it. A record that is not an
// object faults with an empty key.
TEST(RecordReader, MemberReadsGiveTheValueTheFallbackOrTheFirstFault) {
  const struct {
    const char* label;
    const char* json;
    const Read& read;
    Json value;
    std::optional<JsonRecordError> error;
  } cases[] = {
      {"text present", R"({"v":"a"})", kText, "a", std::nullopt},
      {"text missing", R"({})", kText, "fallback", std::nullopt},
      {"text null", R"({"v":null})", kText, "fallback", std::nullopt},
      {"text of a number", R"({"v":1})", kText, "fallback", type("v", "text")},
      {"optional text missing", R"({})", kOptionalText, nullptr, std::nullopt},
      {"optional text of a list", R"({"v":[]})", kOptionalText, nullptr, type("v", "text")},
      {"required text missing", R"({})", kRequiredText, "", missing("v")},
      {"required text null", R"({"v":null})", kRequiredText, "", missing("v")},
      {"required text of a boolean", R"({"v":true})", kRequiredText, "", type("v", "text")},
      {"number of an integer", R"({"v":3})", kNumber, 3.0, std::nullopt},
      {"number of a float", R"({"v":2.5})", kNumber, 2.5, std::nullopt},
      {"number of a text", R"({"v":"3"})", kNumber, -1.0, type("v", "number")},
      {"integer", R"({"v":-7})", kInteger, -7, std::nullopt},
      {"integer at the int64 floor", R"({"v":-9223372036854775808})", kInteger, INT64_MIN, std::nullopt},
      {"integer of a whole float", R"({"v":7.0})", kInteger, nullptr, type("v", "integer")},
      {"integer past int64", R"({"v":18446744073709551615})", kInteger, nullptr, type("v", "integer")},
      {"required integer missing", R"({})", kRequiredInteger, 0, missing("v")},
      {"required integer of a float", R"({"v":1.5})", kRequiredInteger, 0, type("v", "integer")},
      {"whole number of an integer", R"({"v":12})", kWhole, 12, std::nullopt},
      {"whole number truncates up", R"({"v":7.9})", kWhole, 7, std::nullopt},
      {"whole number truncates toward zero", R"({"v":-7.9})", kWhole, -7, std::nullopt},
      {"whole number at the float limit", R"({"v":9.0e18})", kWhole, 9000000000000000000LL, std::nullopt},
      {"whole number past the float limit", R"({"v":1.0e19})", kWhole, nullptr, type("v", "number")},
      {"whole number past int64", R"({"v":18446744073709551615})", kWhole, nullptr, type("v", "number")},
      {"whole number of a text", R"({"v":"7"})", kWhole, nullptr, type("v", "number")},
      {"required whole number truncates", R"({"v":99.7})", kRequiredWhole, 99, std::nullopt},
      {"required whole number missing", R"({"w":1})", kRequiredWhole, 0, missing("v")},
      {"boolean", R"({"v":false})", kBoolean, false, std::nullopt},
      {"boolean missing", R"({})", kBoolean, true, std::nullopt},
      {"boolean of a number", R"({"v":0})", kBoolean, true, type("v", "boolean")},
      {"object", R"({"v":{"a":1}})", kObject, parse(R"({"a":1})"), std::nullopt},
      {"object missing", R"({})", kObject, Json::object(), std::nullopt},
      {"object of a list", R"({"v":[1]})", kObject, Json::object(), type("v", "object")},
      {"list", R"({"v":[1,"a"]})", kList, parse(R"([1,"a"])"), std::nullopt},
      {"list null", R"({"v":null})", kList, Json::array(), std::nullopt},
      {"list of an object", R"({"v":{}})", kList, Json::array(), type("v", "list")},
      {"record that is a list", R"([{"v":"a"}])", kText, "fallback", type("", "object")},
      {"record that is a text", R"("v")", kOptionalText, nullptr, type("", "object")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Json record = parse(c.json);
    RecordReader r(record);
    // The read has to come before the error checks, since it is what records the fault.
    EXPECT_EQ(c.read(r), c.value);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(r.finish(0).ok(), !c.error);
  }
}

TEST(RecordReader, TheFirstFaultIsKeptAndLaterReadsGiveTheirFallbacks) {
  const Json record = parse(R"({"a":1,"b":"fine","c":"x","n":4})");
  RecordReader r(record);
  // Member a holds the number 1, so this read plants the fault that the rest of the test lives
  // with.
  EXPECT_EQ(r.text("a"), QString());
  // Member b holds a good text, yet the reader has already failed and gives the fallback instead.
  EXPECT_EQ(r.text("b", QStringLiteral("later")), QStringLiteral("later"));
  EXPECT_EQ(r.requiredText("absent"), QString());
  EXPECT_EQ(r.optionalWholeNumber("c"), std::nullopt);
  // Member n is a valid 4 and still reads as nothing, so an empty optional alone does not mean
  // that the member is absent.
  EXPECT_EQ(r.optionalInteger("n"), std::nullopt);
  r.failWith(missing("other"));
  EXPECT_EQ(r.error(), type("a", "text"));
  // Unlike the typed reads, present() still looks members up after a fault.
  ASSERT_NE(r.present("b"), nullptr);
  EXPECT_EQ(r.present("absent"), nullptr);

  const auto result = r.finish(QStringLiteral("value"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().describe(), QStringLiteral("a: expected text"));
}

TEST(RecordReader, TextsThatDoNotParseFailAsFormat) {
  const auto toInt = [](const QString& text) -> std::optional<int> {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
  };
  const Json record = parse(R"({"at":"12","when":"soon"})");
  RecordReader r(record);
  // The parser's answer passes through: "12" becomes 12 and no fault is set. The third argument
  // names the format for the fault's message.
  EXPECT_EQ(r.parsed("at", r.text("at"), "number text", toInt), 12);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.parsed("when", r.text("when"), "date-time", toInt), std::nullopt);
  EXPECT_EQ(r.error(), JsonRecordError::badFormat("when", "date-time", QStringLiteral("soon")));
  EXPECT_EQ(r.error()->describe(), QStringLiteral("when: not a date-time: soon"));

  bool parsedAfterTheFault = false;
  const auto watched = [&](const QString& text) {
    parsedAfterTheFault = true;
    return toInt(text);
  };
  // The text "3" would parse, so nullopt can only come from the earlier fault, and the flag shows
  // that the parser was not even called.
  EXPECT_EQ(r.parsed("at", QStringLiteral("3"), "number text", watched), std::nullopt);
  EXPECT_FALSE(parsedAfterTheFault);
}

struct Inner {
  QString name;
  std::int64_t size = 0;
  static RecordResult<Inner> fromJson(const Json& json) {
    RecordReader r(json);
    // Braced initialisers run left to right, so a bad name is reported ahead of a bad size. A size
    // of the wrong type gives 0 here just like a missing one, but finish() then returns the fault
    // instead of the object.
    Inner out{.name = r.requiredText("name"), .size = r.optionalWholeNumber("size").value_or(0)};
    return r.finish(std::move(out));
  }
  bool operator==(const Inner&) const = default;
};

struct Outer {
  std::optional<Inner> inner;
  std::vector<Inner> items;
  static RecordResult<Outer> fromJson(const Json& json) {
    RecordReader r(json);
    Outer out;
    // The inner record is read first, so its fault wins when items is faulty too.
    out.inner = r.nestedRecord("inner", Inner::fromJson);
    out.items = r.records("items", Inner::fromJson);
    return r.finish(std::move(out));
  }
};

// A nested value that is not an object is no fault: an inner of 5 reads as absent, and the 7 and
// "x" among the items are skipped. An object where the list belongs is a fault, and so is a bad
// member inside a nested record. The path names the list but no index, as in items.name.
TEST(RecordReader, NestedRecordsAndListsNameTheMemberWithinTheirHolder) {
  const struct {
    const char* json;
    const char* error;  // empty: the record reads
  } cases[] = {
      {R"({"inner":{"name":"a"},"items":[{"name":"b","size":2.5},7,"x",{"name":"c"}]})", ""},
      {R"({"inner":5,"items":null})", ""},
      {R"({"inner":{"size":1}})", "inner.name: missing"},
      {R"({"inner":{"name":"a","size":"big"}})", "inner.size: expected number"},
      {R"({"items":[{"name":"a"},{"name":1},{"size":true}]})", "items.name: expected text"},
      {R"({"items":{"name":"a"}})", "items: expected list"},
      {R"({"inner":{"name":2},"items":[{}]})", "inner.name: expected text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto read = Outer::fromJson(parse(c.json));
    EXPECT_EQ(read.ok() ? QString() : read.error().describe(), QString::fromUtf8(c.error));
  }

  const auto good = Outer::fromJson(parse(cases[0].json));
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value().inner, (Inner{QStringLiteral("a"), 0}));
  // The size 2.5 is cut to 2, a missing size is 0, and the two skipped elements leave no gap.
  EXPECT_EQ(good.value().items, (std::vector<Inner>{{QStringLiteral("b"), 2}, {QStringLiteral("c"), 0}}));
  EXPECT_EQ(Outer::fromJson(parse(cases[1].json)).value().inner, std::nullopt);

  const auto deep = [](const Json& json) {
    RecordReader r(json);
    r.nestedRecord("outer", [](const Json& outer) {
      RecordReader o(outer);
      o.records("items", Inner::fromJson);
      return o.finish(0);
    });
    return r.finish(0);
  };
  const auto failed = deep(parse(R"({"outer":{"items":[{"name":"a","size":[]}]}})"));
  ASSERT_FALSE(failed.ok());
  // The fault starts as size in Inner, the list read puts items in front, and nestedRecord puts
  // outer in front of that.
  EXPECT_EQ(failed.error(), type("outer.items.size", "number"));
}

TEST(RecordReader, DescribeWordsEachKindOfFault) {
  // A message set by hand replaces the generated wording, key included.
  JsonRecordError ownWords = missing("v");
  ownWords.message = QStringLiteral("the hub sent no v");
  const struct {
    JsonRecordError error;
    const char16_t* text;
  } cases[] = {
      {type("v", "text"), u"v: expected text"},
      {missing("v"), u"v: missing"},
      {JsonRecordError::badFormat("at", "date-time", QStringLiteral("soon")), u"at: not a date-time: soon"},
      {type("", "object"), u"expected an object"},
      {type("", "object").within("inner"), u"inner: expected object"},
      {missing("b").within("a").within("top"), u"top.a.b: missing"},
      {ownWords, u"the hub sent no v"},
  };
  // Each within() call adds a key at the front, so missing("b") grows to a.b and then to top.a.b.
  // An empty key gives a sentence without a path until a holder's key is added.
  for (const auto& c : cases) EXPECT_EQ(c.error.describe(), QString::fromUtf16(c.text));
}

}  // namespace
}  // namespace wendrake
