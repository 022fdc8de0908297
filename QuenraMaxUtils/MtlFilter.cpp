/*
 * Hides two fixed sets of class ids from the host's material and map browser, but only while the
 * filter is enabled and the Quenra renderer is current. One set is always hidden, the other only
 * when bit 1 of the flags is clear, and the base material class is hidden while mHideBaseMaterial
 * is set. FilterHolder hands out the same singleton for both sub-slot browsers.
 */
#include <set>
#include <maxapi.h>
#include <object.h>
#include <QuenraMaxRenderer.h>
#include "MtlFilter.h"

namespace Quenra {

namespace {
// Built on first use from the UI thread, then only read.
const std::set<Class_ID>& alwaysHidden() {
    static const std::set<Class_ID> ids = {
        {0x2914493D, 0x6CFF42F7}, {0x13D11BBE, 0x691E3037}, {0x61DC0CD7, 0x13640AF6},
        {0x1FDE49CA, 0x167B773C}, {0x01A8169A, 0x4D3960A5}, {0x260, 0},
        {0x4B9937E0, 0x3A1C3DA4}, {0x27190FF4, 0x329B106E}, {0x46EE536A, 0},
    };
    return ids;
}
const std::set<Class_ID>& hiddenOutsideSubSlots() {
    static const std::set<Class_ID> ids = {
        {0x250, 0},      {0x243E22C6, 0x63F6A014}, {0x8A746BE5, 0x81163EF6},
        {0, 0x284441BC}, {0xD1F5A804, 0},          {0x3EB35E16, 0x6B49578B},
    };
    return ids;
}
} // namespace

QuenraMtlFilter& QuenraMtlFilter::instance() {
    static QuenraMtlFilter filter;
    return filter;
}

bool QuenraMtlFilter::Enabled() {
    if (!mEnabled) return false;
    // Render setting 1 is queried. With no renderer the filter is off.
    Renderer* r = GetCOREInterface11()->GetRenderer(RenderSettingID(1));
    return r && r->ClassID() == QUENRA_MAX_CLASS_ID;
}

bool QuenraMtlFilter::Include(ClassDesc& cd, DWORD flags) {
    Class_ID id = cd.ClassID();
    // The cheap flag test runs before the set lookup.
    if (!(flags & 1) && hiddenOutsideSubSlots().count(id)) return false;
    if (alwaysHidden().count(id)) return false;
    if (mHideBaseMaterial && id == Class_ID(0x200, 0)) return false;
    return true;
}

FilterHolder& FilterHolder::instance() {
    static FilterHolder holder;
    return holder;
}

} // namespace Quenra
