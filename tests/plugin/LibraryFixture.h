// Loads the plug-in library (and the renderer plug-in beside it) the way the host does, once per
// test process, and makes objects by script class name.
#pragma once
#include <dlfcn.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <hostui.h>
#include <iparamb2.h>
#include <maxapi.h>
#include <plugapi.h>
#include <pluginload.h>
#include <quenra/WinApi.h>

namespace qtest {

inline std::string pluginDir() {
    const char* env = std::getenv("QMAX_PLUGIN_DIR");
    return env ? env : QMAX_PLUGIN_DIR;
}

inline const char* LIBRARY_FILE = "QuenraMaxUtils_Release-2014.so";
inline const char* RENDERER_FILE = "QuenraMax.so";

// Loads both plug-ins once; the renderer is optional for tests that do not need it. The library is
// loaded in the development set-up, so that its development-only classes are in the class directory.
inline void loadPlugins() {
    static bool done = [] {
        PluginLoadResult r;
        auto& pm = PluginManager::Get();
        bool wasDevelopment = Quenra::WinApi::isDevelopmentEnviro();
        Quenra::WinApi::setDevelopmentEnviro(true);
        if (!pm.Find(LIBRARY_FILE)) pm.Load(pluginDir() + "/" + LIBRARY_FILE, r);
        Quenra::WinApi::setDevelopmentEnviro(wasDevelopment);
        if (!pm.Find(RENDERER_FILE)) pm.Load(pluginDir() + "/" + RENDERER_FILE, r);
        return true;
    }();
    (void)done;
}

inline bool rendererLoaded() { return PluginManager::Get().Find(RENDERER_FILE) != nullptr; }

// An entry point of the loaded library.
template <class Fn>
Fn entryPoint(const char* name) {
    const PluginLibrary* lib = PluginManager::Get().Find(LIBRARY_FILE);
    return lib ? reinterpret_cast<Fn>(dlsym(lib->handle, name)) : nullptr;
}

// Script names of every class the library hands out (development-only ones included), so that
// tests walking them cover each class the day it registers.
inline std::vector<std::string> libraryClassNames() {
    loadPlugins();
    auto count = entryPoint<int (*)()>("LibNumberClasses");
    auto classDesc = entryPoint<ClassDesc* (*)(int)>("LibClassDesc");
    bool wasDevelopment = Quenra::WinApi::isDevelopmentEnviro();
    Quenra::WinApi::setDevelopmentEnviro(true);
    std::vector<std::string> names;
    for (int i = 0, n = count ? count() : 0; i < n; ++i)
        names.push_back(ToUTF8(classDesc(i)->InternalName()));
    Quenra::WinApi::setDevelopmentEnviro(wasDevelopment);
    return names;
}

// An object of a registered class, kept alive while the holder lives.
template <class T = ReferenceTarget>
class Made {
public:
    explicit Made(const char* scriptName) {
        ClassDesc* cd = ClassDirectory::Get().FindByName(scriptName);
        if (!cd) throw std::runtime_error(std::string("no class ") + scriptName);
        auto* obj = static_cast<Animatable*>(cd->Create(FALSE));
        mObj = dynamic_cast<T*>(obj);
        if (!mObj) throw std::runtime_error(std::string("class ") + scriptName + " is not of the asked kind");
        mObj->LockAutoDelete(true);
    }
    explicit Made(T* adopt) : mObj(adopt) {
        if (mObj) mObj->LockAutoDelete(true);
    }
    Made(const Made&) = delete;
    ~Made() {
        if (mObj) {
            mObj->LockAutoDelete(false);
            mObj->MaybeAutoDelete();
        }
    }
    T* operator->() const { return mObj; }
    T* get() const { return mObj; }
    IParamBlock2* pb() const { return mObj->GetParamBlock(0); }

private:
    T* mObj = nullptr;
};

class Library : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loadPlugins(); }
    void SetUp() override {
        HostUI::ClearAnswers();
        HostUI::ClearRecords();
    }
    void TearDown() override { HostUI::EndEditObject(); }
};

} // namespace qtest
