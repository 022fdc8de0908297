/*
 * Lets the user pick an image file for a BitmapInfo through the host's open dialog, starting in
 * the folder of its current name and carrying its custom gamma into the dialog and back.
 */
#include <filesystem>
#include "bitmap.h"
#include "hostui.h"

BOOL BitmapManager::SelectFileInput(BitmapInfo* bi, HWND hWnd, const MCHAR* title) {
    if (!bi) return FALSE;
    MSTR folder;
    if (*bi->Name()) folder = std::filesystem::path(bi->Name()).parent_path().wstring();
    std::optional<float> preset;
    if (bi->GetCustomFlags() & BMM_CUSTOM_GAMMA) preset = bi->GetCustomGamma();
    auto choice =
        HostUI::BitmapOpenDialog(hWnd, title ? title : _M("Select Bitmap Image File"), folder, preset);
    if (!choice) return FALSE;
    bi->SetName(choice->path.c_str());
    // A chosen gamma sets the flag; no gamma clears it, so an earlier custom gamma stops applying.
    if (choice->gamma) {
        bi->SetCustomFlag(BMM_CUSTOM_GAMMA);
        bi->SetCustomGamma(*choice->gamma);
    } else {
        bi->ResetCustomFlag(BMM_CUSTOM_GAMMA);
    }
    return TRUE;
}
