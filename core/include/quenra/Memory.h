#pragma once

#include <cstddef>

namespace Quenra {

/// Allocates a buffer that may be handed across the core's boundary and freed on the other side with
/// quenraFree. The buffer is aligned to QUENRA_MALLOC_ALIGNMENT bytes; a request of 0 bytes still
/// returns a distinct pointer. Throws std::bad_alloc when memory is exhausted; never returns null.
inline constexpr std::size_t QUENRA_MALLOC_ALIGNMENT = 64;
void* quenraMalloc(std::size_t bytes);

/// Releases a buffer from quenraMalloc. Null is accepted and ignored.
void quenraFree(void* buffer) noexcept;

} // namespace Quenra
