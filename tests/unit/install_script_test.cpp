// Tests of the installer script: line reading (line ends, the 4095-character cut, '='),
// environment expansion, fields, text blocks, escapes, and the interpreter's choice of
// commands by pass, against a host that records what the dialog would have been told.
#include "config/install_script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "config/switches.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "report/front_end.h"

namespace zem {
namespace {

// Sets a process environment variable, or removes it when value is nullptr, so expansion tests
// control what a %NAME% reference resolves to. On Windows, SetEnvironmentVariableA with a null
// value deletes the variable. Elsewhere, setenv is called with 1 so an existing value is
// overwritten.
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value);
#else
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

// Records every call in order as "what:argument".
class RecordingHost final : public ScriptHost {
public:
    // The log the tests compare against, one string per host call in call order. For example,
    // Setup=setup.exe /s in the setup pass records "setup:setup.exe /s".
    std::vector<std::string> calls;
    std::string programFiles = "C:\\Program Files";
    std::string remembered;  // LoadDestination replaces the path with this when not empty

    void SetTitle(const char* title) override { calls.push_back(std::string("title:") + title); }
    // Tests change programFiles between runs to see how the interpreter joins a relative Path onto
    // this folder, including an empty folder and one that already ends in a backslash.
    void GetProgramFilesFolder(char* buffer, size_t capacity) override {
        CopyBounded(buffer, programFiles.c_str(), capacity);
    }
    void LoadDestination(char* path, size_t capacity) override {
        if (!remembered.empty()) CopyBounded(path, remembered.c_str(), capacity);
    }
    // Records the shown path, then the script's own path, then "|2" only when differs is set. With
    // remembered "D:\Other" and Path=C:\App, this gives "path:D:\Other|C:\App|2".
    void ShowDestination(const char* path, const char* scriptPath, bool differs) override {
        calls.push_back(std::string("path:") + path + "|" + scriptPath + (differs ? "|2" : ""));
    }
    void SetLicenseCaption(const char* caption) override {
        calls.push_back(std::string("license:") + caption);
    }
    void DeleteFiles(const char* mask) override { calls.push_back(std::string("delete:") + mask); }
    // The prefix tells a Presetup line from a Setup line, since both arrive through this one call.
    void RunProgram(char* commandLine, bool isPresetup) override {
        calls.push_back(std::string(isPresetup ? "presetup:" : "setup:") + commandLine);
    }
    // Joins every field with ':', so an empty field shows as "::". Shortcut=D,app.exe,,Desc,My
    // App,app.ico records "shortcut:D:app.exe::Desc:My App:app.ico".
    void CreateShortcut(const char* const fields[kScriptFieldCount]) override {
        std::string call = "shortcut";
        for (size_t i = 0; i < kScriptFieldCount; i++) call += std::string(":") + fields[i];
        calls.push_back(call);
    }
    // Only the raw value and the first two fields are recorded. That is enough to see whether the
    // question came from an '@' split or from the fields.
    void ChooseTempFolder(const char* value, const char* const fields[kScriptFieldCount]) override {
        calls.push_back(std::string("temp:") + value + "|" + fields[0] + "|" + fields[1]);
    }
};

// Every test starts from the state of a fresh process and leaves it so.
class InstallScriptTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    // Tests that call UseDoubleByteTable overwrite the shared leadBytes table. This rebuilds it
    // after Reset so the pretend double-byte code page does not reach later tests.
    void TearDown() override {
        Reset();
        BuildLeadBytes();
    }
    // Releases both heap texts before nulling the pointers, so nothing leaks. It also clears the
    // overwrite, temp and save-path flags and the recorded script path, and restores default
    // options. Tests call it between runs too, because Text lines join onto whatever panel text is
    // already there.
    void Reset() {
        FrontEndState& state = GetFrontEndState();
        Release(state.panelText);
        Release(state.licenseText);
        state.panelText = state.licenseText = nullptr;
        state.overwriteAll = state.skipAll = state.tempMode = state.savePath = false;
        state.scriptPath[0] = 0;
        options = RunOptions();
    }
    RunOptions options;
    // Clears the log first, so the result holds only this run's calls. options is passed by
    // reference, so tests read silentMode and unattended from the fixture afterwards.
    std::vector<std::string> Run(const std::string& script, ScriptPass pass) {
        host.calls.clear();
        RunScript(host, options, script.c_str(), pass);
        return host.calls;
    }
    // A null text becomes "(none)", so a test can tell "never set" apart from an empty text such
    // as the one a License block gives at the end of a script.
    static std::string PanelText() {
        const char* text = GetFrontEndState().panelText;
        return text != nullptr ? text : "(none)";
    }
    static std::string LicenseText() {
        const char* text = GetFrontEndState().licenseText;
        return text != nullptr ? text : "(none)";
    }
    // Pretends the ANSI code page is double-byte with lead bytes 0x81 to 0xFE.
    static void UseDoubleByteTable() {
        // Marks every byte from 0x81 to 0xFE as a lead byte. A trail byte such as 0x5C, which is a
        // backslash, then belongs to the character before it.
        for (int b = 0; b < 256; b++) leadBytes.isLead[b] = b >= 0x81 && b <= 0xFE;
        leadBytes.multiByte = 1;
    }
    RecordingHost host;
};

