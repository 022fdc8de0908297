// Bitmaps of the host, their manager (TheManager), files through the image library, and
// texture-handle makers that turn bitmaps into viewport textures.
//
// Rows are numbered from the top. Pixel values are stored as given: a bitmap's gamma says how
// they are encoded, GetLinearPixels decodes them. PutPixels on distinct rows may run on several
// threads at once; everything else belongs to one thread at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "geom.h"
#include "maxtypes.h"

// Storage types.
inline constexpr int BMM_NO_TYPE = 0;
inline constexpr int BMM_TRUE_32 = 6;        // 8-bit RGBA
inline constexpr int BMM_FLOAT_RGBA_32 = 13; // 32-bit float RGBA

// BitmapInfo flags.
inline constexpr DWORD MAP_HAS_ALPHA = 0x2;
// BitmapInfo custom flags.
inline constexpr DWORD BMM_CUSTOM_GAMMA = 0x10;

// Results of bitmap calls.
using BMMRES = unsigned int;
inline constexpr BMMRES BMMRES_SUCCESS = 0;
inline constexpr BMMRES BMMRES_ERRORTAKENCARE = 1;
inline constexpr BMMRES BMMRES_FILENOTFOUND = 2;
inline constexpr BMMRES BMMRES_MEMORYERROR = 3;
inline constexpr BMMRES BMMRES_NODRIVER = 4; // no file format for the name's extension
inline constexpr BMMRES BMMRES_IOERROR = 5;
inline constexpr BMMRES BMMRES_INVALIDFORMAT = 7; // a file the format reader refuses
inline constexpr BMMRES BMMRES_BADFRAME = 9;
inline constexpr BMMRES BMMRES_INTERNALERROR = 11;

inline constexpr int BMM_SINGLEFRAME = -2000000;

// Largest bitmaps the manager creates or loads.
inline constexpr int BMM_MAX_SIDE = 1 << 16;
inline constexpr std::int64_t BMM_MAX_PIXELS = std::int64_t(1) << 28;

struct BMM_Color_32 {
    BYTE r = 0, g = 0, b = 0, a = 0;
    bool operator==(const BMM_Color_32&) const = default;
};
// 16-bit channels: 0 to 65535 for 0 to 1.
struct BMM_Color_64 {
    WORD r = 0, g = 0, b = 0, a = 0;
    bool operator==(const BMM_Color_64&) const = default;
};
struct BMM_Color_fl {
    float r = 0, g = 0, b = 0, a = 0;
    constexpr BMM_Color_fl() = default;
    constexpr BMM_Color_fl(float R, float G, float B, float A) : r(R), g(G), b(B), a(A) {}
    constexpr BMM_Color_fl(const AColor& c) : r(c.r), g(c.g), b(c.b), a(c.a) {}
    constexpr operator AColor() const { return {r, g, b, a}; }
    bool operator==(const BMM_Color_fl&) const = default;
};

// What a bitmap is or should be: size, type, flags, gamma and, for files, the name.
class BitmapInfo {
public:
    BitmapInfo() = default;
    explicit BitmapInfo(const MCHAR* name) { SetName(name); }

