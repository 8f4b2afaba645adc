// The cache of parsed base maps (the record library's cache lies beside its edits).
#include "generator/shared.hpp"

#include <filesystem>
#include <map>

#include "mapfile/h4c_map.hpp"

namespace brimsolt::generator {

using mapfile::h4c_map::H4CMap;

namespace {

struct BaseMapCache {
    std::map<std::string, H4CMap> maps;
    std::size_t parses = 0;
};

BaseMapCache& base_maps() {
    static BaseMapCache cache;
    return cache;
}

}  // namespace

H4CMap _load_template(const std::string& path) {
    BaseMapCache& cache = base_maps();
    auto it = cache.maps.find(path);
    if (it == cache.maps.end()) {
        H4CMap parsed{std::filesystem::path(path)};
        ++cache.parses;
        it = cache.maps.emplace(path, std::move(parsed)).first;
    }
    return it->second;  // a deep copy: the cached document never changes
}

void _clear_base_map_cache_for_tests() { base_maps() = BaseMapCache{}; }
std::size_t _base_map_parses_for_tests() { return base_maps().parses; }

}  // namespace brimsolt::generator