struct LineCase {
    const char* script;
    const char* name;
    const char* value;
    bool hadEquals;
    // Counted from the start of the script. For "Title=Setup\r\nx" the 11 characters plus CR and
    // LF give 13, so the next read starts at 'x'.
    size_t nextOffset;  // where the next line starts
};

TEST_F(InstallScriptTest, LinesEndAtLineFeedsOrCarriageReturnPairsAndSplitAtTheFirstEquals) {
    // In "Title=A\rBC" the carriage return at offset 7 swallows 'B' at offset 8, so the next line
    // starts at offset 9 with 'C'. A line that is only "\n" gives empty name and value and no '='.
    const LineCase cases[] = {
        {"Title=Setup\nx", "Title", "Setup", true, 12},
        {"Title=Setup\r\nx", "Title", "Setup", true, 13},
        // A carriage return always takes the next character along, whatever it is.
        {"Title=A\rBC", "Title", "A", true, 9},
        // ... but never the script's end.
        {"Title=A\r", "Title", "A", true, 8},
        {"a=b=c", "a", "b=c", true, 5},
        {"=value", "", "value", true, 6},
        {"Silent", "Silent", "", false, 6},
        {"Silent=", "Silent", "", true, 7},
        {" Silent = 1 ", " Silent ", " 1 ", true, 12},
        {"\nnext", "", "", false, 1},
    };
    for (const LineCase& c : cases) {
        char name[kScriptLineCapacity];
        char value[kScriptLineCapacity];
        ScriptLineInfo info;
        // Returns a pointer just past the line's end. Only the first '=' splits name from value,
        // and blanks around it stay part of both.
        const char* next = ReadScriptLine(c.script, name, value, sizeof name, &info);
        ASSERT_NE(next, nullptr) << c.script;
        EXPECT_STREQ(name, c.name) << c.script;
        EXPECT_STREQ(value, c.value) << c.script;
        EXPECT_EQ(info.hadEquals, c.hadEquals) << c.script;
        EXPECT_FALSE(info.wasCut) << c.script;
        // The offset shows how many end-of-line characters were consumed. A missing final line
        // feed stops at the script's length.
        EXPECT_EQ(static_cast<size_t>(next - c.script), c.nextOffset) << c.script;
    }
}

TEST_F(InstallScriptTest, TheEndOfTheScriptGivesNoLineAndNoValueBufferKeepsTheEquals) {
    char name[kScriptLineCapacity] = "junk";
    char value[kScriptLineCapacity] = "junk";
    // Both buffers are cleared even though there is no line, overwriting the "junk" put there
    // first.
    EXPECT_EQ(ReadScriptLine("", name, value, sizeof name, nullptr), nullptr);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(value, "");
    EXPECT_EQ(ReadScriptLine(nullptr, name, value, sizeof name, nullptr), nullptr);

    // Without a value buffer nothing is split or expanded (text blocks read lines so).
    SetVariable("ZEM_SCRIPT_TEST_A", "expanded");
    ScriptLineInfo info;
    const char* script = "a=%ZEM_SCRIPT_TEST_A%=b";
    // With no value buffer, the whole line lands in name. hadEquals stays false and the %...%
    // reference is left as written, although the variable is set.
    const char* next = ReadScriptLine(script, name, nullptr, sizeof name, &info);
    EXPECT_STREQ(name, "a=%ZEM_SCRIPT_TEST_A%=b");
    EXPECT_FALSE(info.hadEquals);
    ASSERT_NE(next, nullptr);
    // The first read consumed the whole unterminated line, so the pointer it returned is at the
    // end and this read gives nullptr.
    EXPECT_EQ(ReadScriptLine(next, name, nullptr, sizeof name, nullptr), nullptr);
    SetVariable("ZEM_SCRIPT_TEST_A", nullptr);
}

