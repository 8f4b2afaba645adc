// Reading a large JSON data file whose top level is an object of objects, in file order.
//
// The ordered JSON value checks every new member of an object against all earlier ones, so
// an object of many thousand members parses in quadratic time. Tables of that shape (the
// edge sprite table, the transition statistics) are read through this instead: the members
// of the top-level object, and the entries of each member that is an object, as lists in
// file order; only the entry values become JSON values.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace brimsolt::stages::terrain::member_json {

struct Member {
    std::string name;
    bool is_object = false;
    // The entries of an object member, in file order (repeated keys kept, in order).
    std::vector<std::pair<std::string, core::Json>> entries;
    // The value of a member that is not an object.
    core::Json value;
};

struct Document {
    bool is_object = false;  // whether the top level is an object
    // The members in file order; of two members with one name, the later replaces the earlier.
    std::vector<Member> members;

    // The member of that name, or null.
    const Member* find(const std::string& name) const;
};

// The data file at `path` as data::rmg_data::read_json reads it (plain or scrambled, strict UTF-8,
// no byte-order mark), with the same failures.
Document read(const std::filesystem::path& path);

// The same from JSON text already read; `path` names it in messages.
Document parse(const std::string& text, const std::filesystem::path& path);

}  // namespace brimsolt::stages::terrain::member_json
