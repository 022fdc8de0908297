#include <quenra/Memory.h>

#include <cstdlib>
#include <limits>
#include <new>

namespace Quenra {

void* quenraMalloc(std::size_t bytes) {
    // aligned_alloc wants a size that is a multiple of the alignment; zero would return null.
    constexpr std::size_t a = QUENRA_MALLOC_ALIGNMENT;
    if (bytes > std::numeric_limits<std::size_t>::max() - a) throw std::bad_alloc();
    const std::size_t rounded = bytes == 0 ? a : (bytes + a - 1) / a * a;
    void* p = std::aligned_alloc(a, rounded);
    if (!p) throw std::bad_alloc();
    return p;
}

void quenraFree(void* buffer) noexcept { std::free(buffer); }

} // namespace Quenra
