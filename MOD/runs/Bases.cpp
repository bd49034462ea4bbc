// SPDX-License-Identifier: GPL-2.0-or-later
// The resource WADs read once, and the kind of a file.
#include "runs/Bases.h"

#include <algorithm>
#include <array>
#include <span>

#include "RunTime.h"
#ifdef TOLVEK_ARCHIVES
#include "runs/ArchiveResources.h"
#endif

namespace Bases {

[[gnu::noinline]] bool KindOfFile(Files::File& f, std::uint64_t size, Container::Kind& kind) {
  RunTime::CheckStack(64);
  std::array<std::uint8_t, Container::signatureSize> head{};
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, head.size()));
  if (!Files::ReadFully(f, 0, std::span<std::uint8_t>(head.data(), n))) return false;
  kind = Container::KindOf(std::span<const std::uint8_t>(head.data(), n));
  return true;
}

[[gnu::noinline]] bool Read(const std::vector<std::string>& names, std::vector<std::unique_ptr<Files::File>>& files,
                            std::vector<Checks::Base>& bases, Refusal& refusal, std::vector<Wad::Layout>* layouts) {
  RunTime::CheckStack(64);
  constexpr const char* changed = "changed while it was being read";
  for (const std::string& name : names) {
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
    if (kind != Container::Kind::other) return refuse(std::string(Container::BaseRefusal(kind)));
    if (!Resources::ReadBase(f, info.size, layout, base.defs))
      return refuse(f.status == Files::FileStatus::ok ? changed : Files::ReasonText(f));
    if (!base.defs.isWad)
      return refuse("not a WAD (no IWAD or PWAD header, or a directory that does not fit), so --base cannot use it");
    bases.push_back(std::move(base));
    if (layouts != nullptr) layouts->push_back(std::move(layout));
  }
  return true;
}

}  // namespace Bases
