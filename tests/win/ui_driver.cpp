// Drives an installer's dialogs under Wine the way a person would, for the module tests:
//
//   ui_driver.exe [--timeout-ms N] STEP... -- PROGRAM [ARGS...]
//
// starts PROGRAM and, for each STEP in turn, waits for a window of the step's kind that
// belongs to it and is ready for input (its thread answers messages and nothing of it waits
// to be painted), prints what it shows (one line of UTF-8) and presses a button. STEP is
// KIND:BUTTON[:TEXT]: KIND one of start, license, replace, rename, password, msgbox; BUTTON
// the control id to press (0: only report); TEXT, when given, is typed into the dialog's
// edit field first (rename, password). BUTTON "enter" or "escape" uses the keyboard instead:
// TEXT goes to the edit field key by key, then the key is pressed there, and the dialog's
// keyboard handling picks the button. After the steps it waits for PROGRAM to end and exits
// with its exit code; 250 when a step's window never came or never took its button, 251
// when PROGRAM did not end in time (it is then terminated). Every wait gives up after N ms
// (default 120000) and says what it saw. A report's owned=1 says the window has an owner.
//
// With --hold-until FILE the last window stays open until FILE exists (a screenshot has
// been taken); PROGRAM is then ended and the exit code is 0, or 252 when FILE never came.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kMessageBoxText = 0xFFFF;
constexpr DWORD kPollMs = 50;

struct Step {
    std::wstring kind;
    int button = 0;
    UINT key = 0;  // VK_RETURN or VK_ESCAPE: keystrokes instead of a button press
    std::wstring text;
    bool hasText = false;
};

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    out.resize(size - 1);
    return out;
}

// Newlines and quotes escaped, so that one report stays one line.
std::string Quoted(const std::wstring& text) {
    std::string out = "\"";
    for (char c : Utf8(text)) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

std::wstring TextOf(HWND window) {
    if (window == nullptr) return {};
    // WM_GETTEXT itself: GetWindowText does not ask the controls of another process.
    std::wstring text(65536, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    text.resize(wcslen(text.c_str()));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

bool IsEditControl(HWND window) {
    if (window == nullptr) return false;
    std::wstring name = ClassOf(window);
    return _wcsicmp(name.c_str(), L"Edit") == 0 || _wcsnicmp(name.c_str(), L"RichEdit", 8) == 0;
}

// The kind of an installer dialog, told by its controls.
std::wstring KindOf(HWND window) {
    if (ClassOf(window) != L"#32770") return L"";
    if (GetDlgItem(window, kMessageBoxText) != nullptr) return L"msgbox";
    HWND progress = GetDlgItem(window, 104);
    if (progress != nullptr && ClassOf(progress) == L"msctls_progress32") return L"start";
    if (GetDlgItem(window, 108) != nullptr) return L"replace";
    HWND first = GetDlgItem(window, 101);
    HWND second = GetDlgItem(window, 102);
    if (IsEditControl(first) && IsEditControl(second)) return L"rename";
    if (IsEditControl(first) && second != nullptr) return L"password";
    if (IsEditControl(first)) return L"license";
    return L"other";
}

struct Search {
    DWORD processId;
    const std::wstring* kind;
    HWND found;
};

BOOL CALLBACK FindWindowOfKind(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window) || !IsWindowEnabled(window))
        return TRUE;
    if (KindOf(window) != *search->kind) return TRUE;
    search->found = window;
    return FALSE;
}

// What keeps a window from being ready for input: "" when nothing does.
std::string NotReady(HWND window) {
    if (!IsWindow(window)) return "gone";
    if (!IsWindowVisible(window) || !IsWindowEnabled(window)) return "hidden or disabled";
    // A sent message is answered only from the window thread's message loop, which the
    // dialog enters after its initialisation.
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) == 0)
        return "not answering messages";
    if (GetUpdateRect(window, nullptr, FALSE)) return "waiting to be painted";
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child) && GetUpdateRect(child, nullptr, FALSE))
            return "control " + std::to_string(GetDlgCtrlID(child)) + " waiting to be painted";
    }
    return "";
}

