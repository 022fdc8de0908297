#pragma once

#include <quenra/String.h>

#include <functional>
#include <vector>

namespace Quenra {

/// Platform helpers of the core. Window and control arguments are opaque host handles that the
/// core only passes on. The core cannot show user interface itself: the interactive calls are
/// answered by hooks that the host installs; without a hook they answer "cancelled".
class WinApi {
public:
    struct HostHooks {
        /// Index of the chosen item, or -1 when the menu was dismissed.
        std::function<int(const std::vector<String>& items, void* window)> popupMenu;
        /// Index of the selected list-box entry, or -1 when none is selected.
        std::function<int(void* listbox)> listboxSelection;
        /// Chosen path, or empty when cancelled. filter is "Description (*.ext)|*.ext[|...]".
        std::function<String(void* window, const String& title, const String& filter,
                             const String& initialPath)>
            saveFileDialog;
        /// Chosen directory, or empty when cancelled.
        std::function<String(void* window, const String& title)> directoryDialog;
    };

    /// Replaces all hooks at once (empty members answer "cancelled"). Thread-safe; a dialog already
    /// running keeps the hook it started with.
    static void setHostHooks(HostHooks hooks);

    /// Core setting: whether classes meant only for the maker's development set-up are offered.
    /// False until set.
    static bool isDevelopmentEnviro();
    static void setDevelopmentEnviro(bool enabled);

    /// Logical processors available to this process; at least 1.
    static int getLogicalProcessorCount();

    /// Index into items of the chosen entry, or -1 (also when the hook answers an index outside
    /// items or when items is empty).
    static int doPopupMenu(const std::vector<String>& items, void* window);
    static int selectedIndexInListbox(void* listbox);
    static String filenameSaveDlg(void* window, const String& title, const String& filter,
                                  const String& initialPath = String());
    static String dirSelectDlg(void* window, const String& title);

    /// Regular files below dir, recursively, as full paths sorted by byte order. extension ("qgeo",
    /// ".qgeo" or "*.qgeo"; case-insensitive; empty for all) limits the result to names ending in
    /// it. Unreadable subdirectories are skipped; a dir that does not exist or is not a directory
    /// gives an empty list. Symbolic links to directories are not followed.
    static std::vector<String> getFiles(const String& dir, const String& extension = String());
};

} // namespace Quenra
