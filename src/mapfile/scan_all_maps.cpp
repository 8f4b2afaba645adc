/*
 * Surveys a folder of map files and prints one table row per map, showing how far its object
 * records could be walked. For each file the payload is unpacked, the place of the object count is
 * found by search, and the records are walked under four coordinate bounds, of which the
 * best-scoring result is reported. A file that cannot be read or shows no count becomes an error
 * row, and the survey goes on.
 */
#include "mapfile/scan_all_maps.hpp"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "core/paths.hpp"

#include "mapfile/object_scanner.hpp"

namespace brimsolt::mapfile::scan_all_maps {

// Tries every byte offset from 50 up to 8000 and takes the first number in range that a plausible
// record header follows. A count of 5 at offset 460 gives {5, 464}; without a match both fields
// stay empty.
terrain_unpacker::ObjectCount find_num_objects(std::string_view d) {
    const std::size_t end = std::min<std::size_t>(d.size(), 8000);
    for (std::size_t p = 50; p < end; ++p) {
        // p is below d.size(), so the subtraction cannot wrap; with fewer than four bytes left,
        // u32 would throw.
        if (d.size() - p < 4) continue;
        const std::uint32_t n = object_scanner::u32(d, p);
        if (n >= 1 && n <= object_scanner::MAX_OBJECT_COUNT && object_scanner::looks_like_header(d, p + 4, 400)) return {n, p + 4};
    }
    return {};
}

namespace {

constexpr std::size_t NAME_WIDTH = 40;

// Number of characters (code points) of UTF-8 text.
std::size_t chars(std::string_view s) {
    std::size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted, so C3 A9 counts once.
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
}

// The text cut to its first `n` characters.
std::string first_chars(std::string_view s, std::size_t n) {
    std::size_t count = 0, i = 0;
    for (; i < s.size(); ++i) {
        // Stops at the lead byte of character n + 1, so no character is split: for C3 A9 61 and n
        // = 1 it breaks at index 2.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && count++ == n) break;
    }
    return std::string(s.substr(0, i));
}

std::string ljust(std::string s, std::size_t width) {
    const std::size_t n = chars(s);
    if (n < width) s.append(width - n, ' ');
    return s;
}

std::string rjust(const std::string& s, std::size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

template <class N>
std::string rnum(N v, std::size_t width) {
    return rjust(std::to_string(v), width);
}

}  // namespace

ScanResult scan_one(const std::filesystem::path& path) {
    ScanResult r;
    std::string payload;
    try {
        payload = object_scanner::read_map_payload(path);
    } catch (const std::exception& e) {
        r.err = e.what();
        return r;
    }
    const auto found = find_num_objects(payload);
    if (!found.count) {
        r.err = "no num_objects found";
        return r;
    }
    bool have = false;
    long long best_score = 0;
    for (std::uint32_t max_coord : {80u, 160u, 240u, 320u}) {
        const auto [objects, end] = object_scanner::scan_objects(payload, *found.start, *found.count, max_coord);
        std::size_t decor = 0, unknown = 0, army = 0, errs = 0;
        for (const auto& o : objects) {
            if (o.base && o.base->int_ver == 0 && !o.army) ++decor;
            unknown += o.unknown_body;
            army += o.army;
            errs += o.error.has_value();
        }
        // An error costs five points: 100 decor, 3 unknown and 2 army records with one error score
        // 100. The casts to signed let the score fall below zero.
        const long long score = static_cast<long long>(decor + unknown + army) - 5 * static_cast<long long>(errs);
        // The first walk is taken whatever its score, even a negative one; on a tie the smaller
        // bound stays.
        if (!have || score > best_score) {
            have = true;
            best_score = score;
            r.n_parsed = objects.size();
            r.decor = decor;
            r.unknown = unknown;
            r.army = army;
            r.errs = errs;
            r.obj_end = end;
            r.max_coord = max_coord;
        }
    }
    r.n_obj = *found.count;
    r.obj_start = *found.start;
    r.decomp_len = payload.size();
    return r;
}

std::filesystem::path MAPS_DIR() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("BRIMSOLT_MAPS_DIR"); env && *env) return env;
    return core::program_dir() / "maps";
}

void main(const std::filesystem::path& maps_dir, std::ostream& out) {
    std::vector<std::string> maps;
    for (const auto& entry : std::filesystem::directory_iterator(maps_dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".h4c") == 0) maps.push_back((maps_dir / name).string());
    }
    // Directory iteration has no specified order; sorting keeps the report the same from run to
    // run.
    std::sort(maps.begin(), maps.end());
    out << "Scanning " << maps.size() << " maps in " << maps_dir.string() << "\n";
    out << ljust("map", NAME_WIDTH) << " " << rjust("n_obj", 6) << " " << rjust("parsed", 6) << " " << rjust("decor", 6)
        << " " << rjust("unk", 4) << " " << rjust("army", 4) << " " << rjust("errs", 4) << " " << rjust("max_c", 6) << "\n";
    int clean = 0, bad = 0, err = 0;
    for (const std::string& path : maps) {
        const std::string name = ljust(first_chars(std::filesystem::path(path).filename().string(), NAME_WIDTH), NAME_WIDTH);
        const ScanResult r = scan_one(path);
        if (r.err) {
            out << name << " ERROR: " << *r.err << "\n";
            ++err;
            continue;
        }
        // A walk that stops short counts as bad even without errors, such as 120 records out of
        // 125.
        if (r.errs == 0 && r.n_parsed == r.n_obj)
            ++clean;
        else
            ++bad;
        out << name << " " << rnum(r.n_obj, 6) << " " << rnum(r.n_parsed, 6) << " " << rnum(r.decor, 6) << " "
            << rnum(r.unknown, 4) << " " << rnum(r.army, 4) << " " << rnum(r.errs, 4) << " " << rnum(r.max_coord, 6) << "\n";
    }
    out << "\nSummary: clean=" << clean << " bad=" << bad << " err=" << err << "\n";
}

}  // namespace brimsolt::mapfile::scan_all_maps