bool WaitUntilReady(HWND window, const std::wstring& kind, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        std::string why = NotReady(window);
        if (why.empty()) return true;
        if (why == "gone" || GetTickCount() - start > timeoutMs) {
            std::printf("%s window never ready within %lu ms: %s\n", Utf8(kind).c_str(), timeoutMs,
                        why.c_str());
            return false;
        }
        Sleep(kPollMs);
    }
}

// Whether the window took the pressed button: it went away or no longer takes input.
bool WaitUntilTaken(HWND window, const std::wstring& kind, int button, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (IsWindow(window) && IsWindowVisible(window) && IsWindowEnabled(window)) {
        if (GetTickCount() - start > timeoutMs) {
            std::printf("%s window still takes input %lu ms after button %d\n", Utf8(kind).c_str(),
                        timeoutMs, button);
            return false;
        }
        Sleep(kPollMs);
    }
    return true;
}

void Report(HWND window, const std::wstring& kind) {
    RECT client;
    GetClientRect(window, &client);
    RECT outer;
    GetWindowRect(window, &outer);
    // Wine keeps the X window that shows a top-level window as this property: a screenshot
    // takes exactly that window, whatever else is on the display.
    auto xWindow = reinterpret_cast<uintptr_t>(GetPropW(window, L"__wine_x11_whole_window"));
    std::wstring text;
    if (kind == L"msgbox") text = TextOf(GetDlgItem(window, kMessageBoxText));
    if (kind == L"start") text = TextOf(GetDlgItem(window, 103));
    if (kind == L"license") text = TextOf(GetDlgItem(window, 101));
    if (kind == L"replace" || kind == L"rename" || kind == L"password")
        text = TextOf(GetDlgItem(window, kind == L"password" ? 102 : 101));
    bool mirrored = (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
    std::printf(
        "%s caption=%s text=%s ok=%s destination=%s client=%ldx%ld rtl=%d window=%ldx%ld "
        "xwindow=0x%llx owned=%d\n",
        Utf8(kind).c_str(), Quoted(TextOf(window)).c_str(), Quoted(text).c_str(),
        Quoted(TextOf(GetDlgItem(window, IDOK))).c_str(),
        Quoted(TextOf(GetDlgItem(window, 101))).c_str(), client.right, client.bottom,
        mirrored ? 1 : 0, outer.right - outer.left, outer.bottom - outer.top,
        static_cast<unsigned long long>(xWindow), GetWindow(window, GW_OWNER) != nullptr ? 1 : 0);
    std::fflush(stdout);
}

bool RunStep(const Step& step, const PROCESS_INFORMATION& process, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        Search search = {process.dwProcessId, &step.kind, nullptr};
        EnumWindows(FindWindowOfKind, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            DWORD left = timeoutMs - (GetTickCount() - start);
            if (left > timeoutMs) left = 0;
            if (!WaitUntilReady(search.found, step.kind, left)) return false;
            Report(search.found, step.kind);
            int edit = step.kind == L"rename" ? 102 : 101;
            if (step.key != 0) {
                HWND field = GetDlgItem(search.found, edit);
                if (field == nullptr) field = search.found;
                // Posted, so they pass the dialog's own message loop as a person's keys do.
                for (wchar_t c : step.text) PostMessageW(field, WM_CHAR, c, 1);
                UINT scan = MapVirtualKeyW(step.key, MAPVK_VK_TO_VSC);
                PostMessageW(field, WM_KEYDOWN, step.key, 1 | (LPARAM(scan) << 16));
                PostMessageW(field, WM_KEYUP, step.key, 1 | (LPARAM(scan) << 16) | (3u << 30));
                return WaitUntilTaken(search.found, step.kind, step.button, timeoutMs);
            }
            if (step.hasText) {
                SendMessageW(GetDlgItem(search.found, edit), WM_SETTEXT, 0,
                             reinterpret_cast<LPARAM>(step.text.c_str()));
            }
            if (step.button == 0) return true;
            PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(step.button, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(search.found, step.button)));
            // The start dialog stays open after its buttons: it shows the log next.
            return step.kind == L"start" ||
                   WaitUntilTaken(search.found, step.kind, step.button, timeoutMs);
        }
        if (WaitForSingleObject(process.hProcess, kPollMs) == WAIT_OBJECT_0) {
            std::printf("ended before a %s window came\n", Utf8(step.kind).c_str());
            return false;
        }
        if (GetTickCount() - start > timeoutMs) {
            std::printf("no %s window within %lu ms\n", Utf8(step.kind).c_str(), timeoutMs);
            return false;
        }
    }
}

