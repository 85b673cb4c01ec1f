/*
 * Walks a text once, front to back, with a Scanner that holds a view of it and a read position.
 * Each rule method starts at the position, advances past what it accepts and returns false on the
 * first violation. document() checks the top-level shape, element() covers the root and its
 * content with a fixed array of open tag names instead of recursion, and startTag and reference
 * handle tags and escapes within them. Bytes at or above 0x80 pass as name characters or text
 * without being decoded.
 */
#include "XmlWellFormedness.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

namespace XmlWellFormedness
{
    namespace
    {
        class Scanner
        {
        public:
            Scanner (const char* t, size_t n) : text (t, n) {}

            bool document()
            {
                // A declaration is recognised only at the very start; it needs a target name and a
                // closing "?>", and what lies between is not checked.
                if (startsWith ("<?xml") && ! processingInstruction())
                    return false;

                miscellany();

                if (! element())
                    return false;

                miscellany();
                // Anything left after the trailing comments and white space, such as a second root
                // element, refuses the document.
                return position == text.size();
            }

        private:
            std::string_view text;
            size_t position = 0;

            bool atEnd() const { return position >= text.size(); }
            // Past the end this yields '\0', which matches no '<', '>', quote, name or digit test,
            // so callers can peek without a bounds check.
            char peek (size_t ahead = 0) const { return position + ahead < text.size() ? text[position + ahead] : '\0'; }
            // substr clamps at the end of the text, so near the end a shorter piece compares
            // unequal and nothing reads out of range.
            bool startsWith (std::string_view s) const { return text.substr (position, s.size()) == s; }

