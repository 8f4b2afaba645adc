/*
 * Points the base catalogue at one table and takes permission from "placeable", so a row lacking
 * the field is refused where the base's own rule would allow it.
 */
#include "reference/artifacts.hpp"

namespace brimsolt::reference::artifacts {

ArtifactCatalog::ArtifactCatalog(const std::optional<std::filesystem::path>& path)
    : ReferenceCatalog(Settings{.file = "artifact_mask_bits.json", .list_key = ""}, path) {}

bool ArtifactCatalog::default_allowed(const base::Key& key) const {
    const core::Json* row = get(key);
    if (!row) return false;
    const core::Json* value = field(*row, "placeable");
    return value && core::truthy(*value);
}

}  // namespace brimsolt::reference::artifacts
