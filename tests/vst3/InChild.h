#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace morvelle
{

// Runs one case in a child process of its own, so that a plug-in that crashes on it fails that
// case and the rest of the suite runs on: a host must report, not die. `check` returns what went
// wrong, or an empty string. The children are "threadsafe" death tests (set for the whole run in
// Vst3Host.cpp): each re-runs this binary up to the case, so no plug-in thread is forked mid-work.
// Stream what names the case after it: EXPECT_IN_CHILD (run (row)) << row.name;
#define EXPECT_IN_CHILD(check)                                                                                         \
    EXPECT_EXIT (InChild::exitWith ([&] { return (check); }), testing::ExitedWithCode (0), "")

namespace InChild
{
    template <typename Check>
    [[noreturn]] void exitWith (Check&& check)
    {
        const std::string problem = check();
        if (! problem.empty())
            std::fprintf (stderr, "%s\n", problem.c_str());
        std::fflush (stderr);
        std::_Exit (problem.empty() ? 0 : 1);
    }
} // namespace InChild

} // namespace morvelle