TEST_F(InstallScriptTest, LongLinesAreCutAt4095CharactersAndContinueAsTheNextLine) {
    char name[kScriptLineCapacity];
    char value[kScriptLineCapacity];
    ScriptLineInfo info;

    // 4095 characters plus the terminator fill the buffer exactly, so the line is not cut and the
    // line feed is consumed normally.
    std::string exact(4095, 'x');
    exact += "\nnext";
    const char* next = ReadScriptLine(exact.c_str(), name, value, sizeof name, &info);
    EXPECT_EQ(std::strlen(name), 4095u);
    EXPECT_FALSE(info.wasCut);
    EXPECT_STREQ(next, "next");

    // The '=' is not copied, so a name, '=' and value of 4096 characters still fit.
    std::string withEquals = "Text=" + std::string(4091, 'v') + "\n";
    // The line is 4 + 1 + 4091 = 4096 characters, but the '=' is dropped, so 4095 are stored and
    // nothing is cut.
    next = ReadScriptLine(withEquals.c_str(), name, value, sizeof name, &info);
    EXPECT_FALSE(info.wasCut);
    EXPECT_EQ(std::strlen(value), 4091u);

    std::string longLine = "Title=" + std::string(5000, 'v') + "Title=tail\nlast";
    // Name and value share the 4095-character budget: "Title" takes 5, leaving 4090 'v' for the
    // value. The other 910 'v' start the next line, so its first '=' comes after "Title" and it
    // splits as name 910 'v' + "Title" and value "tail".
    next = ReadScriptLine(longLine.c_str(), name, value, sizeof name, &info);
    EXPECT_TRUE(info.wasCut);
    EXPECT_STREQ(name, "Title");
    EXPECT_EQ(std::string(value), std::string(4090, 'v'));
    ASSERT_NE(next, nullptr);
    next = ReadScriptLine(next, name, value, sizeof name, &info);
    EXPECT_FALSE(info.wasCut);
    EXPECT_EQ(std::string(name), std::string(910, 'v') + "Title");
    EXPECT_STREQ(value, "tail");
    EXPECT_STREQ(next, "last");

    // A small buffer cuts just as early, never later.
    char small[8];
    // A buffer of 8 holds 7 characters. The rest of the line, "hijk", is returned as the next line
    // instead of being skipped.
    next = ReadScriptLine("abcdefghijk", small, nullptr, sizeof small, &info);
    EXPECT_STREQ(small, "abcdefg");
    EXPECT_TRUE(info.wasCut);
    EXPECT_STREQ(next, "hijk");
}

TEST_F(InstallScriptTest, CutLinesNeverSplitADoubleByteCharacter) {
    UseDoubleByteTable();
    char name[kScriptLineCapacity];
    ScriptLineInfo info;
    // The lead byte 0x81 is the 4095th character, so its trail byte would be the 4096th. The cut
    // moves back one, leaving 4094 characters, and the whole pair starts the next line.
    std::string line = std::string(4094, 'x') + "\x81\x5C" + "y";
    const char* next = ReadScriptLine(line.c_str(), name, nullptr, sizeof name, &info);
    EXPECT_TRUE(info.wasCut);
    EXPECT_EQ(std::strlen(name), 4094u);
    EXPECT_STREQ(next, "\x81\x5Cy");
}

TEST_F(InstallScriptTest, ValuesExpandDefinedVariablesAndKeepOtherReferences) {
    SetVariable("ZEM_SCRIPT_TEST_A", "alpha");
    // Makes sure the unknown-name case really is unknown, whatever the environment held before.
    SetVariable("ZEM_SCRIPT_TEST_UNSET", nullptr);
    struct Case {
        const char* value;
        const char* expanded;
    } cases[] = {
        {"%ZEM_SCRIPT_TEST_A%\\App", "alpha\\App"},
        {"x%ZEM_SCRIPT_TEST_A%y%ZEM_SCRIPT_TEST_A%", "xalphayalpha"},
        {"%ZEM_SCRIPT_TEST_UNSET%", "%ZEM_SCRIPT_TEST_UNSET%"},
        {"%ZEM_SCRIPT_TEST_UNSET% and %ZEM_SCRIPT_TEST_A%", "%ZEM_SCRIPT_TEST_UNSET% and alpha"},
        {"100%", "100%"},
        {"%%", "%%"},
        // Whether the closing '%' of an unknown name may open the next reference differs
        // between systems ("%X%NAME%"), so no case here depends on it.
    };
    for (const Case& c : cases) {
        char name[kScriptLineCapacity];
        char value[kScriptLineCapacity];
        // Prefixes "Path=" so the text goes through the value buffer, the only path on which
        // ReadScriptLine expands references.
        std::string line = std::string("Path=") + c.value;
        ReadScriptLine(line.c_str(), name, value, sizeof name, nullptr);
        EXPECT_STREQ(value, c.expanded) << c.value;
    }
    SetVariable("ZEM_SCRIPT_TEST_A", nullptr);
}

