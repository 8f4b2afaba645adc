/*
 * Splits a raw object record into an ObjectBlob and offers small tools for comparing and dumping a
 * folder of such records. Control runs from main through load_type, which hands the bytes of each
 * sample file to parse_blob, and on to hex_dump_blob for the first few results. parse_blob moves
 * one offset forward through the record and returns no value at the first field that does not fit.
 * common_prefix and common_suffix stand apart from that path and work on blobs the caller has
 * already loaded.
 */
#include "mapfile/blob_format_re.hpp"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <set>
#include <sstream>
#include <system_error>

#include "core/errors.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "mapfile/h4c_gzip.hpp"
#include "mapfile/h4c_stream.hpp"
#include "mapfile/object_scanner.hpp"

namespace brimsolt::mapfile::blob_format_re {

namespace fs = std::filesystem;

namespace {

// No bounds check: p + 1 must lie inside b. The casts through unsigned char keep bytes of 0x80 and
// above from being sign-extended; the bytes 34 12 give 0x1234.
std::uint32_t le16(std::string_view b, std::size_t p) {
    return static_cast<unsigned char>(b[p]) | (static_cast<std::uint32_t>(static_cast<unsigned char>(b[p + 1])) << 8);
}

const char HEX[] = "0123456789abcdef";

void put_hex(std::string& out, unsigned char byte) {
    out += HEX[byte >> 4];
    out += HEX[byte & 15];
}

// A u16 byte count at q and that many CP1251 bytes, advancing q; none when the text runs
// past the end or does not decode.
std::optional<std::string> read_text(std::string_view b, std::size_t& q) {
    // The caller must have checked that the two count bytes lie inside b, since only the text
    // after them is checked here. On failure q has already moved, so the record has to be dropped.
    const std::size_t n = le16(b, q);
    q += 2;
    if (q + n > b.size()) return std::nullopt;
    auto text = h4c_stream::cp1251_decode_strict(b.substr(q, n));
    q += n;
    return text;
}

// The set makes the values distinct and ascending, so a limit keeps the smallest ones: 3, 7 and 9
// with limit 2 give "[3, 7]". An empty set gives "[]".
std::string number_list(const std::set<std::size_t>& values, std::size_t limit) {
    std::string out = "[";
    std::size_t i = 0;
    for (std::size_t v : values) {
        if (i == limit) break;
        if (i++) out += ", ";
        out += std::to_string(v);
    }
    return out + "]";
}

}  // namespace

std::string ObjectBlob::body_hex(std::string_view sep) const {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (i) out += sep;
        put_hex(out, static_cast<unsigned char>(body[i]));
    }
    return out;
}

std::optional<ObjectBlob> parse_blob(std::string_view b, std::string_view file_name) {
    const std::size_t len = b.size();
    // Position and flag take 13 bytes and the name's count two more, so this check covers the
    // header read and the count at offset 13. With empty texts and an empty body, a record that
    // passes the later checks has 13 + 2 + 2 + 3 * 4 + 2 = 31 bytes.
    if (len < 16) return std::nullopt;
    ObjectBlob r;
    const object_scanner::RecordHeader head = object_scanner::record_header(b);
    r.row = head.row;
    r.col = head.col;
    r.level = head.level;
    r.flag = static_cast<unsigned char>(head.flag);
    if (r.flag != 0) return std::nullopt;
    std::size_t q = 13;
    auto name = read_text(b, q);
    if (!name) return std::nullopt;
    r.name = std::move(*name);
    if (q + 2 > len) return std::nullopt;
    if (le16(b, q) != 0) return std::nullopt;
    q += 2;
    // The two arrays pair each id with its text in record order, so reordering either one would
    // put values into the wrong fields.
    std::uint32_t* ids[] = {&r.idA, &r.idB, &r.idC};
    std::string* names[] = {&r.type, &r.subtype, &r.biome};
    for (int i = 0; i < 3; ++i) {
        // Four bytes cover the id and the text's count, which read_text reads without a check of
        // its own.
        if (q + 4 > len) return std::nullopt;
        *ids[i] = le16(b, q);
        q += 2;
        auto text = read_text(b, q);
        if (!text) return std::nullopt;
        *names[i] = std::move(*text);
    }
    if (q + 2 > len) return std::nullopt;
    r.int_ver = le16(b, q);
    q += 2;
    // q may equal len here; the body is then empty and the record still valid.
    r.header_end = q;
    r.body = std::string(b.substr(q));
    r.file_name = std::string(file_name);
    r.full = std::string(b);
    return r;
}

fs::path ROOT() {
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("BRIMSOLT_RECORD_SAMPLES"); env && *env) return fs::path(env);
    return core::program_dir() / "object_samples";
}

