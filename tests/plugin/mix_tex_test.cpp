/*
 * Checks the mix texmap: its fourteen blend operations on solid colour layers, the amount,
 * multiplier and contrast controls, the amount map and on switches, normal perturbation, export
 * and the viewport bake. Layers are plain colour maps or the mix's own colour parameters,
 * evaluated in the same Update then EvalColor order that evalAt bundles. Expected values are
 * worked by hand from top t and base b, with HostPoint as the shade point.
 */
#include <cmath>
#include <stdexcept>
#include <imtl.h>
#include <quenra/Xml.h>
#include "Exception.h"
#include "LibraryFixture.h"
#include <ExportableTexmap.h>
#include "render_hit.h"

using namespace qtest;

namespace {

// Parameter IDs of the mix map's block; the tests use sub-map slot 0 for the top, 1 for the base
// and 2 for the amount map.
enum MixParam : ParamID {
    mixOperation = 200,
    mixAmount = 201,
    multiplierTop = 202,
    scaleBottom = 203,
    offsetTop = 204,
    offfsetBottom = 205,
    texmapTop = 206,
    texmapBottom = 207,
    colorTop = 208,
    colorBottom = 209,
    texmapMix = 210,
    texmapMixOn = 211,
    texmapTopOn = 212,
    texmapBottomOn = 213,
};

void expectColor(const AColor& c, const AColor& want, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(c.r, want.r, tol) << what;
    EXPECT_NEAR(c.g, want.g, tol) << what;
    EXPECT_NEAR(c.b, want.b, tol) << what;
    EXPECT_NEAR(c.a, want.a, tol) << what;
}

AColor evalAt(Texmap* map, ShadeContext& sc) {
    Interval v = FOREVER;
    map->Update(0, v);
    return map->EvalColor(sc);
}

// A solid colour map with an alpha: the layers of the operation table.
void makeSolid(Made<Texmap>& m, const Color& c, float alpha) {
    // 52 and 56 are the colour map's colour and alpha IDs.
    m.pb()->SetValue(52, 0, c);
    m.pb()->SetValue(56, 0, alpha);
}

class MixMap : public Library {};

} // namespace

// Top t = (0.25, 0.5, 0.75) with alpha 0.5 over base b = (0.5, 0.2, 0.8) with alpha 0.8, amount 1:
// each row worked out by hand from the operation's formula.
TEST_F(MixMap, FourteenOperations) {
    Made<Texmap> mix("QuenraMix"), top("QuenraColor"), base("QuenraColor");
    makeSolid(top, Color(0.25f, 0.5f, 0.75f), 0.5f);
    makeSolid(base, Color(0.5f, 0.2f, 0.8f), 0.8f);
    mix->SetSubTexmap(0, top.get());
    mix->SetSubTexmap(1, base.get());
    struct Row {
        const char* name;
        AColor want;
    };
    // Subtract is base minus top, 0.5 − 0.25 = 0.25; Gamma raises base to 1/t, 0.5^(1/0.25) =
    // 0.0625; Color burn is 1 − (1 − b)/t, 1 − 0.5/0.25 = −1; the alphas are listed per row and do
    // not all follow the colour formula.
    const Row rows[] = {
        {"Add", {0.75f, 0.7f, 1.55f, 1.f}},
        {"Subtract", {0.25f, -0.3f, 0.05f, 0.3f}},
        {"Multiply", {0.125f, 0.1f, 0.6f, 0.4f}},
        {"Divide", {2.f, 0.4f, 0.8f / 0.75f, 1.f}},
        {"Minimum", {0.25f, 0.2f, 0.75f, 0.5f}},
        {"Maximum", {0.5f, 0.5f, 0.8f, 0.8f}},
        {"Mix", {0.25f, 0.5f, 0.75f, 0.5f}},
        {"Gamma", {0.0625f, 0.04f, std::pow(0.8f, 4.f / 3.f), 0.64f}},
        {"Difference", {0.25f, 0.3f, 0.05f, 1.f}},
        {"Screen", {0.625f, 0.6f, 0.95f, 0.8f}},
        {"Overlay", {0.25f, 0.2f, 0.9f, 0.8f}},
        {"Color dodge", {0.5f / 0.75f, 0.4f, 3.2f, 0.8f}},
        {"Color burn", {-1.f, -0.6f, 1.f - 0.2f / 0.75f, 0.8f}},
        {"Linear burn", {-0.25f, -0.3f, 0.55f, 0.3f}},
    };
    HostPoint sc;
    // Each operation is checked for colour and for EvalMono equal to the RGB average.
    for (int op = 0; op < 14; ++op) {
        mix.pb()->SetValue(mixOperation, 0, op);
        expectColor(evalAt(mix.get(), sc), rows[op].want, rows[op].name);
        AColor c = mix->EvalColor(sc);
        EXPECT_NEAR(mix->EvalMono(sc), (c.r + c.g + c.b) / 3.f, 1e-6) << rows[op].name;
    }
    // Values from old files outside the table are an internal contract violation.
    for (int bad : {14, -1}) {
        mix.pb()->SetValue(mixOperation, 0, bad);
        Interval v = FOREVER;
        mix->Update(0, v);
        EXPECT_THROW(mix->EvalColor(sc), Quenra::Exception) << bad;
        EXPECT_EQ(mix->EvalNormalPerturb(sc), Point3()) << bad;
    }
}

