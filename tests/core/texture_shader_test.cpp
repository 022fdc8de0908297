/*
 * Tests TextureShader on a 4 x 2 float EXR that the fixture writes into a temporary directory.
 * Each test changes fields of a TS::Config and then configures the shader before evaluating; the
 * fixture's at() does both for every lookup. The cases cover interpolation at and between texel
 * centres, tiling and clipping in U, mip blurring by footprint size, handling of non-finite points
 * and out-of-range settings, the renderer path through a ShadeContext, bump slopes and export to
 * XML.
 */
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <gtest/gtest.h>
#include <quenra/ResourceManager.h>
#include <quenra/FixedShadeContext.h>
#include <quenra/ShadeContext.h>
#include <quenra/TextureShader.h>
#include <quenra/Xml.h>
#include "ImageFixtures.h"
#include "TempDir.h"

using namespace Quenra;
using TS = TextureShader;

namespace {

// A render hit at a chosen UVW; the tangent frame is the world axes.
class Hit : public FixedShadeContext {
public:
    // Point and footprint the Hit hands back to the shader, and the channel it was asked for (-1
    // until a lookup happens).
    Pos uvw;
    Dir duvw;
    int askedChannel = -1;
    Pos getUvw(int channel) const override {
        // getUvw is const, so the record of the requested channel goes through const_cast for the
        // test to inspect afterwards.
        const_cast<Hit*>(this)->askedChannel = channel;
        return uvw;
    }
    Dir getDuvw(int) const override { return duvw; }
    bool hasMaterial() const override { return true; }
};

// 4 x 2 float texels, top row first: red = x + 10 y, green = y, blue 0.5, alpha 1 - x / 4.
class Shader : public ::testing::Test {
protected:
    // Texels are pushed row by row with four channels each; for example texel (2, 1) holds red 12,
    // green 1, blue 0.5 and alpha 0.5.
    void SetUp() override {
        std::vector<float> px;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                px.insert(px.end(), {float(x + 10 * y), float(y), 0.5f, 1.f - float(x) / 4.f});
        qtest::writeImage(dir / "grid.exr", 4, 2, 4, px);
        config.image = TS::getImageTexture((dir / "grid.exr").string());
        // An ASSERT in SetUp stops the test before any lookup on an image that failed to load.
        ASSERT_TRUE(config.image.isValid());
    }
    // Texture coordinates of the centre of texel (x, y), y counted from the top.
    static Pos centre(int x, int y) {
        // v is flipped because rows count from the top while v grows upwards: centre(1, 0) = (1.5
        // / 4, 1 - 0.5 / 2) = (0.375, 0.75).
        return Pos((float(x) + 0.5f) / 4.f, 1.f - (float(y) + 0.5f) / 2.f, 0.f);
    }
    // Configures on every call so config changes made between lookups take effect; outsideOut is
    // optional.
    Rgba at(const Pos& uvw, bool* outsideOut = nullptr, Dir duvw = Dir::ZERO) {
        shader.configure(config);
        bool outside = false;
        Rgba c = shader.eval(uvw, duvw, outside);
        if (outsideOut) *outsideOut = outside;
        return c;
    }
    TempDir dir;
    TS::Config config;
    TS shader;
};

} // namespace

TEST_F(Shader, InterpolationsHitTexelCentresAndDifferBetween) {
    // At texel centres all three modes must give back the stored texel.
    for (int interp : {TS::INTERPOLATION_NEAREST, TS::INTERPOLATION_BILINEAR, TS::INTERPOLATION_BICUBIC}) {
        SCOPED_TRACE(interp);
        config.interpolation = interp;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                Rgba c = at(centre(x, y));
                EXPECT_NEAR(c.r, float(x + 10 * y), 1e-4f);
                EXPECT_NEAR(c.a, 1.f - float(x) / 4.f, 1e-4f);
            }
    }
    // Half-way between texels 1 and 2 of the top row.
    Pos mid(0.5f, centre(0, 0).y, 0.f);
    config.interpolation = TS::INTERPOLATION_BILINEAR;
    EXPECT_NEAR(at(mid).r, 1.5f, 1e-5f);
    config.interpolation = TS::INTERPOLATION_BICUBIC; // a linear ramp stays linear inside the image
    EXPECT_NEAR(at(mid).r, 1.5f, 1e-5f);
    config.interpolation = TS::INTERPOLATION_NEAREST;
    EXPECT_EQ(at(mid).r, 2.f);
    // Bilinear blends vertically too: half-way between rows.
    config.interpolation = TS::INTERPOLATION_BILINEAR;
    // v 0.5 lies between the row centres 0.75 and 0.25, so red blends 0 and 10 into 5.
    EXPECT_NEAR(at(Pos(centre(0, 0).x, 0.5f, 0.f)).r, 5.f, 1e-5f);
}

