// Fuzz target for the installer script: arbitrary bytes as the archive comment, run through
// every pass, once with the host's character table and once with a double-byte one, and
// the TempMode question split of every TempMode value. Checks buffers, not results.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "config/install_script.h"
#include "config/switches.h"
#include "platform/text.h"
#include "report/front_end.h"

namespace {

// Touches every text it is given, so a missing terminator shows up under the sanitizers.
class TouchingHost final : public zem::ScriptHost {
public:
    size_t touched = 0;
    void SetTitle(const char* title) override { Touch(title); }
    void GetProgramFilesFolder(char* buffer, size_t capacity) override {
        // As long as the registry could make it, to push the joins to their limits.
        std::memset(buffer, 'P', capacity - 1);
        buffer[capacity - 1] = 0;
    }
    void LoadDestination(char* path, size_t capacity) override { Touch(path, capacity); }
    void ShowDestination(const char* path, const char* scriptPath, bool) override {
        Touch(path);
        Touch(scriptPath);
    }
    void SetLicenseCaption(const char* caption) override { Touch(caption); }
    void DeleteFiles(const char* mask) override { Touch(mask); }
    void RunProgram(char* commandLine, bool) override {
        Touch(commandLine, zem::kScriptLineCapacity);
    }
    void CreateShortcut(const char* const fields[zem::kScriptFieldCount]) override {
        for (size_t i = 0; i < zem::kScriptFieldCount; i++) Touch(fields[i]);
    }
    void ChooseTempFolder(const char* value,
                          const char* const fields[zem::kScriptFieldCount]) override {
        char question[zem::kScriptLineCapacity];
        char caption[zem::kScriptLineCapacity];
        zem::SplitTempQuestion(value, fields, question, caption);
        Touch(question);
        Touch(caption);
    }

private:
    void Touch(const char* text) { touched += std::strlen(text); }
    void Touch(const char* text, size_t capacity) { touched += strnlen(text, capacity); }
};

void ResetState() {
    zem::FrontEndState& state = zem::GetFrontEndState();
    zem::Release(state.panelText);
    zem::Release(state.licenseText);
    state.panelText = state.licenseText = nullptr;
    state.overwriteAll = state.skipAll = state.tempMode = state.savePath = false;
    state.scriptPath[0] = 0;
}

void RunAllPasses(const char* script) {
    static const zem::ScriptPass kPasses[] = {
        zem::PassEarly,    zem::PassDialog, zem::PassLicense,  zem::PassTemp,
        zem::PassPresetup, zem::PassDelete, zem::PassShortcut, zem::PassSetup};
    TouchingHost host;
    zem::RunOptions options;
    for (zem::ScriptPass pass : kPasses) zem::RunScript(host, options, script, pass);
    ResetState();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The comment reaches the interpreter zero-terminated; embedded zeros end it early.
    std::vector<char> script(data, data + size);
    script.push_back(0);

    zem::BuildLeadBytes();
    RunAllPasses(script.data());

    for (int b = 0; b < 256; b++) zem::leadBytes.isLead[b] = b >= 0x81 && b <= 0xFE;
    zem::leadBytes.multiByte = 1;
    RunAllPasses(script.data());
    zem::BuildLeadBytes();
    return 0;
}
