/*
 * Gives each catalogue its table's file name and list key for the base class to load, and keeps
 * all five in one function-local static, so whichever accessor or init() runs first does the
 * loading and later calls only hand out references.
 */
#include "reference/reference.hpp"

namespace brimsolt::reference {

ComboArtifactCatalog::ComboArtifactCatalog(const std::optional<std::filesystem::path>& path)
    : ReferenceCatalog(Settings{.file = "combo_artifacts.json", .list_key = "combo_artifacts"}, path) {}

SpellCatalog::SpellCatalog(const std::optional<std::filesystem::path>& path)
    : ReferenceCatalog(Settings{.file = "spell_mask_bits.json", .list_key = ""}, path) {}

bool SpellCatalog::default_allowed(const base::Key& key) const { return exists(key); }

const core::Json* SpellCatalog::level(const base::Key& key) const {
    const core::Json* row = get(key);
    if (!row) return nullptr;
    // A stored JSON null counts as no level, so a caller that gets a pointer always has a real
    // value behind it.
    const core::Json* value = field(*row, "level");
    return value && !value->is_null() ? value : nullptr;
}

SkillCatalog::SkillCatalog(const std::optional<std::filesystem::path>& path)
    : ReferenceCatalog(Settings{.file = "skills.json", .list_key = "skills"}, path) {}

namespace {

// Members are built in declaration order.
struct Shared {
    ArtifactCatalog artifacts;
    ComboArtifactCatalog combo_artifacts;
    SpellCatalog spells;
    SkillCatalog skills;
    ObjectCatalog objects;
};

const Shared& shared() {
    // Initialised once even when threads race here; if a catalogue's constructor throws, nothing
    // is kept and the next call starts again from the first member.
    static const Shared instances;
    return instances;
}

}  // namespace

const ArtifactCatalog& ARTIFACTS() { return shared().artifacts; }
const ComboArtifactCatalog& COMBO_ARTIFACTS() { return shared().combo_artifacts; }
const SpellCatalog& SPELLS() { return shared().spells; }
const SkillCatalog& SKILLS() { return shared().skills; }
const ObjectCatalog& OBJECTS() { return shared().objects; }

void init() { (void)shared(); }

}  // namespace brimsolt::reference
