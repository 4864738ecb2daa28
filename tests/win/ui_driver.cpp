// Drives an installer's dialogs under Wine the way a person would, for the module tests:
//
//   ui_driver.exe [--timeout-ms N] [--hold-until FILE | --leave-open] [--env NAME=VALUE]...
//                 [--forbid KIND] STEP... -- PROGRAM [ARGS...]
//   ui_driver.exe --batch FILE
//
// starts PROGRAM and, for each STEP in turn, waits for a window of the step's kind that
// belongs to it and is ready for input (its thread answers messages and nothing of it waits
// to be painted), prints what it shows (one line of UTF-8) and presses a button. STEP is
// KIND:BUTTON[:TEXT]: KIND one of start, license, replace, rename, password, volume (the
// next-volume prompt), msgbox, splash (the start-up picture: its report adds the screen's size
// and whether a start dialog was already shown, and it is ready once painted: its thread
// sleeps and answers nothing); BUTTON the control id to press (0: only report); TEXT, when
// given, is typed into the dialog's edit field first (rename, password, volume). BUTTON
// "enter" or "escape" uses the keyboard instead: TEXT goes to the edit field key by key, then
// the key is pressed there, and the dialog's keyboard handling picks the button. After the
// steps it waits for PROGRAM to end and exits with its exit code; 250 when a step's window
// never came or never took its button, 251 when PROGRAM did not end in time (it is then
// terminated). Every wait gives up after N ms (default 120000) and says what it saw. A
// report's owned=1 says the window has an owner. Two kinds are conditions rather than
// windows: progress is the start dialog once its progress bar has moved, with TEXT once it
// has reached that position (the button is pressed then, in the middle of the extraction;
// the bar is the share of the installer's file read), and file:0:PATH waits until PATH exists
// (made by the test once it has done its part, for example changed the installer's file).
// --forbid KIND fails the run (253) as soon as a window of that kind appears, while the
// driver waits for a step's window or for PROGRAM's end.
// --env sets a variable for PROGRAM (and what it starts) only, also where the driver's own
// environment cannot be set (in the machine).
//
// The last window can be kept for a screenshot, once it is ready as above: with
// --hold-until FILE it stays open until FILE exists (the picture has been taken); PROGRAM is
// then ended and the exit code is 0, or 252 when FILE never came. With --leave-open the
// driver ends at once with 0 and leaves PROGRAM running, for a picture taken when the driver
// ended (in the virtual machine, whose screen is photographed then).
//
// --batch runs many such jobs one after the other, for a machine where every start of a
// program costs seconds: each line of FILE (UTF-8) is FOLDER, then the arguments above,
// separated by tabs. The job runs with FOLDER as current folder; its report is framed by
// "job N" and "job N result CODE" lines, and the batch itself exits with 0.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kMessageBoxText = 0xFFFF;
constexpr DWORD kPollMs = 50;
constexpr int kBadArguments = 2;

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
    if (_wcsicmp(ClassOf(window).c_str(), L"Static") == 0 &&
        (GetWindowLongW(window, GWL_STYLE) & (WS_CHILD | SS_TYPEMASK)) == SS_BITMAP)
        return L"splash";
    if (ClassOf(window) != L"#32770") return L"";
    if (GetDlgItem(window, kMessageBoxText) != nullptr) return L"msgbox";
    HWND progress = GetDlgItem(window, 104);
    if (progress != nullptr && ClassOf(progress) == L"msctls_progress32") return L"start";
    if (GetDlgItem(window, 108) != nullptr) return L"replace";
    HWND first = GetDlgItem(window, 101);
    HWND second = GetDlgItem(window, 102);
    if (IsEditControl(first) && IsEditControl(second)) return L"rename";
    if (IsEditControl(first) && second != nullptr &&
        _wcsicmp(ClassOf(second).c_str(), L"Button") == 0)
        return L"volume";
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

