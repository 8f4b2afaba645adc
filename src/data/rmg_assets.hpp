// Where the data files delivered with the program lie: the "assets" folder of the program's
// own folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace brimsolt::data::rmg_assets {

// The "assets" folder inside the program folder.
const std::filesystem::path& assets_dir();

// The path of the data file `rel` ("/" between folder names) in the assets folder when the
// file or its scrambled twin exists there (always the plain name), else `dev_fallback` as
// given, unchecked. A name with an empty, "." or ".." piece, or an absolute one, is refused
// and answered like a missing file, so that no name reaches outside the folder.
std::optional<std::filesystem::path> asset(std::string_view rel,
                                           std::optional<std::filesystem::path> dev_fallback = std::nullopt);

namespace detail {

// asset() against another folder than the program's.
std::optional<std::filesystem::path> asset_in(const std::filesystem::path& folder, std::string_view rel,
                                              std::optional<std::filesystem::path> dev_fallback);

}  // namespace detail

}  // namespace brimsolt::data::rmg_assets
