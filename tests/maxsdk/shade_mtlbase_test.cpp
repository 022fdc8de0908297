/*
 * Checks MtlBase header persistence and the Texmap mapping defaults. saveHeader wraps
 * MtlBase::Save in one outer chunk of a MemSave, and loadHeader opens that chunk on a MemLoad
 * before calling MtlBase::Load, so the header is read the way a file would hold it. The tests
 * expect the name, G-buffer id and saved flags to return while the editing flag does not. Unknown
 * sub-chunks must be skipped, and truncated ones must fail with an error naming the field. A
 * present UV generator must supply the mapping answers.
 */
#include <gtest/gtest.h>
#include "shade_fixtures.h"

namespace {

using shadetest::CheckerMap;

// The outer chunk id carries no meaning here: loadHeader opens whatever chunk comes first without
// checking its id.
std::vector<unsigned char> saveHeader(MtlBase& m) {
    shadetest::MemSave save;
    save.BeginChunk(4000);
    EXPECT_EQ(m.Save(&save), IO_OK);
    save.EndChunk();
    return save.bytes;
}

// error receives whatever Load reported through SetError on this fresh stream; pass null to ignore
// it.
IOResult loadHeader(MtlBase& m, std::vector<unsigned char> bytes, std::string* error = nullptr) {
    shadetest::MemLoad load(std::move(bytes));
    EXPECT_EQ(load.OpenChunk(), IO_OK);
    IOResult r = m.Load(&load);
    if (error) *error = load.error;
    return r;
}

TEST(MtlBaseHeader, SaveLoadRoundTripLeavesSessionFlagsAlone) {
    CheckerMap a(2, Color(1, 1, 1), Color(0, 0, 0));
    // Non-ASCII characters check that the name survives the round trip unchanged.
    a.SetName(_M("Ziegel \u2013 gro\u00df"));
    a.SetMtlFlag(MTL_TEX_DISPLAY_ENABLED | MTL_MEDIT_BACKGROUND | MTL_BEING_EDITED);
    a.SetGBufID(7);
    std::vector<unsigned char> bytes = saveHeader(a);

    CheckerMap b(2, Color(1, 1, 1), Color(0, 0, 0));
    // b starts with a flag that was never saved, to show that Load replaces the flag word instead
    // of adding to it.
    b.SetMtlFlag(MTL_HW_TEX_ENABLED);
    ASSERT_EQ(loadHeader(b, bytes), IO_OK);
    EXPECT_EQ(b.GetName(), a.GetName());
    EXPECT_EQ(b.GetGBufID(), 7);
    EXPECT_TRUE(b.TestMtlFlag(MTL_TEX_DISPLAY_ENABLED));
    EXPECT_TRUE(b.TestMtlFlag(MTL_MEDIT_BACKGROUND));
    EXPECT_FALSE(b.TestMtlFlag(MTL_BEING_EDITED)) << "being edited is not saved";
    EXPECT_FALSE(b.TestMtlFlag(MTL_HW_TEX_ENABLED)) << "loaded flags replace the old ones";

    CheckerMap c(2, Color(1, 1, 1), Color(0, 0, 0));
    c.SetMtlFlag(MTL_BEING_EDITED);
    c.cacheID = 3;
    // Assigning through the MtlBase part copies the name and G-buffer id but leaves the target's
    // editing flag and cacheID. CopyHostWord then copies cacheID on its own.
    static_cast<MtlBase&>(c) = a;
    EXPECT_EQ(c.GetName(), a.GetName());
    EXPECT_EQ(c.GetGBufID(), 7);
    EXPECT_TRUE(c.TestMtlFlag(MTL_BEING_EDITED)) << "the copy keeps its own editing state";
    EXPECT_EQ(c.cacheID, 3) << "the header assignment leaves the further word alone";
    a.cacheID = 9;
    c.CopyHostWord(a);
    EXPECT_EQ(c.cacheID, 9);
}

TEST(MtlBaseHeader, LoadSkipsUnknownChunksAndRefusesTruncatedOnes) {
    CheckerMap a(2, Color(1, 1, 1), Color(0, 0, 0));
    a.SetName(_M("name"));
    shadetest::MemSave save;
    save.BeginChunk(4000);
    // An unknown sub-chunk placed ahead of the header fields must be skipped.
    save.BeginChunk(0x7777);
    save.WriteValue(std::uint32_t(42));
    save.EndChunk();
    ASSERT_EQ(a.Save(&save), IO_OK);
    save.EndChunk();
    CheckerMap b(2, Color(1, 1, 1), Color(0, 0, 0));
    ASSERT_EQ(loadHeader(b, save.bytes), IO_OK);
    EXPECT_EQ(b.GetName(), MSTR(_M("name")));

    // A name chunk claiming more bytes than it holds.
    shadetest::MemSave bad;
    bad.BeginChunk(4000);
    // The first value, 1000, claims far more bytes than the 4 that follow it, so Load must fail
    // with an error mentioning the name.
    bad.BeginChunk(0x5300);
    bad.WriteValue(std::uint32_t(1000));
    bad.WriteValue(std::uint32_t(0x41414141));
    bad.EndChunk();
    bad.EndChunk();
    std::string error;
    EXPECT_EQ(loadHeader(b, bad.bytes, &error), IO_ERROR);
    EXPECT_NE(error.find("name"), std::string::npos) << error;

    // A flags chunk two bytes short.
    shadetest::MemSave shortFlags;
    shortFlags.BeginChunk(4000);
    shortFlags.BeginChunk(0x5301);
    shortFlags.WriteValue(std::uint16_t(1));
    shortFlags.EndChunk();
    shortFlags.EndChunk();
    EXPECT_EQ(loadHeader(b, shortFlags.bytes, &error), IO_ERROR);
    EXPECT_NE(error.find("flags"), std::string::npos) << error;
}

// Without a UV generator the map reports an identity transform, u and v wrapping, an explicit UVW
// source and channel 1. With a StdUVGen the same queries return the generator's channel, tiling
// flags and source.
TEST(TexmapDefaults, AnswerFromTheUVGeneratorOrTheHostDefaults) {
    CheckerMap plain(2, Color(1, 1, 1), Color(0, 0, 0));
    Matrix3 tm(false);
    plain.GetUVTransform(tm);
    EXPECT_TRUE(tm.IsIdentity());
    EXPECT_EQ(plain.GetTextureTiling(), U_WRAP | V_WRAP);
    EXPECT_EQ(plain.GetUVWSource(), UVWSRC_EXPLICIT);
    EXPECT_EQ(plain.GetMapChannel(), 1);
    EXPECT_EQ(plain.SuperClassID(), TEXMAP_CLASS_ID);

    // Holds one reference, the generator. The constructor sets it through ReplaceReference, and
    // the destructor releases it with DeleteAllRefsFromMe.
    class WithGen : public CheckerMap {
    public:
        StdUVGen* gen = NewDefaultStdUVGen();
        WithGen() : CheckerMap(2, Color(), Color()) { ReplaceReference(0, gen); }
        ~WithGen() override { DeleteAllRefsFromMe(); }
        int NumRefs() override { return 1; }
        RefTargetHandle GetReference(int) override { return gen; }
        UVGen* GetTheUVGen() override { return gen; }
    } withGen;
    withGen.gen->SetMapChannel(3);
    withGen.gen->SetFlag(U_MIRROR, 1);
    withGen.gen->SetUVWSource(UVWSRC_OBJXYZ);
    EXPECT_EQ(withGen.GetMapChannel(), 3);
    EXPECT_EQ(withGen.GetTextureTiling(), U_WRAP | V_WRAP | U_MIRROR);
    EXPECT_EQ(withGen.GetUVWSource(), UVWSRC_OBJXYZ);
    withGen.GetUVTransform(tm);
    EXPECT_EQ(tm.GetRow(0).x, 2.f) << "a mirrored axis is doubled";
}

} // namespace
