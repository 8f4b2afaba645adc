/*
 * Turns a relative asset name into a path below a folder, checking the name piece by piece before
 * looking for the file or its scrambled twin.
 */
#include "data/rmg_assets.hpp"

#include "core/paths.hpp"
#include "data/rmg_data.hpp"

namespace brimsolt::data::rmg_assets {

namespace fs = std::filesystem;

const fs::path& assets_dir() {
    static const fs::path dir = core::program_dir() / "assets";
    return dir;
}

std::optional<fs::path> asset(std::string_view rel, std::optional<fs::path> dev_fallback) {
    return detail::asset_in(assets_dir(), rel, std::move(dev_fallback));
}

namespace detail {

std::optional<fs::path> asset_in(const fs::path& folder, std::string_view rel, std::optional<fs::path> dev_fallback) {
    fs::path joined = folder;
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = rel.find('/', start);
        std::string_view piece = rel.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        fs::path part{std::string(piece)};
        // Checked before the join because an absolute piece would replace the path built so far. A
        // doubled or trailing slash, or an empty name, gives an empty piece and ends here too.
        if (piece.empty() || piece == "." || piece == ".." || part.is_absolute() || part.has_root_name()) {
            return dev_fallback;
        }
        joined /= part;
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    if (data::rmg_data::exists(joined)) return joined;
    return dev_fallback;
}

}  // namespace detail

}  // namespace brimsolt::data::rmg_assets
