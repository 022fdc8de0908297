// Materials saved by a given block version and loaded back, their rollouts, and their assertions.
#pragma once
#include <cstdint>
#include <string>
#include <gmock/gmock.h>
#include <hostui.h>
#include <imtl.h>
#include <sceneio.h>
#include "Exception.h"
#include "LibraryFixture.h"

namespace qtest {

// The object saved with its block written as a build of `version` would (negative: the current
// one), then loaded back; fails the test when either step fails.
template <class T>
T* savedAndLoaded(T* obj, std::int64_t version = -1, std::vector<ParamID> omit = {}) {
    if (version >= 0 || !omit.empty()) obj->GetParamBlock(0)->SetSaveAs(version, std::move(omit));
    std::vector<char> bytes;
    std::string error;
    EXPECT_TRUE(SaveToBuffer(obj, bytes, &error)) << error;
    obj->GetParamBlock(0)->SetSaveAs(-1);
    auto* back = dynamic_cast<T*>(LoadFromBuffer(bytes, &error));
    EXPECT_NE(back, nullptr) << error;
    return back;
}

// Every parameter of a (not a table's entries) holds the same value in b, targets by identity
// unless sameTargets is false (then only whether one is set).
inline void expectSameValues(IParamBlock2* a, IParamBlock2* b, bool sameTargets = true) {
    ASSERT_EQ(a->GetDesc(), b->GetDesc());
    for (const ParamDef& d : a->GetDesc()->Params()) {
        SCOPED_TRACE(ToUTF8(d.int_name));
        int n = is_tab(d.type) ? a->Count(d.id) : 1;
        ASSERT_EQ(n, is_tab(d.type) ? b->Count(d.id) : 1);
        for (int i = 0; i < n; ++i) {
            PB2Value va, vb;
            Interval iv = FOREVER;
            a->GetValue(d.id, 0, va, iv, i);
            b->GetValue(d.id, 0, vb, iv, i);
            EXPECT_EQ(va.f, vb.f);
            EXPECT_EQ(va.i, vb.i);
            EXPECT_EQ(va.p, vb.p);
            if (sameTargets)
                EXPECT_EQ(va.r, vb.r);
            else
                EXPECT_EQ(va.r != nullptr, vb.r != nullptr);
        }
    }
}

// The assertion text a call raises (code 123), or "none".
template <class F>
std::string assertionOf(F&& call) {
    try {
        call();
    } catch (const Quenra::Exception& e) {
        EXPECT_EQ(e.code(), 123);
        return e.what();
    }
    return "none";
}

// The material's rollout in the material editor, opened for the life of the holder.
struct MtlRollout {
    HWND hwnd = nullptr;
    MtlRollout(Mtl* mtl, const wchar_t* title) {
        HostUI::EditInMtlEditor(mtl);
        hwnd = HostUI::FindRollout(title);
    }
    ~MtlRollout() { HostUI::CloseMtlEditor(); }
    HWND control(int id) const { return HostUI::FindControl(hwnd, id); }
    HWND labelled(const wchar_t* label) const { return HostUI::FindControlByLabel(hwnd, label); }
    bool enabled(const wchar_t* label) const { return HostUI::GetControl(labelled(label)).enabled; }
};

} // namespace qtest
