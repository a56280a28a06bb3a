/*
 * Sizes the table so that key & mask_ always picks a valid stripe.
 */
#include "store/spin_locks.h"

#include <bit>

namespace rovalta {

StripedSpinLocks::StripedSpinLocks(std::size_t stripes)
    : stripes_(std::make_unique<Stripe[]>(std::bit_ceil(stripes))), mask_(std::bit_ceil(stripes) - 1) {}

}  // namespace rovalta
