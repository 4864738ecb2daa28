// zem's system layer on Windows: the command line and every name stay UTF-16 (the ANSI
// forms only serve messages), file facts come from the wide attribute call, and the
// console is switched to UTF-8 output.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>

#include "crypt/secure_wipe.h"
#include "host_system.h"
#include "platform/text.h"
#include "report/front_end.h"

namespace zem::cli {
namespace {

// The two 32-bit halves are joined into one 64-bit count: high 1 and low 5 give 4294967301.
FileTime FileTimeOf(const FILETIME& time) {
    return (static_cast<FileTime>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

TimeStamp StampOf(const FILETIME& time) {
    FileTime utc = FileTimeOf(time);
    // A zero time becomes an empty TimeStamp and is not converted, so an unset Windows time does
    // not turn into a real date.
    return utc == 0 ? TimeStamp{} : TimeStampFromFileTime(utc);
}

// A path Windows takes past MAX_PATH: absolute, with the extended-length prefix. Paths
// whose full form is short stay as given (the prefix turns off the parsing of "." and "/").
std::wstring ExtendedPath(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    constexpr DWORD kShortEnough = 240;  // leaves room for a name below a folder
    // A path that already has the extended-length prefix is returned as is, so the prefix is never
    // added twice.
    if (native.rfind(L"\\\\?\\", 0) == 0) return native;
    // Called with a zero-size buffer, GetFullPathNameW returns the size it needs, counting the
    // terminating null.
    DWORD need = GetFullPathNameW(native.c_str(), 0, nullptr, nullptr);
    if (need < kShortEnough) return native;
    std::wstring full(need, L'\0');
    DWORD got = GetFullPathNameW(native.c_str(), need, &full[0], nullptr);
    // A failed call, or a result that no longer fits the buffer (the current folder may have
    // changed in between), falls back to the path as given.
    if (got == 0 || got >= need) return native;
    // On success the count leaves out the null, so resizing to it drops the terminator.
    full.resize(got);
    // A network path keeps its server part under the UNC form: \\server\share\f becomes
    // \\?\UNC\server\share\f.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// This only sets a flag for the front end to notice. It then installs itself again, because the C
// runtime may reset the handler to the default once it has run.
void OnInterrupt(int) {
    GetFrontEndState().abortState = 1;
    std::signal(SIGINT, OnInterrupt);
}

std::string Utf8OfWide(const wchar_t* text) {
    // With length -1 the count includes the null, so a result of 1 means an empty string; the last
    // byte is cut off again below.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
    out.resize(static_cast<size_t>(bytes - 1));
    return out;
}

}  // namespace

// The C library's folder reading stops at MAX_PATH (and then lists the current folder
// instead): the system's own search, through the extended-length form, has no such limit.
bool ListFolder(const std::filesystem::path& folder, std::vector<std::filesystem::path>* children) {
    std::wstring pattern = ExtendedPath(folder);
    wchar_t last = pattern.empty() ? L'\0' : pattern.back();
    // A separator is added unless the path already ends in one or in a drive colon, so "C:"
    // searches "C:*", the drive's current folder.
    if (last != L'\0' && last != L'\\' && last != L'/' && last != L':') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    // A search that finds nothing counts as an empty, fully read folder; any other failure makes
    // the listing fail.
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const wchar_t* name = found.cFileName;
        // Only the exact names "." and ".." are skipped; names such as ".git" are listed.
        bool dots = name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
        // Children are built from the folder as the caller gave it, not from the extended pattern,
        // so callers get back paths in their own form.
        if (!dots) children->push_back(folder / name);
    } while (FindNextFileW(search, &found));
    // GetLastError is read before FindClose can change it; only running out of entries counts as
    // complete, and any other error returns false with a partial list.
    bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    return complete;
}

bool ReadSourceInfo(const std::filesystem::path& path, SourceInfo* info) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(ExtendedPath(path).c_str(), GetFileExInfoStandard, &data)) {
        return false;
    }
    // Every reparse point is reported as a symlink, whatever its kind.
    info->isSymlink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    info->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->size = info->isDirectory
                     ? 0
                     : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // Only the DOS directory (0x10), archive (0x20) and read-only (0x01) bits are kept. Hidden,
    // system and the other Windows attributes are dropped.
    info->attributes = info->isDirectory ? 0x10 : 0x20;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) info->attributes |= 0x01;
    info->times.modified = StampOf(data.ftLastWriteTime);
    info->times.created = StampOf(data.ftCreationTime);
    info->times.accessed = StampOf(data.ftLastAccessTime);
    return true;
}