            static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
            static bool isNameStart (char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || (unsigned char) c >= 0x80; }
            static bool isNameChar (char c) { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

            void skipSpace()
            {
                while (! atEnd() && isSpace (peek()))
                    ++position;
            }

            // Moves to just past the first terminator at or after the position; without one the
            // position stays put and the caller refuses.
            bool skipPast (std::string_view terminator)
            {
                const auto found = text.find (terminator, position);
                if (found == std::string_view::npos)
                    return false;
                position = found + terminator.size();
                return true;
            }

            // Returns an empty view, with the position unchanged, when no name starts here.
            std::string_view name()
            {
                const auto start = position;
                if (atEnd() || ! isNameStart (peek()))
                    return {};
                while (! atEnd() && isNameChar (peek()))
                    ++position;
                return text.substr (start, position - start);
            }

            // At '&': one of the predefined entities or a numeric character reference.
            bool reference()
            {
                ++position;
                // Each predefined name is matched together with its ';', so "&amp" without one
                // fails.
                for (std::string_view entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                    if (startsWith (entity))
                    {
                        position += entity.size();
                        return true;
                    }

                if (peek() != '#')
                    return false;

                ++position;
                const bool hex = peek() == 'x';
                if (hex)
                    ++position;

                // A character number must name a character: not 0, not a surrogate, not beyond U+10FFFF.
                unsigned long value = 0;
                size_t digits = 0;

                // At most 8 digits are taken, so the value stays below 16 to the 8th and cannot
                // overflow; a ninth digit stops the loop and then fails the ';' test, e.g.
                // "&#000000065;" is refused while "&#00000065;" gives 65.
                for (;; ++position, ++digits)
                {
                    const auto c = peek();
                    int digit = -1;

                    if (c >= '0' && c <= '9')
                        digit = c - '0';
                    else if (hex && c >= 'a' && c <= 'f')
                        digit = c - 'a' + 10;
                    else if (hex && c >= 'A' && c <= 'F')
                        digit = c - 'A' + 10;

                    if (digit < 0 || digits >= 8)
                        break;

                    value = value * (hex ? 16u : 10u) + (unsigned long) digit;
                }

                // For example "&#x110000;" gives 0x110000, above 0x10FFFF, and "&#xD800;" a
                // surrogate; both are refused, as is "&#;" with no digits.
                if (digits == 0 || peek() != ';' || value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                    return false;

                ++position;
                return true;
            }

            bool processingInstruction()
            {
                // Skips "<?" and needs a target name right after it.
                position += 2;
                return ! name().empty() && skipPast ("?>");
            }

            // Comments, processing instructions and white space between the top-level parts.
            void miscellany()
            {
                for (;;)
                {
                    skipSpace();
                    if (startsWith ("<!--"))
                    {
                        position += 4;
                        // An unterminated comment leaves the position inside it, where element()
                        // then finds no '<' at depth 0 and refuses.
                        if (! skipPast ("-->"))
                            return;
                    }
                    else if (startsWith ("<?"))
                    {
                        if (! processingInstruction())
                            return;
                    }
                    else
                    {
                        return;
                    }
                }
            }

            // At '<' of a start tag: the name, the attributes, and whether it closes itself.
            bool startTag (std::string_view& tagName, bool& empty)
            {
                ++position;
                tagName = name();
                if (tagName.empty())
                    return false;

                for (;;)
                {
                    // An attribute must follow white space, so <a b='1'c='2'> is refused at c.
                    const auto hadSpace = isSpace (peek());
                    skipSpace();

                    if (startsWith ("/>"))
                    {
                        position += 2;
                        empty = true;
                        return true;
                    }

                    if (peek() == '>')
                    {
                        ++position;
                        empty = false;
                        return true;
                    }

                    if (! hadSpace || name().empty())
                        return false;

                    skipSpace();
                    if (peek() != '=')
                        return false;
                    ++position;
                    skipSpace();

                    const auto quote = peek();
                    if (quote != '"' && quote != '\'')
                        return false;
                    ++position;

                    // A value ends at its own kind of quote; a raw '<', a bad reference or the end
                    // of the text before that quote refuses the tag.
                    while (peek() != quote)
                    {
                        if (atEnd() || peek() == '<')
                            return false;
                        if (peek() == '&')
                        {
                            if (! reference())
                                return false;
                        }
                        else
                        {
                            ++position;
                        }
                    }
                    ++position;
                }
            }

            // The root element and everything inside it, with an explicit stack of open tags.
            bool element()
            {
                // The names are views into the text, which outlives the scan. A push is refused at
                // maximumDepth, so the array never overflows.
                std::array<std::string_view, maximumDepth> open;
                int depth = 0;

                do
                {
                    // Character data is allowed only inside the root; at depth 0 the only thing
                    // accepted is the root's start tag.
                    if (peek() != '<')
                    {
                        if (depth == 0)
                            return false;

                        if (peek() == '&')
                        {
                            if (! reference())
                                return false;
                        }
                        else if (startsWith ("]]>"))
                        {
                            // The sequence "]]>" may not appear in text outside a CDATA section.
                            return false;
                        }
                        else
                        {
                            ++position;
                        }
                    }
                    else if (startsWith ("<!--") && depth > 0)
                    {
                        position += 4;
                        if (! skipPast ("-->"))
                            return false;
                    }
                    else if (startsWith ("<![CDATA[") && depth > 0)
                    {
                        position += 9;
                        if (! skipPast ("]]>"))
                            return false;
                    }
                    else if (startsWith ("<?") && depth > 0)
                    {
                        // JUCE's reader loops for ever on a processing instruction followed by
                        // text inside an element; a state never holds one there.
                        return false;
                    }
                    else if (startsWith ("</"))
                    {
                        // The end tag must repeat the innermost open name exactly: in <a><b></a>
                        // the name a does not match b and the document is refused.
                        if (depth == 0)
                            return false;
                        position += 2;
                        if (name() != open[(size_t) depth - 1])
                            return false;
                        skipSpace();
                        if (peek() != '>')
                            return false;
                        ++position;
                        --depth;
                    }
                    else
                    {
                        std::string_view tagName;
                        bool empty = false;
                        if (! startTag (tagName, empty))
                            return false;

                        // A self-closing tag pushes nothing, so a self-closing root leaves depth
                        // at 0 and ends the loop after that one tag.
                        if (! empty)
                        {
                            if (depth == maximumDepth)
                                return false;
                            open[(size_t) depth++] = tagName;
                        }
                    }

                    // A text that ends with elements still open is refused; otherwise the loop
                    // stops once the root's end tag brings depth back to zero, leaving what
                    // follows to document().
                    if (atEnd() && depth > 0)
                        return false;
                } while (depth > 0);

                return true;
            }
        };
    }

    // Each call builds its own Scanner, so calls share no state.
    bool isWellFormedDocument (const char* text, size_t length)
    {
        return Scanner (text, length).document();
    }
}