std::vector<ObjectBlob> load_type(const std::string& type_name, const fs::path& root) {
    std::vector<ObjectBlob> out;
    const fs::path folder = root / type_name;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    // Directory iteration has no defined order, so the files are collected and sorted before
    // parsing. The pair sorts by lower-cased name first and by path where two names differ only in
    // case.
    std::vector<std::pair<std::string, fs::path>> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string lower = core::to_lower(name);
        if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".bin") == 0) files.emplace_back(lower, it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& [lower, path] : files) {
        try {
            if (auto blob = parse_blob(h4c_gzip::read_file_bytes(path), path.filename().string())) out.push_back(std::move(*blob));
        } catch (const std::exception&) {
            // An unreadable sample is skipped like a malformed one.
        }
    }
    return out;
}

std::vector<ObjectBlob> load_type(const std::string& type_name) { return load_type(type_name, ROOT()); }

std::size_t common_prefix(const std::vector<ObjectBlob>& blobs) {
    if (blobs.empty()) return 0;
    std::size_t m = blobs.front().body.size();
    for (const auto& b : blobs) m = std::min(m, b.body.size());
    const std::string& first = blobs.front().body;
    // m is the shortest body's length, so no index runs past a body. Bodies "abcd" and "abxd"
    // first differ at index 2, which is also the count returned.
    for (std::size_t i = 0; i < m; ++i)
        for (const auto& b : blobs)
            if (b.body[i] != first[i]) return i;
    return m;
}

std::size_t common_suffix(const std::vector<ObjectBlob>& blobs) {
    if (blobs.empty()) return 0;
    std::size_t m = blobs.front().body.size();
    for (const auto& b : blobs) m = std::min(m, b.body.size());
    const std::string& first = blobs.front().body;
    // i counts back from each body's own end, so bodies of different lengths line up at the tail.
    // "xab" and "yyab" differ at i = 3, giving 2. For identical bodies prefix and suffix both
    // cover the whole body, so the two counts may overlap.
    for (std::size_t i = 1; i <= m; ++i)
        for (const auto& b : blobs)
            if (b.body[b.body.size() - i] != first[first.size() - i]) return i - 1;
    return m;
}

std::string hex_dump_blob(const ObjectBlob& b, std::size_t width) {
    if (width == 0) throw core::ValueError("hex dump width must be positive");
    std::string out = "# " + b.file_name + "\n#   type='" + b.type + "' subtype='" + b.subtype + "' biome='" +
                      b.biome + "' int_ver=" + std::to_string(b.int_ver) + " body_len=" + std::to_string(b.body.size());
    for (std::size_t off = 0; off < b.body.size(); off += width) {
        const std::size_t n = std::min(width, b.body.size() - off);
        std::string offset;
        // Builds the digits from the lowest up. Offset 0 yields none and becomes "0000" through
        // the padding, 32 becomes "0020", and offsets above ffff simply grow wider.
        for (std::size_t v = off; v; v >>= 4) offset.insert(offset.begin(), HEX[v & 15]);
        if (offset.size() < 4) offset.insert(0, 4 - offset.size(), '0');
        std::string hex, chars;
        for (std::size_t i = 0; i < n; ++i) {
            const auto byte = static_cast<unsigned char>(b.body[off + i]);
            if (i) hex += ' ';
            put_hex(hex, byte);
            chars += (byte >= 32 && byte <= 126) ? static_cast<char>(byte) : '.';
        }
        // n bytes fill 3n - 1 characters, so padding to width * 3 keeps the character column
        // aligned when the last row is short.
        hex.resize(std::max(hex.size(), width * 3), ' ');
        out += "\n  " + offset + "  " + hex + "  " + chars;
    }
    return out;
}

void main(const std::vector<std::string>& type_names, std::ostream& out, const fs::path& root) {
    std::vector<std::string> types = type_names;
    // Only listed folders are sorted; names passed in keep their order. A missing root throws only
    // on this path, while a named type without a folder is reported as NO BLOBS.
    if (types.empty()) {
        std::error_code ec;
        fs::directory_iterator it(root, ec);
        if (ec) throw core::FileNotFoundError("No such file or directory: " + core::quote(root.string()));
        for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec)) types.push_back(it->path().filename().string());
        std::sort(types.begin(), types.end());
    }
    for (const std::string& t : types) {
        const std::vector<ObjectBlob> blobs = load_type(t, root);
        if (blobs.empty()) {
            out << "--- " << t << ": NO BLOBS\n";
            continue;
        }
        std::set<std::size_t> versions, lengths;
        for (const auto& b : blobs) {
            versions.insert(b.int_ver);
            lengths.insert(b.body.size());
        }
        // Versions are listed in full, lengths only up to the ten smallest; the dots are printed
        // either way.
        out << "--- " << t << ": " << blobs.size() << " blobs, int_vers=" << number_list(versions, versions.size())
            << ", body lens=" << number_list(lengths, 10) << "...\n";
        for (std::size_t i = 0; i < blobs.size() && i < 3; ++i) out << hex_dump_blob(blobs[i]) << "\n\n";
    }
}

}  // namespace brimsolt::mapfile::blob_format_re