// In the top row red equals the texel column, so the expected red shows which texel a case landed
// on.
TEST_F(Shader, TilingCropAndPlace) {
    config.interpolation = TS::INTERPOLATION_NEAREST;
    struct Case {
        const char* what;
        int tilingU, clipMode;
        float u0, u1;
        AffineTm tm;
        float u;
        bool outside;
        float red; // of the top row
    };
    // Doubles u, so [0, 0.5) holds the first copy and [0.5, 1) the second, which mirroring
    // reverses.
    AffineTm doubleU({2.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f}, Dir::ZERO);
    AffineTm shift = AffineTm::translate(Dir(-0.25f, 0.f, 0.f));
    // Traces: 1.125 wraps to 0.125 (texel 0); -0.125 wraps to 0.875 (texel 3); mirror 0.9 → 1.8 →
    // 0.2 (texel 0); 0.45 → 0.9 (texel 3); the shift takes 0.625 to 0.375 (texel 1); cropping to
    // [0.5, 1] maps 0.25 to 0.625 (texel 2); placing into [0.5, 1] leaves 0.25 outside and maps
    // 0.6 to 0.2 (texel 0); an empty place window is all outside; the reversed crop behaves like
    // [0.5, 1].
    const Case cases[] = {
        {"repeat wraps", TS::TILING_REPEAT, TS::CLIP_NONE, 0, 1, AffineTm::IDENTITY, 1.125f, false, 0.f},
        {"repeat below zero", TS::TILING_REPEAT, TS::CLIP_NONE, 0, 1, AffineTm::IDENTITY, -0.125f, false,
         3.f},
        {"no tiling outside", TS::TILING_NONE, TS::CLIP_NONE, 0, 1, AffineTm::IDENTITY, 1.125f, true, 0.f},
        {"no tiling inside", TS::TILING_NONE, TS::CLIP_NONE, 0, 1, AffineTm::IDENTITY, 0.875f, false, 3.f},
        {"mirror first copy", TS::TILING_MIRROR, TS::CLIP_NONE, 0, 1, doubleU, 0.1f, false, 0.f},
        {"mirror second copy", TS::TILING_MIRROR, TS::CLIP_NONE, 0, 1, doubleU, 0.9f, false, 0.f},
        {"mirror middle", TS::TILING_MIRROR, TS::CLIP_NONE, 0, 1, doubleU, 0.45f, false, 3.f},
        {"transform shifts", TS::TILING_REPEAT, TS::CLIP_NONE, 0, 1, shift, 0.625f, false, 1.f},
        {"crop right half", TS::TILING_REPEAT, TS::CLIP_CROP, 0.5f, 1, AffineTm::IDENTITY, 0.25f, false, 2.f},
        {"place outside", TS::TILING_REPEAT, TS::CLIP_PLACE, 0.5f, 1, AffineTm::IDENTITY, 0.25f, true, 0.f},
        {"place inside", TS::TILING_REPEAT, TS::CLIP_PLACE, 0.5f, 1, AffineTm::IDENTITY, 0.6f, false, 0.f},
        {"place zero width", TS::TILING_REPEAT, TS::CLIP_PLACE, 0.5f, 0.5f, AffineTm::IDENTITY, 0.5f, true,
         0.f},
        {"inverted crop swaps", TS::TILING_REPEAT, TS::CLIP_CROP, 1, 0.5f, AffineTm::IDENTITY, 0.25f, false,
         2.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config.tilingU = c.tilingU;
        config.clipMode = c.clipMode;
        config.clipU0 = c.u0, config.clipU1 = c.u1;
        config.uvwTransform = c.tm;
        bool outside = false;
        Rgba col = at(Pos(c.u, centre(0, 0).y, 0.f), &outside);
        EXPECT_EQ(outside, c.outside);
        if (c.outside) {
            // A point outside must give the all-zero colour.
            EXPECT_EQ(col, Rgba{});
        } else {
            EXPECT_EQ(col.r, c.red);
        }
    }
}

TEST_F(Shader, BlurFiltersThroughMipLevels) {
    // A footprint as large as the image reaches the 1x1 level: the mean of all texels.
    float meanRed = (0 + 1 + 2 + 3 + 10 + 11 + 12 + 13) / 8.f;
    // (0 + 1 + 2 + 3 + 10 + 11 + 12 + 13) / 8 = 52 / 8 = 6.5, the same figure the renderer-context
    // test expects.
    Rgba wide = at(centre(0, 0), nullptr, Dir(4.f, 4.f, 0.f));
    EXPECT_NEAR(wide.r, meanRed, 1e-4f);
    // No blur: the same footprint leaves the lookup unfiltered.
    config.blur = 0.f;
    EXPECT_EQ(at(centre(0, 0), nullptr, Dir(4.f, 4.f, 0.f)).r, 0.f);
    // A footprint between levels blends them.
    config.blur = 1.f;
    // One texel is 0.25 wide in u, so 0.375 spans 1.5 texels and the result must fall strictly
    // between the unfiltered 0 and the full mean.
    Rgba between = at(centre(0, 0), nullptr, Dir(0.375f, 0.f, 0.f)); // 1.5 texels
    EXPECT_GT(between.r, 0.f);
    EXPECT_LT(between.r, meanRed);
}

TEST_F(Shader, BadPointsAndConfigsAnswerSafely) {
    TS unconfigured;
    bool outside = true;
    // outside starts true so the test can see the unconfigured shader reset it.
    EXPECT_EQ(unconfigured.eval(Pos(0.5f, 0.5f, 0.f), Dir::ZERO, outside), Rgba{});
    EXPECT_FALSE(outside);
    EXPECT_FALSE(unconfigured.isReady());
    XmlDocument doc;
    XmlWriterNode node = doc.getRoot().addChild("map");
    // Refuses to export and must leave the node untouched.
    EXPECT_FALSE(unconfigured.exportMap(nullptr, node, false));
    EXPECT_TRUE(node.getChildren().empty());
    EXPECT_FALSE(node.hasAttribute("class"));

    const float nan = std::nanf(""), inf = INFINITY;
    // Non-finite coordinates count as outside even under the default repeat tiling.
    for (Pos p : {Pos(nan, 0.5f, 0.f), Pos(0.5f, inf, 0.f), Pos(-inf, 0.f, 0.f)}) {
        Rgba c = at(p, &outside);
        EXPECT_TRUE(outside);
        EXPECT_EQ(c, Rgba{});
    }
    // A non-finite footprint must not turn the colour into NaN.
    EXPECT_FALSE(std::isnan(at(centre(1, 0), &outside, Dir(nan, inf, 0.f)).r));
    Rgba huge = at(Pos(1e30f, centre(0, 0).y, 0.f), &outside); // huge repeat coordinates stay in the image
    EXPECT_FALSE(outside);
    // Every texel's alpha is at least 1 - 3 / 4 = 0.25, so this accepts any texel but rejects the
    // zero colour of an outside point.
    EXPECT_GE(huge.a, 0.25f);

    // Each out-of-range value is replaced at configure by the value the expectations below name.
    config.interpolation = 7;
    config.tilingU = -1;
    config.blur = nan;
    config.gamma = -3.f;
    shader.configure(config);
    EXPECT_EQ(shader.getConfig().interpolation, TS::INTERPOLATION_BILINEAR);
    EXPECT_EQ(shader.getConfig().tilingU, TS::TILING_REPEAT);
    EXPECT_EQ(shader.getConfig().blur, 1.f);
    EXPECT_EQ(shader.getConfig().gamma, TS::Config::GAMMA_AUTOMATIC);
}

TEST_F(Shader, RendererContextUsesChannelAndFilterSwitch) {
    config.channel = 3;
    shader.configure(config);
    Hit hit;
    hit.uvw = centre(0, 0);
    hit.duvw = Dir(4.f, 4.f, 0.f);
    bool outside = false;
    // With the filter switch off the footprint is ignored and texel 0 (red 0) is read; with it on
    // the image-sized footprint gives the mean 6.5.
    EXPECT_EQ(shader.eval(hit, false, outside).r, 0.f);
    EXPECT_EQ(hit.askedChannel, 3);
    EXPECT_NEAR(shader.eval(hit, true, outside).r, 6.5f, 1e-4f);
}

// The renderer's lookups without footprint take a path chosen at configure for the settings; it must
// answer exactly what the general lookup answers, for every setting and for points off the image.
TEST_F(Shader, RenderLookupWithoutFootprintMatchesTheGeneralLookup) {
    struct Setting {
        int interpolation, tilingU, tilingV, clipMode;
        float blurOffset;
    };
    // 3 interpolations × 3 × 3 tilings = 27 unclipped settings, plus crop, place and a large
    // blurOffset, 30 in all.
    std::vector<Setting> settings;
    for (int interpolation :
         {TS::INTERPOLATION_BILINEAR, TS::INTERPOLATION_BICUBIC, TS::INTERPOLATION_NEAREST})
        for (int tu : {TS::TILING_NONE, TS::TILING_REPEAT, TS::TILING_MIRROR})
            for (int tv : {TS::TILING_NONE, TS::TILING_REPEAT, TS::TILING_MIRROR})
                settings.push_back({interpolation, tu, tv, TS::CLIP_NONE, 0.01f});
    settings.push_back(
        {TS::INTERPOLATION_BILINEAR, TS::TILING_REPEAT, TS::TILING_REPEAT, TS::CLIP_CROP, 0.f});
    settings.push_back(
        {TS::INTERPOLATION_BILINEAR, TS::TILING_REPEAT, TS::TILING_MIRROR, TS::CLIP_PLACE, 0.f});
    settings.push_back(
        {TS::INTERPOLATION_BILINEAR, TS::TILING_REPEAT, TS::TILING_REPEAT, TS::CLIP_NONE, 3.f});
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Pos> points = {
        centre(0, 0),           centre(3, 1),          Pos(0.f, 0.f, 0.f),           Pos(1.f, 1.f, 0.f),
        Pos(0.13f, 0.77f, 0.f), Pos(-0.3f, 1.6f, 0.f), Pos(2.99f, -7.01f, 0.f),      Pos(-1e-9f, 1e-9f, 0.f),
        Pos(1e9f, -3e8f, 0.f),  Pos(inf, 0.5f, 0.f),   Pos(std::nanf(""), 0.5f, 0.f)};
    // Beyond the range of 32-bit integers, where floats are whole, off the UV plane.
    points.insert(points.end(), {Pos(0.4f, -3e9f, 0.f), Pos(9e6f, 0.3f, 0.f), Pos(0.6f, 0.2f, 5.f)});
    // Where truncation to 32 bits overflows (the render lookup's floor gives up there), and an
    // infinite w.
    points.insert(points.end(), {Pos(-2147483648.f, 0.5f, 0.f), Pos(0.5f, 2147483648.f, 0.f),
                                 Pos(-2147483904.f, -2147483904.f, 0.f), Pos(0.5f, 0.5f, inf)});
    // And a spread over a few repeats: inside texels and on their borders, both sides of zero.
    unsigned seed = 7;
    // Linear congruential step; the top 24 of 32 bits divided by 2^24 give [0, 1), scaled to
    // [-2.5, 2.5).
    auto next = [&] {
        return float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1 << 24) * 5.f - 2.5f;
    };
    for (int i = 0; i < 200; ++i)
        points.push_back(Pos(next(), next(), 0.f));
    // Points as given, rotated and moved, and through every term of the transform (w included).
    const AffineTm transforms[] = {
        AffineTm::IDENTITY, AffineTm(Matrix33::rotation(Dir::UNIT_Z, 0.3f), Dir(0.1f, -0.2f, 0.f)),
        AffineTm(Matrix33(1.3f, -0.7f, 0.45f, 0.6f, 2.1f, -0.35f, 0.f, 0.f, 1.f), Dir(0.3f, 0.7f, 0.f))};
    // One clip window shared by every setting; only the crop and place settings select clipping.
    config.clipU0 = 0.25f, config.clipU1 = 0.75f, config.clipV0 = 0.f, config.clipV1 = 0.5f;
    for (const AffineTm& tm : transforms)
        for (const Setting& s : settings) {
            config.uvwTransform = tm;
            config.interpolation = s.interpolation;
            config.tilingU = s.tilingU, config.tilingV = s.tilingV;
            config.clipMode = s.clipMode;
            config.blurOffset = s.blurOffset;
            // Configured once per transform and setting, since that is where the render path is
            // chosen; 3 transforms × 30 settings × 218 points give 19620 comparisons.
            shader.configure(config);
            for (const Pos& p : points) {
                SCOPED_TRACE(testing::Message()
                             << "transform " << &tm - transforms << ", interpolation " << s.interpolation
                             << ", tiling " << s.tilingU << s.tilingV << ", clip " << s.clipMode
                             << ", offset " << s.blurOffset << ", at " << p.x << " " << p.y << " " << p.z);
                Hit hit;
                hit.uvw = p;
                bool fastOutside = false, generalOutside = false;
                Rgba fast = shader.eval(hit, false, fastOutside);
                // The general lookup with a zero footprint is the reference the render path must
                // equal.
                Rgba general = shader.eval(p, Dir::ZERO, generalOutside);
                EXPECT_EQ(fastOutside, generalOutside);
                // Bit for bit: the render path may not even differ in the sign of a zero.
                EXPECT_EQ((std::bit_cast<std::array<std::uint32_t, 4>>(fast)),
                          (std::bit_cast<std::array<std::uint32_t, 4>>(general)));
            }
        }
}

