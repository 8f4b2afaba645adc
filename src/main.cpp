// Brimsolt RMG: start-up. Until map generation is in place the program reports what it
// has: its version, its folder and whether the native library answers.
#include <dlfcn.h>

#include <iostream>
#include <string>

#include "core/paths.hpp"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    using brimsolt::core::program_dir;
    std::cout << "Brimsolt RMG " << BRIMSOLT_VERSION << "\n";
    std::cout << "program folder: " << program_dir().string() << "\n";
    const std::string library = (program_dir() / "brimsolt_core.so").string();
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    int answer = 0;
    if (handle) {
        auto ping = reinterpret_cast<int (*)()>(dlsym(handle, "bc_ping"));
        if (ping) answer = ping();
    }
    std::cout << "native library: " << (answer == 1 ? "loaded" : "missing") << "\n";
    std::cout << "Map generation is not built yet: this build checks its start-up only.\n";
    return 0;
}
