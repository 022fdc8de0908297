/*
 * Registers the portal material class and builds its rollout: a group box holding two static
 * notes. Its parameter block is built automatically together with its UI from that template. It
 * carries a version number but no parameters, so it exists only to show the rollout.
 */
#include "PortalMtl.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(PortalMtl);

namespace {

// The ids count up from 1400, and both notes name IDC_PORTAL_GROUP as their parent so they are
// laid out inside the group box.
enum Ctrl : int { IDC_PORTAL_GROUP = 1400, IDC_PORTAL_NOTE, IDC_PORTAL_RESTRICTION };

// Dialog resource of the rollout: unique within the library.
constexpr int IDD_PORTAL_MTL = 0x4041;
const DialogTemplate rolloutTemplate{
    IDD_PORTAL_MTL,
    {
        {IDC_PORTAL_GROUP, CtrlKind::Group, L"Environment portal material"},
        {IDC_PORTAL_NOTE, CtrlKind::Static,
         L"NOTE: Portal materials work differently in Quenra than in other renderers. You don't have to "
         L"cover "
         L"all openings, and they work with scenes that have both interior and exterior visible.",
         L"", IDC_PORTAL_GROUP},
        {IDC_PORTAL_RESTRICTION, CtrlKind::Static,
         L"The only restriction is that you should never have 2 portal polygons immediately behind each "
         L"other "
         L"(e.g. you should always apply the material only to single planes, not boxes)",
         L"", IDC_PORTAL_GROUP},
    }};

// The empty last list gives a block with no values, and P_VERSION stores PB_VERSION with it.
ParamBlockDesc2 portalMtlPb({0, "QuenraPortalMtlPb", "Portal mtl paramblock", &PortalMtlTraits::descriptor(),
                             P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, PortalMtl::PB_VERSION, 0},
                            {{0, &rolloutTemplate, L"Quenra Portal Material", 0, 0, nullptr}}, {});

} // namespace

} // namespace Quenra
