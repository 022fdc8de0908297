/*
 * Keeps the process-wide registry of plug-in class descriptors and the per-class lists of
 * parameter block descriptors. ClassDirectory holds its entries in registration order plus an
 * index keyed by superclass and both parts of the class ID. Each add or removal rebuilds that
 * index, so FindClass(sid, cid) always agrees with the entries. CreateInstance looks classes up
 * through that index.
 */
#include <algorithm>
#include <cctype>
#include "ifnpub.h"
#include "plugapi.h"

// Only descriptors flagged FP_STATIC are returned; a non-static interface with a matching ID is
// passed over.
BaseInterface* ClassDesc::GetInterface(Interface_ID id) {
    for (FPInterfaceDesc* d : GetClassFPInterfaces(this))
        if (d->ID == id && (d->flags & FP_STATIC)) return d;
    return nullptr;
}

ClassDesc2::~ClassDesc2() = default;

// Negative or out-of-range indices yield null rather than failing.
ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) {
    return i >= 0 && size_t(i) < pbDescs_.size() ? pbDescs_[size_t(i)] : nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) {
    for (ParamBlockDesc2* d : pbDescs_)
        if (d->ID == id) return d;
    return nullptr;
}

// Null and already-listed descriptors are ignored, so registering twice keeps one entry.
void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2* pbd) {
    if (pbd && std::find(pbDescs_.begin(), pbDescs_.end(), pbd) == pbDescs_.end()) pbDescs_.push_back(pbd);
}

void ClassDesc2::RemoveParamBlockDesc(ParamBlockDesc2* pbd) {
    pbDescs_.erase(std::remove(pbDescs_.begin(), pbDescs_.end(), pbd), pbDescs_.end());
}

// Each descriptor flagged P_AUTO_CONSTRUCT gets a fresh block installed at its ref_no, replacing
// whatever the owner referenced there.
void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
    for (ParamBlockDesc2* d : pbDescs_)
        if (d->flags & P_AUTO_CONSTRUCT) owner->ReplaceReference(d->ref_no, CreateParameterBlock2(d, owner));
}

void ClassDesc2::Reset(ReferenceTarget* owner, BOOL updateUI, BOOL callSetHandlers) {
    for (ParamBlockDesc2* d : pbDescs_) {
        // References that are not parameter blocks come back null from AsParamBlock and are
        // skipped.
        auto* pb = AsParamBlock(owner->GetReference(d->ref_no));
        if (pb) pb->ResetAll(updateUI, callSetHandlers);
    }
}

ClassDirectory& ClassDirectory::Get() {
    static ClassDirectory dir;
    return dir;
}

bool ClassDirectory::AddClass(ClassDesc* cd, const std::string& library, int index) {
    if (!cd) return false;
    SClass_ID sid = cd->SuperClassID();
    Class_ID cid = cd->ClassID();
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const ClassEntry& e) {
        return e.cd->SuperClassID() == sid && e.cd->ClassID() == cid;
    });
    // A class already registered under the same superclass and class ID is overwritten in place,
    // so the newest registration wins and keeps the old slot.
    if (it != entries_.end())
        *it = {cd, library, index};
    else
        entries_.push_back({cd, library, index});
    reindex();
    return true;
}

// Rebuilt from scratch, so each change costs a pass over all entries.
void ClassDirectory::reindex() {
    index_.clear();
    for (const ClassEntry& e : entries_) {
        const Class_ID cid = e.cd->ClassID();
        index_.emplace(Key{e.cd->SuperClassID(), cid.PartA(), cid.PartB()}, e.cd);
    }
}

void ClassDirectory::RemoveLibrary(const std::string& library) {
    // An empty library name matches nothing, so classes registered without a library are never
    // removed here.
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(),
                       [&](const ClassEntry& e) { return !library.empty() && e.library == library; }),
        entries_.end());
    reindex();
}

ClassDesc* ClassDirectory::FindClass(SClass_ID sid, const Class_ID& cid) const {
    auto it = index_.find(Key{sid, cid.PartA(), cid.PartB()});
    return it == index_.end() ? nullptr : it->second;
}

// Ignores the superclass and returns the first match in entry order.
ClassDesc* ClassDirectory::FindClass(const Class_ID& cid) const {
    for (const ClassEntry& e : entries_)
        if (e.cd->ClassID() == cid) return e.cd;
    return nullptr;
}

ClassDesc* ClassDirectory::FindByName(const std::string& scriptName) const {
    // Lowercases byte by byte in the C locale sense, so only ASCII letters compare
    // case-insensitively.
    auto lower = [](std::string s) {
        for (char& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::string want = lower(scriptName);
    for (const ClassEntry& e : entries_) {
        // The internal name is preferred; the display name is used only when it is null.
        const MCHAR* n = e.cd->InternalName();
        if (!n) n = e.cd->ClassName();
        if (n && lower(ToUTF8(n)) == want) return e.cd;
    }
    return nullptr;
}

void* CreateInstance(SClass_ID superID, Class_ID classID) {
    ClassDesc* cd = ClassDirectory::Get().FindClass(superID, classID);
    return cd ? cd->Create(FALSE) : nullptr;
}

// Release 16 (2014) of the host, SDK API 16, revision 0.
DWORD Get3DSMAXVersion() { return (16000u << 16) | (16u << 8) | 0u; }