TEST_F(InstallScriptTest, ExpansionIsCutToItsBuffer) {
    std::string big(3000, 'b');
    SetVariable("ZEM_SCRIPT_TEST_BIG", big.c_str());
    char name[kScriptLineCapacity];
    char value[kScriptLineCapacity];
    // Two references of 3000 'b' expand to 6000 characters, which the value buffer cuts to 4095.
    ReadScriptLine("Text=%ZEM_SCRIPT_TEST_BIG%%ZEM_SCRIPT_TEST_BIG%", name, value, sizeof name,
                   nullptr);
    EXPECT_EQ(std::string(value), std::string(4095, 'b'));

    char small[6];
    // A capacity of 6 holds "x" plus four 'b'. The false result reports the cut, and the buffer
    // keeps the part that fit.
    EXPECT_FALSE(ExpandEnvironment("x%ZEM_SCRIPT_TEST_BIG%", small, sizeof small));
    EXPECT_STREQ(small, "xbbbb");
    // "12345" fits a capacity of 6 exactly and returns true, while one more character returns
    // false with the same five kept.
    EXPECT_TRUE(ExpandEnvironment("12345", small, sizeof small));
    EXPECT_FALSE(ExpandEnvironment("123456", small, sizeof small));
    EXPECT_STREQ(small, "12345");
    EXPECT_FALSE(ExpandEnvironment("x", small, 0));
    SetVariable("ZEM_SCRIPT_TEST_BIG", nullptr);
}

// Feeds each pointer NextField returns into the next call, kScriptFieldCount times. Once the value
// is used up, the pointer is nullptr, and a null input yields an empty field, so missing fields
// come out as "".
std::vector<std::string> Fields(const char* value) {
    std::vector<std::string> fields;
    const char* p = value;
    for (size_t i = 0; i < kScriptFieldCount; i++) {
        char field[kScriptLineCapacity];
        p = NextField(p, field, sizeof field);
        fields.push_back(field);
    }
    return fields;
}

TEST_F(InstallScriptTest, FieldsFollowQuotesDoubledQuotesAndCommas) {
    using F = std::vector<std::string>;
    struct Case {
        const char* value;
        F fields;
    } cases[] = {
        {"D,\"C:\\a,b\\x.exe\",Sub", F{"D", "C:\\a,b\\x.exe", "Sub", "", "", ""}},
        {"D,say \"\"hi\"\",x", F{"D", "say \"hi\"", "x", "", "", ""}},
        {"\"\",x", F{"", "x", "", "", "", ""}},
        {"\"\"", F{"", "", "", "", "", ""}},
        {"\"\"x", F{"\"x", "", "", "", "", ""}},
        {"\"x\"\"y\",z", F{"x\"y", "z", "", "", "", ""}},
        // An opening quote without a closing one is an ordinary character.
        {"\"a,b", F{"\"a", "b", "", "", "", ""}},
        // Blanks after a comma are skipped, blanks before one are kept.
        {"a ,  \tb ,c", F{"a ", "b ", "c", "", "", ""}},
        {"a,b,c,d,e,f,g", F{"a", "b", "c", "d", "e", "f"}},
        {"a,,c", F{"a", "", "c", "", "", ""}},
        {"", F{"", "", "", "", "", ""}},
    };
    // In "a,b,c,d,e,f,g" the seventh field 'g' is never read. Only kScriptFieldCount fields are
    // taken.
    for (const Case& c : cases) EXPECT_EQ(Fields(c.value), c.fields) << c.value;

    char field[4];
    // The four-byte field keeps "abc". The remaining "def" is skipped up to the comma, so the next
    // field starts at 'g' rather than at 'd'.
    const char* next = NextField("abcdef,g", field, sizeof field);
    EXPECT_STREQ(field, "abc");
    EXPECT_STREQ(next, "g");
    EXPECT_EQ(NextField(nullptr, field, sizeof field), nullptr);
    EXPECT_STREQ(field, "");
}

// ReadTextBlock hands back a heap string that must go to Release. It is copied into a std::string
// first, then freed.
std::string Block(const char* script) {
    char* text = ReadTextBlock(script);
    std::string result = text;
    Release(text);
    return result;
}

