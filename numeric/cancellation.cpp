/*
 * Gives each thread its own cancellation pointer, null at first, and throws the Cancelled stop.
 */
#include "numeric/cancellation.hpp"

#include "numeric/failure.hpp"

namespace tvp {

namespace detail {
thread_local const Cancellation* current_cancellation = nullptr;

void throw_cancelled() { throw Failure(FailureKind::Cancelled, messages::cancelled); }
}  // namespace detail

}  // namespace tvp
