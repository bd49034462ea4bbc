// SPDX-License-Identifier: GPL-2.0-or-later
// The report of a run and the table of --clashes as JSON; values are made
// with nlohmann/json, the report's frame is written as the run goes.
#include "front/Json.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "names/Names.h"

namespace Json {
namespace {

using nlohmann::ordered_json;

// The length of the UTF-8 sequence that starts text[at], 0 when none does:
// the shortest form only, no surrogates, nothing past U+10FFFF.
std::size_t SequenceAt(std::string_view text, std::size_t at) {
  // The cast matters where char is signed: 0xC3 would compare as a negative number and pass for
  // ASCII. The caller must keep `at` inside the text, as byte(0) is read unchecked.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 could start only overlong forms, and 0x80 to 0xBF only continue a sequence, so
  // these fall through to 0. The narrowed second byte rules out the rest: ED A0 80, for one, would
  // be the surrogate U+D800.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead == 0xE0) length = 3, low = 0xA0;
  else if (lead == 0xED) length = 3, high = 0x9F;
  else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
  else if (lead == 0xF0) length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
  else if (lead == 0xF4) length = 4, high = 0x8F;
  else return 0;
  // Must come before the later bytes are read: a sequence cut off by the end of the text is no
  // sequence.
  if (text.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  return length;
}

// The condition sets n, which the step then adds, so the walk goes from lead byte to lead byte. An
// empty text passes.
bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0, n; at < text.size(); at += n)
    if ((n = SequenceAt(text, at)) == 0) return false;
  return true;
}

// Three bytes make a 24-bit group, written as four digits of 6 bits from the top. A lone 0xFF
// gives the group 0xFF0000, the digits 63 and 48, and so "/w==".
std::string Base64(std::string_view bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    // With n bytes left, n + 1 digits carry data and "=" fills the rest: one byte left gives two
    // digits, two give three.
    for (std::size_t k = 0; k < 4; ++k)
      out += i + k <= bytes.size() ? digits[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// JSON strings hold Unicode only, while a name may hold any bytes. Readers must therefore expect
// either a string or an object whose "bytes" is Base64, from which the exact name can be had
// again.
ordered_json Name(std::string_view bytes) {
  if (IsUtf8(bytes)) return std::string(bytes);
  return {{"bytes", Base64(bytes)}};
}

// Text of the tool's own making (kinds, reasons, warnings): printable
// already; anything else would come out as U+FFFD rather than fail.
std::string Dump(const ordered_json& value) {
  // The indent of -1 keeps a value on one line, so the line breaks of a document are those the
  // code here puts between members.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The bytes of a name as one number holds them, up to the first NUL.
std::string KeyBytes(std::uint64_t key) {
  // The lowest byte is the first character: 0x3150414D gives "MAP1". A name of 8 bytes ends when
  // the shifts have left 0, and a key of 0 gives an empty text.
  std::string bytes;
  for (; key != 0 && (key & 0xFF) != 0; key >>= 8) bytes += static_cast<char>(key & 0xFF);
  return bytes;
}

// The map a hit's holder belongs to: "MAP01" of "MAP01/SIDEDEFS"; "" outside maps.
std::string MapOf(const std::string& holder) {
  std::size_t slash = holder.find('/');
  return slash == std::string::npos ? std::string() : holder.substr(0, slash);
}

// "across" and "field" are left out when empty, so a reader must take them as optional. The
// members come out in the order they are added here.
ordered_json HitJson(const Report::Hit& h) {
  ordered_json hit = {{"offset", h.offset}, {"holder", Name(h.holder)}, {"kind", h.kind}};
  if (!h.across.empty()) hit["across"] = h.across;
  if (!h.field.empty()) hit["field"] = h.field;
  hit["leftAlone"] = h.leftAlone;
  return hit;
}

ordered_json CheckJson(const Checks::Problem& p) {
  return {{"type", std::string(Checks::TypeText(p.type))},
          {"name", Name(KeyBytes(p.name))},
          {"original", p.original},
          {"certain", p.certain},
          {"count", p.count},
          {"holder", p.holder},
          {"text", p.text}};
}

// A failure of no file (a wrong usage) has a null file, and its message is the reason alone.
ordered_json ErrorJson(const Failure& f) {
  // The explicit ordered_json(nullptr) gives both branches of the choice one type.
  return {{"file", f.file.empty() ? ordered_json(nullptr) : Name(f.file)},
          {"reason", f.reason},
          {"message", f.file.empty() ? "tolvek: " + f.reason : Names::MessageLine(f.file, f.reason)}};
}

// No comma or line end follows the member; the caller puts them, since only it knows whether
// another member comes.
std::string Member(std::string_view key, const ordered_json& value) {
  return Dump(std::string(key)) + ": " + Dump(value);
}

// The fields every document begins with.
std::string Envelope(std::string_view format) {
  // Leaves the object open after a comma, so at least one more member has to follow before the
  // closing brace.
  return "{\n" + Member("format", std::string(format)) + ",\n" + Member("version", formatVersion) + ",\n" +
         Member("toolVersion", TOLVEK_VERSION) + ",\n";
}

// The counterpart of Envelope: it closes the object, so nothing may be written after it.
std::string FailureEnd(const Failure& failure) {
  return Member("ok", false) + ",\n" + Member("error", ErrorJson(failure)) + ",\n" +
         Member("exitCode", failure.exitCode) + "\n}\n";
}

}  // namespace

std::string NameText(std::string_view bytes) { return Dump(Name(bytes)); }

// In the initialiser, sink names the parameter, which is moved into the member of the same name.
ReportWriter::ReportWriter(Sink sink, std::size_t chunkSize) : sink(std::move(sink)), chunkSize(chunkSize) {}

// A text is never split: the buffer may grow past chunkSize by the last piece, and all of it then
// goes to the sink in one call.
void ReportWriter::Put(std::string_view text) {
  buffer += text;
  if (buffer.size() >= chunkSize) Flush();
}

// The sink is not called for an empty buffer, so flushing twice is harmless.
void ReportWriter::Flush() {
  if (buffer.empty()) return;
  sink(buffer);
  buffer.clear();
}

// The stages run none, head, pairs, tail, ended, and each method checks the stage so that a call
// out of turn writes nothing. The head is flushed at once and does not wait for a full chunk.
void ReportWriter::Begin(const Head& head) {
  if (stage != Stage::none) return;
  Put(Envelope("tolvek-report"));
  Put(Member("original", Name(head.original)) + ",\n");
  Put(Member("new", head.target.empty() ? ordered_json(nullptr) : Name(head.target)) + ",\n");
  Put(Member("list", Name(head.list)) + ",\n");
  Put(Member("dryRun", head.dryRun) + ",\n" + Member("strict", head.strict) + ",\n" + Member("wad", head.isWad) + ",\n");
  stage = Stage::head;
  Flush();
}

// Both Pair and PutTail come through here, so the array is there even when a run reports no pair,
// and is opened once.
void ReportWriter::OpenPairs() {
  if (stage != Stage::head) return;
  Put("\"pairs\": [");
  stage = Stage::pairs;
}

// The hits are put one at a time, so a pair with many of them passes through the buffer in chunks.
// The tallies are gathered on the way and can therefore only follow the hits.
void ReportWriter::Pair(const PairReport& p) {
  OpenPairs();
  if (stage != Stage::pairs) return;
  // The comma goes before each pair but the first, as it is not known here whether another will
  // come.
  Put(firstPair ? "\n" : ",\n");
  firstPair = false;
  Put("{" + Member("line", p.line) + ", " + Member("from", Name(p.from)) + ", " + Member("to", Name(p.to)) +
      ", \"hits\": [");
  // The counts per kind and per map, made from the hits as the console's table counts them.
  ordered_json kinds = ordered_json::object(), leftAlone = ordered_json::object();
  // A vector keeps the maps in the order in which their first counted hit came.
  std::vector<std::pair<std::string, std::int64_t>> maps;
  std::int64_t count = 0, declined = 0;
  for (std::size_t k = 0; k < p.hits.size(); ++k) {
    const Report::Hit& h = p.hits[k];
    Put((k == 0 ? "" : ", ") + Dump(HitJson(h)));
    if (h.leftAlone) {
      ++declined;
      // value() answers 0 for a kind not met yet, so the first hit sets it to 1. A hit without a
      // kind is still counted in the total.
      if (!h.kind.empty()) leftAlone[h.kind] = leftAlone.value(h.kind, 0) + 1;
      // A hit left alone must not reach the count, the kinds or the maps below, which tell of
      // replacements.
      continue;
    }
    ++count;
    if (!h.kind.empty()) kinds[h.kind] = kinds.value(h.kind, 0) + 1;
    std::string map = MapOf(h.holder);
    if (map.empty()) continue;
    // Hits of one map in a row match the last entry and need no search. For MAP01, MAP01, MAP02,
    // MAP01 the last hit is found by the search and counted there, which gives MAP01 3 and MAP02
    // 1, not a second entry for MAP01.
    if (maps.empty() || maps.back().first != map) {
      auto same = std::find_if(maps.begin(), maps.end(), [&](const auto& m) { return m.first == map; });
      if (same != maps.end()) {
        ++same->second;
        continue;
      }
      // Starts at 0 because the increment below counts this hit too.
      maps.emplace_back(map, 0);
    }
    ++maps.back().second;
  }
  ordered_json mapList = ordered_json::array();
  for (const auto& [map, n] : maps) mapList.push_back({{"map", Name(map)}, {"count", n}});
  Put("], " + Member("count", count) + ", " + Member("leftAloneCount", declined) + ", " + Member("kinds", kinds) +
      ", " + Member("leftAlone", leftAlone) + ", " + Member("maps", mapList) + ", " +
      Member("warnings", p.warnings) + "}");
}

// Stops short of "written" and "ok": the object stays open until Commit or Fail tells how the run
// ended. It does not flush; its callers do.
void ReportWriter::PutTail(const Tail& tail) {
  if (stage == Stage::head) OpenPairs();
  // With no pair written the bracket closes on the line that opened it.
  if (stage == Stage::pairs) Put(firstPair ? "],\n" : "\n],\n");
  ordered_json checks = ordered_json::array(), warnings = ordered_json::array();
  Put("\"checks\": [");
  for (std::size_t k = 0; k < tail.checks.size(); ++k)
    Put((k == 0 ? "\n" : ",\n") + Dump(CheckJson(tail.checks[k])));
  Put(tail.checks.empty() ? "],\n" : "\n],\n");
  Put(Member("uncheckedInOriginal", tail.uncheckedInOriginal) + ",\n");
  Put("\"warnings\": [");
  for (std::size_t k = 0; k < tail.warnings.size(); ++k) {
    const Warning& w = tail.warnings[k];
    Put((k == 0 ? "\n" : ",\n") +
        Dump({{"file", Name(w.file)}, {"text", w.text}, {"aboutRename", w.aboutRename}}));
  }
  Put(tail.warnings.empty() ? "],\n" : "\n],\n");
  Put(Member("renameWarnings", tail.renameWarnings) + ",\n" + Member("replaced", tail.replaced) + ",\n");
  stage = Stage::tail;
}

// Works only from the head or pairs stage, so a second call cannot repeat the tail, and a report
// never begun stays empty.
void ReportWriter::Finish(const Tail& tail) {
  if (stage == Stage::none || stage == Stage::tail || stage == Stage::ended) return;
  PutTail(tail);
  Flush();
}

// Needs Finish before it, since only the tail stage leaves the object open at the right place.
// "ok" is true even when `written` is false.
void ReportWriter::Commit(bool written) {
  if (stage != Stage::tail) return;
  Put(Member("written", written) + ",\n" + Member("ok", true) + "\n}\n");
  stage = Stage::ended;
  Flush();
}

// Ends the report from whatever stage it has reached, so that the output is one complete JSON
// object. Before Begin that is the bare failure document; later the open pairs are closed first.
void ReportWriter::Fail(const Tail& tail, const Failure& failure) {
  if (stage == Stage::ended) return;
  if (stage == Stage::none) {
    Put(FailureText("tolvek-report", failure));
  } else {
    // After Finish the tail is already out, and the one passed here is not used.
    if (stage != Stage::tail) PutTail(tail);
    Put(Member("written", false) + ",\n" + FailureEnd(failure));
  }
  stage = Stage::ended;
  Flush();
}

// A whole document in itself, for a failure before anything else was written.
std::string FailureText(std::string_view format, const Failure& failure) {
  return Envelope(format) + FailureEnd(failure);
}

namespace {

// A pwad's clashes and the entries of its list.
void ClashArrays(const Clashes::Result& result, ordered_json& clashes, ordered_json& list) {
  // Both outputs are set anew, so what they held before is lost, and without clashes they are
  // empty arrays rather than null.
  clashes = ordered_json::array();
  list = ordered_json::array();
  for (const Clashes::Clash& c : result.clashes) {
    ordered_json clash = {{"name", Name(c.name)}, {"kind", std::string(Clashes::KindText(c.kind))}, {"why", c.why}};
    // "proposal" is present either way; null means there is none, and only then does "reason"
    // follow.
    if (c.proposal.empty()) {
      clash["proposal"] = nullptr;
      clash["reason"] = c.reason;
    } else {
      clash["proposal"] = Name(c.proposal);
    }
    clashes.push_back(std::move(clash));
  }
  for (const Clashes::Entry& e : result.entries) list.push_back({{"old", Name(e.from)}, {"new", Name(e.to)}});
}

ordered_json NameArray(const std::vector<std::string>& names) {
  ordered_json all = ordered_json::array();
  for (const std::string& n : names) all.push_back(Name(n));
  return all;
}

// Unlike the warnings of the report, these carry no "aboutRename".
ordered_json Told(const std::vector<Warning>& warnings) {
  ordered_json told = ordered_json::array();
  for (const Warning& w : warnings) told.push_back({{"file", Name(w.file)}, {"text", w.text}});
  return told;
}

}  // namespace

// The one-pwad form, with its clashes and list at the top level. PacksText uses the same format
// name but nests them under "pwads", so a reader tells the two apart by that member.
std::string ClashText(const Clashes::Result& result, const std::string& pwad, const std::vector<std::string>& bases,
                      const std::vector<Warning>& warnings) {
  ordered_json clashes, list;
  ClashArrays(result, clashes, list);
  std::string text = Envelope("tolvek-clashes");
  text += Member("pwad", Name(pwad)) + ",\n" + Member("bases", NameArray(bases)) + ",\n";
  text += Member("clashes", clashes) + ",\n" + Member("list", list) + ",\n" + Member("warnings", Told(warnings)) + ",\n";
  return text + Member("ok", true) + "\n}\n";
}

std::string PacksText(const std::vector<Pack>& packs, const std::vector<std::string>& bases,
                      const std::vector<Warning>& warnings) {
  ordered_json all = ordered_json::array();
  // Each pack's result is dereferenced, so the pointer must not be null. The bases and warnings
  // stand once, for all packs together.
  for (const Pack& p : packs) {
    ordered_json clashes, list;
    ClashArrays(*p.result, clashes, list);
    all.push_back({{"pwad", Name(p.pwad)},
                   {"listFile", p.listFile.empty() ? ordered_json(nullptr) : Name(p.listFile)},
                   {"clashes", std::move(clashes)},
                   {"list", std::move(list)}});
  }
  std::string text = Envelope("tolvek-clashes");
  text += Member("pwads", all) + ",\n" + Member("bases", NameArray(bases)) + ",\n";
  text += Member("warnings", Told(warnings)) + ",\n";
  return text + Member("ok", true) + "\n}\n";
}

// A failed merge still lists all that `merged` holds; only the end differs. The caller must
// therefore set `written` to match the outcome, as it is put as given.
std::string MergeText(const Merged& merged, const Failure* failure) {
  auto names = [](const std::vector<std::string>& files) {
    ordered_json list = ordered_json::array();
    for (const std::string& f : files) list.push_back(Name(f));
    return list;
  };
  ordered_json clashes = ordered_json::array(), checks = ordered_json::array(), warnings = ordered_json::array();
  for (const MergeDefinition& c : merged.clashes)
    clashes.push_back({{"name", Name(c.name)}, {"kind", c.kind}, {"earlier", Name(c.earlier)}, {"later", Name(c.later)}});
  for (const Checks::Problem& p : merged.checks) checks.push_back(CheckJson(p));
  for (const Warning& w : merged.warnings) warnings.push_back({{"file", Name(w.file)}, {"text", w.text}});
  std::string text = Envelope("tolvek-merge");
  text += Member("merged", Name(merged.target)) + ",\n" + Member("pwads", names(merged.pwads)) + ",\n" +
          Member("bases", names(merged.bases)) + ",\n" + Member("dryRun", merged.dryRun) + ",\n" +
          Member("strict", merged.strict) + ",\n" + Member("takeLater", merged.takeLater) + ",\n";
  text += Member("clashes", clashes) + ",\n" + Member("lumps", merged.lumps) + ",\n" +
          Member("textures", merged.textures) + ",\n" + Member("patchNames", merged.patchNames) + ",\n" +
          Member("storedOnce", merged.storedOnce) + ",\n" + Member("size", merged.size) + ",\n";
  text += Member("checks", checks) + ",\n" + Member("warnings", warnings) + ",\n" + Member("written", merged.written) + ",\n";
  // FailureEnd brings its own "ok": false and the closing brace, hence the return before the
  // successful end.
  if (failure != nullptr) return text + FailureEnd(*failure);
  return text + Member("ok", true) + "\n}\n";
}

}  // namespace Json