HWND FindOfKind(DWORD processId, const std::wstring& kind) {
    Search search = {processId, &kind, nullptr};
    EnumWindows(FindWindowOfKind, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What keeps a window from being ready for input: "" when nothing does.
std::string NotReady(HWND window) {
    if (!IsWindow(window)) return "gone";
    if (!IsWindowVisible(window) || !IsWindowEnabled(window)) return "hidden or disabled";
    if (KindOf(window) == L"splash") {
        // Shown before its picture sizes it.
        RECT area;
        if (!GetWindowRect(window, &area) || area.right <= area.left) return "without its picture";
        return GetUpdateRect(window, nullptr, FALSE) ? "unpainted" : "";
    }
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
    POINT clientAt = {0, 0};
    ClientToScreen(window, &clientAt);
    // Wine keeps the X window that shows a top-level window as this property: a screenshot
    // takes exactly that window, whatever else is on the display.
    auto xWindow = reinterpret_cast<uintptr_t>(GetPropW(window, L"__wine_x11_whole_window"));
    std::wstring text;
    if (kind == L"msgbox") text = TextOf(GetDlgItem(window, kMessageBoxText));
    if (kind == L"start" || kind == L"progress") text = TextOf(GetDlgItem(window, 103));
    if (kind == L"license") text = TextOf(GetDlgItem(window, 101));
    if (kind == L"replace" || kind == L"rename" || kind == L"password" || kind == L"volume")
        text = TextOf(GetDlgItem(window, kind == L"password" ? 102 : 101));
    bool mirrored = (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
    std::printf(
        "%s caption=%s text=%s ok=%s destination=%s client=%ldx%ld rtl=%d window=%ldx%ld "
        "at=%ld,%ld clientat=%ld,%ld xwindow=0x%llx owned=%d",
        Utf8(kind).c_str(), Quoted(TextOf(window)).c_str(), Quoted(text).c_str(),
        Quoted(TextOf(GetDlgItem(window, IDOK))).c_str(),
        Quoted(TextOf(GetDlgItem(window, 101))).c_str(), client.right, client.bottom,
        mirrored ? 1 : 0, outer.right - outer.left, outer.bottom - outer.top, outer.left, outer.top,
        clientAt.x, clientAt.y, static_cast<unsigned long long>(xWindow),
        GetWindow(window, GW_OWNER) != nullptr ? 1 : 0);
    if (kind == L"splash") {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        std::printf(" screen=%dx%d startshown=%d", GetSystemMetrics(SM_CXSCREEN),
                    GetSystemMetrics(SM_CYSCREEN),
                    FindOfKind(processId, L"start") != nullptr ? 1 : 0);
    }
    if (kind == L"replace") {
        // Sizes and modification times of the existing and the new file.
        std::printf(" oldsize=%s newsize=%s oldtime=%s newtime=%s",
                    Quoted(TextOf(GetDlgItem(window, 104))).c_str(),
                    Quoted(TextOf(GetDlgItem(window, 105))).c_str(),
                    Quoted(TextOf(GetDlgItem(window, 106))).c_str(),
                    Quoted(TextOf(GetDlgItem(window, 107))).c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
}

// A window of the forbidden kind, reported; false when none is there.
bool ForbiddenShown(const std::wstring& forbidden, DWORD processId, bool* seen) {
    if (forbidden.empty()) return false;
    HWND window = FindOfKind(processId, forbidden);
    if (window == nullptr) return false;
    std::printf("forbidden ");
    Report(window, forbidden);
    *seen = true;
    return true;
}

// The position of the start dialog's progress bar; 0 before the extraction moves it.
LRESULT ProgressOf(HWND startDialog) {
    DWORD_PTR position = 0;
    SendMessageTimeoutW(GetDlgItem(startDialog, 104), PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 1000,
                        &position);
    return static_cast<LRESULT>(position);
}

bool RunStep(const Step& step, const PROCESS_INFORMATION& process, DWORD timeoutMs,
             const std::wstring& forbidden, bool* forbiddenSeen) {
    DWORD start = GetTickCount();
    bool midway = step.kind == L"progress";
    const std::wstring windowKind = midway ? std::wstring(L"start") : step.kind;
    // progress:BUTTON:P waits for the bar at P or beyond (default: any move at all).
    LRESULT leastProgress = midway && step.hasText ? _wtoi(step.text.c_str()) : 1;
    if (step.kind == L"file") {
        while (GetFileAttributesW(step.text.c_str()) == INVALID_FILE_ATTRIBUTES) {
            if (WaitForSingleObject(process.hProcess, kPollMs) == WAIT_OBJECT_0 ||
                GetTickCount() - start > timeoutMs) {
                std::printf("no file %s while the program ran\n", Utf8(step.text).c_str());
                return false;
            }
        }
        std::printf("file %s\n", Quoted(step.text).c_str());
        std::fflush(stdout);
        return true;
    }
    for (;;) {
        if (ForbiddenShown(forbidden, process.dwProcessId, forbiddenSeen)) return false;
        Search search = {process.dwProcessId, &windowKind, nullptr};
        EnumWindows(FindWindowOfKind, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr && midway && ProgressOf(search.found) < leastProgress)
            search.found = nullptr;
        if (search.found != nullptr) {
            DWORD left = timeoutMs - (GetTickCount() - start);
            if (left > timeoutMs) left = 0;
            if (!WaitUntilReady(search.found, windowKind, left)) return false;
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
            if (step.hasText && !midway) {
                SendMessageW(GetDlgItem(search.found, edit), WM_SETTEXT, 0,
                             reinterpret_cast<LPARAM>(step.text.c_str()));
            }
            if (step.button == 0) return true;
            PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(step.button, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(search.found, step.button)));
            // The start dialog stays open after its buttons: it shows the log next.
            return windowKind == L"start" ||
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

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
    return out;
}

// One run of a program with its steps; arguments as on the command line, after the driver's
// own name. Returns the driver's exit code for that run.
int RunJob(const std::vector<std::wstring>& arguments) {
    DWORD timeoutMs = 120000;
    bool leaveOpen = false;
    std::wstring holdUntil;
    std::wstring forbidden;
    std::vector<std::pair<std::wstring, std::wstring>> variables;
    std::vector<Step> steps;
    size_t i = 0;
    for (; i < arguments.size() && arguments[i] != L"--"; ++i) {
        if (arguments[i] == L"--timeout-ms" && i + 1 < arguments.size()) {
            timeoutMs = static_cast<DWORD>(_wtoi(arguments[++i].c_str()));
            continue;
        }
        if (arguments[i] == L"--forbid" && i + 1 < arguments.size()) {
            forbidden = arguments[++i];
            continue;
        }
        if (arguments[i] == L"--leave-open") {
            leaveOpen = true;
            continue;
        }
        if (arguments[i] == L"--env" && i + 1 < arguments.size()) {
            size_t equals = arguments[++i].find(L'=');
            if (equals == std::wstring::npos || equals == 0) {
                std::printf("ui_driver: --env needs NAME=VALUE\n");
                return kBadArguments;
            }
            variables.emplace_back(arguments[i].substr(0, equals), arguments[i].substr(equals + 1));
            continue;
        }
        if (arguments[i] == L"--hold-until" && i + 1 < arguments.size()) {
            holdUntil = arguments[++i];
            continue;
        }
        Step step;
        if (!ParseStep(arguments[i], &step)) {
            std::printf("ui_driver: bad step\n");
            return kBadArguments;
        }
        steps.push_back(step);
    }
    if (i + 1 >= arguments.size()) {
        std::fprintf(stderr,
                     "usage: ui_driver [--timeout-ms N] [--hold-until FILE | --leave-open] "
                     "[--env NAME=VALUE]... [--forbid KIND] STEP... -- PROGRAM [ARGS...]\n"
                     "       ui_driver --batch FILE\n");
        return kBadArguments;
    }
    std::wstring commandLine;
    for (size_t k = i + 1; k < arguments.size(); ++k) {
        if (!commandLine.empty()) commandLine += L' ';
        commandLine += QuoteArgument(arguments[k]);
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // The program inherits the variables; the next job of a batch must not.
    for (const auto& variable : variables)
        SetEnvironmentVariableW(variable.first.c_str(), variable.second.c_str());
    BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process);
    for (const auto& variable : variables) SetEnvironmentVariableW(variable.first.c_str(), nullptr);
    if (!started) {
        std::printf("ui_driver: cannot start the program (%lu)\n", GetLastError());
        return kBadArguments;
    }
    int result = 0;
    bool forbiddenSeen = false;
    for (const Step& step : steps) {
        if (!RunStep(step, process, timeoutMs, forbidden, &forbiddenSeen)) {
            result = 250;
            break;
        }
    }
    // Watched until the end, in steps of the poll.
    for (DWORD waited = 0;
         result == 0 && !forbidden.empty() && !leaveOpen && holdUntil.empty() && waited < timeoutMs;
         waited += kPollMs) {
        if (WaitForSingleObject(process.hProcess, kPollMs) == WAIT_OBJECT_0) break;
        if (ForbiddenShown(forbidden, process.dwProcessId, &forbiddenSeen)) result = 253;
    }
    if (result == 0 && leaveOpen) {
        std::printf("left open\n");
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return 0;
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
    if (WaitForSingleObject(process.hProcess, result == 250 || result == 253 ? 0 : timeoutMs) !=
        WAIT_OBJECT_0) {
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
    if (forbiddenSeen) result = 253;
    return result != 0 ? result : static_cast<int>(code);
}

std::vector<std::wstring> SplitTabs(const std::wstring& line) {
    std::vector<std::wstring> fields;
    std::wstringstream in(line);
    std::wstring field;
    while (std::getline(in, field, L'\t')) fields.push_back(field);
    return fields;
}

std::string ReadWholeFile(const wchar_t* name, bool* ok) {
    std::string data;
    FILE* file = _wfopen(name, L"rb");
    *ok = file != nullptr;
    if (file == nullptr) return data;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, got);
    std::fclose(file);
    return data;
}

int RunBatch(const wchar_t* listName) {
    bool readable = false;
    std::istringstream list(ReadWholeFile(listName, &readable));
    if (!readable) {
        std::fprintf(stderr, "ui_driver: cannot read %ls\n", listName);
        return kBadArguments;
    }
    wchar_t home[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, home);
    std::string line;
    for (int number = 1; std::getline(list, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::wstring> fields = SplitTabs(Wide(line));
        std::printf("job %d\n", number);
        std::fflush(stdout);
        int result = kBadArguments;
        if (fields.empty() || !SetCurrentDirectoryW(fields[0].c_str())) {
            std::printf("ui_driver: no folder for job %d\n", number);
        } else {
            result = RunJob(std::vector<std::wstring>(fields.begin() + 1, fields.end()));
            SetCurrentDirectoryW(home);
        }
        std::printf("job %d result %d\n", number, result);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"--batch") == 0) return RunBatch(argv[2]);
    return RunJob(std::vector<std::wstring>(argv + 1, argv + argc));
}