TEST_F(MixMap, AmountMultipliersAndContrasts) {
    Made<Texmap> mix("QuenraMix");
    HostPoint sc;
    mix.pb()->SetValue(colorTop, 0, Color(0.2f, 0.4f, 0.6f));
    mix.pb()->SetValue(colorBottom, 0, Color(0.6f, 0.2f, 0.4f));
    // Top (0.2, 0.4, 0.6) × 2 = (0.4, 0.8, 1.2); base (0.6, 0.2, 0.4) × 0.5 = (0.3, 0.1, 0.2).
    mix.pb()->SetValue(multiplierTop, 0, 2.f);
    mix.pb()->SetValue(scaleBottom, 0, 0.5f);
    // Amount 0 shows the scaled base whatever the operation.
    mix.pb()->SetValue(mixAmount, 0, 0.f);
    // The comma expression sets the operation before evaluating, so each op is checked at amount
    // 0.
    for (int op : {0, 3, 7, 13})
        expectColor((mix.pb()->SetValue(mixOperation, 0, op), evalAt(mix.get(), sc)), {0.3f, 0.1f, 0.2f, 1.f},
                    "amount 0");
    // "Mix" at 0.5 averages the scaled layers.
    mix.pb()->SetValue(mixOperation, 0, 6);
    mix.pb()->SetValue(mixAmount, 0, 0.5f);
    // (0.4 + 0.3) / 2 = 0.35, and likewise per channel.
    expectColor(evalAt(mix.get(), sc), {0.35f, 0.45f, 0.7f, 1.f}, "mix 0.5");
    // Contrasts are offsets of minus a tenth: base contrast 10 shifts the base by -1.
    mix.pb()->SetValue(mixAmount, 0, 0.f);
    mix.pb()->SetValue(offfsetBottom, 0, 10.f);
    expectColor(evalAt(mix.get(), sc), {-0.7f, -0.9f, -0.8f, 1.f}, "base contrast");
    mix.pb()->SetValue(mixAmount, 0, 1.f);
    mix.pb()->SetValue(offsetTop, 0, -5.f);
    // Top contrast −5 adds 0.5, so at amount 1 the result is the offset top alone, (0.4, 0.8, 1.2)
    // + 0.5.
    expectColor(evalAt(mix.get(), sc), {0.9f, 1.3f, 1.7f, 1.f}, "top contrast");
    // A black top divides by 0.002; a NaN stored in the amount reads as its default (1).
    mix.pb()->SetValue(offsetTop, 0, 0.f);
    mix.pb()->SetValue(offfsetBottom, 0, 0.f);
    mix.pb()->SetValue(colorTop, 0, Color(0.f, 0.f, 0.f));
    mix.pb()->SetValue(mixOperation, 0, 3);
    mix.pb()->SetValue(mixAmount, 0, NAN);
    // (0.3, 0.1, 0.2) / 0.002 = (150, 50, 100): Divide is base over top, and a zero top is
    // replaced by 0.002.
    expectColor(evalAt(mix.get(), sc), {150.f, 50.f, 100.f, 1.f}, "divide by black", 1e-3f);
}

