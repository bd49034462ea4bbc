// SPDX-License-Identifier: GPL-2.0-or-later
// The --json documents of real runs: every kind of ending valid by the
// schema that ships with the tool, names the same bytes in every field,
// and the report written in bounded memory whatever the number of pairs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "SchemaCheck.h"
#include "TestFiles.h"
#include "WadBuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace test_files;
using nlohmann::json;
using wad_builder::Lump;

using schema_check::NameBytes;

class JsonDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.dir.empty());
    dir = scratch.dir;
    // A map whose sidedef names WALL\xFF1 (upper) and the UTF-8 "ÉT" (lower),
    // a data lump named D\xFFTA that holds WALL\xFF1, and a texture list
    // that defines both names.
    std::vector<Lump> lumps = {
        {"MAP\xE9" "1", ""},
        {"SIDEDEFS", wad_builder::Sidedef("WALL\xFF" "1", "\xC3\x89T", "-")},
        {"SECTORS", wad_builder::Sector("FLOOR", "CEIL")},
        {"D\xFFTA", "xx" + wad_builder::Field("WALL\xFF" "1") + "yy"},
        {"PNAMES", wad_builder::Pnames({"P1", "P2"})},
        {"TEXTURE1", wad_builder::Textures({"WALL\xFF" "1", "\xC3\x89T"})},
    };
    WriteFile(dir / "map.wad", wad_builder::Build(lumps).bytes);
    // The base's WALL\xFF1 is of another size: a clash.
    WriteFile(dir / "base.wad", wad_builder::Build(wad_builder::TextureLumps({{"WALL\xFF" "1", 128, 128, {{"P1"}}}})).bytes);
  }

  child_process::Ending Tool(const std::string& list, std::vector<std::string> args) {
    WriteFile(dir / "list.txt", list);
    args.insert(args.begin(), {"-l", "list.txt"});
    return child_process::RunProgram(TOLVEK_BINARY, {.args = args, .dir = dir.string()});
  }

  // The document on standard output, checked against its schema.
  static json Document(const child_process::Ending& e, const schema_check::Validator& schema) {
    json doc;
    EXPECT_NO_THROW(doc = json::parse(e.out)) << e.out << e.err;
    EXPECT_EQ(schema.Errors(doc), std::vector<std::string>{}) << e.out;
    return doc;
  }

  static const schema_check::Validator& ReportSchema() {
    static const schema_check::Validator v =
        schema_check::Validator::FromFile(TOLVEK_SOURCE_DIR "/share/schema/tolvek-report.schema.json");
    return v;
  }
  static const schema_check::Validator& ClashSchema() {
    static const schema_check::Validator v =
        schema_check::Validator::FromFile(TOLVEK_SOURCE_DIR "/share/schema/tolvek-clashes.schema.json");
    return v;
  }

  Scratch scratch{"tolvek-json"};
  fs::path dir;
};

// Each way a run can end gives a valid document that says how it ended.
TEST_F(JsonDocument, EveryEndingIsAValidDocument) {
  struct Case {
    const char* label;
    std::string list;
    std::vector<std::string> args;
    int exitCode;
    bool written;
  } cases[] = {
      {"a rename", "WALL\xFF" "1=WALL\xFF" "2.\n", {"--json", "map.wad", "new.wad"}, 0, true},
      {"a dry run", "WALL\xFF" "1=NEW1.\n", {"--json", "-n", "map.wad"}, 0, false},
      {"a --strict refusal", "\xC3\x89T=WALL\xFF" "1.\n", {"--json", "--strict", "map.wad", "strict.wad"}, 1, false},
      {"a failed run", "A=B.\n", {"--json", "missing.wad", "new2.wad"}, 1, false},
      {"a bad list", "TOOLONGNAME=B.\n", {"--json", "map.wad", "new3.wad"}, 1, false},
      {"a wrong usage", "A=B.\n", {"--json", "--only=sprites", "map.wad", "new4.wad"}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    child_process::Ending e = Tool(c.list, c.args);
    EXPECT_EQ(e.exitCode, c.exitCode) << e.err;
    json doc = Document(e, ReportSchema());
    EXPECT_EQ(doc["format"], "tolvek-report");
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["toolVersion"], TOLVEK_VERSION);
    EXPECT_EQ(doc["ok"], c.exitCode == 0);
    if (c.exitCode != 0) {
      EXPECT_EQ(doc["exitCode"], c.exitCode);
      // The message is the line of standard error that tells the failure.
      EXPECT_NE(e.err.find(doc["error"]["message"].get<std::string>() + "\n"), std::string::npos) << e.err;
    }
    if (doc.contains("written")) {
      EXPECT_EQ(doc["written"], c.written);
    }
  }
  EXPECT_TRUE(fs::exists(dir / "new.wad"));
  EXPECT_FALSE(fs::exists(dir / "strict.wad"));

  // --clashes, and a --clashes that fails.
  child_process::Ending e = child_process::RunProgram(
      TOLVEK_BINARY, {.args = {"--clashes", "--json", "--base=base.wad", "map.wad"}, .dir = dir.string()});
  EXPECT_EQ(e.exitCode, 0) << e.err;
  json clashes = Document(e, ClashSchema());
  EXPECT_EQ(clashes["format"], "tolvek-clashes");
  EXPECT_EQ(clashes["ok"], true);
  e = child_process::RunProgram(TOLVEK_BINARY,
                                {.args = {"--clashes", "--json", "--base=nobase.wad", "map.wad"}, .dir = dir.string()});
  EXPECT_EQ(e.exitCode, 1);
  json failed = Document(e, ClashSchema());
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["error"]["file"], "nobase.wad");
}

