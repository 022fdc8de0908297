// A plug-in library that goes wrong in the way QMAX_TESTPLUGIN_FAULT names, read at each entry point:
// unset: three classes of which index 1 has no descriptor; "version": built for another SDK API;
// "init": LibInitialize fails; "throw": LibNumberClasses throws. LibShutdown creates the file that
// QMAX_TESTPLUGIN_SHUTDOWN_MARK names, so that tests can see it ran.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <plugapi.h>

namespace {

bool fault(const char* kind) {
    const char* f = std::getenv("QMAX_TESTPLUGIN_FAULT");
    return f && std::strcmp(f, kind) == 0;
}

class Plain : public ReferenceTarget {
public:
    explicit Plain(Class_ID id) : id_(id) {}
    Class_ID ClassID() override { return id_; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }

private:
    Class_ID id_;
};

class PlainCd : public ClassDesc {
public:
    PlainCd(const MCHAR* name, Class_ID id) : name_(name), id_(id) {}
    int IsPublic() override { return TRUE; }
    void* Create(BOOL) override { return static_cast<ReferenceTarget*>(new Plain(id_)); }
    const MCHAR* ClassName() override { return name_; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return id_; }
    const MCHAR* Category() override { return L"QTest"; }

private:
    const MCHAR* name_;
    Class_ID id_;
};

PlainCd first(L"QFaultyFirst", Class_ID(0x51A7E101, 0xFA));
PlainCd third(L"QFaultyThird", Class_ID(0x51A7E103, 0xFA));

} // namespace

extern "C" {
const MCHAR* LibDescription() { return L"Quenra host test library with faults"; }
int LibNumberClasses() {
    if (fault("throw")) throw std::runtime_error("class table unavailable");
    return 3;
}
ClassDesc* LibClassDesc(int i) { return i == 0 ? &first : i == 2 ? &third : nullptr; }
ULONG LibVersion() {
    ULONG v = Get3DSMAXVersion();
    return fault("version") ? (v & ~0xFF00ul) | (15ul << 8) : v;
}
int LibInitialize() { return fault("init") ? FALSE : TRUE; }
int LibShutdown() {
    if (const char* mark = std::getenv("QMAX_TESTPLUGIN_SHUTDOWN_MARK"))
        if (std::FILE* f = std::fopen(mark, "w")) std::fclose(f);
    return TRUE;
}
}
