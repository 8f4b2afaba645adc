#include "stages/terrain/member_json.hpp"

#include "core/errors.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"

namespace brimsolt::stages::terrain::member_json {

namespace {

using core::Json;

// Events of the parser: the top object and its object members are taken apart here; every
// other value is built as a JSON value through a small stack.
class Collector : public nlohmann::json_sax<Json> {
public:
    explicit Collector(Document& doc) : doc_(doc) {}

    bool null() override { return scalar(Json(nullptr)); }
    bool boolean(bool v) override { return scalar(Json(v)); }
    bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
    bool string(string_t& v) override { return scalar(Json(v)); }
    bool binary(binary_t& v) override { return scalar(Json(v)); }

    bool start_object(std::size_t) override {
        if (building()) return open(Json::object());
        if (depth_ == 0) {
            doc_.is_object = true;
        } else if (depth_ == 1) {
            member().is_object = true;
        } else {
            return open(Json::object());
        }
        ++depth_;
        return true;
    }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return building() ? close() : (--depth_, true); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        if (building()) {
            stack_.back().key = k;
            return true;
        }
        if (depth_ == 1) {
            std::erase_if(doc_.members, [&](const Member& m) { return m.name == k; });
            doc_.members.push_back(Member{k, false, {}, {}});
        } else {
            member().entries.emplace_back(k, Json());
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool building() const { return !stack_.empty(); }
    Member& member() { return doc_.members.back(); }

    // Where a finished value goes when the stack is empty: the top, a member or an entry.
    void place(Json&& v) {
        if (depth_ == 1) member().value = std::move(v);
        else if (depth_ == 2) member().entries.back().second = std::move(v);
        // depth 0: a top level that is not an object, kept nowhere
    }

    bool scalar(Json&& v) {
        if (!building()) {
            place(std::move(v));
        } else if (Frame& top = stack_.back(); top.value.is_array()) {
            top.value.push_back(std::move(v));
        } else {
            top.value[top.key] = std::move(v);
        }
        return true;
    }
    bool open(Json&& container) {
        stack_.push_back(Frame{std::move(container), {}});
        return true;
    }
    bool close() {
        Json done = std::move(stack_.back().value);
        stack_.pop_back();
        return scalar(std::move(done));
    }

    // A value being built, and for an object the key of the member that comes next.
    struct Frame {
        Json value;
        std::string key;
    };

    Document& doc_;
    int depth_ = 0;              // open objects taken apart: the top and a member
    std::vector<Frame> stack_;   // values being built, innermost last
    std::string error_;
};

}  // namespace

const Member* Document::find(const std::string& name) const {
    for (const Member& m : members)
        if (m.name == name) return &m;
    return nullptr;
}

Document parse(const std::string& text, const std::filesystem::path& path) {
    if (!core::is_valid_utf8(text)) throw core::ValueError("data file is not valid UTF-8: " + core::quote(path.string()));
    // The JSON reader would skip a byte-order mark; a data file must not carry one.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        throw core::ValueError("data file begins with a byte-order mark: " + core::quote(path.string()));
    Document doc;
    Collector collector(doc);
    if (!Json::sax_parse(text, &collector))
        throw core::ValueError("data file is not valid JSON: " + core::quote(path.string()) + ": " + collector.error());
    return doc;
}

Document read(const std::filesystem::path& path) { return parse(data::rmg_data::read_bytes(path), path); }

}  // namespace brimsolt::stages::terrain::member_json
