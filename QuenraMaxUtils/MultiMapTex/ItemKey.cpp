/*
 * Turns a shading point into a 64-bit key and a key into a random number, so the multi-map can
 * pick an item and its tint. Every step is plain integer arithmetic in a fixed byte order, so
 * equal inputs give equal keys on any machine. itemKey chooses the source for each mode: the face
 * number, a material number, name or id, an instance id, or a G-buffer id. It uses the core render
 * context when one is present and the ShadeContext's own values otherwise.
 */
#include <cstring>
#include "MapCommon/RendererContext.h"
#include "Exception.h"
#include "ItemKey.h"

namespace Quenra {

namespace {

// The renderer's context at a ray hit, or null: a MaxShadeContext whose core context says so.
IShadeContext* renderHit(ShadeContext& sc) {
    IShadeContext* core = coreContextOf(sc);
    // Any other kind of core context counts as absent.
    return core && core->getKind() == IShadeContext::KIND_RENDER_HIT ? core : nullptr;
}

std::uint64_t hashValue(std::uint64_t v) {
    // Byte 0 is the lowest byte, so the hash of a number is the same whatever the host's byte
    // order.
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    return itemHash(bytes);
}

// Sign extension maps -1 to all ones rather than 0x00000000FFFFFFFF.
std::uint64_t signExtended(int v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); }

} // namespace

std::uint64_t itemHash(std::span<const unsigned char> bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes)
        h = (h ^ c ^ (std::uint64_t(c) << 32)) * 0x100000001b3ull;
    // The three shift-xor steps spread the high bits into the low ones, which matters because
    // EvalColor uses the key modulo the item count.
    h ^= h >> 12;
    h ^= h << 25;
    h ^= h >> 27;
    return h;
}

std::uint32_t scrambleSeed(std::uint32_t seed) {
    // Keeping 0 as 0 leaves the unhashed keys unchanged with the default seed: in PRIMITIVE mode
    // the key is then just the face number.
    if (seed == 0) return 0;
    std::uint32_t a = (seed + 0x61bdc969u) ^ 0x4f1bbu;
    std::uint32_t b = (0x61d34325u - a) ^ (a << 8);
    std::uint32_t c = (0x9e3779b9u - a - b) ^ (b >> 13);
    a = (a - b - c) ^ (c >> 12);
    b = (b - a - c) ^ (a << 16);
    c = (c - a - b) ^ (b >> 5);
    a = (a - b - c) ^ (c >> 3);
    b = (b - a - c) ^ (a << 10);
    c = (c - a - b) ^ (b >> 15);
    return c;
}

float randomFromKey(std::uint64_t key) {
    std::uint32_t lo = std::uint32_t(key), hi = std::uint32_t(key >> 32), c = 0x0b123458u;
    std::uint32_t a = (lo - hi - c) ^ 0x5891u;
    std::uint32_t b = (hi - a - c) ^ (a << 8);
    c = (c - a - b) ^ (b >> 13);
    a = (a - b - c) ^ (c >> 12);
    b = (b - a - c) ^ (a << 16);
    c = (c - a - b) ^ (b >> 5);
    a = (a - b - c) ^ (c >> 3);
    b = (b - a - c) ^ (a << 10);
    c = (c - a - b) ^ (b >> 15);
    // The top 23 bits of c become the mantissa under the exponent of 1.0, which gives a float in
    // [1, 2). Subtracting 1 gives [0, 1), and 1 itself is never reached.
    std::uint32_t bits = (c >> 9) | 0x3f800000u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f - 1.f;
}

std::uint64_t itemKey(int mode, std::uint32_t s, ShadeContext& sc) {
    IShadeContext* core = renderHit(sc);
    switch (mode) {
    case MultiMapMode::PRIMITIVE:
        // Not hashed: adjacent faces get adjacent keys before the seed is applied.
        return signExtended(sc.FaceNumber()) ^ s;
    case MultiMapMode::MATERIAL:
        // Outside a render hit the material number stands in.
        if (!core) return signExtended(sc.mtlNum) ^ s;
        if (core->hasMaterial()) {
            String name = core->getMaterialName();
            // The name's bytes are hashed, so materials with equal names get equal keys.
            return s ^ itemHash({reinterpret_cast<const unsigned char*>(name.c_str()), name.size()});
        }
        return s ^ hashValue(signExtended(sc.mtlNum));
    case MultiMapMode::INSTANCE:
        // The seed goes in before hashing, so a different seed reshuffles instances instead of
        // flipping key bits.
        return hashValue(s ^ (core ? core->getInstanceId() : signExtended(sc.NodeID())));
    case MultiMapMode::MATERIAL_ID:
        // The id modes ignore the seed and give the raw id.
        return signExtended(sc.mtlNum);
    case MultiMapMode::MATERIAL_GBUFFER_ID:
        return core ? core->getMaterialGBufferId() : signExtended(sc.mtlNum);
    case MultiMapMode::OBJECT_GBUFFER_ID:
        return core ? core->getInstanceGBufferId() : signExtended(sc.FaceNumber());
    default:
        // An unknown mode reaches the failure macro, which the header says throws.
        QUENRA_FAIL();
    }
}

} // namespace Quenra
