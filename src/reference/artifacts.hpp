// The artifact catalogue: "artifact_mask_bits.json", whose root is the row array.
#pragma once

#include "reference/base.hpp"

namespace brimsolt::reference::artifacts {

class ArtifactCatalog : public base::ReferenceCatalog {
public:
    explicit ArtifactCatalog(const std::optional<std::filesystem::path>& path = std::nullopt);
    // False for an unknown key; otherwise the truth of the row's "placeable", a row without
    // it counting as not allowed.
    bool default_allowed(const base::Key& key) const override;
};

}  // namespace brimsolt::reference::artifacts
