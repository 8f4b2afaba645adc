// Brimsolt RMG: the program's one entry point. The tables every mode needs are read first
// (after the generator's options, whose help and refusals need none); then "--selftest" runs
// the self-test, "--generate" the command-line generator, and with neither the program opens
// its window.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <tcl.h>
#include <tk.h>

#include "app/cli_generate.hpp"
#include "app/rmg_gui.hpp"
#include "app/selftest.hpp"
#include "app/startup.hpp"
#include "app/window_libraries.hpp"
#include "data/rmg_data.hpp"

namespace {

// The window: Tcl and Tk loaded, one interpreter with Tk, the main window built on it, and the
// event loop until the window is destroyed.
int run_window(const char* argv0) {
    using namespace brimsolt;
    std::string error;
    Tcl_Interp* interp = app::window_libraries::open_interp(argv0, error);
    if (!interp) {
        // Without a display (or without Tcl and Tk) every other argument (--help, --version,
        // ...) would end here too: say what failed and where the command line is described.
        std::cerr << "Brimsolt_RMG: the window cannot open: " << error << "\n"
                  << "Without a window, maps are made from the command line; its options: "
                     "Brimsolt_RMG --generate --help\n";
        return 1;
    }
    bool worker_left = false;
    {
        app::rmg_gui::RmgGui gui(interp);
        Tk_MainLoop();
        worker_left = gui.running();
    }
    // A run still under way is abandoned: leave without the exit-time destructors it could race.
    if (worker_left) {
        std::cout.flush();
        std::_Exit(0);
    }
    Tcl_DeleteInterp(interp);
    return 0;
}

// The mode the arguments choose, its tables read first.
int run(int argc, char** argv) {
    using namespace brimsolt;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto has = [&](const char* a) { return std::find(args.begin(), args.end(), a) != args.end(); };
    const bool selftest = has("--selftest"), generate = !selftest && has("--generate");
    // The generator's help and its refusals of bad options need no table.
    if (generate)
        if (const auto answered = app::_cli_generate_options_only(args, std::cout, std::cerr)) return *answered;
    // A command-line generation reads each data file once, however many tables share it; the
    // window reads anew (it may reload edited custom templates).
    std::optional<data::rmg_data::ReadOnce> read_once;
    if (generate) read_once.emplace();
    app::load_tables();
    if (selftest) return app::leave(app::_selftest(std::cout, std::cerr));
    if (generate) return app::leave(app::_cli_generate(args, std::cout, std::cerr));
    return run_window(argv[0]);
}

// Memory that runs out where no failure can pass (a destructor that allocates, as a JSON
// value's does) ends the program as a failure that reaches main would: with one line and exit
// code 1. Any other failure there is a fault of the program, and aborts with its report.
std::terminate_handler abort_with_report = nullptr;

[[noreturn]] void on_terminate() {
    if (const std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            constexpr char LINE[] = "Brimsolt_RMG: out of memory\n";
            [[maybe_unused]] const ssize_t written = ::write(2, LINE, sizeof LINE - 1);
            std::_Exit(1);
        } catch (...) {
        }
    }
    if (abort_with_report) abort_with_report();
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    abort_with_report = std::set_terminate(on_terminate);
    brimsolt::app::prepare_heap();
    // Past a file-size limit a write fails with EFBIG instead of killing the process, so that a
    // file being written is removed and the failure reported.
    std::signal(SIGXFSZ, SIG_IGN);
    // A failure no mode reports itself (the tables unreadable, memory gone) ends the program
    // with one line that says what failed.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "Brimsolt_RMG: " << brimsolt::app::failure_message(e) << "\n";
        return 1;
    }
}
