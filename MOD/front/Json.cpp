// The report of a run as JSON, made with nlohmann/json.
#include "front/Json.h"

#include <nlohmann/json.hpp>

namespace Json {
namespace {

using nlohmann::ordered_json;

// The map a hit's holder belongs to: "MAP01" of "MAP01/SIDEDEFS"; "" outside maps.
std::string MapOf(const std::string& holder) {
  std::size_t slash = holder.find('/');
  return slash == std::string::npos ? std::string() : holder.substr(0, slash);
}

ordered_json PairJson(const PairReport& p) {
  ordered_json kinds = ordered_json::object(), leftAlone = ordered_json::object(), maps = ordered_json::object();
  ordered_json hits = ordered_json::array();
  std::int64_t count = 0, declined = 0;
  for (const Report::Hit& h : p.hits) {
    ordered_json hit = {{"offset", h.offset}, {"holder", h.holder}, {"kind", h.kind}};
    if (!h.across.empty()) hit["across"] = h.across;
    if (!h.field.empty()) hit["field"] = h.field;
    hit["leftAlone"] = h.leftAlone;
    hits.push_back(std::move(hit));
    if (h.leftAlone) {
      ++declined;
      if (!h.kind.empty()) leftAlone[h.kind] = leftAlone.value(h.kind, 0) + 1;
      continue;
    }
    ++count;
    if (!h.kind.empty()) kinds[h.kind] = kinds.value(h.kind, 0) + 1;
    std::string map = MapOf(h.holder);
    if (!map.empty()) maps[map] = maps.value(map, 0) + 1;
  }
  return {{"line", p.line},           {"from", p.from},
          {"to", p.to},               {"count", count},
          {"leftAloneCount", declined}, {"kinds", kinds},
          {"leftAlone", leftAlone},   {"maps", maps},
          {"hits", hits},             {"warnings", p.warnings}};
}

ordered_json CheckJson(const Checks::Problem& p) {
  return {{"type", std::string(Checks::TypeText(p.type))},
          {"name", Resources::NameText(p.name)},
          {"original", p.original},
          {"certain", p.certain},
          {"count", p.count},
          {"holder", p.holder},
          {"text", p.text}};
}

}  // namespace

std::string Text(const Document& doc) {
  ordered_json pairs = ordered_json::array(), checks = ordered_json::array(), warnings = ordered_json::array();
  for (const PairReport& p : doc.pairs) pairs.push_back(PairJson(p));
  std::int64_t fresh = 0;
  for (const Checks::Problem& p : doc.checks) checks.push_back(CheckJson(p));
  for (const Warning& w : doc.warnings) {
    warnings.push_back({{"file", w.file}, {"text", w.text}, {"aboutRename", w.aboutRename}});
    fresh += w.aboutRename ? 1 : 0;
  }
  ordered_json root = {
      {"original", doc.original},
      {"new", doc.target.empty() ? ordered_json(nullptr) : ordered_json(doc.target)},
      {"list", doc.list},
      {"dryRun", doc.dryRun},
      {"wad", doc.isWad},
      {"replaced", doc.replaced},
      {"pairs", pairs},
      {"checks", checks},
      {"uncheckedInOriginal", doc.uncheckedInOriginal},
      {"warnings", warnings},
      {"renameWarnings", fresh},
      {"strict", doc.strict},
      {"written", doc.written},
  };
  return root.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::string ClashText(const Clashes::Result& result, const std::string& pwad, const std::vector<std::string>& bases,
                      const std::vector<Warning>& warnings) {
  ordered_json clashes = ordered_json::array(), list = ordered_json::array(), told = ordered_json::array();
  for (const Clashes::Clash& c : result.clashes) {
    ordered_json clash = {{"name", c.name}, {"kind", std::string(Clashes::KindText(c.kind))}, {"why", c.why}};
    if (c.proposal.empty()) {
      clash["proposal"] = nullptr;
      clash["reason"] = c.reason;
    } else {
      clash["proposal"] = c.proposal;
    }
    clashes.push_back(std::move(clash));
  }
  for (const Clashes::Entry& e : result.entries) list.push_back({{"old", e.from}, {"new", e.to}});
  for (const Warning& w : warnings) told.push_back({{"file", w.file}, {"text", w.text}});
  ordered_json root = {{"pwad", pwad}, {"bases", bases}, {"clashes", clashes}, {"list", list}, {"warnings", told}};
  return root.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace Json