TEST_F(InstallScriptTest, TextBlocksCollectLinesBetweenBracesWithoutTrailingBlanks) {
    // Trailing blanks are stripped from every line, each collected line ends in CR LF, and the '}'
    // line and everything after it are left unread.
    EXPECT_EQ(Block("{\nA   \nB\n}\nTitle=x"), "A\r\nB\r\n");
    // A line that starts with '}' ends the block, even with more text after it on the same line.
    EXPECT_EQ(Block("A\r\nB\r\n}rest is ignored\r\nC"), "A\r\nB\r\n");
    // Only a '{' before anything was collected is dropped.
    EXPECT_EQ(Block("{\n{\nA\n}"), "A\r\n");
    // The empty first line is collected as "\r\n", so the '{' after it counts as text and is kept.
    EXPECT_EQ(Block("\n{\nA\n}"), "\r\n{\r\nA\r\n");
    // The end of the script ends an unterminated block.
    EXPECT_EQ(Block("{\nA\nB"), "A\r\nB\r\n");
    EXPECT_EQ(Block(""), "");
    // Lines are not split at '=' nor expanded.
    EXPECT_EQ(Block("a=%PATH%\n}"), "a=%PATH%\r\n");
    // A cut line continues without a break.
    std::string longLine = "{\n" + std::string(5000, 'z') + "\n}";
    // The 5000 'z' are read as pieces of 4095 and 905 joined with no break between them, and only
    // the real line end adds CR LF.
    EXPECT_EQ(Block(longLine.c_str()), std::string(5000, 'z') + "\r\n");
}

TEST_F(InstallScriptTest, TextBlocksEndBeforeALineThatWouldPassTheLimit) {
    std::string script = "{\n";
    std::string line(999, 'q');
    for (int i = 0; i < 70; i++) script += line + "\n";
    script += "}\n";
    std::string text = Block(script.c_str());
    // 65 lines of 999 + 2 make 65065; one more would pass 65531.
    EXPECT_EQ(text.size(), 65u * 1001u);
    EXPECT_LE(text.size(), kTextBlockLimit + 2);

    // Cut lines fill the block right up to the limit and never past it.
    std::string dense = "{\n" + std::string(70000, 'd') + "\n}";
    text = Block(dense.c_str());
    EXPECT_EQ(text.size(), 16u * 4095u);
    EXPECT_LE(text.size(), kTextBlockLimit);
}

TEST_F(InstallScriptTest, UnescapeTextKnowsOnlyDoubleBackslashAndBackslashN) {
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"a\\nb", "a\nb"},  {"a\\\\nb", "a\\nb"}, {"a\\tb", "a\\tb"},
        {"end\\", "end\\"}, {"\\\\\\\\", "\\\\"}, {"", ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        CopyBounded(buffer, c.text, sizeof buffer);
        UnescapeText(buffer);
        EXPECT_STREQ(buffer, c.result) << c.text;
    }
    // The second byte of a double-byte character is never an escape's backslash.
    UseDoubleByteTable();
    // The bytes are 0x81, '\', 'n', '\', 'n'. The first backslash is 0x81's trail byte, so only
    // the second "\n" turns into a newline.
    char text[] = "\x81\\n\\n";
    UnescapeText(text);
    EXPECT_STREQ(text, "\x81\\n\n");
}