TEST_F(Shader, BumpFollowsTheImageSlope) {
    // Intensity rises with u (red grows with x): the normal tilts towards -u.
    Hit hit;
    hit.uvw = centre(1, 0);
    bool outside = false;
    shader.configure(config);
    // The Hit's tangent frame is the world axes, so the slope in u shows up directly in d.x.
    Dir d = shader.evalBumpMap(hit, outside);
    EXPECT_FALSE(outside);
    EXPECT_NEAR(d.x, -1.f / 3.f, 1e-5f); // red, hence intensity * 3, rises by 1 per texel
    EXPECT_EQ(d.z, 0.f);
    // Scaling the texture's repetition keeps the per-texel strength.
    AffineTm twice({2.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f}, Dir::ZERO);
    config.uvwTransform = twice;
    shader.configure(config);
    // Halving u reaches the same texel under the doubled transform.
    hit.uvw = Pos(centre(1, 0).x / 2.f, centre(1, 0).y, 0.f);
    Dir d2 = shader.evalBumpMap(hit, outside);
    EXPECT_NEAR(d2.x, 2.f * d.x, 1e-3f); // the slope per unit of the channel doubles
    // Outside a non-tiled image: no perturbation.
    config.uvwTransform = AffineTm::IDENTITY;
    config.tilingU = TS::TILING_NONE;
    shader.configure(config);
    hit.uvw = Pos(1.5f, 0.5f, 0.f);
    // Beyond a non-tiled image the result is no perturbation and outside is set.
    EXPECT_EQ(shader.evalBumpMap(hit, outside), Dir::ZERO);
    EXPECT_TRUE(outside);
}

