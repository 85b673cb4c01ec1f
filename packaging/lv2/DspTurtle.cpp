#include "DspTurtle.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace
{
    constexpr std::string_view parameterHeader = "\n\ta lv2:Parameter ;\n";
    constexpr std::string_view valueKey = "rdf:value ";
    constexpr std::string_view numberEnd = " \t;\n";

    std::optional<double> parseNumber (std::string_view text)
    {
        double value = 0.0;
        const auto [last, error] = std::from_chars (text.data(), text.data() + text.size(), value);
        if (error != std::errc() || last != text.data() + text.size())
            return std::nullopt;
        return value;
    }

    std::optional<double> numberAfter (std::string_view block, std::string_view key)
    {
        const auto found = block.find (key);
        if (found == std::string_view::npos)
            return std::nullopt;

        const auto start = found + key.size();
        return parseNumber (block.substr (start, block.find_first_of (numberEnd, start) - start));
    }

    std::string turtleNumber (double value)
    {
        if (value == std::floor (value) && std::abs (value) < 1.0e15)
            return std::to_string ((long long) value);

        char text[32];
        const auto [last, error] = std::to_chars (text, text + sizeof (text), value);
        return std::string (text, last);
    }

    // Rewrites the scale points of one parameter's block; returns an error text or "".
    std::string fixBlock (std::string& block, int& parametersFixed)
    {
        struct Point
        {
            size_t start, length;
            double value;
        };
        std::vector<Point> points;

        for (auto found = block.find (valueKey); found != std::string::npos; found = block.find (valueKey, found + 1))
        {
            const auto start = found + valueKey.size();
            const auto length = block.find_first_of (numberEnd, start) - start;
            const auto value = parseNumber (std::string_view (block).substr (start, length));
            if (! value)
                return "a scale point's value is not a number";

            points.push_back ({ start, length, *value });
        }

        if (points.empty())
            return {};

        const auto minimum = numberAfter (block, "lv2:minimum ");
        const auto maximum = numberAfter (block, "lv2:maximum ");
        if (! minimum || ! maximum || points.size() < 2)
            return "an enumerated parameter without a minimum, a maximum or two scale points";

        const auto last = (double) (points.size() - 1);
        const auto inUnits = [&] (size_t k) { return *minimum + (double) k * (*maximum - *minimum) / last; };
        const auto near = [] (double a, double b) { return std::abs (a - b) <= 1.0e-5 * std::max (1.0, std::abs (b)); };

        auto allInUnits = true, allNormalised = true;
        for (size_t k = 0; k < points.size(); ++k)
        {
            allInUnits = allInUnits && near (points[k].value, inUnits (k));
            allNormalised = allNormalised && near (points[k].value, (double) k / last);
        }

        if (allInUnits)
            return {};
        if (! allNormalised)
            return "scale points that are neither normalised nor in the parameter's units";

        // Back to front, so that the earlier positions stay valid.
        for (auto k = points.size(); k-- > 0;)
            block.replace (points[k].start, points[k].length, turtleNumber (inUnits (k)));

        ++parametersFixed;
        return {};
    }
}

namespace DspTurtle
{
    Result scalePointsInParameterUnits (const std::string& dspTurtle)
    {
        Result result;
        result.turtle = dspTurtle;

        for (size_t position = 0;;)
        {
            const auto header = result.turtle.find (parameterHeader, position);
            if (header == std::string::npos)
                break;

            // Each parameter's block ends with the first full stop that closes a statement.
            const auto end = result.turtle.find (" .\n", header);
            if (end == std::string::npos)
            {
                result.error = "a parameter's block has no end";
                return result;
            }

            const auto nameStart = header == 0 ? 0 : result.turtle.rfind ('\n', header - 1) + 1;
            const auto name = result.turtle.substr (nameStart, header - nameStart);
            auto block = result.turtle.substr (header, end - header);

            if (auto error = fixBlock (block, result.parametersFixed); ! error.empty())
            {
                result.error = name + ": " + error;
                return result;
            }

            result.turtle.replace (header, end - header, block);
            position = header + block.size();
        }

        return result;
    }

    std::string mailboxAsMailto (const std::string& dspTurtle)
    {
        constexpr std::string_view key = "foaf:mbox <";
        auto turtle = dspTurtle;

        for (auto found = turtle.find (key); found != std::string::npos; found = turtle.find (key, found + 1))
        {
            const auto start = found + key.size();
            const auto end = turtle.find ('>', start);
            const auto address = std::string_view (turtle).substr (start, end - start);

            if (end != std::string::npos && address.find (':') == std::string_view::npos)
                turtle.insert (start, "mailto:");
        }

        return turtle;
    }
}
