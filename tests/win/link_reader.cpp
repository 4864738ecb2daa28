// Reads a shell link back through the shell link object, for the Shortcut tests:
//
//   link_reader.exe LINK.lnk
//
// prints (UTF-8) "target=", "arguments=", "folder=", "description=", "icon=" and
// "icon_index=" lines and exits 0; 1 when the link cannot be loaded.
#include <windows.h>
// after windows.h, which they need
#include <objidl.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

void Print(const char* key, const wchar_t* value) {
    std::printf("%s=%s\n", key, Utf8(value).c_str());
}

int Read(const wchar_t* path) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return 1;
    IPersistFile* file = nullptr;
    int result = 1;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(path, STGM_READ))) {
            wchar_t text[2048];
            int index = 0;
            text[0] = 0;
            // The raw path: as stored, not resolved against what exists now.
            link->GetPath(text, 2048, nullptr, SLGP_RAWPATH);
            Print("target", text);
            text[0] = 0;
            link->GetArguments(text, 2048);
            Print("arguments", text);
            text[0] = 0;
            link->GetWorkingDirectory(text, 2048);
            Print("folder", text);
            text[0] = 0;
            link->GetDescription(text, 2048);
            Print("description", text);
            text[0] = 0;
            link->GetIconLocation(text, 2048, &index);
            Print("icon", text);
            std::printf("icon_index=%d\n", index);
            result = 0;
        }
        file->Release();
    }
    link->Release();
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: link_reader LINK.lnk\n");
        return 2;
    }
    CoInitialize(nullptr);
    int result = Read(argv[1]);
    CoUninitialize();
    return result;
}