TEST_F(Shader, ExportWritesFileTransformAndSettings) {
    struct Renamer : IResourceManager {
        // Maps any non-empty path to one fixed relative name and keeps an empty path empty.
        String storeFile(const String& path) override {
            return path.empty() ? String() : String("res/grid.exr");
        }
    } renamer;
    config.uvwTransform = AffineTm::translate(Dir(0.5f, 0.f, 0.f));
    config.interpolation = TS::INTERPOLATION_BICUBIC;
    config.tilingV = TS::TILING_MIRROR;
    config.clipMode = TS::CLIP_PLACE;
    config.clipU0 = 0.25f;
    config.gamma = 2.2f;
    config.blurOffset = 0.01f;
    shader.configure(config);
    XmlDocument doc;
    XmlWriterNode node = doc.getRoot().addChild("map");
    // Without a resource manager the file is written as its full path.
    ASSERT_TRUE(shader.exportMap(nullptr, node, false));
    EXPECT_EQ(node.getAttribute("class"), "Texture");
    EXPECT_EQ(node.getChild("file").getValue(), (dir / "grid.exr").string());
    // Three rows of the linear part, each followed by its translation component, so the 0.5 shift
    // appears as the fourth number.
    EXPECT_EQ(node.getChild("transform").getValue(), "1 0 0 0.5 0 1 0 0 0 0 1 0");
    EXPECT_EQ(node.getChild("interpolation").getValue(), "bicubic");
    EXPECT_EQ(node.getChild("tilingU").getValue(), "repeat");
    EXPECT_EQ(node.getChild("tilingV").getValue(), "mirror");
    EXPECT_EQ(node.getChild("blurOffset").getValue(), "0.01");
    EXPECT_EQ(node.getChild("gamma").getValue(), "2.2");
    EXPECT_EQ(node.getChild("resolution").getValue(), "4 2");
    EXPECT_EQ(node.getChild("clip").getAttribute("mode"), "place");
    EXPECT_EQ(node.getChild("clip").getValue(), "0.25 0 1 1");

    XmlWriterNode other = doc.getRoot().addChild("map2");
    // With the last argument true the test expects the identity transform in place of the 0.5
    // shift.
    ASSERT_TRUE(shader.exportMap(&renamer, other, true));
    EXPECT_EQ(other.getChild("file").getValue(), "res/grid.exr");
    EXPECT_EQ(other.getChild("transform").getValue(), "1 0 0 0 0 1 0 0 0 0 1 0");
    config.gamma = TS::Config::GAMMA_AUTOMATIC;
    config.clipMode = TS::CLIP_NONE;
    shader.configure(config);
    XmlWriterNode third = doc.getRoot().addChild("map3");
    ASSERT_TRUE(shader.exportMap(nullptr, third, false));
    EXPECT_EQ(third.getChild("colorSpace").getValue(), "linear");
    // Without clipping no clip child is written; the lookup result converts to false.
    EXPECT_FALSE(third.getChild("clip"));
}
