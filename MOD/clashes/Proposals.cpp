// SPDX-License-Identifier: GPL-2.0-or-later
// Proposing new names for the clashes found, and the list that gives them.
#include "clashes/Proposals.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "checks/Engines.h"

namespace Clashes {
namespace {

using Resources::Key;

constexpr std::size_t stemLength = 6;  // and two characters of suffix make 8

// Shortens name to n characters, keeping a trailing number whole (STEP1 and
// STEP2 stay apart), else its first characters.
std::string Shorten(std::string_view name, std::size_t n) {
  if (name.size() <= n) return std::string(name);
  std::size_t digits = 0;
  while (digits < name.size() && name[name.size() - 1 - digits] >= '0' && name[name.size() - 1 - digits] <= '9') ++digits;
  if (digits == 0 || digits >= n) return std::string(name.substr(0, n));
  return std::string(name.substr(0, n - digits)) + std::string(name.substr(name.size() - digits));
}

// Names renamed together, with one suffix.
struct Group {
  enum Shape { single, switchPair, range };
  Shape shape = single;
  std::vector<std::string> names;  // engine names, in the pwad's order
};

// A stem of the characters that engines' own names use (letters, digits and
// - _ [ ] \): any other, a "." or "=" that would end a list's name among
// them, becomes "_".
std::string Plain(std::string stem) {
  for (char& c : stem)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '[' || c == ']' || c == '\\'))
      c = '_';
  return stem;
}

std::vector<std::string> Stems(const Group& g) {
  std::vector<std::string> stems;
  if (g.shape == Group::switchPair) {
    for (const std::string& n : g.names) stems.push_back(n.substr(0, 3) + Shorten(std::string_view(n).substr(3), stemLength - 3));
    return stems;
  }
  if (g.shape == Group::range && g.names.size() > 1) {
    // The part they share is shortened and what tells them apart is kept, so their order stays.
    std::size_t common = g.names[0].size();
    std::size_t longestTail = 0;
    for (const std::string& n : g.names)
      common = static_cast<std::size_t>(std::mismatch(n.begin(), n.begin() + static_cast<std::ptrdiff_t>(std::min(common, n.size())),
                                                      g.names[0].begin()).first - n.begin());
    for (const std::string& n : g.names) longestTail = std::max(longestTail, n.size() - common);
    if (common > 0 && longestTail < stemLength) {
      std::size_t head = std::min(common, stemLength - longestTail);
      for (const std::string& n : g.names) stems.push_back(n.substr(0, head) + n.substr(common));
      return stems;
    }
  }
  for (const std::string& n : g.names) stems.push_back(Shorten(n, stemLength));
  return stems;
}

// The suffixes tried in turn: "_A" to "_Z", "_0" to "_9", then "A0" to "Z9".
std::vector<std::string> Suffixes() {
  std::vector<std::string> all;
  const std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", digits = "0123456789";
  for (char c : letters) all.push_back(std::string("_") + c);
  for (char c : digits) all.push_back(std::string("_") + c);
  for (char l : letters)
    for (char d : digits) all.push_back(std::string() + l + d);
  return all;
}

// A name no WAD of the run uses, nor a proposal so far, and that engines do not look up themselves.
bool Free(const Findings& found, const std::string& name) {
  return !found.used.contains(KeyOfText(name)) && !Engines::LookedUpByName(name);
}