bool ParseStep(const std::wstring& text, Step* step) {
    size_t colon = text.find(L':');
    if (colon == std::wstring::npos) return false;
    step->kind = text.substr(0, colon);
    size_t second = text.find(L':', colon + 1);
    std::wstring button = text.substr(colon + 1, second - colon - 1);
    if (button == L"enter") step->key = VK_RETURN;
    if (button == L"escape") step->key = VK_ESCAPE;
    step->button = _wtoi(button.c_str());
    if (second != std::wstring::npos) {
        step->text = text.substr(second + 1);
        step->hasText = true;
    }
    return true;
}

std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    for (wchar_t c : argument) {
        if (c == L'"') out += L'\\';
        out += c;
    }
    return out + L"\"";
}

// Keeps the last window open until the file exists; true when it came in time.
bool HoldUntil(const std::wstring& file, HANDLE process, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (WaitForSingleObject(process, kPollMs) == WAIT_OBJECT_0) {
            std::printf("ended while held\n");
            return false;
        }
        if (GetTickCount() - start > timeoutMs) {
            std::printf("no %s within %lu ms\n", Utf8(file).c_str(), timeoutMs);
            return false;
        }
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    DWORD timeoutMs = 120000;
    std::wstring holdUntil;
    std::vector<Step> steps;
    int i = 1;
    for (; i < argc && std::wcscmp(argv[i], L"--") != 0; ++i) {
        if (std::wcscmp(argv[i], L"--timeout-ms") == 0 && i + 1 < argc) {
            timeoutMs = static_cast<DWORD>(_wtoi(argv[++i]));
            continue;
        }
        if (std::wcscmp(argv[i], L"--hold-until") == 0 && i + 1 < argc) {
            holdUntil = argv[++i];
            continue;
        }
        Step step;
        if (!ParseStep(argv[i], &step)) {
            std::fprintf(stderr, "ui_driver: bad step\n");
            return 2;
        }
        steps.push_back(step);
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr,
                     "usage: ui_driver [--timeout-ms N] [--hold-until FILE] STEP... -- PROGRAM "
                     "[ARGS...]\n");
        return 2;
    }
    std::wstring commandLine;
    for (int k = i + 1; k < argc; ++k) {
        if (!commandLine.empty()) commandLine += L' ';
        commandLine += QuoteArgument(argv[k]);
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "ui_driver: cannot start the program (%lu)\n", GetLastError());
        return 2;
    }
    int result = 0;
    for (const Step& step : steps) {
        if (!RunStep(step, process, timeoutMs)) {
            result = 250;
            break;
        }
    }
    if (result == 0 && !holdUntil.empty()) {
        bool released = HoldUntil(holdUntil, process.hProcess, timeoutMs);
        TerminateProcess(process.hProcess, 251);
        WaitForSingleObject(process.hProcess, 5000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        std::printf("%s\n", released ? "released" : "not released");
        return released ? 0 : 252;
    }
    if (WaitForSingleObject(process.hProcess, result == 250 ? 0 : timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 251);
        WaitForSingleObject(process.hProcess, 5000);
        if (result == 0) {
            std::printf("still running after the steps\n");
            result = 251;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("exit %lu\n", code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result != 0 ? result : static_cast<int>(code);
}
