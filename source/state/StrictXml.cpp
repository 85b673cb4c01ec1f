#include "StrictXml.h"

#include "CharacterReferences.h"
#include "FrameworkBase64.h"

#include <expat.h>

#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

namespace morvelle
{

namespace StrictXml
{
    namespace
    {
        struct Reading
        {
            Reading (const char* textIn, bool buildTreeIn) : text (textIn), buildTree (buildTreeIn) {}

            XML_Parser parser = nullptr;
            const char* text;
            bool buildTree;
            int depth = 0;
            bool refused = false;
            bool leftToTheFramework = false;
            bool mayHoldRawWhitespace = true; // false once the whole text is known to hold none
            juce::ValueTree root;
            std::vector<juce::ValueTree> open;
            std::array<juce::Identifier, 8> names; // the first few tag and attribute names met
            size_t numNames = 0;
            juce::Identifier lastName;

            // A name as an identifier, without a trip to JUCE's name pool for names met
            // before. Valid until the next call.
            const juce::Identifier& identifierOf (const char* name)
            {
                for (size_t i = 0; i < numNames; ++i)
                    if (std::strcmp (names[i].getCharPointer().getAddress(), name) == 0)
                        return names[i];

                auto& identifier = numNames < names.size() ? names[numNames++] : lastName;
                identifier = juce::Identifier (juce::String::fromUTF8 (name));
                return identifier;
            }

            void refuse()
            {
                refused = true;
                XML_StopParser (parser, XML_FALSE);
            }
        };

        Reading& readingOf (void* userData) { return *static_cast<Reading*> (userData); }

        // A "base64:" attribute that JUCE's tree conversion would decode into binary data
        // (it holds a '.') must be exactly what JUCE's writer writes.
        bool isWholeBinary (const char* value)
        {
            return std::strchr (value, '.') == nullptr // not decoded: an ordinary attribute
                   || FrameworkBase64::isWhole (value);
        }

        bool tagHoldsRawWhitespace (const Reading& reading)
        {
            const auto start = XML_GetCurrentByteIndex (reading.parser);
            const auto length = XML_GetCurrentByteCount (reading.parser);
            const auto* tag = reading.text + start;

            for (const auto c : { '\t', '\n', '\r' })
                if (std::memchr (tag, c, (size_t) length) != nullptr)
                    return true;
            return false;
        }

        void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
        {
            auto& reading = readingOf (userData);
            if (++reading.depth > maximumDepth)
            {
                reading.refuse();
                return;
            }

            const auto asciiOnly = [] (const char* text)
            {
                for (; *text != 0; ++text)
                    if ((unsigned char) *text >= 0x80)
                        return false;
                return true;
            };

            auto leave = ! asciiOnly (name);
            for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
            {
                if (std::strncmp (attribute[0], "base64:", 7) == 0)
                {
                    if (! isWholeBinary (attribute[1]))
                    {
                        reading.refuse();
                        return;
                    }
                    leave = true;
                }
                leave = leave || ! asciiOnly (attribute[0]);
            }

            if (! reading.buildTree || reading.leftToTheFramework)
                return;

            if (leave || (reading.mayHoldRawWhitespace && tagHoldsRawWhitespace (reading)))
            {
                reading.leftToTheFramework = true;
                return;
            }

            juce::ValueTree tree (reading.identifierOf (name));
            for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
                tree.setProperty (reading.identifierOf (attribute[0]), juce::String::fromUTF8 (attribute[1]), nullptr);

            if (reading.open.empty())
                reading.root = tree;
            else
                reading.open.back().appendChild (tree, nullptr);
            reading.open.push_back (tree);
        }

        void XMLCALL endElement (void* userData, const XML_Char*)
        {
            auto& reading = readingOf (userData);
            --reading.depth;
            if (! reading.open.empty())
                reading.open.pop_back();
        }

        void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
        {
            auto& reading = readingOf (userData);
            if (reading.depth > 0)
                reading.refuse();
        }

        void XMLCALL doctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            readingOf (userData).refuse();
        }

        // expat salts its hash tables against crafted collisions, by default from the
        // system's entropy source for every parser it creates; one salt drawn per process
        // protects as well, without a system call on every restore.
        unsigned long processSalt()
        {
            static const unsigned long salt = []
            {
                std::random_device entropy;
                return ((unsigned long) entropy() << 32) ^ (unsigned long) entropy();
            }();
            return salt;
        }

        struct ParserDeleter
        {
            void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
        };
        using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

        // Texts up to this size reuse one parser per thread, reset for each text, which
        // saves setting one up on every restore; a parser keeps the memory of the largest
        // text it has read, so larger ones get a parser of their own.
        constexpr size_t reusedParserLimit = 64 * 1024;

        // The encoding given here overrides any declaration in the text.
        Parser newParser() { return Parser (XML_ParserCreate ("UTF-8")); }

        bool parse (XML_Parser parser, Reading& reading, size_t length)
        {
            XML_SetHashSalt (parser, processSalt());
            XML_SetUserData (parser, &reading);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetProcessingInstructionHandler (parser, processingInstruction);
            XML_SetStartDoctypeDeclHandler (parser, doctype);

            return XML_Parse (parser, reading.text, (int) length, XML_TRUE) == XML_STATUS_OK && ! reading.refused;
        }

        // Whether "&#" occurs; a saved state usually holds no '&' at all, which memchr
        // finds fastest.
        bool holdsCharacterReference (const char* text, size_t length)
        {
            for (const auto* end = text + length;; ++text)
            {
                text = static_cast<const char*> (std::memchr (text, '&', (size_t) (end - text)));
                if (text == nullptr || text + 1 == end)
                    return false;
                if (text[1] == '#')
                    return true;
            }
        }

        bool read (Reading& reading, size_t length)
        {
            if (length > (size_t) std::numeric_limits<int>::max())
                return false;

            // expat would take a byte-order mark; JUCE's reader never did, so neither does a state.
            if (length >= 3 && std::memcmp (reading.text, "\xef\xbb\xbf", 3) == 0)
                return false;

            CharacterReferences::Scan references;
            if (holdsCharacterReference (reading.text, length))
            {
                references = CharacterReferences::scan (reading.text, length);
                if (references.tooLong)
                    return false;

                // expat checks a copy without the references it refuses; JUCE's reader,
                // which reads them, builds the tree from the text itself.
                if (references.legacy)
                {
                    reading.text = references.checkable.data();
                    reading.leftToTheFramework = true;
                }
            }

            if (length > reusedParserLimit)
            {
                const auto parser = newParser();
                reading.parser = parser.get();
                return parser != nullptr && parse (parser.get(), reading, length);
            }

            thread_local const auto reused = newParser();
            reading.parser = reused.get();
            return reused != nullptr && XML_ParserReset (reused.get(), "UTF-8") && parse (reused.get(), reading, length);
        }
    }

    bool isAcceptable (const char* text, size_t length)
    {
        Reading reading (text, false);
        return read (reading, length);
    }

    Tree readTree (const char* text, size_t length, juce::ValueTree& root)
    {
        Reading reading (text, true);
        reading.mayHoldRawWhitespace = std::memchr (text, '\t', length) != nullptr || std::memchr (text, '\n', length) != nullptr
                                    || std::memchr (text, '\r', length) != nullptr;
        if (! read (reading, length))
            return Tree::refused;

        if (reading.leftToTheFramework)
            return Tree::leftToTheFramework;

        root = reading.root;
        return Tree::built;
    }
}

} // namespace morvelle