// The names renamed together, each group with one suffix: the switches,
// then the members of each animation; groupOf receives each name's group.
std::vector<Group> GroupsOf(const Findings& found, std::unordered_map<Key, std::size_t>& groupOf) {
  std::vector<Group> groups;
  for (const auto& [a, b] : found.switches) {
    groupOf[a] = groupOf[b] = groups.size();
    groups.push_back({Group::switchPair, {KeyText(a), KeyText(b)}});
  }

  // The renamed members of one animation get one suffix, so their new names keep their order.
  for (const Resources::Animation& a : found.animations) {
    const auto& positions = a.texture ? found.texturePosition : found.flatPosition;
    auto first = positions.find(a.first), last = positions.find(a.last);
    if (first == positions.end() || last == positions.end() || first->second > last->second) continue;
    std::vector<const Found*> members;
    for (const Found& i : found.clashes)
      if (i.clash.kind == (a.texture ? Kind::texture : Kind::flat) && i.clash.reason.empty() &&
          i.position >= first->second && i.position <= last->second && !groupOf.contains(i.key))
        members.push_back(&i);
    if (members.size() < 2) continue;
    std::sort(members.begin(), members.end(), [](const Found* x, const Found* y) { return x->position < y->position; });
    Group g{Group::range, {}};
    for (const Found* i : members) {
      groupOf[i->key] = groups.size();
      g.names.push_back(i->clash.name);
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

}  // namespace

Result Propose(const Source& pwad, Findings found) {
  std::unordered_map<Key, std::string>& reasonOf = found.reasonOf;
  std::unordered_map<Key, std::size_t> groupOf;  // name -> index into groups
  const std::vector<Group> groups = GroupsOf(found, groupOf);

  // New names, group by group in the pwad's order.
  std::unordered_map<Key, std::string> proposal;
  std::vector<Key> entriesOrder;
  const std::vector<std::string> suffixes = Suffixes();
  // The names a pwad named before gives the same resources.
  std::unordered_map<Key, std::string> sameAs;
  for (const Found& i : found.clashes)
    if (!i.sameAs.empty()) sameAs[i.key] = i.sameAs;
  auto propose = [&](const Group& g) {
    if (std::all_of(g.names.begin(), g.names.end(), [&](const std::string& n) { return sameAs.contains(KeyOfText(n)); })) {
      for (const std::string& n : g.names) {
        proposal[KeyOfText(n)] = sameAs[KeyOfText(n)];
        entriesOrder.push_back(KeyOfText(n));
      }
      return;
    }
    std::vector<std::string> stems = Stems(g);
    for (std::string& stem : stems) stem = Plain(stem);
    for (const std::string& suffix : suffixes) {
      std::vector<std::string> names;
      for (const std::string& stem : stems) names.push_back(stem + suffix);
      std::vector<std::string> sorted = names;
      std::sort(sorted.begin(), sorted.end());
      if (!std::all_of(names.begin(), names.end(), [&](const std::string& n) { return Free(found, n); }) ||
          std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        continue;
      for (std::size_t k = 0; k < names.size(); ++k) {
        Key old = KeyOfText(g.names[k]);
        proposal[old] = names[k];
        found.used.insert(KeyOfText(names[k]));
        entriesOrder.push_back(old);
      }
      return;
    }
    for (const std::string& n : g.names) reasonOf[KeyOfText(n)] = "no unused name of 8 characters is left for its stem";
  };
  std::unordered_set<Key> done;
  for (const Found& i : found.clashes) {
    if (!i.clash.reason.empty() || done.contains(i.key)) continue;
    done.insert(i.key);
    if (auto g = groupOf.find(i.key); g != groupOf.end()) {
      for (const std::string& n : groups[g->second].names) done.insert(KeyOfText(n));
      propose(groups[g->second]);
      continue;
    }
    // A patch that one renamed texture alone uses takes that texture's new name.
    if (i.clash.kind == Kind::patch && !sameAs.contains(i.key)) {
      auto u = found.patchUsers.find(i.key);
      if (u != found.patchUsers.end() && u->second.size() == 1) {
        Key texture = u->second[0];
        if (texture != 0 && texture != i.key && proposal.contains(texture) && !found.patches.contains(texture) &&
            !found.texturePosition.contains(i.key)) {
          proposal[i.key] = proposal[texture];
          entriesOrder.push_back(i.key);
          continue;
        }
      }
    }
    propose({Group::single, {i.clash.name}});
  }

  Result result;
  for (Found& i : found.clashes) {
    if (i.clash.reason.empty() && reasonOf.contains(i.key)) i.clash.reason = reasonOf[i.key];
    if (i.clash.reason.empty()) i.clash.proposal = proposal[i.key];
    result.clashes.push_back(i.clash);
  }
  // Each form the pwad stores the name in gets its entry, the same new name.
  for (Key key : entriesOrder) {
    if (reasonOf.contains(key)) continue;
    auto forms = pwad.spellings.find(key);
    if (forms == pwad.spellings.end()) {
      result.entries.push_back({KeyText(key), proposal[key]});
      continue;
    }
    // Forms that differ only after the NUL are one name to the list.
    std::vector<std::string> spelled;
    for (const std::array<char, 8>& raw : forms->second) {
      std::string from(raw.data(), strnlen(raw.data(), raw.size()));
      if (std::find(spelled.begin(), spelled.end(), from) != spelled.end()) continue;
      spelled.push_back(from);
      result.entries.push_back({std::move(from), proposal[key]});
    }
  }
  return result;
}


Result Find(const Source& pwad, std::span<const Source> bases, const std::function<bool(Wad::NameClass)>& keeps) {
  return Propose(pwad, FindClashes(pwad, bases, keeps));
}

std::vector<Result> FindAll(std::span<const Source> pwads, std::span<const Source> bases,
                            const std::function<bool(Wad::NameClass)>& keeps) {
  // Every name of every WAD of the run, and each new name once proposed.
  std::unordered_set<Key> used;
  for (const Source& pwad : pwads) AddNames(pwad, used);
  std::vector<Before> before;
  before.reserve(pwads.size());
  std::vector<Result> results;
  for (const Source& pwad : pwads) {
    Findings found = FindClashes(pwad, bases, keeps, before);
    found.used.insert(used.begin(), used.end());
    results.push_back(Propose(pwad, std::move(found)));
    Before done{&pwad, {}};
    for (const Clash& c : results.back().clashes)
      if (!c.proposal.empty()) {
        done.renamed[KeyOfText(c.name)] = c.proposal;
        used.insert(KeyOfText(c.proposal));
      }
    before.push_back(std::move(done));
  }
  return results;
}

std::string ListText(const Result& result) {
  std::string text;
  for (const Entry& e : result.entries) text += e.from + "=" + e.to + ".\n";
  return text;
}

}  // namespace Clashes
