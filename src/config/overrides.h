// The message overrides: a block in the module's own file, in front of the archive, that
// replaces string-table texts and dialog texts, scales dialogs and mirrors them. Loaded
// once at start; LoadText and the dialog hook look texts up here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/override_block_format.h"

namespace zem {

using overrides::LocalizeKind;

// The override store of the process.
struct Overrides {
    char* block = nullptr;  // decoded block, zero-terminated; null without overrides
    uint32_t length = 0;    // decoded length
    bool rightToLeft = false;
};
Overrides& GetOverrides();

// Destinations of localised texts.
constexpr size_t kDialogTextCapacity = 1024;
constexpr size_t kDialogScaleCapacity = 512;
// Largest scale percentage taken; larger values are cut to it so that sizes times
// percentages stay far inside 32 bits.
constexpr int32_t kMaxDialogScale = 1000;

// Looks for the block in the file at path (the module's own file, full path; widePath may
// be null), decodes it, and decides rightToLeft: moduleHasRtlDialog (the module has a
// dialog resource named "RTL") or the "LTR" setting. Replaces what was loaded before.
// True when a block was found.
bool LoadOverrides(const char* path, const char16_t* widePath, bool moduleHasRtlDialog);
// The same for a file image in memory (the host's tests, the fuzzer).
bool LoadOverridesFromBytes(const void* data, size_t size, bool moduleHasRtlDialog);
void ReleaseOverrides();

// output = the override for text, or text itself, cut to capacity bytes (terminator
// included) before a character that would not fit whole. text and output may be the same
// buffer. context may be null. True when an override was found.
bool Localize(const char* text, char* output, size_t capacity, const char* context,
              LocalizeKind kind);

// What the dialog hook reads for one template.
struct DialogScale {
    int32_t horizontal = 100;  // percent
    int32_t vertical = 100;
    bool IsScaled() const { return horizontal != 100 || vertical != 100; }
};
// The scale setting of a template ("150*120"); 100 by 100 without one.
DialogScale GetDialogScale(const char* templateName);
// A caption or control text of a template, localised into output (kDialogTextCapacity
// bytes are what the dialogs use). True when replaced.
bool LocalizeDialogText(const char* templateName, const char* text, char* output, size_t capacity);
// Dialogs are mirrored (decided by LoadOverrides).
inline bool DialogsRightToLeft() {
    return GetOverrides().rightToLeft;
}

}  // namespace zem