    void SetName(const MCHAR* n) { name_ = n ? n : _M(""); }
    const MCHAR* Name() const { return name_.c_str(); }
    const MCHAR* Filename() const { return name_.c_str(); }
    void SetWidth(int w) { width_ = w; }
    void SetHeight(int h) { height_ = h; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetType(int t) { type_ = t; }
    int Type() const { return type_; }
    void SetFlags(DWORD f) { flags_ |= f; }
    void ResetFlags(DWORD f) { flags_ &= ~f; }
    DWORD Flags() const { return flags_; }
    bool TestFlags(DWORD f) const { return (flags_ & f) != 0; }
    void SetCustomGamma(float g) {
        if (std::isfinite(g) && g > 0) customGamma_ = g;
    }
    float GetCustomGamma() const { return customGamma_; }
    void SetCustomFlag(DWORD f) { customFlags_ |= f; }
    void ResetCustomFlag(DWORD f) { customFlags_ &= ~f; }
    DWORD GetCustomFlags() const { return customFlags_; }
    // The custom gamma when BMM_CUSTOM_GAMMA is set, else the type's default (2.2 for 8-bit, 1 for float).
    float Gamma() const;

private:
    MSTR name_;
    int width_ = 0, height_ = 0;
    int type_ = BMM_NO_TYPE;
    DWORD flags_ = 0;
    DWORD customFlags_ = 0;
    float customGamma_ = 1.f;
};

// The crop/place rectangle of a bitmap shown in the host's image window. Fractions of the image, u
// from its left and v from its top edge; place mode when TRUE.
class CropCallback {
public:
    virtual ~CropCallback() = default;
    virtual float GetInitU() = 0;
    virtual float GetInitV() = 0;
    virtual float GetInitW() = 0;
    virtual float GetInitH() = 0;
    virtual BOOL GetInitMode() = 0;
    // The user moved or resized the rectangle, or switched the mode.
    virtual void SetValues(float u, float v, float w, float h, BOOL placeMode) = 0;
    // The window closes (by the user, or because its bitmap is deleted).
    virtual void OnClose() = 0;
};

// The host's image window: a top-level window of class IMAGE_WINDOW_CLASS showing a bitmap at its own
// size. With crop controls a toolbar of IMAGE_WINDOW_TOOLBAR pixels heads it, with the buttons "Crop"
// (x 4 to 59) and "Place" (x 64 to 119), and the image below shows the rectangle: a left drag inside it
// moves it, one from within 4 pixels of a corner moves that corner; the rectangle stays in the image.
inline constexpr const MCHAR* IMAGE_WINDOW_CLASS = L"ImageWindow";
inline constexpr int IMAGE_WINDOW_TOOLBAR = 24;

class Bitmap {
public:
    int Width() const { return info_.Width(); }
    int Height() const { return info_.Height(); }
    int Type() const { return info_.Type(); }
    BOOL HasAlpha() const { return info_.TestFlags(MAP_HAS_ALPHA); }
    BOOL IsHighDynamicRange() const { return Type() == BMM_FLOAT_RGBA_32; }
    float Gamma() const { return gamma_; }
    void SetGamma(float g);
    const BitmapInfo& GetBitmapInfo() const { return info_; }
    const MCHAR* Name() const { return info_.Name(); }

    // n pixels from (x, y) on, running on into the following rows. 1 on success; 0, with nothing
    // copied, when the run leaves the bitmap or ptr is null. Values convert on the way: 16-bit
    // channels to 8-bit by rounding, to float by / 65535; floats to integers clamped to [0, 1].
    int PutPixels(int x, int y, int n, const BMM_Color_64* ptr);
    int GetPixels(int x, int y, int n, BMM_Color_64* ptr) const;
    int PutPixels(int x, int y, int n, const BMM_Color_fl* ptr);
    int GetPixels(int x, int y, int n, BMM_Color_fl* ptr) const;
    // Colour channels decoded by the bitmap's gamma (v to the power gamma); alpha as stored.
    int GetLinearPixels(int x, int y, int n, BMM_Color_fl* ptr) const;
    int GetLinearPixels(int x, int y, int n, BMM_Color_64* ptr) const;
    void Fill(const BMM_Color_fl& c);

    // Saving: OpenOutput names the file (bi->Name(); its extension picks the format: .png 8-bit,
    // .exr float, .tif 16-bit, .hdr float RGB), Write writes it through a temporary file, Close
    // forgets it. Errors come back as BMMRES codes with the reason in TheManager->GetLastErrorText().
    BMMRES OpenOutput(BitmapInfo* bi);
    BMMRES Write(BitmapInfo* bi, int frame = BMM_SINGLEFRAME);
    int Close(BitmapInfo* bi, int flag = 0);

    void DeleteThis();

    // Shows the bitmap in an image window titled title (again: the window repaints and takes the new
    // title and crop callback); the window closes when the bitmap is deleted or UnDisplay is called.
    BOOL Display(const MCHAR* title, CropCallback* crop = nullptr);
    void UnDisplay();
    HWND GetWindow() const { return window_; }

private:
    friend class BitmapManager;
    friend struct ImageWindow;
    explicit Bitmap(const BitmapInfo& bi);
    ~Bitmap();
    bool range(int x, int y, int n, const void* ptr, std::size_t& first) const;

