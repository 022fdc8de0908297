// The one class descriptor of the tests' own classes: it creates a T (nothing when T is void).
#pragma once
#include <type_traits>
#include <iparamb2.h>
#include <plugapi.h>

namespace qtest {

template <class T = void>
class TestClassDesc : public ClassDesc2 {
public:
    TestClassDesc(const MCHAR* name, SClass_ID sid, Class_ID cid, bool isPublic = true)
        : name_(name), sid_(sid), cid_(cid), public_(isPublic) {}
    int IsPublic() override { return public_; }
    void* Create(BOOL) override {
        if constexpr (std::is_void_v<T>)
            return nullptr;
        else
            return new T;
    }
    const MCHAR* ClassName() override { return name_; }
    SClass_ID SuperClassID() override { return sid_; }
    Class_ID ClassID() override { return cid_; }
    const MCHAR* Category() override { return _M("Tests"); }

private:
    const MCHAR* name_;
    SClass_ID sid_;
    Class_ID cid_;
    bool public_;
};

} // namespace qtest