// A name with a byte over 127 and a valid UTF-8 name come out the same way
// in from, to, holders, map names and the clash table, and give back their bytes.
TEST_F(JsonDocument, NamesAreTheirBytesInEveryField) {
  child_process::Ending e = Tool("WALL\xFF" "1=WALL\xFF" "2.\n\xC3\x89T=\xC3\x89U.\n", {"--json", "-n", "map.wad"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  json doc = Document(e, ReportSchema());
  const json& odd = doc["pairs"][0];
  EXPECT_TRUE(odd["from"].is_object());
  EXPECT_EQ(NameBytes(odd["from"]), "WALL\xFF" "1");
  EXPECT_EQ(NameBytes(odd["to"]), "WALL\xFF" "2");
  std::vector<std::string> holders;
  for (const json& h : odd["hits"]) holders.push_back(NameBytes(h["holder"]));
  EXPECT_NE(std::find(holders.begin(), holders.end(), "MAP\xE9" "1/SIDEDEFS"), holders.end());
  EXPECT_NE(std::find(holders.begin(), holders.end(), "D\xFFTA"), holders.end());
  EXPECT_NE(std::find(holders.begin(), holders.end(), "TEXTURE1"), holders.end());
  ASSERT_EQ(odd["maps"].size(), 1u);
  EXPECT_EQ(NameBytes(odd["maps"][0]["map"]), "MAP\xE9" "1");
  // The UTF-8 name is a plain string, once escaped by JSON alone.
  const json& utf8 = doc["pairs"][1];
  EXPECT_EQ(utf8["from"], "\xC3\x89T");
  EXPECT_EQ(utf8["to"], "\xC3\x89U");
  EXPECT_GT(utf8["count"], 0);

  e = child_process::RunProgram(TOLVEK_BINARY,
                                {.args = {"--clashes", "--json", "--base=base.wad", "map.wad"}, .dir = dir.string()});
  json clashes = Document(e, ClashSchema());
  ASSERT_FALSE(clashes["clashes"].empty()) << e.out;
  EXPECT_EQ(NameBytes(clashes["clashes"][0]["name"]), "WALL\xFF" "1");
}

// 200,000 pairs that match nothing: the report is written as it goes, and
// the run stays in an address space that a report held whole overruns.
TEST_F(JsonDocument, ManyPairsInBoundedMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer reserves more address space than any limit leaves";
#endif
  std::string list;
  for (int i = 0; i < 200000; ++i) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "Q%07d=R.\n", i);
    list += entry;
  }
  WriteFile(dir / "list.txt", list);
  child_process::Conditions s{.args = {"--json", "-n", "-l", "list.txt", "map.wad"}, .dir = dir.string()};
  s.addressSpace = rlim_t{128} << 20;
  child_process::Ending e = child_process::RunProgram(TOLVEK_BINARY, s);
  ASSERT_EQ(e.exitCode, 0) << e.err.substr(e.err.size() > 2000 ? e.err.size() - 2000 : 0);
  json doc = Document(e, ReportSchema());
  ASSERT_EQ(doc["pairs"].size(), 200000u);
  EXPECT_EQ(doc["pairs"][199999]["from"], "Q0199999");
  EXPECT_EQ(doc["ok"], true);
}

}  // namespace
