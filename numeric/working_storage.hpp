// Working storage of a routine call, obtained once at its start.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "numeric/failure.hpp"

namespace tvp {

// count value-initialised elements, or the storage stop (Failure
// OutOfMemory, the system's text and the bytes asked for) when they cannot
// be obtained. `what` names the array in the message.
template <class T = double>
std::vector<T> working_storage(std::size_t count, const char* what) {
    try {
        return std::vector<T>(count);
    } catch (const std::bad_alloc&) {
        throw Failure(FailureKind::OutOfMemory, messages::out_of_memory_for(count * sizeof(T), what));
    } catch (const std::length_error&) {
        throw Failure(FailureKind::SizeOverflow, messages::overflow);
    }
}

}  // namespace tvp
