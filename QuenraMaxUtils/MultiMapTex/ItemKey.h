// How the multi-map keys a shading point and draws its random tint: fixed bit for bit, since
// scenes rendered elsewhere must pick the same items.
#pragma once
#include <cstdint>
#include <span>
#include <imtl.h>

namespace Quenra {

namespace MultiMapMode {
enum : int { PRIMITIVE, MATERIAL, INSTANCE, MATERIAL_ID, MATERIAL_GBUFFER_ID, OBJECT_GBUFFER_ID };
}

// 64-bit hash of a byte sequence (material names, instance keys).
std::uint64_t itemHash(std::span<const unsigned char> bytes);
// The seed as keys use it; 0 stays 0.
std::uint32_t scrambleSeed(std::uint32_t seed);
// A number in [0, 1) drawn from a key.
float randomFromKey(std::uint64_t key);
// The key a shading point selects by in a mode, with the scrambled seed s; the renderer's context
// (a MaxShadeContext whose core reports a render hit) answers from the core. Throws the assertion
// for an unknown mode.
std::uint64_t itemKey(int mode, std::uint32_t s, ShadeContext& sc);

} // namespace Quenra