TEST_F(MixMap, AmountMapAndCheckBoxes) {
    Made<Texmap> mix("QuenraMix"), amount("QuenraColor"), top("QuenraColor");
    HostPoint sc;
    mix.pb()->SetValue(mixOperation, 0, 6);
    amount.pb()->SetValue(52, 0, Color(0.1f, 0.2f, 0.3f)); // mono 0.2
    top.pb()->SetValue(52, 0, Color(0.5f, 0.5f, 0.5f));
    mix->SetSubTexmap(2, amount.get());
    mix->SetSubTexmap(0, top.get());
    // The amount map's mono is 0.6 / 3 = 0.2, so the result is 0.2 × 0.5 + 0.8 × base; 0.1 means
    // the default bottom colour is black.
    expectColor(evalAt(mix.get(), sc), {0.1f, 0.1f, 0.1f, 1.f}, "amount map");
    mix.pb()->SetValue(texmapMixOn, 0, 0); // amount 1 from the spinner, the top map still on
    expectColor(evalAt(mix.get(), sc), {0.5f, 0.5f, 0.5f, 1.f}, "amount map off");
    mix.pb()->SetValue(texmapTopOn, 0, 0); // the white top colour
    expectColor(evalAt(mix.get(), sc), {1.f, 1.f, 1.f, 1.f}, "top map off");
    EXPECT_FALSE(mix->SubTexmapOn(0));
    EXPECT_EQ(mix->NumSubTexmaps(), 3);
}

// Perturbation: only the layers' maps count, scaled by the multipliers (no offsets).
TEST_F(MixMap, NormalPerturbation) {
    Made<Texmap> mix("QuenraMix"), top("QuenraNormal"), base("QuenraNormal"), tilt("QuenraColor");
    tilt.pb()->SetValue(52, 0, Color(1.f, 0.5f, 1.f)); // a normal-map texel leaning towards +x
    top->SetSubTexmap(0, tilt.get());
    HostPoint sc;
    Interval v = FOREVER;
    top->Update(0, v);
    Point3 p = top->EvalNormalPerturb(sc);
    ASSERT_GT(p.Length(), 0.f);
    mix->SetSubTexmap(0, top.get());
    // Multiplier 2 doubles the top's perturbation, the offset of 5 is ignored, and amount 0.5
    // blends against a zero base: Add gives 2p × 0.5 = p and Subtract −p.
    mix.pb()->SetValue(multiplierTop, 0, 2.f);
    mix.pb()->SetValue(offsetTop, 0, 5.f);
    mix.pb()->SetValue(mixAmount, 0, 0.5f);
    struct Row {
        int op;
        Point3 want;
    } rows[] = {{0, p}, {1, -p}, {8, -p}, {6, p}, {2, Point3()}, {3, Point3()}, {9, Point3()}};
    for (const Row& r : rows) {
        mix.pb()->SetValue(mixOperation, 0, r.op);
        mix->Update(0, v);
        Point3 got = mix->EvalNormalPerturb(sc);
        EXPECT_NEAR((got - r.want).Length(), 0.f, 1e-5) << r.op;
    }
    mix->SetSubTexmap(1, base.get()); // a flat base: min/max against zero
    mix.pb()->SetValue(mixOperation, 0, 4);
    mix->Update(0, v);
    Point3 pb = base->EvalNormalPerturb(sc);
    Point3 got = mix->EvalNormalPerturb(sc);
    // Minimum against the base, per component: base × (1 − 0.5) + min(2p, base) × 0.5.
    Point3 want = pb * 0.5f +
                  Point3(std::fmin(2 * p.x, pb.x), std::fmin(2 * p.y, pb.y), std::fmin(2 * p.z, pb.z)) * 0.5f;
    EXPECT_NEAR((got - want).Length(), 0.f, 1e-5);
}

