// The standard programs the compressor writes: the reader must recognise each one as its
// type (size, CRC32 and check byte) and prepare it as the native routine alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pack/filter_programs.h"
#include "unpack/filter_vm.h"

namespace {

using zem::FilterVm;

TEST(PackFilterPrograms, EveryTypeIsRecognisedAndPreparedAsItsNativeRoutine) {
    FilterVm vm;
    vm.EnsureMemory();
    for (uint32_t type = zem::FILTER_X86_CALL; type <= zem::FILTER_UPCASE; type++) {
        SCOPED_TRACE(type);
        const std::vector<uint8_t>& code = zem::pack::StandardProgram(type);
        ASSERT_FALSE(code.empty());
        EXPECT_EQ(FilterVm::StandardFilterType(code.data(), uint32_t(code.size())), type);
        zem::FilterProgram program;
        vm.Prepare(code.data(), uint32_t(code.size()), program);
        ASSERT_EQ(program.commandCount, 2);
        EXPECT_EQ(program.commands[0].opcode, zem::kOpStandard);
        EXPECT_EQ(program.commands[0].op1.value, type);
        EXPECT_EQ(program.commands[1].opcode, zem::kOpRet);
        EXPECT_EQ(program.staticData.Count(), 0u);
    }
}

// Should a reader not know the program, it parses it: the first command is RET, so the
// block passes unchanged.
TEST(PackFilterPrograms, AnUnrecognisedCopyStartsWithReturn) {
    FilterVm vm;
    vm.EnsureMemory();
    std::vector<uint8_t> code = zem::pack::StandardProgram(zem::FILTER_DELTA);
    code.push_back(0);  // another size: no longer standard, check byte still valid
    ASSERT_EQ(FilterVm::StandardFilterType(code.data(), uint32_t(code.size())), 0u);
    zem::FilterProgram program;
    vm.Prepare(code.data(), uint32_t(code.size()), program);
    ASSERT_GT(program.commandCount, 1);
    EXPECT_EQ(program.commands[0].opcode, zem::kOpRet);
}

TEST(PackFilterPrograms, UnknownTypesHaveNoProgram) {
    EXPECT_TRUE(zem::pack::StandardProgram(0).empty());
    EXPECT_TRUE(zem::pack::StandardProgram(8).empty());
}

}  // namespace
