/*
 * Checks each embedded faceplate PNG against what the editor's layout assumes, with one test
 * instance per console type. The first test reads the PNG header bytes directly, then decodes the
 * image and checks that every pixel is fully opaque. The second test doubles the shared disc
 * table's editor coordinates to picture pixels and checks each disc's flat fill and the white ring
 * around it. Both tests decode the compiled-in bytes and size carried by the ConsoleType
 * parameter.
 */
#include "EditorTestSupport.h"

#include <cmath>

namespace morvelle
{

// The faceplates as compiled into the plug-in. The editor lays its controls over fixed spots of them,
// so these are the properties the layout depends on.

namespace
{
    using namespace editor_test;

    class Faceplate : public ::testing::TestWithParam<ConsoleType>
    {
    };

    juce::uint32 bigEndian32 (const char* bytes)
    {
        return juce::ByteOrder::bigEndianInt (bytes);
    }

    TEST_P (Faceplate, IsAnOpaque1600By800RgbaPng)
    {
        const auto& type = GetParam();
        // The 8-byte PNG signature plus the IHDR chunk's length, type, 13 data bytes and CRC come
        // to 33 bytes, so this guards every fixed-offset read below.
        ASSERT_GT (type.size, 33);

        // Signature, then the IHDR chunk: width, height, bit depth, colour type, ..., interlace.
        const auto* bytes = type.data;
        // The offsets follow the PNG layout: "PNG" is bytes 1 to 3 of the signature, the IHDR type
        // starts at 12, and its big-endian width and height start at 16 and 20.
        EXPECT_EQ (juce::String::fromUTF8 (bytes + 1, 3), "PNG");
        EXPECT_EQ (juce::String::fromUTF8 (bytes + 12, 4), "IHDR");
        EXPECT_EQ (bigEndian32 (bytes + 16), 1600u);
        EXPECT_EQ (bigEndian32 (bytes + 20), 800u);
        EXPECT_EQ (bytes[24], 8) << "bit depth";
        EXPECT_EQ (bytes[25], 6) << "colour type RGBA";
        EXPECT_EQ (bytes[28], 0) << "interlace";

        const auto image = juce::ImageFileFormat::loadFrom (type.data, (size_t) type.size);
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getWidth(), 1600);
        ASSERT_EQ (image.getHeight(), 800);

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        int translucent = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (pixels.getPixelColour (x, y).getAlpha() != 255)
                    ++translucent;

        EXPECT_EQ (translucent, 0);
    }

    TEST_P (Faceplate, DiscsAreFlatFilledWithTheTypeColourInsideAWhiteRing)
    {
        const auto& type = GetParam();
        const auto image = juce::ImageFileFormat::loadFrom (type.data, (size_t) type.size);
        ASSERT_TRUE (image.isValid());
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

        for (const auto& editorDisc : discs)
        {
            // For example, the first disc at (136.75, 156.75) with radius 75 becomes (273.5,
            // 313.5) with radius 150, scanned over x 123 to 423 and y 163 to 463.
            const Disc disc { editorDisc.x * 2.0f, editorDisc.y * 2.0f, editorDisc.radius * 2.0f };
            SCOPED_TRACE (juce::String (disc.x) + ", " + juce::String (disc.y));

            int wrongInside = 0;
            juce::Colour firstWrong;

            for (auto y = (int) (disc.y - disc.radius); y <= (int) (disc.y + disc.radius); ++y)
            {
                for (auto x = (int) (disc.x - disc.radius); x <= (int) (disc.x + disc.radius); ++x)
                {
                    // Distance is measured from the pixel's centre, and only pixels at least 1.5
                    // inside the edge must match exactly, which leaves the anti-aliased rim out.
                    const auto distance = std::hypot ((float) x + 0.5f - disc.x, (float) y + 0.5f - disc.y);
                    const auto colour = pixels.getPixelColour (x, y);

                    if (distance <= disc.radius - 1.5f && colour != type.discColour())
                    {
                        // Only the first mismatching colour is kept, for the failure message.
                        if (wrongInside++ == 0)
                            firstWrong = colour;
                    }
                }
            }

            EXPECT_EQ (wrongInside, 0) << "e.g. " << firstWrong.toString();

            int offWhite = 0;

            for (int step = 0; step < 360; ++step)
            {
                const auto angle = juce::MathConstants<float>::twoPi * (float) step / 360.0f;
                // One sample per degree, one pixel outside the radius; for example, step 0 on the
                // first disc lands on (floor (273.5 + 151), 313) = (424, 313).
                const auto x = (int) std::floor (disc.x + (disc.radius + 1.0f) * std::cos (angle));
                const auto y = (int) std::floor (disc.y + (disc.radius + 1.0f) * std::sin (angle));

                if (pixels.getPixelColour (x, y) != juce::Colours::white)
                    ++offWhite;
            }

            EXPECT_EQ (offWhite, 0) << "ring pixels at radius r + 1 that are not white";
        }
    }

    // Each instance is named after its console type's picture, for example "teal".
    INSTANTIATE_TEST_SUITE_P (EmbeddedArtwork,
                              Faceplate,
                              ::testing::ValuesIn (consoleTypes),
                              [] (const auto& testParam) { return std::string (testParam.param.picture); });
}

} // namespace morvelle
