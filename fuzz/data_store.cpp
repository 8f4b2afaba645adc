// Fuzz target of the data store: the input read as a plain data file, and as the gzip stream
// inside a scrambled twin. A plain file that reads must read the same after scrambling.
#include <optional>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "data/rmg_data.hpp"
#include "fuzz_support.hpp"

using namespace brimsolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    const auto plain = fuzz::scratch() / "plain.json";
    const auto twin_of = fuzz::scratch() / "twin.json";
    fuzz::write_file(plain, input);
    fuzz::write_file(data::rmg_data::twin(twin_of), data::rmg_data::detail::xor_stream(data::rmg_data::detail::key(), input));

    std::optional<core::Json> value;
    try {
        value = data::rmg_data::read_json(plain);
    } catch (const core::Error&) {
    }
    if (value) {
        fuzz::write_file(data::rmg_data::twin(plain), data::rmg_data::encrypt(input));
        try {
            if (data::rmg_data::read_json(plain) != *value) fuzz::fail("the scrambled form reads differently");
        } catch (const core::Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            fuzz::fail("the scrambled form of a readable file does not read");
        }
        std::filesystem::remove(data::rmg_data::twin(plain));
    }
    try {
        data::rmg_data::read_json(twin_of);
    } catch (const core::Error&) {
    }
    return 0;
}
