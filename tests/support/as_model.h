// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include "support/conversion_model.h"
#include "support/run_program.h"
#include "support/same_bytes.h"
#include "support/temp_directory.h"

namespace stratto::test {

// A dialogue run over a.txt in `directory` gave what the model says: standard output,
// STRATTO.TXT when it was written, the status and standard error.
inline void expect_as_model(const ModelRun& expected, const ProgramRun& run,
                            const TempDirectory& directory, bool writing)
{
    ASSERT_TRUE(same_bytes(run.output, expected.output));
    if (writing) {
        ASSERT_TRUE(same_bytes(directory.read("STRATTO.TXT"), expected.text_file));
    }
    EXPECT_EQ(run.exit_status, expected.exit_status);
    EXPECT_EQ(run.errors, expected.errors);
}

}  // namespace stratto::test
