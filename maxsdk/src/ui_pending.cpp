// Automatic rollouts of class descriptors: replaced by the headless UI.
#include "plugapi.h"

// These descriptor hooks do nothing, so no automatic rollouts are built.
void ClassDesc2::BeginEditParams(IObjParam*, ReferenceMaker*, ULONG, Animatable*) {}
void ClassDesc2::EndEditParams(IObjParam*, ReferenceMaker*, ULONG, Animatable*) {}
void ClassDesc2::InvalidateUI(ParamBlockDesc2*, ParamID) {}
// Always returns null, so no automatic material dialog is created.
IAutoMParamDlg* ClassDesc2::CreateParamDlgs(HWND, IMtlParams*, ReferenceTarget*) { return nullptr; }
void ClassDesc2::RestoreRolloutState() {}
int ClassDesc2::NumParamMaps() { return int(maps_.size()); }
// An out-of-range index, including a negative one, gives null instead of failing.
IParamMap2* ClassDesc2::GetParamMap(int i) { return i >= 0 && size_t(i) < maps_.size() ? maps_[size_t(i)] : nullptr; }
IParamMap2* ClassDesc2::GetParamMap(ParamBlockDesc2*, MapID) { return nullptr; }
// The overload without a map id sets the procedure of map 0.
void ClassDesc2::SetUserDlgProc(ParamBlockDesc2* pbd, ParamMap2UserDlgProc* proc) { pbd->SetUserDlgProc(0, proc); }
void ClassDesc2::SetUserDlgProc(ParamBlockDesc2* pbd, MapID id, ParamMap2UserDlgProc* proc) {
    pbd->SetUserDlgProc(id, proc);
}
