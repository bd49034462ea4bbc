// SPDX-License-Identifier: GPL-2.0-or-later
// The resource WADs read once, and the kind of a file.
#include "runs/Bases.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <unordered_set>

#include "RunTime.h"
#include "names/Names.h"
#include "wad/Merge.h"
#ifdef TOLVEK_ARCHIVES
#include "runs/ArchiveResources.h"
#endif

namespace Bases {

// No more than signatureSize bytes are read, and a shorter file hands KindOf just the bytes it
// has, so a 2-byte file is judged on 2 bytes. On a failed read kind keeps the caller's value.
[[gnu::noinline]] bool KindOfFile(Files::File& f, std::uint64_t size, Container::Kind& kind) {
  RunTime::CheckStack(64);
  std::array<std::uint8_t, Container::signatureSize> head{};
  // The minimum is taken in 64 bits, before the narrowing, so a huge size cannot wrap where size_t
  // is 32 bits.
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, head.size()));
  if (!Files::ReadFully(f, 0, std::span<std::uint8_t>(head.data(), n))) return false;
  kind = Container::KindOf(std::span<const std::uint8_t>(head.data(), n));
  return true;
}

// bases and layouts grow in step, so one index serves both, as KeepTextures needs. After a refusal
// they hold the files before the refused one, while files holds that one too.
[[gnu::noinline]] bool Read(const std::vector<std::string>& names, std::vector<std::unique_ptr<Files::File>>& files,
                            std::vector<Checks::Base>& bases, Refusal& refusal, std::vector<Wad::Layout>* layouts) {
  RunTime::CheckStack(64);
  constexpr const char* changed = "changed while it was being read";
  for (const std::string& name : names) {
    // Each File has its own allocation, so references to it stay valid while the vector grows.
    Files::File& f = *files.emplace_back(std::make_unique<Files::File>());
    auto refuse = [&](std::string reason) {
      refusal = {name, std::move(reason)};
      return false;
    };
    Files::OpenForReading(f, std::span<const char>(name.data(), name.size()));
    if (f.status != Files::FileStatus::ok) return refuse(Files::ReasonText(f));
    Files::FileInfo info;
    Files::Inspect(f, info);
    Container::Kind kind = Container::Kind::other;
    // A read that fails with the status still ok means the file no longer matches the size Inspect
    // gave, hence the "changed" reason.
    if (f.status != Files::FileStatus::ok || !KindOfFile(f, info.size, kind))
      return refuse(f.status == Files::FileStatus::ok ? changed : Files::ReasonText(f));
    Checks::Base base{name, {}};
    Wad::Layout layout;
#ifdef TOLVEK_ARCHIVES
    if (kind == Container::Kind::zip) {
      std::string problem;
      if (!ArchiveResources::ReadBase(f, info.size, base.defs, problem))
        return refuse(!problem.empty() ? problem : f.status == Files::FileStatus::ok ? changed : Files::ReasonText(f));
      bases.push_back(std::move(base));
      if (layouts != nullptr) layouts->push_back(std::move(layout));  // an archive has no directory to keep
      continue;
    }
#endif
    // In a build without TOLVEK_ARCHIVES a zip gets here too and is refused like the other kinds.
    if (kind != Container::Kind::other) return refuse(std::string(Container::BaseRefusal(kind)));
    if (!Resources::ReadBase(f, info.size, layout, base.defs))
      return refuse(f.status == Files::FileStatus::ok ? changed : Files::ReasonText(f));
    // ReadBase can succeed on a file that is no WAD; only this flag tells.
    if (!base.defs.isWad)
      return refuse("not a WAD (no IWAD or PWAD header, or a directory that does not fit), so --base cannot use it");
    bases.push_back(std::move(base));
    if (layouts != nullptr) layouts->push_back(std::move(layout));
  }
  return true;
}

// Scans from the end, so the later of two entries with one name wins. Both names go through
// EngineKey, so they compare as keys, not as text.
[[gnu::noinline]] const Wad::Entry* LastEntry(const Wad::Layout& layout, std::string_view name) {
  // EngineKey gets a bare pointer, so the zeros make sure a short name such as PNAMES has eight
  // bytes behind it. The temporary string lives until the statement ends.
  const Resources::Key key = Names::EngineKey(reinterpret_cast<const std::uint8_t*>(std::string(name).append(8, '\0').data()));
  for (auto e = layout.entries.rbegin(); e != layout.entries.rend(); ++e)
    if (e->map < 0 && Names::EngineKey(reinterpret_cast<const std::uint8_t*>(e->name.data())) == key) return &*e;
  return nullptr;
}

bool EntryBytes(const Resources::ReadBytes& read, const Wad::Entry& e, std::vector<std::uint8_t>& bytes) {
  bytes.resize(static_cast<std::size_t>(e.end - e.start));
  return read(e.start, bytes);
}

