/*
 * Turns a template into JSON documents and writes them to disk as a folder. The to_jsonable
 * overloads all forward to record_json, and template_to_dicts builds on the same forms to split
 * one template into three documents. dump takes those documents, checks the zone ids, fills a
 * hidden staging folder next to the target and renames it into place. Helpers report failure by
 * throwing, which lets dump clear the staging folder in a single handler.
 */
#include "authoring/serializer.hpp"

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "authoring/field_groups.hpp"
#include "authoring/json_text.hpp"
#include "authoring/record_json.hpp"
#include "authoring/schema.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"

namespace brimsolt::authoring::serializer {
namespace {

namespace fs = std::filesystem;
using core::Json;

// The id becomes a path component below zones/, so a separator or drive prefix could send the
// write elsewhere. The drive test needs a letter and then a colon: "C:x" is refused, "1:x" passes
// it.
void refuse_bad_zone_file_name(const domain::ZoneId& id) {
    const std::string name = id.str();
    const bool drive = name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
    if (name.empty() || name == "." || name == ".." || drive || name.find_first_of("/\\") != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw core::ValueError("zone id " + id.repr() + " cannot name a zone file");
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::error_code& ec) {
    throw core::IoError(what + " " + core::quote(path.string()) + ": " + ec.message());
}

// The stream is closed before it is tested, because buffered bytes may reach the disk only then
// and a late write error would otherwise go unseen.
void _write(const fs::path& path, const Json& obj) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) fail("cannot create folder", path.parent_path(), ec);
    const std::string text = json_text::file_text(obj);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw core::IoError("cannot write " + core::quote(path.string()));
}

// A file that does not exist is no error for fs::remove, so callers may pass a path that may be
// absent.
void remove_file(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) fail("cannot remove", path, ec);
}

// Sharing the target's parent lets dump move the folder by a plain rename. Process id and counter
// keep names apart between processes and calls: for "maps/a", purpose "writing" and process 41,
// the first is "maps/.a.writing-41-0".
fs::path sibling(const fs::path& folder, const char* purpose) {
    static std::atomic<unsigned> counter{0};
    const std::string name = "." + folder.filename().string() + "." + purpose + "-" + std::to_string(::getpid()) +
                             "-" + std::to_string(counter++);
    return folder.parent_path() / name;
}

// The folder's own path without a trailing separator, so that it has a name and a parent.
fs::path normal_folder(const std::string& folder) {
    // "maps/a/" has an empty file name after normalizing, so its parent "maps/a" is taken; a bare
    // "a" becomes "./a".
    fs::path p = fs::path(folder).lexically_normal();
    if (!p.has_filename()) p = p.parent_path();
    if (p.parent_path().empty()) p = fs::path(".") / p;
    return p;
}

}  // namespace

Json to_jsonable(const domain::template_::Template& v) { return record_json::to_json(v); }
Json to_jsonable(const domain::Zone& v) { return record_json::to_json(v); }
Json to_jsonable(const domain::connection::Connection& v) { return record_json::to_json(v); }
Json to_jsonable(const domain::rules::ObjectRule& v) { return record_json::to_json(v); }
Json to_jsonable(const domain::rules::TreasureBand& v) { return record_json::to_json(v); }
Json to_jsonable(const domain::rules::AvailabilityPolicy& v) { return record_json::to_json(v); }
Json to_jsonable(const domain::rules::PortalPair& v) { return record_json::to_json(v); }
Json to_jsonable(domain::rules::ZoneType v) { return record_json::to_json(v); }
Json to_jsonable(domain::rules::ConnectionType v) { return record_json::to_json(v); }
Json to_jsonable(domain::rules::TemplateKind v) { return record_json::to_json(v); }

FolderDicts template_to_dicts(const domain::template_::Template& t) {
    FolderDicts out;
    Json flat = record_json::to_json(t);
    flat.erase("zones");
    flat.erase("connections");
    out.template_object = field_groups::group(flat);
    Json order = Json::array();
    // Separate zone files carry no order among themselves, so the ids are also collected for
    // "_zone_order".
    for (const auto& [id, zone] : t.zones) {
        out.zones.insert_or_assign(id, record_json::to_json(zone));
        order.push_back(id.to_json());
    }
    out.template_object["_zone_order"] = std::move(order);
    out.connections = record_json::to_json(t.connections);
    return out;
}

std::string dump(const domain::template_::Template& t, const std::string& folder) {
    const FolderDicts dicts = template_to_dicts(t);
    for (const auto& [id, zone] : dicts.zones) refuse_bad_zone_file_name(id);

    const fs::path target = normal_folder(folder);
    const fs::path staging = sibling(target, "writing");
    std::error_code ec;
    // Something that is no folder stands where the folder goes: it is not replaced.
    if (fs::exists(fs::symlink_status(target, ec)) && !fs::is_directory(target, ec))
        fail("cannot create folder", target, std::make_error_code(std::errc::not_a_directory));
    try {
        // Start from a copy of the old folder so that files this writer does not own stay.
        if (fs::is_directory(target, ec)) {
            // Symbolic links are copied as links, not as the content they point to.
            fs::copy(target, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
            if (ec) fail("cannot copy", target, ec);
        }
        const fs::path zones = staging / "zones";
        fs::create_directories(zones, ec);
        if (ec) fail("cannot create folder", zones, ec);
        // Every zone data file goes, plain or scrambled, or the loader would read old zones.
        for (const std::string& path : schema::detail::_json_paths(zones.string())) {
            // The listed path is the plain name even when only the scrambled file exists, so each
            // form is tested separately.
            if (fs::exists(path)) remove_file(path);
            if (fs::exists(data::rmg_data::twin(path))) remove_file(data::rmg_data::twin(path));
        }
        for (const char* name : {"template.json", "connections.json"}) remove_file(data::rmg_data::twin(staging / name));

        _write(staging / "template.json", dicts.template_object);
        for (const auto& [id, zone] : dicts.zones) _write(zones / (id.str() + ".json"), zone);
        _write(staging / "connections.json", dicts.connections);

        // Swap the new folder in; the old one is restored when the swap fails half-way.
        if (fs::exists(target, ec)) {
            const fs::path old = sibling(target, "old");
            // The old folder must move away first, since a rename cannot replace a directory that
            // has content.
            fs::rename(target, old, ec);
            if (ec) fail("cannot move aside", target, ec);
            fs::rename(staging, target, ec);
            if (ec) {
                // A separate error code keeps the reason of the failed swap in ec for the message.
                std::error_code restore;
                fs::rename(old, target, restore);
                fail("cannot move into place", target, ec);
            }
            // The new folder is already in place here, so a failure to delete the old one does not
            // fail the call.
            fs::remove_all(old, ec);
        } else {
            fs::create_directories(target.parent_path(), ec);
            fs::rename(staging, target, ec);
            if (ec) fail("cannot move into place", target, ec);
        }
    } catch (...) {
        // The error code overload does not throw filesystem errors, so the original exception is
        // the one passed on.
        std::error_code cleanup;
        fs::remove_all(staging, cleanup);
        throw;
    }
    return folder;
}

}  // namespace brimsolt::authoring::serializer
