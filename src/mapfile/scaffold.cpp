/*
 * Builds blank map documents from a template that is cached after its first load. The template's
 * bytes come from an asset file or, when that is absent, from a donor map; parse_blob splits them,
 * and one mutex guards the slots for the bytes and the split parts. derive_blob writes the parts
 * in the order parse_blob reads them, so the two have to change together.
 */
#include "mapfile/scaffold.hpp"

#include <algorithm>
#include <mutex>

#include "core/errors.hpp"
#include "core/paths.hpp"
#include "data/rmg_assets.hpp"
#include "data/rmg_data.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/terrain_unpacker.hpp"

namespace brimsolt::mapfile::scaffold {

namespace {

constexpr std::string_view SCAFFOLD_REL_ = "scaffold.bin";
constexpr std::size_t FILE_HEADER_LEN_ = 15;

// The cache slots. They are filled once and never changed afterwards, so the references
// handed out stay valid; the lock only orders the first fills.
std::mutex cache_mutex;
std::optional<Bytes> BLOB_;
std::optional<detail::Parsed> PARSED_;
int blob_reads = 0;
std::filesystem::path assets_override;
std::filesystem::path donor_override;

std::optional<std::filesystem::path> locate_asset() {
    if (!assets_override.empty()) {
        return data::rmg_assets::detail::asset_in(assets_override, SCAFFOLD_REL_, std::nullopt);
    }
    return data::rmg_assets::asset(SCAFFOLD_REL_);
}

// The caller must hold cache_mutex. It is not recursive, so _parsed calls this rather than _blob,
// which would lock it a second time.
const Bytes& blob_locked() {
    if (BLOB_) return *BLOB_;
    const auto path = locate_asset();
    Bytes bytes = (path && data::rmg_data::exists(*path)) ? data::rmg_data::read_bytes(*path) : derive_blob();
    // Reached only once the bytes were obtained, from either source; after an exception the slot
    // stays empty and the next call tries again.
    ++blob_reads;
    BLOB_ = std::move(bytes);
    return *BLOB_;
}

}  // namespace

Bytes derive_blob(const std::filesystem::path& donor_path) {
    const H4CMap donor(donor_path.empty() ? detail::donor_dev() : donor_path);
    Bytes out = donor.file_header.value_or(Bytes());
    out += h4c_scenario::serialize_scenario_map(donor.scenario.value());
    if (donor.events) out += h4c_events::serialize_events(*donor.events);
    out += donor.middle;
    return out;
}

Bytes derive_blob() { return derive_blob(detail::donor_dev()); }

H4CMap build(int map_size, int num_levels) {
    const detail::Parsed& p = detail::_parsed();
    H4CMap m;
    m.file_header = p.file_header;
    m.scenario = p.scenario;
    m.events = p.events;
    m.middle = p.middle;
    m.scenario->map_size = map_size;
    m.scenario->num_levels = num_levels;
    m.sub_version = m.scenario->scenario_version;
    const auto& geo = m.geo.emplace(map_size, num_levels);
    m.tiles.assign(static_cast<std::size_t>(geo.total_tiles),
                   terrain_unpacker::make_uniform_tile(terrain_unpacker::TERRAIN_GRASS, 0));
    m.objects.clear();
    m.num_objects = 0;
    m.objects_blob = Bytes();
    m._objects_trailing.clear();
    m._objects_dirty = true;
    // The lookup result is dereferenced unchecked, so map_size must be a size it knows. A negative
    // num_levels counts as 0 here, since the cast would turn it into a huge length.
    const std::int64_t per_level = *grid::map_geometry::elevation_by_size(map_size);
    m.elevation.assign(static_cast<std::size_t>(per_level * std::max(num_levels, 0)), '\0');
    m.placed_events_raw.clear();
    return m;
}

namespace detail {

Parsed parse_blob(std::string_view blob) {
    Parsed p;
    const std::size_t head = std::min(blob.size(), FILE_HEADER_LEN_);
    p.file_header = Bytes(blob.substr(0, head));
    const std::string_view d = blob.substr(head);
    h4c_stream::Stream s(d);
    p.scenario = h4c_scenario::parse_scenario_map(s);
    const std::size_t e = s.pos;
    try {
        p.events = h4c_events::read_events(s);
    } catch (const core::Error&) {
        p.events.reset();
        // A failed read may have moved the stream; going back to e keeps those bytes at the front
        // of the middle section.
        s.pos = e;
    }
    p.middle = Bytes(d.substr(s.pos));
    return p;
}

const Bytes& _blob() {
    std::lock_guard lock(cache_mutex);
    return blob_locked();
}

const Parsed& _parsed() {
    std::lock_guard lock(cache_mutex);
    if (PARSED_) return *PARSED_;
    // If parsing throws, PARSED_ stays empty while the raw bytes remain cached, so a retry parses
    // without reading again.
    Parsed p = parse_blob(blob_locked());
    PARSED_ = std::move(p);
    return *PARSED_;
}

// Takes no lock, because blob_locked reaches it through derive_blob with the mutex already held.
std::filesystem::path donor_dev() {
    if (!donor_override.empty()) return donor_override;
    return core::program_dir() / "dev" / "donor.h4c";
}

void set_assets_folder_for_tests(const std::filesystem::path& folder) {
    std::lock_guard lock(cache_mutex);
    assets_override = folder;
}

void set_donor_path_for_tests(const std::filesystem::path& path) {
    std::lock_guard lock(cache_mutex);
    donor_override = path;
}

// References handed out earlier by _blob and _parsed dangle after this; the overrides stay set.
void reset_cache_for_tests() {
    std::lock_guard lock(cache_mutex);
    BLOB_.reset();
    PARSED_.reset();
    blob_reads = 0;
}

int blob_reads_for_tests() {
    std::lock_guard lock(cache_mutex);
    return blob_reads;
}

}  // namespace detail

}  // namespace brimsolt::mapfile::scaffold
