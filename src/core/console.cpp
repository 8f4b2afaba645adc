/*
 * Keeps one atomic stream pointer that redirects swap and put back, with null standing for
 * standard error.
 */
#include "core/console.hpp"

#include <atomic>
#include <iostream>
#include <streambuf>

namespace brimsolt::core {
namespace {

std::atomic<std::ostream*> current{nullptr};

class NullBuffer : public std::streambuf {
protected:
    // Returning eof would mark the stream as failed, so not_eof turns an eof argument into some
    // other value.
    int overflow(int ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

std::ostream& console() {
    std::ostream* s = current.load();
    return s ? *s : std::cerr;
}

ConsoleRedirect::ConsoleRedirect(std::ostream& target) : previous_(current.exchange(&target)) {}

ConsoleRedirect::~ConsoleRedirect() { current.store(previous_); }

std::ostream& null_stream() {
    static NullBuffer buffer;
    static std::ostream stream(&buffer);
    return stream;
}

}  // namespace brimsolt::core
