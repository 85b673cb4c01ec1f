/*
 * Runs expat once over the whole text, with handlers that share one Check through the parser's
 * user data. Element starts and ends keep the depth, and a document type declaration, a too-deep
 * element or a processing instruction inside an element marks the check refused and stops the
 * parser.
 */
#include "StrictXml.h"

#include <expat.h>

#include <limits>
#include <memory>

namespace StrictXml
{
    namespace
    {
        struct Check
        {
            XML_Parser parser;
            int depth = 0;
            bool refused = false;

            void refuse()
            {
                refused = true;
                // Stopping without resume makes the running XML_Parse call return an error status,
                // so the parse status refuses the text too, besides the flag.
                XML_StopParser (parser, XML_FALSE);
            }
        };

        Check& checkOf (void* userData) { return *static_cast<Check*> (userData); }

        void XMLCALL startElement (void* userData, const XML_Char*, const XML_Char**)
        {
            auto& check = checkOf (userData);
            if (++check.depth > maximumDepth)
                check.refuse();
        }

        void XMLCALL endElement (void* userData, const XML_Char*) { --checkOf (userData).depth; }

        // Depth 0 means before the root opens or after it closes, where processing instructions
        // are allowed.
        void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
        {
            auto& check = checkOf (userData);
            if (check.depth > 0)
                check.refuse();
        }

        void XMLCALL doctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            checkOf (userData).refuse();
        }

        struct ParserDeleter
        {
            void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
        };
    }

    bool isAcceptable (const char* text, size_t length)
    {
        // XML_Parse takes its length as an int, so a longer text cannot be checked in one call and
        // is refused.
        if (length > (size_t) std::numeric_limits<int>::max())
            return false;

        // The encoding given here overrides any declaration in the text.
        const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
        if (parser == nullptr)
            return false;

        Check check { parser.get() };
        XML_SetUserData (parser.get(), &check);
        XML_SetElementHandler (parser.get(), startElement, endElement);
        XML_SetProcessingInstructionHandler (parser.get(), processingInstruction);
        XML_SetStartDoctypeDeclHandler (parser.get(), doctype);

        // XML_TRUE marks this as the final piece, so a text that ends with the root still open
        // fails the parse.
        return XML_Parse (parser.get(), text, (int) length, XML_TRUE) == XML_STATUS_OK && ! check.refused;
    }
}
