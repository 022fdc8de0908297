// The core library shows no user interface of its own: when the library is loaded it answers the
// core's interactive calls with the host's menus and dialogs.
#include <maxapi.h>
#include <winui.h>
#include <quenra/WinApi.h>

namespace Quenra {
namespace {

int hostPopupMenu(const std::vector<String>& items, void* window) {
    HMENU menu = CreatePopupMenu();
    for (size_t i = 0; i < items.size(); ++i)
        AppendMenu(menu, MF_STRING, UINT_PTR(i + 1), FromUTF8(items[i].str()).c_str());
    const int id = TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, static_cast<HWND>(window), nullptr);
    DestroyMenu(menu);
    return id - 1;
}

int hostListboxSelection(void* listbox) {
    const LRESULT sel = SendMessage(static_cast<HWND>(listbox), LB_GETCURSEL, 0, 0);
    return sel == LB_ERR ? -1 : int(sel);
}

String hostSaveDialog(void* window, const String& title, const String& filter, const String& initialPath) {
    MSTR path = FromUTF8(initialPath.str());
    if (!GetCOREInterface()->DoFileSaveDialog(static_cast<HWND>(window), FromUTF8(title.str()).c_str(),
                                              FromUTF8(filter.str()).c_str(), path))
        return {};
    return String(ToUTF8(path));
}

String hostDirectoryDialog(void* window, const String& title) {
    MSTR dir;
    if (!GetCOREInterface()->ChooseDirectory(static_cast<HWND>(window), FromUTF8(title.str()).c_str(), dir))
        return {};
    return String(ToUTF8(dir));
}

// Installed while the library is loaded: the core outlives it, and hooks left behind after an
// unload would point into unmapped code (the core destroys them at exit).
struct Installation {
    Installation() {
        WinApi::setHostHooks({hostPopupMenu, hostListboxSelection, hostSaveDialog, hostDirectoryDialog});
    }
    ~Installation() { WinApi::setHostHooks({}); }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;
} installation;

} // namespace
} // namespace Quenra
