// The reference catalogues of the program: artifacts, combination artifacts, spells, skills
// and the object-type view, each built once per process as a shared instance. The rest of
// the program reaches artifacts, spells and skills by name only through these.
#pragma once

#include "reference/artifacts.hpp"
#include "reference/base.hpp"
#include "reference/objects.hpp"

namespace brimsolt::reference {

using base::ReferenceCatalog;
using artifacts::ArtifactCatalog;
using objects::ObjectCatalog;

// "combo_artifacts.json", rows under "combo_artifacts".
class ComboArtifactCatalog : public ReferenceCatalog {
public:
    explicit ComboArtifactCatalog(const std::optional<std::filesystem::path>& path = std::nullopt);
};

// "spell_mask_bits.json", whose root is the row array. Every spell in the table is allowed
// by default, whatever its row says.
class SpellCatalog : public ReferenceCatalog {
public:
    explicit SpellCatalog(const std::optional<std::filesystem::path>& path = std::nullopt);
    bool default_allowed(const base::Key& key) const override;
    // The row's "level" as stored; null for an unknown key or a row without one.
    const core::Json* level(const base::Key& key) const;
};

// "skills.json", rows under "skills".
class SkillCatalog : public ReferenceCatalog {
public:
    explicit SkillCatalog(const std::optional<std::filesystem::path>& path = std::nullopt);
};

// The shared instances. The first use of any builds all five, in this order, each of the
// first four reading its table from the db folder; a table that cannot be read fails that use.
const ArtifactCatalog& ARTIFACTS();
const ComboArtifactCatalog& COMBO_ARTIFACTS();
const SpellCatalog& SPELLS();
const SkillCatalog& SKILLS();
const ObjectCatalog& OBJECTS();

// Builds the shared instances now; the program calls it at start-up in every mode.
void init();

}  // namespace brimsolt::reference
