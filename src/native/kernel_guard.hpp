// Turns failures inside the kernels into the status codes of their C interface, so that no
// exception ever crosses it.
#pragma once

#include "bc_status.h"

#include <cstdint>
#include <new>

namespace bc_kernel {

struct Refusal {
    int code;
};

[[noreturn]] inline void refuse(int code) { throw Refusal{code}; }

// A flat array argument must have a length of at least 0 and memory behind a positive one.
inline void check_array(const void* data, int64_t n) {
    if (n < 0 || (n > 0 && data == nullptr)) refuse(BC_ERR_ARGUMENT);
}

template <class R, class F>
R guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const Refusal& r) {
        return static_cast<R>(r.code);
    } catch (const std::bad_alloc&) {
        return static_cast<R>(BC_ERR_MEMORY);
    } catch (...) {
        return static_cast<R>(BC_ERR_INTERNAL);
    }
}

}  // namespace bc_kernel
