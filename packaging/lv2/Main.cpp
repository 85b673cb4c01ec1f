// Mends the LV2 bundle's dsp.ttl once JUCE's helper has written it (see DspTurtle.h).
#include "DspTurtle.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: morvelle-lv2-turtle BUNDLE/dsp.ttl\n";
        return 2;
    }

    std::stringstream original;
    {
        std::ifstream input (argv[1], std::ios::binary);
        if (! input)
        {
            std::cerr << "morvelle-lv2-turtle: cannot read " << argv[1] << '\n';
            return 1;
        }
        original << input.rdbuf();
    }

    auto result = DspTurtle::scalePointsInParameterUnits (original.str());
    if (! result.error.empty())
    {
        std::cerr << "morvelle-lv2-turtle: " << argv[1] << ": " << result.error << '\n';
        return 1;
    }

    result.turtle = DspTurtle::mailboxAsMailto (result.turtle);
    if (result.turtle == original.str())
        return 0;

    std::ofstream output (argv[1], std::ios::binary | std::ios::trunc);
    output << result.turtle;
    output.close();
    if (! output)
    {
        std::cerr << "morvelle-lv2-turtle: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
