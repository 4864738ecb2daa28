// Runs corpus files through a fuzz target's entry point without libFuzzer, so the test
// suite replays every corpus on every build. Arguments: files or directories of files.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Defined by whichever fuzz target is linked with this file; main hands it each corpus file's
// bytes in turn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool Replay(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return false;
    }
    // The whole file is read into memory at once; the extra parentheses around the first argument
    // keep this from parsing as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    // The target's return value is ignored, so a file fails the replay only by crashing or by a
    // sanitizer report.
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; i++) {
        std::error_code error;
        // With the error_code overload, a path that cannot be examined counts as a plain file, and
        // Replay then reports it as unreadable.
        if (std::filesystem::is_directory(argv[i], error)) {
            std::filesystem::directory_iterator it(argv[i], error), end;
            for (; !error && it != end; it.increment(error)) {
                // Names starting with '.' are skipped, so hidden files in a corpus folder are
                // never replayed.
                if (it->is_regular_file(error) && it->path().filename().string()[0] != '.') {
                    inputs.push_back(it->path());
                }
            }
            if (error) {
                std::fprintf(stderr, "cannot list %s\n", argv[i]);
                return 1;
            }
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    // Sorted so every run replays the inputs in the same order, whatever order the directory
    // listing gave.
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "no corpus files given\n");
        return 1;
    }
    for (const auto& path : inputs) {
        if (!Replay(path)) return 1;
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
