/*
 * Checks that the data map answers black in modes 0 to 16 under a plain UVW context, gives the
 * pinned colours for modes 10 and 15 under a shade context built on a FakeCore, and rejects mode
 * 17 when it updates.
 */
#include "Exception.h"
#include "map_fixtures.h"

using namespace qtest;
using Quenra::Dir;
using Quenra::Pos;
using Quenra::UvwContext;

class DataMap : public Library {};

#include "map_fixtures.h"

using namespace qtest;
using Quenra::Dir;
using Quenra::Pos;
using Quenra::UvwContext;

TEST_F(DataMap, AnswersBlackOutsideTheRenderer) {
    Made<Texmap> map("QuenraData");
    UvwContext sc;
    sc.uvw.push(Pos());
    for (int mode = 0; mode <= 16; ++mode) {
        map.pb()->SetValue(100, 0, mode);
        expectColor(evalAt(map.get(), sc), 0.f, 0.f, 0.f, 1.f);
    }
    FakeCore core;
    Quenra::MaxShadeContext rsc(&core);
    // Parameter 100 holds the mode, which the map reads at evaluation.
    map.pb()->SetValue(100, 0, 10);
    expectColor(evalAt(map.get(), rsc), 1.f, 2.f, 3.f, 1.f);
    map.pb()->SetValue(100, 0, 15);
    expectColor(evalAt(map.get(), rsc), 1.f, 1.f, 1.f, 1.f);
    map.pb()->SetValue(100, 0, 17);
    Interval v = FOREVER;
    EXPECT_THROW(map->Update(0, v), Quenra::Exception);
}