    BitmapInfo info_;
    float gamma_ = 1.f;
    std::vector<BMM_Color_32> bytes_;  // BMM_TRUE_32
    std::vector<BMM_Color_fl> floats_; // BMM_FLOAT_RGBA_32
    MSTR output_;
    HWND window_ = nullptr;
};

class BitmapManager {
public:
    // A new bitmap of bi's width, height, type (BMM_TRUE_32 or BMM_FLOAT_RGBA_32), flags and gamma,
    // cleared to transparent black; null when the size is not positive, above BMM_MAX_SIDE or
    // BMM_MAX_PIXELS, the type is another, or memory runs out (reason in GetLastErrorText()).
    Bitmap* Create(BitmapInfo* bi);
    // Reads the file bi->Name(): 8-bit files as BMM_TRUE_32, others as BMM_FLOAT_RGBA_32; grey
    // channels spread to RGB; gamma 2.2 for 8-bit files and 1 for others unless bi sets a custom
    // gamma. Fills bi's size, type and flags. Null with *status set on failure.
    Bitmap* Load(BitmapInfo* bi, BMMRES* status = nullptr);
    // The reason of this thread's last failed Create, Load or Write, naming the call and the file.
    MSTR GetLastErrorText() const;
    // The files that failed to load (from any thread, also inside texture maps, whose evaluation
    // goes on without them) since the last call, oldest first, each once with its latest reason:
    // what the host lists as unreadable maps. At most the last BMM_MAX_LOAD_ERRORS files are kept.
    std::vector<MSTR> TakeLoadErrors();
    // The host's image file dialog, starting in the folder of bi->Name() (when it names one) with its
    // gamma preset from bi's custom gamma when BMM_CUSTOM_GAMMA is set. On OK (TRUE) bi names the
    // chosen file and carries BMM_CUSTOM_GAMMA with the gamma when the user chose one, else not.
    BOOL SelectFileInput(BitmapInfo* bi, HWND hWnd, const MCHAR* title = nullptr);
};
inline constexpr std::size_t BMM_MAX_LOAD_ERRORS = 256;
extern BitmapManager* TheManager;

// A viewport texture made from a bitmap.
class TexHandle {
public:
    virtual ~TexHandle() = default;
    virtual DWORD_PTR GetHandle() = 0;
    virtual void DeleteThis() = 0;
};

// Symmetry flags of CreateHandle.
inline constexpr int U_WRAP = 0x1;
inline constexpr int V_WRAP = 0x2;
inline constexpr int U_MIRROR = 0x4;
inline constexpr int V_MIRROR = 0x8;

// The host side that turns bitmaps into viewport textures. The bitmap stays the caller's.
class TexHandleMaker {
public:
    virtual ~TexHandleMaker() = default;
    // Null for a null bitmap.
    virtual TexHandle* CreateHandle(Bitmap* bm, int symflags = 0, int extraFlags = 0) = 0;
    // The texture side the host asks for, in pixels.
    virtual int Size() = 0;
    virtual BOOL UseClosestPowerOf2() { return TRUE; }
    // The display image of a bitmap: a new 8-bit copy (the caller owns it) carrying the flags it
    // was made with; bm stays the caller's.
    virtual Bitmap* BitmapToDIB(Bitmap* bm, int symflags, int extraFlags, BOOL forceW = FALSE,
                                BOOL forceH = FALSE);
};

// A texture-handle maker that keeps a copy of everything it was handed, for tests and the
// headless host. Handles stay valid after the maker is gone.
class RecordingTexHandleMaker : public TexHandleMaker {
public:
    struct Record {
        int width = 0, height = 0;
        int type = BMM_NO_TYPE;
        int symflags = 0, extraFlags = 0;
        float gamma = 1.f;
        bool hasAlpha = false;
        MSTR name;
        std::vector<BMM_Color_fl> pixels; // as GetPixels answers, top row first
        bool deleted = false;             // its handle was deleted
    };

    explicit RecordingTexHandleMaker(int size = 256);
    ~RecordingTexHandleMaker() override;
    TexHandle* CreateHandle(Bitmap* bm, int symflags = 0, int extraFlags = 0) override;
    Bitmap* BitmapToDIB(Bitmap* bm, int symflags, int extraFlags, BOOL forceW = FALSE,
                        BOOL forceH = FALSE) override;
    // Every BitmapToDIB call: source size, name and flags.
    struct DibRecord {
        int width = 0, height = 0, type = 0, symflags = 0, extraFlags = 0;
        MSTR name;
    };
    const std::vector<DibRecord>& DibRecords() const { return dibs_; }
    int Size() override { return size_; }
    void SetSize(int s);

    // Handle values are 1 + the record's index.
    int NumRecords() const;
    const Record& GetRecord(int i) const; // throws std::out_of_range; valid as long as the maker
    int NumLiveHandles() const;

    struct State; // shared with the handles

private:
    int size_;
    std::shared_ptr<State> state_;
    std::vector<DibRecord> dibs_;
};
