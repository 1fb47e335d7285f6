#include "ports/desktop/graphics_device.h"

#include <SDL_opengl.h>
#include <unistd.h>
#ifdef _WIN32
#include <d3d9.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "ports/desktop/trace.h"

namespace zelkar {

namespace {

// Whether a renderer's or adapter's name says it draws with the CPU.
bool names_software(const char* name) {
    static const char* const software[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer", "gdi generic",
                                           "basic render", "basic display", "swiftshader"};
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* word : software) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

// GL's name for what draws, from the context the renderer made current.
const char* gl_renderer_name() {
    using GetString = const GLubyte*(APIENTRY*)(GLenum);
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const GLubyte* name = get_string != nullptr ? get_string(GL_RENDERER) : nullptr;
    return name != nullptr ? reinterpret_cast<const char*>(name) : nullptr;
}

#ifdef _WIN32
// Direct3D's adapter under the renderer: its description, and whether it is
// one of the software ones (Microsoft's basic display driver, or an adapter
// that names no vendor).
bool direct3d_adapter(SDL_Renderer* renderer, std::string& description) {
    IDirect3DDevice9* device = SDL_RenderGetD3D9Device(renderer);
    if (device == nullptr) return false;
    IDirect3D9* direct3d = nullptr;
    D3DDEVICE_CREATION_PARAMETERS created{};
    D3DADAPTER_IDENTIFIER9 adapter{};
    bool known = false;
    if (SUCCEEDED(device->GetDirect3D(&direct3d)) && SUCCEEDED(device->GetCreationParameters(&created))) {
        known = SUCCEEDED(direct3d->GetAdapterIdentifier(created.AdapterOrdinal, 0, &adapter));
    }
    if (direct3d != nullptr) direct3d->Release();
    device->Release();
    if (!known) return false;
    char vendor[16];
    std::snprintf(vendor, sizeof vendor, "%04lx", static_cast<unsigned long>(adapter.VendorId));
    description = std::string(adapter.Description) + " (vendor " + vendor + ")";
    return adapter.VendorId == 0 || adapter.VendorId == 0x1414 || names_software(adapter.Description);
}
#endif

}  // namespace

// Whether the renderer draws in software after all, and what says so.
bool draws_in_software(SDL_Renderer* renderer, const SDL_RendererInfo& info, std::string& reason) {
    if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) {
        reason = "SDL's software renderer";
        return true;
    }
    if (std::strncmp(info.name, "opengl", 6) == 0) {
        const char* name = gl_renderer_name();
        reason = std::string("GL_RENDERER ") + (name != nullptr ? name : "unknown");
        return name != nullptr && names_software(name);
    }
#ifdef _WIN32
    if (std::strcmp(info.name, "direct3d") == 0) {
        std::string adapter = "unknown";
        const bool software = direct3d_adapter(renderer, adapter);
        reason = "Direct3D adapter " + adapter;
        return software;
    }
#else
    (void)renderer;
#endif
    reason = std::string("the ") + info.name + " renderer";
    return false;
}

#if defined(__linux__)
// On Linux OpenGL reaches a graphics card through a device node: a render
// node under /dev/dri, or NVIDIA's own. Without one it can only draw in
// software, and the renderer need not be set up (and torn down) to tell.
bool has_graphics_device() {
    if (::access("/dev/nvidiactl", F_OK) == 0) return true;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
    }
    return false;
}
#elif defined(_WIN32)
// Windows itself: the Direct3D adapter tells. Under Wine, which names a card
// of its own choosing whatever draws, the host's device nodes tell as on
// Linux: Wine's kernel32 gives them Windows names.
bool has_graphics_device() {
    using DosName = WCHAR*(CDECL*)(LPCSTR);
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const auto dos_name = kernel != nullptr ? reinterpret_cast<DosName>(reinterpret_cast<void (*)()>(
                                                  GetProcAddress(kernel, "wine_get_dos_file_name")))
                                            : nullptr;
    if (dos_name == nullptr) return true;
    const auto exists = [dos_name](const char* unix_name, const wchar_t* pattern) {
        WCHAR* name = dos_name(unix_name);
        if (name == nullptr) return false;
        bool found = false;
        if (pattern == nullptr) {
            found = GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
        } else {
            WIN32_FIND_DATAW entry;
            const HANDLE search = FindFirstFileW((std::wstring(name) + pattern).c_str(), &entry);
            found = search != INVALID_HANDLE_VALUE;
            if (found) FindClose(search);
        }
        HeapFree(GetProcessHeap(), 0, name);
        return found;
    };
    return exists("/dev/nvidiactl", nullptr) || exists("/dev/dri", L"\\renderD*");
}
#else
bool has_graphics_device() { return true; }
#endif

Presenter asked_presenter() {
    const char* asked = SDL_getenv("ZELKAR_PRESENTER");
    if (asked == nullptr || *asked == '\0') return Presenter::either;
    if (std::strcmp(asked, "cpu") == 0) return Presenter::cpu;
    if (std::strcmp(asked, "gpu") == 0) return Presenter::gpu;
    trace("ZELKAR_PRESENTER=%s is neither cpu nor gpu: the machine chooses", asked);
    return Presenter::either;
}

}  // namespace zelkar