TEST_F(MixMap, ExportsFourOperationsAndRefusesTheRest) {
    Made<Texmap> mix("QuenraMix"), top("QuenraColor");
    auto* ex = dynamic_cast<Quenra::ExportableTexmap*>(mix.get());
    ASSERT_NE(ex, nullptr);
    mix->SetSubTexmap(0, top.get());
    mix.pb()->SetValue(mixAmount, 0, 0.25f);
    mix.pb()->SetValue(colorBottom, 0, Color(0.5f, 0.25f, 0.125f));
    std::vector<std::pair<Texmap*, Quenra::Rgb>> children;
    // Records each child's map and colour; the class attribute '1' is what shows as map[1] in
    // xmlShape.
    Quenra::ExportChild child = [&](Texmap* m, const Quenra::Rgb& c, Quenra::XmlWriterNode node) {
        children.emplace_back(m, c);
        node.addAttribute("class", "1");
    };
    const char* names[] = {"add", "sub", "mul", nullptr, nullptr, nullptr, "mix"};
    for (int op = 0; op < 14; ++op) {
        mix.pb()->SetValue(mixOperation, 0, op);
        Interval v = FOREVER;
        mix->Update(0, v);
        Quenra::XmlDocument doc;
        Quenra::XmlWriterNode node = doc.getRoot().addChild("map");
        children.clear();
        bool ok = ex->exportMap(nullptr, child, node);
        // Only Add, Subtract, Multiply and Mix (0, 1, 2, 6) export; every other op returns false
        // with the node left empty.
        const char* name = op < 7 ? names[op] : nullptr;
        ASSERT_EQ(ok, name != nullptr) << op;
        if (!name) {
            EXPECT_EQ(xmlShape(node), "map") << op; // refused before anything is written
            continue;
        }
        // Mix writes an extra amountB child first: a null map carrying the grey of the 0.25
        // amount.
        std::string amount = op == 6 ? "amountB{map[1]}," : "";
        EXPECT_EQ(xmlShape(node),
                  "map[mix]{operation=" + std::string(name) + "," + amount + "a{map[1]},b{map[1]}}");
        size_t k = 0;
        if (op == 6) {
            EXPECT_EQ(children[0].first, nullptr);
            EXPECT_EQ(children[0].second, Quenra::Rgb(0.25f, 0.25f, 0.25f));
            k = 1;
        }
        // Then the top goes out as its map and the base, having no map, as the bottom colour.
        ASSERT_EQ(children.size(), k + 2);
        EXPECT_EQ(children[k].first, top.get());
        EXPECT_EQ(children[k + 1].first, nullptr);
        EXPECT_EQ(children[k + 1].second, Quenra::Rgb(0.5f, 0.25f, 0.125f));
    }
    mix.pb()->SetValue(mixOperation, 0, 0);
    Interval v = FOREVER;
    mix->Update(0, v);
    Quenra::XmlDocument doc;
    // An empty ExportChild is still invoked during export, so std::function throws
    // bad_function_call.
    EXPECT_THROW(ex->exportMap(nullptr, Quenra::ExportChild(), doc.getRoot().addChild("map")),
                 std::bad_function_call);
}

TEST_F(MixMap, ViewportBakeIsNamedQuenraMixTemp) {
    Made<Texmap> mix("QuenraMix");
    RecordingTexHandleMaker maker(256);
    Interval v = FOREVER;
    // As with the output map, the bake is 1024 wide though the maker asks for 256; the single
    // record carries the mix's own temp name.
    Bitmap* image = mix->GetVPDisplayDIB(0, maker, v);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 1024);
    image->DeleteThis();
    ASSERT_EQ(maker.DibRecords().size(), 1u);
    EXPECT_EQ(maker.DibRecords()[0].name, MSTR(L"QuenraMixTemp"));
}
