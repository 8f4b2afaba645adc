// The console: the one stream that every diagnostic line goes to. Standard error by default;
// a caller can point it elsewhere for the length of a run (a discarded buffer for the
// self-test, standard error when standard output carries a map).
#pragma once

#include <iosfwd>

namespace brimsolt::core {

// The stream diagnostics are written to now.
std::ostream& console();

// Points the console at `target` until destroyed, then restores the previous stream.
// Redirections nest; the target must outlive the redirect.
class ConsoleRedirect {
public:
    explicit ConsoleRedirect(std::ostream& target);
    ~ConsoleRedirect();
    ConsoleRedirect(const ConsoleRedirect&) = delete;
    ConsoleRedirect& operator=(const ConsoleRedirect&) = delete;

private:
    std::ostream* previous_;
};

// A stream that swallows everything written to it.
std::ostream& null_stream();

}  // namespace brimsolt::core