// First collects the base textures whose names the rename took out of the result, then appends
// them lump by lump. Bytes and definitions are extended together, so that after describes the lump
// that is written.
[[gnu::noinline]] void KeepTextures(const std::vector<Checks::Base>& bases, const std::vector<Wad::Layout>& layouts,
                                    const Resources::Definitions& before, Resources::Definitions& after,
                                    bool wholeFields, const TextureLumps& lumps) {
  RunTime::CheckStack(64);
  struct Lost {
    Resources::Key name, now;
    std::size_t base;
  };
  std::vector<Lost> lost[2];  // by the result's texture lump, TEXTURE1 and TEXTURE2
  // The kept textures' patches, numbered by the result's PNAMES, until `after` takes them into its store.
  std::vector<std::vector<Resources::TexturePatch>> keptPatches;
  // With equal counts, index i is the same texture before and after. Otherwise the new name stays
  // 0 and the messages leave it out.
  const bool sameOrder = before.textures.size() == after.textures.size();
  std::unordered_set<Resources::Key> defined, seen;
  for (const Resources::Texture& t : after.textures) defined.insert(t.name);
  std::vector<std::unordered_set<Resources::Key>> ofBase(bases.size());
  for (std::size_t k = 0; k < bases.size(); ++k)
    for (const Resources::Texture& t : bases[k].defs.textures) ofBase[k].insert(t.name);
  for (std::size_t i = 0; i < before.textures.size(); ++i) {
    const Resources::Texture& t = before.textures[i];
    // The first of a name is the pwad's definition of it.
    if (!seen.insert(t.name).second || defined.count(t.name) != 0) continue;
    // Runs from the last base to the first (2, 1, 0 for three), so the latest base that defines
    // the name supplies the definition.
    for (std::size_t k = bases.size(); k-- > 0;)
      if (ofBase[k].count(t.name) != 0) {
        lost[t.lump - 1].push_back({t.name, sameOrder ? after.textures[i].name : 0, k});
        break;
      }
  }
  for (int lump = 1; lump <= 2; ++lump) {
    if (lost[lump - 1].empty()) continue;
    std::vector<std::uint8_t> bytes, pnamesBytes;
    bool changed = false;
    if (!lumps.read(lump, bytes, pnamesBytes)) continue;
    for (const Lost& l : lost[lump - 1]) {
      const Checks::Base& base = bases[l.base];
      const Resources::Texture* t = Resources::FindTexture(base.defs.textures, l.name);
      const std::string name = Resources::NameText(l.name);
      const std::string now = l.now != 0 ? " (now " + Resources::NameText(l.now) + ")" : "";
      if (!wholeFields) {
        lumps.warn("the pwad's texture " + name + now + " stood for " + base.name + "'s, whose maps now miss it; "
                   "a rename of whole name fields (--only=textures) keeps " + base.name + "'s definition of " + name +
                   " beside it");
        continue;
      }
      std::vector<std::uint8_t> fromBytes, fromPnamesBytes, grown;
      // Stands unless AppendTextures runs and replaces it; an empty text means success. An
      // archive's layout is empty, so its textures end with this reason.
      std::string problem = "its texture list cannot be read again";
      if (l.base < layouts.size() && base.defs.source != nullptr) {
        // t->lump is the texture's place in the base, which may differ from lump, its place in the
        // result.
        const Wad::Entry* from = LastEntry(layouts[l.base], t->lump == 1 ? "TEXTURE1" : "TEXTURE2");
        const Wad::Entry* fromPnames = LastEntry(layouts[l.base], "PNAMES");
        if (from != nullptr && fromPnames != nullptr && EntryBytes(*base.defs.source, *from, fromBytes) &&
            EntryBytes(*base.defs.source, *fromPnames, fromPnamesBytes)) {
          Merge::Name wanted{};
          std::memcpy(wanted.data(), &l.name, sizeof wanted);
          problem = Merge::AppendTextures(bytes, pnamesBytes, fromBytes, fromPnamesBytes, {wanted}, grown);
        }
      }
      if (!problem.empty()) {
        lumps.warn(base.name + "'s definition of the texture " + name + " is not kept beside the renamed one" + now + ": " +
                   problem);
        continue;
      }
      // The next lost texture is appended to this grown lump, so the additions add up and one
      // write at the end is enough.
      bytes = std::move(grown);
      changed = true;
      Resources::Texture kept = *t;
      kept.lump = lump;
      // When keptPatches grows, the inner vectors are moved with their buffers, so views of
      // earlier patches stay valid.
      auto& patches = keptPatches.emplace_back(kept.patches.begin(), kept.patches.end());
      for (Resources::TexturePatch& p : patches) {
        const Resources::Key patch = base.defs.pnames.at(static_cast<std::size_t>(p.pname));
        // Patch numbers are positions in a PNAMES list, and the base's differs from the result's.
        // Number 3 in the base becomes 12 if the same name is at index 12 of after.pnames.
        p.pname = static_cast<std::int32_t>(std::find(after.pnames.begin(), after.pnames.end(), patch) - after.pnames.begin());
      }
      kept.patches = patches;
      after.textures.push_back(std::move(kept));
      lumps.warn("keeps " + base.name + "'s definition of the texture " + name + " beside the renamed one" + now +
                 ", so that " + base.name + "'s maps still find " + name);
    }
    if (changed) lumps.write(lump, std::move(bytes));
  }
  // Has to run before the return, which destroys keptPatches and the patches that the kept
  // textures refer to.
  if (!keptPatches.empty()) Resources::OwnPatches(after);
}

}  // namespace Bases