NamePair NamePairOf(const std::filesystem::path& path) {
    NamePair pair;
    std::u16string plain = WideOf(path);
    // The narrow buffer allows three bytes per UTF-16 unit plus a terminator. When WideToNarrow
    // fails, the narrow name is made empty.
    std::string narrow(plain.size() * 3 + 1, '\0');
    if (!WideToNarrow(plain.c_str(), &narrow[0], narrow.size())) narrow[0] = 0;
    pair.narrow = narrow.c_str();
    // The wide form uses the extended-length path, so files past MAX_PATH can still be opened
    // through it.
    std::wstring extended = ExtendedPath(path);
    pair.wide.assign(extended.begin(), extended.end());
    return pair;
}

std::u16string WideOf(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    // wchar_t is 16 bits on Windows, so each unit copies across unchanged.
    return std::u16string(native.begin(), native.end());
}

std::string ShownName(std::string name) {
    return name;
}

bool IsTerminal(StdStream stream) {
    return _isatty(static_cast<int>(stream)) != 0;
}

void PrepareStdStreams() {
    // Binary mode stops the C runtime from turning each \n into \r\n in zem's output.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The console code page is switched only when one of the two streams is a terminal; a pipe or
    // file gets the bytes unchanged.
    if (IsTerminal(StdStream::kOutput) || IsTerminal(StdStream::kError)) {
        SetConsoleOutputCP(CP_UTF8);
    }
}

bool ReadTerminalLine(std::string* line, bool echo) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD savedMode = 0;
    // Echo is restored afterwards only when both getting and setting the mode worked, for example
    // when input is a real console.
    bool hidden = !echo && GetConsoleMode(input, &savedMode) &&
                  SetConsoleMode(input, savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    wchar_t buffer[1024];
    DWORD read = 0;
    // At most 1023 units are read, so buffer[read] always has room for the terminator.
    bool gotLine = ReadConsoleW(input, buffer, 1023, &read, nullptr) && read > 0;
    if (hidden) {
        SetConsoleMode(input, savedMode);
        // The user's Enter was not echoed, so the newline is printed here to end the prompt line.
        std::fputc('\n', stderr);
    }
    buffer[gotLine ? read : 0] = 0;
    for (DWORD i = 0; buffer[i] != 0; ++i) {
        // Each CR and LF becomes a terminator, so the line ends at the first one: "secret\r\n"
        // gives "secret".
        if (buffer[i] == L'\r' || buffer[i] == L'\n') buffer[i] = 0;
    }
    *line = Utf8OfWide(buffer);
    // The line may be a password.
    SecureWipe(buffer, sizeof buffer);
    // A bare Enter still reads its line ending, so it gives true with an empty line.
    return gotLine;
}

void CatchInterrupt() {
    std::signal(SIGINT, OnInterrupt);
}

}  // namespace zem::cli

int wmain(int argc, wchar_t** argv) {
    std::vector<zem::cli::Argument> arguments;
    for (int i = 1; i < argc; ++i) {
        // Each argument is kept twice: as UTF-8 text for matching options, and as a path built
        // from the wide form so names survive unchanged. argv[0] is skipped.
        arguments.push_back({zem::cli::Utf8OfWide(argv[i]), std::filesystem::path(argv[i])});
    }
    return zem::cli::ZemMain(arguments);
}
