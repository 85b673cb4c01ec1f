// Cost of spreading a change across a console group, on the message thread.
//
// BM_SpreadToGroup/N  one edit of the console type in one member's editor (begin gesture,
//                     set, end gesture, as the knob's attachment makes it) reaching the
//                     other N - 1 members, each in a gesture of its own. A host's own
//                     listeners are not counted: these instances have none.
#include "Parameters.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace morvelle
{

namespace
{
    void BM_SpreadToGroup (benchmark::State& state)
    {
        std::vector<std::unique_ptr<TalvoriAudioProcessor>> members;
        for (int i = 0; i < state.range (0); ++i)
        {
            members.push_back (std::make_unique<TalvoriAudioProcessor>());
            members.back()->getConsoleGroup().choose (1);
        }

        auto* type = members.front()->getValueTreeState().getParameter (typeID);
        int next = 0;

        for (auto _ : state)
        {
            next = (next + 1) % 5;
            type->beginChangeGesture();
            type->setValueNotifyingHost (type->convertTo0to1 ((float) next));
            type->endChangeGesture();
        }

        if (members.back()->getValueTreeState().getRawParameterValue (typeID)->load() != (float) next)
            state.SkipWithError ("the change did not reach the last member");
    }
}

BENCHMARK (BM_SpreadToGroup)->Arg (72)->Unit (benchmark::kMicrosecond);

} // namespace morvelle
