// SPDX-License-Identifier: GPL-2.0-or-later
// The JSON documents: names written losslessly, the report written piece by
// piece and complete at every ending, every document valid by the schema
// that ships with the tool.
#include "front/Json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

#include "SchemaCheck.h"

namespace {

using namespace std::string_literals;
using nlohmann::json;

// The static is built on first use and shared by every later caller, so the schema is read and
// parsed once per test process. The path starts at TOLVEK_SOURCE_DIR, which must expand to a
// string literal for the two parts to join, so these tests need the source tree present at run
// time.
const schema_check::Validator& ReportSchema() {
  static const schema_check::Validator v =
      schema_check::Validator::FromFile(TOLVEK_SOURCE_DIR "/share/schema/tolvek-report.schema.json");
  return v;
}

// Loaded once, as above. It checks both outcomes of the clash mode: the table itself, and the
// failure document for a wrong usage.
const schema_check::Validator& ClashSchema() {
  static const schema_check::Validator v =
      schema_check::Validator::FromFile(TOLVEK_SOURCE_DIR "/share/schema/tolvek-clashes.schema.json");
  return v;
}

// The bytes a name of the document stands for, and that it has one of the two forms.
std::string BytesOf(const json& name) {
  // EXPECT rather than ASSERT, because ASSERT returns no value and this function must return one.
  // A name of a third form is recorded as a failure here, and the decoding below still runs on it.
  EXPECT_TRUE(name.is_string() || (name.is_object() && name.size() == 1 && name.contains("bytes"))) << name.dump();
  return schema_check::NameBytes(name);
}

// Each case goes through the writer, a strict JSON parser and back to bytes. The form alone is not
// enough to check: a string with a replacement character would still be a string, and only the
// comparison of bytes shows the loss.
TEST(Json, NamesAreStringsWhenValidUtf8AndTheirBytesOtherwise) {
  struct Case {
    std::string bytes;
    bool asString;
  } cases[] = {
      {"WALL1", true},
      {"", true},
      {"A\\B", true},                    // a backslash is escaped once, by JSON
      {"A\"B", true},
      {"\xC3\xA9T", true},               // "éT"
      {"\xE2\x82\xAC", true},            // the euro sign
      {"\xF0\x9F\x98\x80", true},        // four bytes
      {"\xF4\x8F\xBF\xBF", true},        // the last code point
      {"A\0B"s, true},                   // NUL is a character of UTF-8
      {"\x1F", true},                    // a control character, escaped by JSON
      {"WALL\xFF" "1", false},
      {"\x80", false},                   // a continuation byte alone
      {"\xC0\xAF", false},               // an overlong "/"
      {"\xE0\x80\xAF", false},           // an overlong three-byte form
      {"\xED\xA0\x80", false},           // a surrogate
      {"\xF4\x90\x80\x80", false},       // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},   // five bytes
      {"\xE2\x82", false},               // cut short
      {"\xC3", false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The trace gives the case's index, as several of the names hold control characters or bytes
    // that are no text. Count from 0 in the table above.
    SCOPED_TRACE("case " + std::to_string(i));
    const std::string text = Json::NameText(c.bytes);
    json value;
    ASSERT_NO_THROW(value = json::parse(text)) << text;
    EXPECT_EQ(value.is_string(), c.asString) << text;
    EXPECT_EQ(BytesOf(value), c.bytes) << text;
  }
  // Parsing hides how a name was escaped, so these three pin the raw text. The three characters
  // A\B gain exactly one more backslash. The single byte FF becomes "/w==", and for WALL, FF, 1
  // the base64 covers all six bytes, the plain letters too, giving eight characters without
  // padding.
  EXPECT_EQ(Json::NameText("A\\B"), R"("A\\B")");
  EXPECT_EQ(Json::NameText("\xFF"), R"({"bytes":"/w=="})");
  EXPECT_EQ(Json::NameText("WALL\xFF" "1"), R"({"bytes":"V0FMTP8x"})");
}

// Any bytes at all come back as they were: the 8-byte names of a WAD and file names alike.
TEST(Json, AnyBytesRoundTrip) {
  // A fixed seed, and a generator whose sequence the C++ standard defines, so a failing round
  // comes back on every run.
  std::mt19937 random(27);
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 11, so the empty name, names shorter than 8 bytes, full ones and
    // longer ones all occur.
    std::string bytes(random() % 12, '\0');
    // A quarter of the bytes are forced into 0x80 to 0xFF and the rest are drawn from the whole
    // range, so about five in eight are high (1/4 + 3/4 * 1/2). Most longer names are then invalid
    // UTF-8, while short ones still reach the string form.
    for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? 0x80 + random() % 0x80 : random() % 0x100);
    json value = json::parse(Json::NameText(bytes));
    ASSERT_EQ(BytesOf(value), bytes) << value.dump();
  }
}

