// Fuzz target for the override loader: arbitrary bytes as the module's file, scanned for
// the block, decoded, and asked for string, dialog and scale texts with small and full
// output buffers. Checks buffers, not results.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "config/overrides.h"
#include "report/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zem::LoadOverridesFromBytes(data, size, false);
    static const char* const kTexts[] = {"", "LTR", "Install", "t", "\xb9\xd8\xb1\xd5"};
    static const char* const kContexts[] = {nullptr, "STARTDLG", "LTR", ""};
    char output[zem::kDialogTextCapacity];
    size_t total = 0;
    for (const char* text : kTexts) {
        for (const char* context : kContexts) {
            for (int kind = 0; kind < 3; kind++) {
                for (size_t capacity : {size_t(1), size_t(3), sizeof output}) {
                    zem::Localize(text, output, capacity, context,
                                  static_cast<zem::LocalizeKind>(kind));
                    total += std::strlen(output);
                }
            }
        }
    }
    zem::DialogScale scale = zem::GetDialogScale("STARTDLG");
    total += static_cast<size_t>(scale.horizontal) + static_cast<size_t>(scale.vertical);
    total += std::strlen(zem::LoadText(zem::kMsgClose));
    zem::ReleaseOverrides();
    return total == SIZE_MAX;
}
