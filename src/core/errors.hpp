// Failure kinds of the program. Every failure is an exception whose what() is the exact
// message text users and callers see; the kinds tell apart only what callers treat apart.
#pragma once

#include <stdexcept>
#include <string>

namespace brimsolt::core {

// Base of every failure the program raises on purpose.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file or stream could not be read or written.
struct IoError : Error {
    using Error::Error;
};

// The file asked for does not exist.
struct FileNotFoundError : IoError {
    using IoError::IoError;
};

// A value is out of its allowed range or of the wrong kind.
struct ValueError : Error {
    using Error::Error;
};

// A key or index names nothing.
struct LookupError : Error {
    using Error::Error;
};

// Bytes do not follow the format they claim (map files, data files, compressed streams).
struct FormatError : Error {
    using Error::Error;
};

// An internal consistency check failed: a fault of the program, not of its input.
struct InternalError : Error {
    using Error::Error;
};

}  // namespace brimsolt::core