// The validator that the tests trust rejects what breaks the schema.
TEST(Json, TheSchemaRejectsWhatBreaksIt) {
  const json failure = json::parse(Json::FailureText("tolvek-report", {"x.wad", "No such file or directory", 1}));
  // The starting document must be valid by itself. Otherwise each changed copy below would be
  // rejected for the old error, and the cases would show nothing.
  EXPECT_EQ(ReportSchema().Errors(failure), std::vector<std::string>{});
  struct Case {
    const char* label;
    // By the rules of a merge patch a null removes the member instead of setting it to null, so
    // {"exitCode", nullptr} tests a document without that field. Other values replace or add a
    // member.
    json change;  // a merge patch
  } cases[] = {
      {"another kind", {{"format", "tolvek-clashes"}}},
      {"another version", {{"version", 2}}},
      {"no exit code", {{"exitCode", nullptr}}},
      {"an unknown field", {{"extra", 1}}},
      {"a name of a third form", {{"original", {{"text", "x"}}}}},
      {"bytes that are no base64", {{"original", {{"bytes", "x!"}}}}},
      {"ok without the report", {{"ok", true}, {"error", nullptr}, {"exitCode", nullptr}}},
      {"a pair without its count", {{"pairs", json::array({{{"line", 1}, {"from", "A"}, {"to", "B"}}})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh copy for each case, so that one change never hides behind an earlier one.
    json broken = failure;
    broken.merge_patch(c.change);
    EXPECT_FALSE(ReportSchema().Errors(broken).empty()) << broken.dump();
  }
}

// Leaves the remaining members of the hit at their defaults; a caller that needs `across` sets it
// on the hit afterwards, as SomePair does.
Report::Hit HitAt(std::uint64_t offset, std::string holder, std::string kind, bool leftAlone = false) {
  Report::Hit h;
  h.offset = offset;
  h.holder = std::move(holder);
  h.kind = std::move(kind);
  h.leftAlone = leftAlone;
  return h;
}

// Collects what a ReportWriter hands to its sink. The pieces stay apart so that a test can look at
// their number and sizes, and each is copied into a string of its own, since a string_view need
// not outlive the call.
struct Written {
  std::vector<std::string> pieces;
  std::string Text() const {
    std::string all;
    for (const std::string& p : pieces) all += p;
    return all;
  }
};

// The byte FF makes the first name invalid UTF-8, so every report begun with this head has to use
// the bytes form for "original".
Json::Head SomeHead() { return {"in\xFF.wad", "out.wad", "text.dat", false, true, true}; }

// The end of a run, for Finish and Fail alike. The 3 in `replaced` agrees with the three replaced
// hits of SomePair, but it is passed through and not summed: the failure test expects 3 even with
// no pair written.
Json::Tail SomeTail() {
  Json::Tail tail;
  Checks::Problem p;
  // The first character sits in the lowest byte: 57 is W, 41 is A, 4C is L twice and 31 is 1, with
  // zeros above.
  p.name = 0x31'4C'4C'41'57;  // "WALL1"
  p.holder = "MAP01/SIDEDEFS";
  p.text = "the texture WALL1 ...";
  tail.checks.push_back(p);
  tail.warnings.push_back({"in\xFF.wad", "the texture WALL1 ...", true});
  tail.renameWarnings = 2;
  tail.replaced = 3;
  return tail;
}

// Three replaced hits and one left alone, in two maps and a lump outside any map; the counts that
// TheReportOfARun expects follow from these four. The literals are split after \xFF because a hex
// escape takes in every hex digit that follows, and the 1 would become part of it.
Json::PairReport SomePair() {
  Json::PairReport p{2, "WALL\xFF" "1", "\xC3\xA9T", {}, {"a warning"}};
  p.hits.push_back(HitAt(12, "MAP\xFF" "1/SIDEDEFS", "SIDEDEFS upper"));
  p.hits.push_back(HitAt(40, "MAP\xFF" "1/SIDEDEFS", "data"));
  p.hits.back().across = {"SIDEDEFS upper", "SIDEDEFS lower"};
  p.hits.push_back(HitAt(90, "TEXTURE1", "TEXTURE1 name"));
  p.hits.push_back(HitAt(120, "MAP02/SIDEDEFS", "SIDEDEFS lower", true));
  return p;
}

// A whole report: valid, with the counts made from the hits and every name's bytes.
TEST(Json, TheReportOfARun) {
  Written w;
  Json::ReportWriter writer([&](std::string_view t) { w.pieces.emplace_back(t); });
  writer.Begin(SomeHead());
  writer.Pair(SomePair());
  writer.Pair({3, "NONE", "X", {}, {"NONE (line 3 of text.dat) is found nowhere"}});
  writer.Finish(SomeTail());
  // Finish hands over the tail but leaves the document open, because the run can still fail after
  // it. Only Commit or Fail closes it, and Commit's argument becomes "written".
  EXPECT_FALSE(writer.Ended());
  writer.Commit(true);
  EXPECT_TRUE(writer.Ended());
  json doc;
  ASSERT_NO_THROW(doc = json::parse(w.Text())) << w.Text();
  EXPECT_EQ(ReportSchema().Errors(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["format"], "tolvek-report");
  EXPECT_EQ(doc["version"], Json::formatVersion);
  EXPECT_EQ(doc["toolVersion"], TOLVEK_VERSION);
  EXPECT_EQ(BytesOf(doc["original"]), "in\xFF.wad");
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["written"], true);
  ASSERT_EQ(doc["pairs"].size(), 2u);
  const json& p = doc["pairs"][0];
  EXPECT_EQ(BytesOf(p["from"]), "WALL\xFF" "1");
  EXPECT_EQ(p["to"], "\xC3\xA9T");
  // The hits at 12, 40 and 90 were replaced; the one at 120 was left alone and counts only in
  // leftAloneCount. The hit at 40 touches two fields but counts once, under its kind "data".
  EXPECT_EQ(p["count"], 3);
  EXPECT_EQ(p["leftAloneCount"], 1);
  EXPECT_EQ(p["kinds"], json::parse(R"({"SIDEDEFS upper": 1, "data": 1, "TEXTURE1 name": 1})"));
  EXPECT_EQ(p["leftAlone"], json::parse(R"({"SIDEDEFS lower": 1})"));
  // One map only: the hits at 12 and 40 give it the count 2. TEXTURE1 belongs to no map, and MAP02
  // holds nothing but the hit left alone, so neither gets an entry.
  ASSERT_EQ(p["maps"].size(), 1u);
  EXPECT_EQ(BytesOf(p["maps"][0]["map"]), "MAP\xFF" "1");
  EXPECT_EQ(p["maps"][0]["count"], 2);
  EXPECT_EQ(BytesOf(p["hits"][0]["holder"]), "MAP\xFF" "1/SIDEDEFS");
  EXPECT_EQ(p["hits"][1]["across"], json({"SIDEDEFS upper", "SIDEDEFS lower"}));
  EXPECT_EQ(doc["pairs"][1]["hits"], json::array());
  EXPECT_EQ(doc["checks"][0]["name"], "WALL1");
  EXPECT_EQ(doc["renameWarnings"], 2);
  EXPECT_EQ(doc["replaced"], 3);
}

// The document reaches its sink as the run goes: each pair when it is done,
// a pair with many hits in pieces of about the chunk's size.
TEST(Json, TheReportIsWrittenAsItGoes) {
  Written w;
  constexpr std::size_t chunk = 256;
  Json::ReportWriter writer([&](std::string_view t) { w.pieces.emplace_back(t); }, chunk);
  writer.Begin(SomeHead());
  const std::size_t afterHead = w.pieces.size();
  EXPECT_GT(afterHead, 0u);  // the head is out before any pair
  Json::PairReport big{1, "A", "B", {}, {}};
  for (std::uint64_t k = 0; k < 1000; ++k) big.hits.push_back(HitAt(k * 8, "MAP01/SIDEDEFS", "SIDEDEFS upper"));
  writer.Pair(big);
  // More than 100 pieces for 1000 hits means that fewer than ten hits go out at a time on average.
  EXPECT_GT(w.pieces.size() - afterHead, 100u);
  // A piece may pass the chunk's size by less than 200 characters, which leaves room for the item
  // that crosses the limit. The loop runs before Finish, so it measures the pair's pieces alone.
  for (std::size_t k = afterHead; k < w.pieces.size(); ++k) EXPECT_LT(w.pieces[k].size(), chunk + 200);
  writer.Finish(SomeTail());
  writer.Commit(false);
  json doc = json::parse(w.Text());
  EXPECT_EQ(ReportSchema().Errors(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["pairs"][0]["hits"].size(), 1000u);
  EXPECT_EQ(doc["pairs"][0]["count"], 1000);
}

// A run that fails anywhere ends its document as a failure, with what it had reached.
TEST(Json, AFailureEndsTheReportWhereverItStands) {
  const Json::Failure failure{"out\xFF.wad", "No space left on device", 1};
  // The stage is how far the run got: 0 nothing begun, 1 the head, 2 one pair, 3 two pairs, 4 the
  // tail as well.
  for (int stage = 0; stage <= 4; ++stage) {
    SCOPED_TRACE(stage);
    Written w;
    Json::ReportWriter writer([&](std::string_view t) { w.pieces.emplace_back(t); });
    if (stage >= 1) writer.Begin(SomeHead());
    if (stage >= 2) writer.Pair(SomePair());
    if (stage >= 3) writer.Pair(SomePair());
    if (stage >= 4) writer.Finish(SomeTail());
    writer.Fail(SomeTail(), failure);
    EXPECT_TRUE(writer.Ended());
    const std::string text = w.Text();
    writer.Fail(SomeTail(), failure);  // nothing more once it has ended
    writer.Commit(true);
    EXPECT_EQ(w.Text(), text);
    json doc;
    ASSERT_NO_THROW(doc = json::parse(text)) << text;
    EXPECT_EQ(ReportSchema().Errors(doc), std::vector<std::string>{});
    EXPECT_EQ(doc["ok"], false);
    EXPECT_EQ(doc["exitCode"], 1);
    EXPECT_EQ(BytesOf(doc["error"]["file"]), "out\xFF.wad");
    EXPECT_EQ(doc["error"]["reason"], "No space left on device");
    // The message is plain text, so the byte FF appears in it as the four characters \xFF; the
    // exact bytes are in error.file.
    EXPECT_EQ(doc["error"]["message"], "tolvek: out\\xFF.wad: No space left on device");
    EXPECT_EQ(doc.contains("pairs"), stage >= 1);
    if (stage >= 1) {
      // Stages 1, 2 and 3 have written 0, 1 and 2 pairs, and stage 4 adds a tail but no pair, so
      // it stays at 2.
      EXPECT_EQ(doc["pairs"].size(), stage >= 3 ? 2u : stage - 1u);
      EXPECT_EQ(doc["written"], false);
      EXPECT_EQ(doc["replaced"], 3);
    }
  }
  // A wrong usage concerns no file.
  json usage = json::parse(Json::FailureText("tolvek-clashes", {"", "--clashes takes one pwad", 2}));
  EXPECT_EQ(ClashSchema().Errors(usage), std::vector<std::string>{});
  // An empty file name becomes null, and the message then drops the file's part and its colon.
  EXPECT_TRUE(usage["error"]["file"].is_null());
  EXPECT_EQ(usage["error"]["message"], "tolvek: --clashes takes one pwad");
  EXPECT_EQ(usage["exitCode"], 2);
}

TEST(Json, TheClashTable) {
  Clashes::Result result;
  // The empty proposal must come out as null, not as an empty name.
  result.clashes.push_back({"WALL\xFF", Clashes::Kind::texture, "size 64x64, 64x128 in b.wad", "", "no name"});
  result.clashes.push_back({"A\\B", Clashes::Kind::flat, "the bytes differ", "A_B_A", ""});
  result.entries.push_back({"a\\b", "A_B_A"});
  json doc = json::parse(Json::ClashText(result, "p\xFF.wad", {"b.wad"}, {{"p\xFF.wad", "TEXTURES, line 2: ...", false}}));
  EXPECT_EQ(ClashSchema().Errors(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["format"], "tolvek-clashes");
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(BytesOf(doc["pwad"]), "p\xFF.wad");
  EXPECT_EQ(BytesOf(doc["clashes"][0]["name"]), "WALL\xFF");
  EXPECT_TRUE(doc["clashes"][0]["proposal"].is_null());
  EXPECT_EQ(doc["clashes"][1]["name"], "A\\B");
  EXPECT_EQ(doc["list"][0], json::parse(R"({"old": "a\\b", "new": "A_B_A"})"));
  EXPECT_EQ(BytesOf(doc["warnings"][0]["file"]), "p\xFF.wad");
}

TEST(Json, TheMergeDocumentDoneAndRefused) {
  static const schema_check::Validator schema =
      schema_check::Validator::FromFile(TOLVEK_SOURCE_DIR "/share/schema/tolvek-merge.schema.json");
  Json::Merged m;
  m.target = "all\xFF.wad";
  m.pwads = {"a.wad", "b\xFF.wad"};
  m.takeLater = true;
  m.clashes.push_back({"WALL\xFF", "texture", "a.wad", "b\xFF.wad"});
  m.lumps = 7;
  m.size = 300;
  Checks::Problem p;
  // Lowest byte first again: 53, 43, 48, 31 spell S, C, H, 1.
  p.name = 0x31484353;  // "SCH1", as the checks keep names
  p.text = "the texture SCH1 ...";
  m.checks.push_back(p);
  m.warnings.push_back({"b\xFF.wad", "--take-later: ...", true});
  m.written = true;
  json doc = json::parse(Json::MergeText(m));
  EXPECT_EQ(schema.Errors(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["format"], "tolvek-merge");
  EXPECT_EQ(BytesOf(doc["merged"]), "all\xFF.wad");
  EXPECT_EQ(BytesOf(doc["pwads"][1]), "b\xFF.wad");
  EXPECT_EQ(BytesOf(doc["clashes"][0]["name"]), "WALL\xFF");
  EXPECT_EQ(BytesOf(doc["clashes"][0]["later"]), "b\xFF.wad");
  EXPECT_EQ(doc["checks"][0]["name"], "SCH1");
  EXPECT_EQ(doc["lumps"], 7);
  EXPECT_EQ(doc["written"], true);
  EXPECT_EQ(doc["ok"], true);

  // The same merge, now refused. Passing the failure turns ok to false and adds the error and exit
  // code, while the clashes found so far stay in the document.
  m.written = false;
  Json::Failure failure{"all.wad", "not merged: ...", 1};
  doc = json::parse(Json::MergeText(m, &failure));
  EXPECT_EQ(schema.Errors(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["written"], false);
  EXPECT_EQ(doc["error"]["message"], "tolvek: all.wad: not merged: ...");
  EXPECT_EQ(doc["exitCode"], 1);
  EXPECT_EQ(doc["clashes"].size(), 1u);
  // The schema holds a done document to its fields.
  doc = json::parse(Json::MergeText(m));
  doc.erase("lumps");
  EXPECT_NE(schema.Errors(doc), std::vector<std::string>{});
}

}  // namespace
