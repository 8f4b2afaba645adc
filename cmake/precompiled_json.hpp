// Part of the precompiled headers (cmake/Precompiled.cmake): uses the ordered JSON value the
// way the program does, so that these instantiations are made once, in the precompiled
// header, instead of in every source that includes core/json.hpp. The function is never
// called, and no source sees it unless it was precompiled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace brimsolt_precompiled {

inline void use_ordered_json() {
    using J = nlohmann::ordered_json;
    J object = J::object();
    J array = J::array({1, 2});
    object["int"] = 1;
    object["int64"] = std::int64_t{1};
    object["size"] = std::size_t{1};
    object["double"] = 1.5;
    object["bool"] = true;
    object["string"] = std::string("text");
    object["null"] = nullptr;
    array.push_back(object);
    array.emplace_back(3);
    const J& read = object;
    (void)read.at("int");
    (void)read["int"];
    (void)read.find("int");
    (void)read.contains("int");
    (void)read.count("int");
    (void)read.value("int", 0);
    (void)read.value("string", std::string());
    (void)read.value("bool", false);
    (void)read.value("double", 0.0);
    for (auto it = read.begin(); it != read.end(); ++it) (void)it.key(), (void)it.value();
    for (const auto& item : read.items()) (void)item.key(), (void)item.value();
    for (const auto& value : read) (void)value;
    (void)read.get<int>();
    (void)read.get<std::int64_t>();
    (void)read.get<double>();
    (void)read.get<bool>();
    (void)read.get<std::string>();
    (void)read.get<std::vector<int>>();
    (void)read.get<std::vector<std::string>>();
    (void)read.get_ref<const std::string&>();
    (void)read.is_object(), (void)read.is_array(), (void)read.is_string(), (void)read.is_number();
    (void)read.is_number_integer(), (void)read.is_boolean(), (void)read.is_null();
    (void)read.size(), (void)read.empty(), (void)read.type(), (void)read.type_name();
    (void)read.dump();
    (void)read.dump(2);
    (void)(read == object), (void)(read != object);
    (void)J::parse(std::string("{}"));
    J copy = read;
    copy = array;
    J moved = std::move(copy);
    (void)moved;
}

}  // namespace brimsolt_precompiled