TEST_F(InstallScriptTest, TempQuestionsComeFromAtSignsOrFields) {
    struct Case {
        const char* value;
        const char* question;
        const char* caption;
    } cases[] = {
        {"Proceed?@Installer", "Proceed?", "Installer"},
        {"Line one\\nLine two@Setup", "Line one\nLine two", "Setup"},
        {"Proceed?,Installer", "Proceed?", "Installer"},
        {"\"Go, now?\",Cap@tion", "Go, now?", "Cap@tion"},
        {"Ask@", "Ask@", ""},
        {"Just asking", "Just asking", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> fields = Fields(c.value);
        const char* list[kScriptFieldCount];
        // The pointers point into the strings of fields, which live until the end of this loop
        // pass, so they stay valid for the call.
        for (size_t i = 0; i < kScriptFieldCount; i++) list[i] = fields[i].c_str();
        char question[kScriptLineCapacity];
        char caption[kScriptLineCapacity];
        SplitTempQuestion(c.value, list, question, caption);
        EXPECT_STREQ(question, c.question) << c.value;
        EXPECT_STREQ(caption, c.caption) << c.value;
    }
    // A 3000-character question is cut to kTempQuestionLimit, yet the caption after the '@' is
    // still found.
    std::string longValue = std::string(3000, 'w') + "@Cap";
    const char* empty[kScriptFieldCount] = {"", "", "", "", "", ""};
    char question[kScriptLineCapacity];
    char caption[kScriptLineCapacity];
    SplitTempQuestion(longValue.c_str(), empty, question, caption);
    EXPECT_EQ(std::strlen(question), kTempQuestionLimit);
    EXPECT_STREQ(caption, "Cap");
}

TEST_F(InstallScriptTest, KeywordsMatchWholeNamesWithoutRegardToCase) {
    // Matching ignores case but needs the whole name. Blanks, prefixes, longer names and the empty
    // name all give CommandNone.
    EXPECT_EQ(FindScriptCommand("Delete"), CommandDelete);
    EXPECT_EQ(FindScriptCommand("SILENT"), CommandSilent);
    EXPECT_EQ(FindScriptCommand("savepath"), CommandSavePath);
    EXPECT_EQ(FindScriptCommand("Shortcut"), CommandShortcut);
    for (const char* name : {"Silent ", " Silent", "Silen", "Silents", "", "Path\\", ";Path"}) {
        EXPECT_EQ(FindScriptCommand(name), CommandNone) << "'" << name << "'";
    }
}

// A script with one line of each command.
const char kEveryCommand[] =
    "Delete=old.dll\n"
    "Text=Hello\n"
    "Title=My Setup\n"
    "Path=D:\\App\n"
    "Setup=setup.exe /s\n"
    "TempMode=Ask?@Cap\n"
    "License=Terms\n"
    "{\nAgree.\n}\n"
    "Presetup=prepare.exe\n"
    "Shortcut=D,app.exe,,Desc,My App,app.ico\n"
    "SavePath\n";

// Each pass makes only its own host calls. The early pass makes none even though it changes state,
// as the next test shows. Path shows no "|2" because no destination is remembered. TempMode
// records its raw value, with fields[0] equal to the whole value and fields[1] empty.
TEST_F(InstallScriptTest, EachCommandActsOnlyInItsPass) {
    struct Case {
        ScriptPass pass;
        std::vector<std::string> calls;
    } cases[] = {
        {PassEarly, {}},
        {PassDialog, {"title:My Setup", "path:D:\\App|D:\\App"}},
        {PassLicense, {"license:Terms"}},
        {PassTemp, {"temp:Ask?@Cap|Ask?@Cap|"}},
        {PassPresetup, {"presetup:prepare.exe"}},
        {PassDelete, {"delete:old.dll"}},
        {PassShortcut, {"shortcut:D:app.exe::Desc:My App:app.ico"}},
        {PassSetup, {"setup:setup.exe /s"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(kEveryCommand, c.pass), c.calls) << "pass " << c.pass;
    }
}

TEST_F(InstallScriptTest, EarlyPassSetsTempModeSavePathAndStartsTempInstallersByThemselves) {
    // The dialog pass leaves both flags alone. Only the early pass sets them.
    Run(kEveryCommand, PassDialog);
    EXPECT_FALSE(GetFrontEndState().tempMode);
    EXPECT_FALSE(GetFrontEndState().savePath);
    Run(kEveryCommand, PassEarly);
    EXPECT_TRUE(GetFrontEndState().tempMode);
    EXPECT_TRUE(GetFrontEndState().savePath);
    // TempMode in the early pass turns silent mode 0 into 2.
    EXPECT_EQ(options.silentMode, 2);

    // A mode already chosen stays.
    for (int32_t mode : {1, 5}) {
        options.silentMode = mode;
        Run("TempMode", PassEarly);
        EXPECT_EQ(options.silentMode, mode);
    }
}

// Unattended marks the run in the early pass only and hides a dialog that no mode showed yet;
// a mode chosen before (switch or an earlier Silent line) stays.
TEST_F(InstallScriptTest, UnattendedActsInTheEarlyPassAndHidesAnUnchosenDialog) {
    // "unattended=0" still marks the run, so the value is ignored. In "Unattended\nSilent=2"
    // Unattended first sets mode 1, and the later Silent cannot change it, because mode 1 is
    // final.
    struct Case {
        int32_t before;
        const char* script;
        ScriptPass pass;
        bool unattended;
        int32_t after;
    } cases[] = {
        {0, "Unattended", PassEarly, true, 1},
        {0, "unattended=0", PassEarly, true, 1},
        {2, "Unattended", PassEarly, true, 2},
        {0, "Silent=2\nUnattended", PassEarly, true, 2},
        {0, "Unattended\nSilent=2", PassEarly, true, 1},
        {0, "Unattended", PassDialog, false, 0},
        {0, "Unattended", PassSetup, false, 0},
        {0, "Unattended ", PassEarly, false, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh options, because an earlier case may have set unattended.
        options = RunOptions();
        options.silentMode = c.before;
        Run(c.script, c.pass);
        EXPECT_EQ(options.unattended, c.unattended) << c.script << " in pass " << c.pass;
        EXPECT_EQ(options.silentMode, c.after) << c.script << " in pass " << c.pass;
    }
}

TEST_F(InstallScriptTest, SilentActsInEveryPassAndModeOneIsFinal) {
    struct Case {
        int32_t before;
        const char* script;
        int32_t after;
    } cases[] = {
        {0, "Silent", 2},
        {0, "Silent=x", 2},
        {0, "Silent=5", 5},
        {0, "Silent=1", 1},
        {0, "SILENT=1", 1},
        {0, "silent=1", 1},
        {2, "Silent=0", 0},
        {2, "Silent=1", 1},
        {1, "Silent=0", 1},
        {0, "Silent =1", 0},
        {0, " Silent=1", 0},
        {0, "Silent=1\nSilent=0", 1},
        {0, "Silent=2\nSilent=0", 0},
        {0, "Silent=0\nSilent=2", 2},
        {0, "Silent=\n", 2},
    };
    const ScriptPass passes[] = {PassEarly,    PassDialog, PassLicense,  PassTemp,
                                 PassPresetup, PassDelete, PassShortcut, PassSetup};
    for (const Case& c : cases) {
        for (ScriptPass pass : passes) {
            // Set before every pass, since options carry over from one Run to the next.
            options.silentMode = c.before;
            Run(c.script, pass);
            EXPECT_EQ(options.silentMode, c.after) << c.script << " in pass " << pass;
        }
    }
}

TEST_F(InstallScriptTest, OverwriteActsInEveryPassByItsFirstCharacter) {
    struct Case {
        const char* script;
        bool overwriteAll;
        bool skipAll;
    } cases[] = {
        {"Overwrite", true, false},    {"Overwrite=1", true, false},
        {"Overwrite=0", false, false}, {"Overwrite=2", false, true},
        {"Overwrite=9", false, true},  {"Overwrite=2\nOverwrite=1", true, false},
        {"overwrite=2x", false, true},
    };
    for (const Case& c : cases) {
        for (ScriptPass pass : {PassEarly, PassSetup, PassShortcut}) {
            // Start from "keep all": a value that is not 0, 1, 2 or empty leaves it.
            GetFrontEndState().overwriteAll = false;
            GetFrontEndState().skipAll = true;
            Run(c.script, pass);
            EXPECT_EQ(GetFrontEndState().overwriteAll, c.overwriteAll) << c.script;
            EXPECT_EQ(GetFrontEndState().skipAll, c.skipAll) << c.script;
        }
    }
}

TEST_F(InstallScriptTest, TextCommandsJoinWithBreaksAndExpandOnlyOneLiners) {
    SetVariable("ZEM_SCRIPT_TEST_A", "alpha");
    // Text is ignored in the early pass. In the dialog pass successive lines join with "<br>".
    Run("Text=a\nText=b", PassEarly);
    EXPECT_EQ(PanelText(), "(none)");
    Run("Text=a\nText=b", PassDialog);
    EXPECT_EQ(PanelText(), "a<br>b");
    Reset();
    // The one-line Text is expanded. The block after the bare "text" is kept as written apart from
    // its trailing blanks, and it ends in CR LF.
    Run("Text=%ZEM_SCRIPT_TEST_A%\ntext\n{\n%ZEM_SCRIPT_TEST_A%  \n}", PassDialog);
    EXPECT_EQ(PanelText(), "alpha<br>%ZEM_SCRIPT_TEST_A%\r\n");
    Reset();
    // An empty first text is replaced, not joined.
    Run("Text=\nText=x", PassDialog);
    EXPECT_EQ(PanelText(), "x");
    SetVariable("ZEM_SCRIPT_TEST_A", nullptr);
}

TEST_F(InstallScriptTest, BlockLinesAreCommandsTooAndLaterLicensesReplaceEarlierOnes) {
    const char* script =
        "License=First\n{\nTitle=Setup\nOld terms\n}\n"
        "License\n{\nNew terms\n}\n";
    // Lines inside the License block are also read as commands, so Title=Setup inside it gives the
    // only dialog-pass call.
    EXPECT_EQ(Run(script, PassDialog), std::vector<std::string>{"title:Setup"});
    // Only the first License, which has a value, sets a caption. The second block's text replaces
    // the first, so "Old terms" is gone.
    EXPECT_EQ(Run(script, PassLicense), std::vector<std::string>{"license:First"});
    EXPECT_EQ(LicenseText(), "New terms\r\n");
}

TEST_F(InstallScriptTest, UnknownNamesAndFreeTextChangeNothing) {
    const char* script =
        "; comment\n\nThis installer was made with care.\nTitle2=x\n Title=y\n"
        "Paths=C:\\x\nText \n=Text\n\x01\x02\xff\xfe=\n";
    const ScriptPass passes[] = {PassEarly,    PassDialog, PassLicense,  PassTemp,
                                 PassPresetup, PassDelete, PassShortcut, PassSetup};
    for (ScriptPass pass : passes) EXPECT_TRUE(Run(script, pass).empty()) << pass;
    EXPECT_EQ(PanelText(), "(none)");
    EXPECT_EQ(LicenseText(), "(none)");
    EXPECT_EQ(options.silentMode, 0);
    EXPECT_FALSE(GetFrontEndState().overwriteAll);
    EXPECT_FALSE(GetFrontEndState().tempMode);
}

TEST_F(InstallScriptTest, PathProposesAbsoluteRelativeOrProgramFilesFolders) {
    SetVariable("ZEM_SCRIPT_TEST_PF", "E:\\Programs");
    std::string tooLong(1024, 'p');
    std::string almost(1010, 'a');
    struct Case {
        std::string value;
        std::string path;
    } cases[] = {
        {"App", "C:\\Program Files\\App"},
        {".\\App", "App"},
        {"D:\\App", "D:\\App"},
        {"\\Shared\\App", "\\Shared\\App"},
        {"\"D:\\My App\"", "D:\\My App"},
        {"\"My App\"", "C:\\Program Files\\My App"},
        {"%ZEM_SCRIPT_TEST_PF%\\App", "E:\\Programs\\App"},
        // Too long to append: the bare program-files folder.
        {almost, "C:\\Program Files\\"},
    };
    for (const Case& c : cases) {
        Reset();
        EXPECT_EQ(Run("Path=" + c.value, PassDialog),
                  std::vector<std::string>{"path:" + c.path + "|" + c.path})
            << c.value;
        EXPECT_EQ(std::string(GetFrontEndState().scriptPath), c.path);
    }
    // A 1024-character value gives no proposal at all.
    EXPECT_TRUE(Run("Path=" + tooLong, PassDialog).empty());
    // The leading quote does not count: 1023 characters are taken (and too long to append).
    EXPECT_EQ(Run("Path=\"" + tooLong.substr(1), PassDialog),
              std::vector<std::string>{"path:C:\\Program Files\\|C:\\Program Files\\"});

    // A folder that already ends in a backslash gets no second one.
    host.programFiles = "C:\\PF\\";
    EXPECT_EQ(Run("Path=App", PassDialog),
              std::vector<std::string>{"path:C:\\PF\\App|C:\\PF\\App"});
    // An empty folder leaves the bare name without any backslash.
    host.programFiles = "";
    EXPECT_EQ(Run("Path=App", PassDialog), std::vector<std::string>{"path:App|App"});
    // A folder ending in a double-byte character whose second byte is 0x5C still needs its
    // backslash.
    UseDoubleByteTable();
    // The final 0x5C is the trail byte of 0x95, not a separator, so a backslash is still added
    // before "App".
    host.programFiles = "C:\\\x95\x5C";
    EXPECT_EQ(Run("Path=App", PassDialog),
              std::vector<std::string>{"path:C:\\\x95\x5C\\App|C:\\\x95\x5C\\App"});
    SetVariable("ZEM_SCRIPT_TEST_PF", nullptr);
}

TEST_F(InstallScriptTest, PathOffersTheRememberedDestinationAndYieldsToTheSwitch) {
    host.remembered = "D:\\Other";
    // The remembered folder is shown instead of the script's path and the "|2" marks the
    // difference, while scriptPath still records the script's own path.
    EXPECT_EQ(Run("Path=C:\\App", PassDialog),
              std::vector<std::string>{"path:D:\\Other|C:\\App|2"});
    EXPECT_STREQ(GetFrontEndState().scriptPath, "C:\\App");

    CopyBounded(options.destinationSwitch, "X:\\Given", kSwitchValueCapacity);
    // A destination given by switch takes precedence, and Path proposes nothing.
    EXPECT_TRUE(Run("Path=C:\\App", PassDialog).empty());
}

TEST_F(InstallScriptTest, HostileScriptsAreReadWithinTheirBuffers) {
    // Lone carriage returns, unterminated blocks and huge lines of every command.
    std::string script = "Text\n{\n" + std::string(9000, 'T') + "\r";
    for (const char* keyword : {"Delete=", "Title=", "Path=", "Setup=", "Shortcut=", "TempMode="}) {
        script += keyword + std::string(6000, ',') + "\r\r\r\"\n";
    }
    script += "License\n{";
    const ScriptPass passes[] = {PassEarly,    PassDialog, PassLicense,  PassTemp,
                                 PassPresetup, PassDelete, PassShortcut, PassSetup};
    // Every pass runs over the whole script. The checks that follow only look at what was stored.
    for (ScriptPass pass : passes) Run(script, pass);
    // The block has no '}': it runs on to the end of the script (the lone carriage return
    // took the 'D' of Delete along) and stays within its limit.
    std::string panel = PanelText();
    // The block has no '}' and runs to the end of the script. It starts with the 9000 'T' joined
    // without breaks, then CR LF, then "elete=".
    EXPECT_TRUE(panel.compare(0, 9008, std::string(9000, 'T') + "\r\nelete=") == 0);
    EXPECT_LE(panel.size(), kTextBlockLimit + 2);
    // A License whose block is a lone '{' at the script's end gets empty text rather than none.
    EXPECT_EQ(LicenseText(), "");
}

}  // namespace
}  // namespace zem
