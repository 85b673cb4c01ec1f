/*
 * Tests the plugin's saved state: a block of four magic bytes, a little-endian length, one line of
 * UTF-8 XML and a final zero byte. StateFixture drives a processor through getStateInformation and
 * setStateInformation. The free tests call StateBlock::read, readTree, repair and write and
 * StrictXml::readTree directly. The cases check that a refused block leaves the saved bytes and
 * values untouched, that accepted values are defaulted, clamped or snapped, that children naming
 * no parameter come back verbatim, and that the one-pass reader builds the tree JUCE's reader
 * builds.
 */
#include "FramedState.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "StateBlock.h"
#include "StrictXml.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <random>

namespace morvelle
{

namespace
{
    // Frames the text's UTF-8 bytes; the tests pass declaredLength to get length fields such as 0,
    // -5 or 100000 that differ from the text.
    juce::MemoryBlock blockWithText (const juce::String& text, std::optional<int> declaredLength = {})
    {
        return framedState (text.toStdString(), declaredLength);
    }

    // Takes raw bytes rather than a juce::String, so cases can carry invalid UTF-8 sequences and
    // embedded zero bytes.
    juce::MemoryBlock blockWithBytes (const std::string& bytes) { return framedState (bytes); }

    // The name after the first '<' that a letter follows.
    juce::String documentElementName (const std::string& text)
    {
        // Passes over a '<' that opens a declaration, comment or processing instruction. For
        // "<?xml ...?> <P>" the '?' is skipped and "P" is cut at the first space, '/', '>', tab or
        // line feed; if none follows, substr takes the rest of the text.
        for (auto i = text.find ('<'); i != std::string::npos; i = text.find ('<', i + 1))
            if (i + 1 < text.size() && std::isalpha ((unsigned char) text[i + 1]))
                return text.substr (i + 1, text.find_first_of (" />\t\n", i + 1) - i - 1);
        // Texts with no element, such as "" or "text", fall back to "P"; those cases expect both
        // readers to refuse anyway.
        return "P";
    }

    // Builds a document in the saved shape: declaration, one space, then the root around the
    // children, so paramsXml ("PRESET", "") ends "?> <PRESET></PRESET>".
    juce::String paramsXml (const juce::String& rootTag, const juce::String& children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + ">" + children + "</" + rootTag + ">";
    }

    struct StateFixture : testing::Test
    {
        // gtest builds a new fixture for each TEST_F, so every test starts from a fresh processor.
        TalvoriAudioProcessor processor;

        // Reads the plain value in the parameter's own units, not the normalised 0..1 form.
        float value (const juce::String& id) { return processor.getValueTreeState().getRawParameterValue (id)->load(); }

        void set (const juce::String& id, float v)
        {
            // setValueNotifyingHost takes a normalised value, so the plain value goes through
            // convertTo0to1 first.
            auto* p = processor.getValueTreeState().getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (v));
        }

        // Returns a new block holding the current state, so two saves compare byte for byte with
        // ==.
        juce::MemoryBlock save()
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            return block;
        }

        // Feeds a block back through the host entry point, whose size argument is an int.
        void restore (const juce::MemoryBlock& block) { processor.setStateInformation (block.getData(), (int) block.getSize()); }

        static juce::String textOf (const juce::MemoryBlock& block)
        {
            // Skips the 8-byte header of magic and length and drops the final zero, so the block
            // must hold at least 9 bytes.
            return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
        }
    };
}

TEST_F (StateFixture, FreshInstanceWritesTheFramedSingleLineDocument)
{
    juce::MemoryBlock block;
    block.setSize (4096); // earlier content must be replaced, not appended to
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // Nine bytes are the frame alone, so anything larger holds some text.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // The length field counts only the text: the block minus its 8-byte header and final zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // A fresh processor writes every parameter in ascending order of ID at its default, with at
    // least one decimal: mix at 100.0, the rest at 0.0.
    const juce::String expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS>"
                                  "<PARAM id=\"channel\" value=\"0.0\"/>"
                                  "<PARAM id=\"drive\" value=\"0.0\"/>"
                                  "<PARAM id=\"mix\" value=\"100.0\"/>"
                                  "<PARAM id=\"noise\" value=\"0.0\"/>"
                                  "<PARAM id=\"output\" value=\"0.0\"/>"
                                  "<PARAM id=\"oversample\" value=\"0.0\"/>"
                                  "<PARAM id=\"type\" value=\"0.0\"/>"
                                  "</PARAMETERS>";
    EXPECT_EQ (textOf (block), expected);
}

TEST_F (StateFixture, RestoringASavedBlockGivesTheSameValuesAndTheSameBytes)
{
    // Every parameter gets a value away from its default, so a value the restore failed to apply
    // would show.
    set (channelID, 17.0f);
    set (driveID, 6.25f);
    set (typeID, 3.0f);
    set (noiseID, 12.5f);
    set (outputID, -7.5f);
    set (oversampleID, 4.0f);
    set (mixID, 42.0f);
    const auto saved = save();

    // A second processor, so the restore cannot pass by leaving values that were already there.
    TalvoriAudioProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());

    // Loops over parameterTable, so a parameter added to the table is covered without editing the
    // test.
    for (const auto& facts : parameterTable)
    {
        const auto id = toJuceString (facts.id);
        EXPECT_EQ (other.getValueTreeState().getRawParameterValue (id)->load(), value (id)) << id;
    }

    juce::MemoryBlock again;
    other.getStateInformation (again);
    // The re-saved block must be byte-identical, which fixes both the values and their written
    // form.
    EXPECT_EQ (again, saved);
}

TEST_F (StateFixture, BadBlocksChangeNothing)
{
    // Non-default values make it visible if a refused block reset anything to its default.
    set (driveID, 3.0f);
    set (mixID, 70.0f);
    const auto before = save();

    // 200000 unclosed opening tags, far past the 64 levels the read test accepts.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<PARAMETERS>";

    // A valid document setting drive to 9. Each case below spoils it in one way, so a drive of 9
    // after any restore would mean a bad block got through.
    const auto goodText = paramsXml ("PARAMETERS", "<PARAM id=\"drive\" value=\"9\"/>");
    auto wrongMagic = blockWithText (goodText);
    // Overwrites the fourth magic byte, turning "VC2!" into "VC2?".
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };
    // Cases cover the frame (size, magic, length), the XML (root tag, DTD, entities, depth) and
    // UTF-8 errors (cut, stray, overlong, surrogate, out of range, embedded zero). The explicit 56
    // keeps the embedded zero, where a plain literal would end the string.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (blockWithText (goodText).getData(), 8) },
        { "wrong magic", wrongMagic },
        { "zero length", blockWithText (goodText, 0) },
        { "negative length", blockWithText (goodText, -5) },
        { "not XML", blockWithText ("hello there") },
        { "unterminated document", blockWithText ("<PARAMETERS><PARAM id=\"drive\" value=\"9\"/>") },
        { "other root tag", blockWithText (paramsXml ("PRESET", "<PARAM id=\"drive\" value=\"9\"/>")) },
        { "deeply nested", blockWithBytes (deep) },
        { "entity expansion", blockWithText ("<!DOCTYPE PARAMETERS [<!ENTITY a \"<PARAM id='drive' value='9'/>\">]>"
                                             "<PARAMETERS>&a;</PARAMETERS>") },
        { "cut inside a multi-byte character", blockWithBytes ("<PARAMETERS><PARAM id=\"drive\" value=\"9\"/>\xe2\x82") },
        { "cut multi-byte character before a tag", blockWithBytes ("<PARAMETERS><PARAM id=\"drive\" value=\"9\xe2\"/></PARAMETERS>") },
        { "stray continuation byte", blockWithBytes ("<PARAMETERS \x80><PARAM id=\"drive\" value=\"9\"/></PARAMETERS>") },
        { "five-byte lead", blockWithBytes ("<PARAMETERS><PARAM id=\"drive\" value=\"9\"/></PARAMETERS>\xf8\x80\x80\x80\x80") },
        { "overlong encoding", blockWithBytes ("<PARAMETERS><PAR\xc1\xb2 id=\"drive\" value=\"9\"/></PARAMETERS>") },
        { "overlong three-byte encoding", blockWithBytes ("<PARAMETERS><PARAM id=\"drive\" value=\"9\"/><X a=\"\xe0\x80\xaf\"/></PARAMETERS>") },
        { "surrogate", blockWithBytes ("<PARAMETERS><PARAM id=\"drive\" value=\"9\"/><X a=\"\xed\xa0\x80\"/></PARAMETERS>") },
        { "beyond U+10FFFF", blockWithBytes ("<PARAMETERS><PARAM id=\"drive\" value=\"9\"/><X a=\"\xf4\x90\x80\x80\"/></PARAMETERS>") },
        { "zero byte before the end of the root", blockWithBytes (std::string ("<PARAMETERS><PARAM id=\"drive\" value=\"9\"/>\0</PARAMETERS>", 56)) },
    };

    for (const auto& c : cases)
    {
        // Every case must leave both the saved bytes and drive exactly as they were.
        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (save(), before) << c.name;
        EXPECT_EQ (value (driveID), 3.0f) << c.name;
    }
}

TEST_F (StateFixture, RandomAndMangledBlocksNeverCrashAndLeaveAValidState)
{
    set (driveID, 4.0f);
    const auto saved = save();
    // A fixed seed keeps the 3000 rounds the same on every run.
    std::mt19937 generator (1234);

    for (int round = 0; round < 3000; ++round)
    {
        auto block = saved;
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        // Overwrites 1 to 8 bytes anywhere in the block, header and final zero included.
        const auto flips = 1 + (int) (generator() % 8);

        for (int i = 0; i < flips; ++i)
            bytes[generator() % block.getSize()] = (juce::uint8) generator();

        // Every third round also cuts the block to a random shorter size, from 0 up to one byte
        // less than before.
        if (round % 3 == 0)
            block.setSize (generator() % block.getSize());

        processor.setStateInformation (block.getData(), (int) block.getSize());

        const auto after = save();
        // Whether the mangled block was accepted or refused, what the processor writes next must
        // read back as XML.
        ASSERT_NE (StateBlock::read (after.getData(), (int) after.getSize()), nullptr) << "round " << round;

        // Checks each normalised value, so a NaN or infinity let through from a mangled number
        // fails here.
        for (auto* p : processor.getParameters())
            ASSERT_TRUE (std::isfinite (p->getValue())) << "round " << round;
    }
}

TEST_F (StateFixture, RestoreFollowsTheFrameworkRulesForEachChild)
{
    set (mixID, 55.0f);
    set (driveID, 7.0f);

    // A lower-case root, with 100000 passed as the declared length; the test expects this block to
    // be restored.
    restore (blockWithText (paramsXml ("parameters",
                                       "<PARAM id=\"channel\" value=\"40\"/>"
                                       "<PARAM id=\"drive\"/>"
                                       "<PARAM id=\"type\" value=\"2.6\"/>"
                                       "<PARAM id=\"output\" value=\"loud\"/>"
                                       "<PARAM id=\"noise\" value=\"nan\"/>"
                                       "<PARAM id=\"oversample\" value=\"1e9\"/>"
                                       "<EXTRA id=\"kept\" note=\"&lt;as is&gt;\"/>"),
                            100000));

    EXPECT_EQ (value (channelID), 35.0f);   // clamped to the last pair
    EXPECT_EQ (value (driveID), 0.0f);      // no value: the default
    EXPECT_EQ (value (typeID), 3.0f);       // snapped to the interval
    EXPECT_EQ (value (outputID), 0.0f);     // not a number: 0, within range
    EXPECT_EQ (value (noiseID), 0.0f);      // not a number: 0
    EXPECT_EQ (value (oversampleID), 4.0f); // clamped
    EXPECT_EQ (value (mixID), 55.0f);       // no child: unchanged

    // The save keeps the root's case and the foreign child's escaped text. It adds mix, which no
    // child named, after the existing children.
    const auto text = textOf (save());
    EXPECT_TRUE (text.contains ("<parameters>")) << text;
    EXPECT_TRUE (text.contains ("<EXTRA id=\"kept\" note=\"&lt;as is&gt;\"/>")) << text;
    EXPECT_TRUE (text.contains ("<PARAM id=\"mix\" value=\"55.0\"/></parameters>")) << text;

    // The lower-case root stays accepted on the next restore.
    set (mixID, 10.0f);
    const auto block = save();
    set (mixID, 90.0f);
    // Restores the block saved with mix at 10 over the current 90, so only an accepted lower-case
    // root gives 10.
    restore (block);
    EXPECT_EQ (value (mixID), 10.0f);
}

TEST_F (StateFixture, AbsurdExponentsReadAsTheValuesTheyStandFor)
{
    set (noiseID, 50.0f);
    // Each exponent but mix's runs to many digits, and drive's number has a leading space. Mix's
    // 25e2 is 2500, which the mix range clamps to 100.
    restore (blockWithText (paramsXml ("PARAMETERS",
                                       "<PARAM id=\"drive\" value=\" 7e000000000000000000001\"/>"
                                       "<PARAM id=\"output\" value=\"-2E+99999999999\"/>"
                                       "<PARAM id=\"noise\" value=\"3.5e-99999999999\"/>"
                                       "<PARAM id=\"mix\" value=\"25e2\"/>")));

    EXPECT_EQ (value (driveID), 12.0f);   // infinity, clamped
    EXPECT_EQ (value (outputID), -36.0f); // minus infinity, clamped
    EXPECT_EQ (value (noiseID), 0.0f);
    EXPECT_EQ (value (mixID), 100.0f);    // an ordinary exponent is left to the framework
}

TEST_F (StateFixture, OnlyAWellFormedNumberWithAnAbsurdExponentStandsForItsLimit)
{
    // A value reads its leading number, and a text without one reads as 0.
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };
    const Case cases[] = {
        { "drive", "e99999999", 0.0f },            // no leading number
        { "drive", ".e99999999", 0.0f },
        { "output", "-e99999999", 0.0f },
        { "drive", "+e99999999", 0.0f },
        { "drive", "1.2.3e99999999", 1.2f },       // the leading number is 1.2
        { "drive", "0e99999999", 0.0f },           // zero times any power of ten
        { "output", "-0.000e99999999", 0.0f },
        { "drive", "5e99999999", 12.0f },          // infinity, clamped
        { "drive", " .5E+000000000099999999", 12.0f },
        { "drive", "1e99999999 and more", 12.0f }, // the leading number is well-formed
        { "output", "-5.e99999999", -36.0f },
        { "drive", "5e-99999999", 0.0f },
        { "drive", "5e9999999x", 12.0f },
        { "drive", "7e999999", 12.0f },            // six digits: left to the framework
    };

    for (const auto& c : cases)
    {
        // Resets drive and output to non-zero values each round, so an expected 0 shows the text
        // was read and not left over.
        set (driveID, 3.0f);
        set (outputID, -3.0f);
        // One child per case, naming only the parameter under test.
        restore (blockWithText (paramsXml ("PARAMETERS", juce::String ("<PARAM id=\"") + c.id + "\" value=\"" + c.text + "\"/>")));
        // The tolerance covers 1.2, which a float cannot hold exactly.
        EXPECT_NEAR (value (c.id), c.expected, 1.0e-6f) << c.id << " = \"" << c.text << "\"";
    }
}

TEST_F (StateFixture, ChildrenThatNameNoParameterComeBackAsTheyCame)
{
    // Children with no id, an id no parameter has, or "Drive", which differs from drive only in
    // case. Each carries a value that would need repair on a real parameter.
    const juce::String foreign[] = {
        "<NOTE value=\"nan\"/>",
        "<NOTE value=\"e99999999\"/>",
        "<PARAM id=\"unknown\" value=\"nan\"/>",
        "<PARAM id=\"later\" value=\"-2E+99999999999\"/>",
        "<PARAM value=\"1e99999999\"/>",
        "<PARAM id=\"Drive\" value=\"NaN\"/>",
    };
    // drive's own child holds nan, so one restore both repairs a parameter and keeps foreign text.
    juce::String children = "<PARAM id=\"drive\" value=\"nan\"/>";
    for (const auto& child : foreign)
        children += child;

    set (driveID, 5.0f);
    restore (blockWithText (paramsXml ("PARAMETERS", children)));
    EXPECT_EQ (value (driveID), 0.0f); // the parameter's own child is repaired

    const auto text = textOf (save());
    // Each foreign child must reappear character for character in the saved text.
    for (const auto& child : foreign)
        EXPECT_TRUE (text.contains (child)) << child << " in " << text;
}

TEST_F (StateFixture, WellFormedNonAsciiTextIsAcceptedAndKept)
{
    // A NOTE with two-, three- and four-byte UTF-8 sequences beside a child that sets drive, so
    // acceptance shows in the value.
    restore (blockWithText (paramsXml ("PARAMETERS", juce::String::fromUTF8 ("<PARAM id=\"drive\" value=\"5\"/><NOTE text=\"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9b\"/>"))));
    EXPECT_EQ (value (driveID), 5.0f);

    const auto expected = juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9b");
    // A second processor reads the saved block, so the text must survive writing and a fresh read,
    // not only stay in the first processor's tree.
    TalvoriAudioProcessor other;
    const auto saved = save();
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    // Reads the NOTE's text property from the second processor's state tree.
    EXPECT_EQ (other.getValueTreeState().state.getChildWithName ("NOTE")["text"].toString(), expected);
}

TEST (StateBlockRepair, AppendsTheParametersNoChildNamesInTheGivenOrderWithTheGivenValues)
{
    // b already has a child, with a value that needs repair; the NOTE's id z names no given
    // parameter.
    juce::ValueTree tree ("PARAMETERS", {}, { juce::ValueTree ("PARAM", { { "id", "b" }, { "value", "nan" } }),
                                              juce::ValueTree ("NOTE", { { "id", "z" }, { "value", "nan" } }) });

    // In ascending order of ID, as the processor gives them; the values are the current ones.
    const StateBlock::ParameterValue parameters[] = { { "a", 1.5f }, { "b", 2.0f }, { "c", -0.25f }, { "d", 7.0f } };
    StateBlock::repair (tree, parameters);

    // b keeps its place, and its nan becomes 0.0 rather than the given 2.0. The NOTE stays as it
    // was. a, c and d, which no child named, follow at the end in the given order with the given
    // values.
    EXPECT_EQ (tree.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<PARAMETERS><PARAM id=\"b\" value=\"0.0\"/><NOTE id=\"z\" value=\"nan\"/>"
               "<PARAM id=\"a\" value=\"1.5\"/><PARAM id=\"c\" value=\"-0.25\"/><PARAM id=\"d\" value=\"7.0\"/></PARAMETERS>");
}

TEST (StateBlockRead, AcceptsWellFormedStatesAndRefusesTheRest)
{
    // 65 nested a elements; deep is 65 * 3 + 65 * 4 = 455 characters.
    std::string deep;
    for (int i = 0; i < 65; ++i)
        deep += "<a>";
    for (int i = 0; i < 65; ++i)
        deep += "</a>";

    struct Case
    {
        std::string text;
        bool wellFormed;
    };
    // The substr case drops the first "<a>" and the last "</a>" (start 3, length 455 - 7), leaving
    // 64 levels, the deepest accepted.
    const Case cases[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <P><Q id=\"a\" v='1'/></P>", true },
        { "<P/>", true },
        { "<!-- c --><P a=\"&lt;&amp;&#38;&#x26;\">t<![CDATA[<x>]]><!-- <y> -->u</P> <?pi x?>", true },
        { "<P>a<?pi x?>b</P>", false },
        { "<P>\n  <Q/>\n</P>\n", true },
        { deep.substr (3, deep.size() - 7), true }, // 64 levels
        { deep, false },                             // 65 levels
        { "", false },
        { "text", false },
        { "<P>", false },
        { "<P></Q>", false },
        { "<P/><Q/>", false },
        { "<P a=1/>", false },
        { "<P a=\"x\"b=\"y\"/>", false },
        { "<P a=\"<\"/>", false },
        { "<P>&unknown;</P>", false },
        { "<P>&#;</P>", false },
        { "<P a=\"&#x10FFFF;&#65;\"/>", true },
        { "<P>&#0;</P>", false },
        { "<P>&#xD800;</P>", false },
        { "<P>&#1114112;</P>", false },
        { "<P><!-- open </P>", false },
        { "<!DOCTYPE P [<!ENTITY e \"x\">]><P>&e;</P>", false },
        { "<P><PARA?>id=\"c\"<?xml v?>@ <Q><P<N/</P>", false },
        { "<P>]]></P>", false },
        { "<!DOCTYPE P><P/>", false },                                                  // no DTD, even an empty one
        { "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><P a=\"\xe9\"/>", false },  // UTF-8 whatever it says
        { "<P>&#xFFFE;</P>", true },                                                    // not a character, but JUCE writes it
        { "<P a=\"&#12;&#x1F;&#65535;\">&#1;</P>", true },                               // likewise controls
        { "<P><!-- &#000000053; --></P>", true },                                       // a comment holds no reference
        { "<P a=\"&#00000053;\"/>", true },                                             // eight digits
        { "<P a=\"&#000000053;\"/>", false },                                           // nine
        { "<P>&#x000000035;</P>", false },
        { "<P><![CDATA[&#000000053;]]></P>", true },                                   // not a reference
        { "<P a=\"1\" a=\"2\"/>", false },
        { "\xef\xbb\xbf<P/>", false },                                                 // no byte-order mark, as written
        { "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?><P/>", false },
    };

    for (const auto& c : cases)
    {
        // Both readers, whatever the document element is called.
        const auto block = blockWithBytes (c.text);
        // readTree needs the root type, taken from the text itself so that only well-formedness
        // decides.
        const auto rootType = documentElementName (c.text);
        // The XML reader and the tree reader must agree on accept or refuse for every case.
        EXPECT_EQ (StateBlock::read (block.getData(), (int) block.getSize()) != nullptr, c.wellFormed) << c.text;
        EXPECT_EQ (StateBlock::readTree (block.getData(), (int) block.getSize(), rootType).isValid(), c.wellFormed) << c.text;
    }
}

TEST (StateBlockRead, OnePassOfExpatBuildsTheTreeThatJucesReaderBuilds)
{
    using Tree = StrictXml::Tree;
    struct Case
    {
        const char* name;
        std::string text;
        // The path StrictXml::readTree is expected to report for this text.
        Tree path;
    };
    // Raw tabs, line feeds and carriage returns inside tags, non-ASCII names and base64:
    // attributes are expected on JUCE's path. Plain structure, references and non-ASCII text are
    // expected to be built in one pass.
    const Case cases[] = {
        { "a saved state", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <P><PARAM id=\"channel\" value=\"17.0\"/>"
                           "<PARAM id=\"drive\" value=\"6.5\"/></P>", Tree::built },
        { "foreign content", "<!-- before --><P a=\"&lt;&amp;&gt;&quot;&apos;&#65;&#x1F39B;\" b=''><Q><R deep=\"1\">text<![CDATA[<x>]]></R>"
                             "<!-- inside --></Q>tail<S/></P><?after x?>", Tree::built },
        { "non-ASCII values", "<P a=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9b\"><Q>\xc3\x9c</Q></P>", Tree::built },
        { "non-ASCII attribute name", "<P caf\xc3\xa9=\"1\"/>", Tree::leftToTheFramework },
        { "non-ASCII tag name", "<P><\xc3\x9c/></P>", Tree::leftToTheFramework },
        { "references to white space", "<P a=\"x&#9;y&#10;z&#13;\"/>", Tree::built },
        { "attribute order and spaces", "<P   z=\"1\"  a = \"2\" m='3' ><Q/></P >", Tree::built },
        { "raw tab in an attribute", "<P a=\"x\ty\"/>", Tree::leftToTheFramework },
        { "raw line feed between attributes", "<P a=\"1\"\n   b=\"2\"><Q c=\"x\ny\"/></P>", Tree::leftToTheFramework },
        { "raw carriage return in a child's tag", "<P><Q c=\"x\ry\"/></P>", Tree::leftToTheFramework },
        { "binary attribute", "<P><Q base64:data=\"3.YmF8\" other=\"1\"/></P>", Tree::leftToTheFramework },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree built;
        // built is compared with JUCE's tree below only when the reported path is Tree::built.
        EXPECT_EQ (StrictXml::readTree (c.text.data(), c.text.size(), built), c.path) << c.name;

        // What the restore uses, against JUCE's reader and tree conversion on the same block
        // (which may refuse a name it does not take for one, and then so does the restore).
        const auto block = blockWithBytes (c.text);
        const auto xml = StateBlock::read (block.getData(), (int) block.getSize());
        // JUCE's route is StateBlock::read then ValueTree::fromXml, or an invalid tree when read
        // refuses.
        const auto expected = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
        const auto restored = StateBlock::readTree (block.getData(), (int) block.getSize(), "P");

        // The restore's tree must match JUCE's both as a tree and as written XML text.
        EXPECT_TRUE (restored.isEquivalentTo (expected)) << c.name << "\n" << restored.toXmlString() << "\n" << expected.toXmlString();
        EXPECT_EQ (restored.toXmlString(), expected.toXmlString()) << c.name;
        if (c.path == Tree::built)
        {
            EXPECT_TRUE (expected.isValid()) << c.name;
            EXPECT_TRUE (built.isEquivalentTo (expected)) << c.name;
        }
    }
}

TEST_F (StateFixture, ANumberReadsTheSameWhateverTheLengthOfItsExponent)
{
    struct Case
    {
        const char* id;
        const char* shortForm;
        const char* longForm;
        float expected;
    };
    // Each short form has a three-digit exponent; the long form is the same number with a far
    // longer exponent, and both must read alike.
    const Case cases[] = {
        { "drive", "0e400", "0e99999999", 0.0f }, // zero at any exponent
        { "output", "-0e400", "-0e99999999", 0.0f },
        { "noise", "0.000E+310", "0.000E+310000000", 0.0f },
        { "mix", "+0.0e400", "+0.0e4000000000000", 0.0f },
        { "drive", "5e400", "5e99999999", 12.0f }, // infinity, clamped
        { "output", "-5e400", "-5e99999999", -36.0f },
        { "drive", "5e-400", "5e-99999999", 0.0f },
        { "output", "-5e-400", "-5e-99999999", 0.0f },
    };

    // Resets four parameters to non-zero values before each restore, then restores one child and
    // returns that parameter's value.
    const auto restored = [this] (const char* id, const char* text)
    {
        set (driveID, 3.0f);
        set (outputID, -3.0f);
        set (noiseID, 50.0f);
        set (mixID, 50.0f);
        restore (blockWithText (paramsXml ("PARAMETERS", juce::String ("<PARAM id=\"") + id + "\" value=\"" + text + "\"/>")));
        return value (id);
    };

    for (const auto& c : cases)
    {
        const auto fromShort = restored (c.id, c.shortForm);
        EXPECT_EQ (fromShort, restored (c.id, c.longForm)) << c.id << " = " << c.shortForm << " / " << c.longForm;
        EXPECT_EQ (fromShort, c.expected) << c.id << " = " << c.shortForm;
    }
}

TEST_F (StateFixture, BinaryAttributesLoadOnlyInTheFormThatJucesWriterWrites)
{
    const juce::uint8 bytes[] = { 1, 2, 3, 0xff, 0x80 };
    const auto written = juce::MemoryBlock (bytes, sizeof (bytes)).toBase64Encoding(); // "5." and seven characters
    // The base64 text after the size and '.', reused below behind wrong sizes.
    const auto data = written.fromFirstOccurrenceOf (".", false, false);

    struct Case
    {
        const char* name;
        juce::String attribute;
        bool loads;
    };
    // "empty" is size 0 with no data. The last case turns every occurrence of data's third
    // character into '='.
    const Case cases[] = {
        { "as written", written, true },
        { "empty", "0.", true },
        { "no '.': an ordinary text", "YmF8", true },
        { "a negative size", "-5.AAAA", false },
        { "a size in 30 digits", juce::String::repeatedString ("9", 30) + ".AAAA", false },
        { "a size of 2 GB", "2000000000.AAAA", false },
        { "less data than its size", "10." + data, false },
        { "more data than its size", "4." + data, false },
        { "a signed size", "+5." + data, false },
        { "a size after a space", " 5." + data, false },
        { "a character beyond the alphabet", "5." + data.replaceCharacter (data[2], '='), false },
    };

    for (const auto& c : cases)
    {
        set (driveID, 3.0f);
        const auto before = save();
        // The base64: prefix is JUCE's mark for a binary property, written as the size, a '.',
        // then the data.
        const auto note = "<NOTE base64:blob=\"" + c.attribute + "\"/>";
        restore (blockWithText (paramsXml ("PARAMETERS", "<PARAM id=\"drive\" value=\"5\"/>" + note)));

        // A loading case must apply drive and save the NOTE back as the same text. A refused one
        // must leave the whole state byte-identical, drive included.
        if (c.loads)
        {
            EXPECT_EQ (value (driveID), 5.0f) << c.name;
            EXPECT_TRUE (textOf (save()).contains (note)) << c.name << ": " << textOf (save());
        }
        else
        {
            EXPECT_EQ (save(), before) << c.name;
        }
    }
}

TEST_F (StateFixture, ReferencesThatEarlierReleasesWroteLoadAndSaveAsThen)
{
    // JUCE's writer writes a control character or U+FFFE as a reference that XML forbids;
    // earlier releases read such references, so projects may hold them.
    restore (blockWithText (paramsXml ("PARAMETERS", "<PARAM id=\"drive\" value=\"&#12;5\"/>"
                                                     "<NOTE a=\"x&#1;y&#xFFFE;\" b=\"&#9;\"/>")));
    EXPECT_EQ (value (driveID), 5.0f);

    const auto block = save();
    // The hex reference comes back in decimal, &#xFFFE; as &#65534;, while &#1; and &#9; keep
    // their form.
    EXPECT_TRUE (textOf (block).contains ("<NOTE a=\"x&#1;y&#65534;\" b=\"&#9;\"/>")) << textOf (block);

    set (driveID, 1.0f);
    // Restoring the re-saved block gives the same bytes again, so the written form is stable after
    // one pass.
    restore (block);
    EXPECT_EQ (value (driveID), 5.0f);
    EXPECT_EQ (save(), block);
}

TEST (StateBlockRoundTrip, EveryTreeARestoreCanGiveIsWrittenAndReadBackUnchanged)
{
    // Pieces that test escaping: markup characters, entity and CDATA lookalikes, line endings,
    // multi-byte UTF-8, control characters and code points up to U+10FFFF.
    const juce::String pieces[] = {
        "a", "Z", "0", " ", "  ", "\t", "\n", "\r\n", "<", ">", "&", "\"", "'", "=", "/", ";",
        "&amp;", "&#65;", "]]>", "<!--", "-->", "<?x?>", "<![CDATA[", "\\",
        juce::String::fromUTF8 ("\xc3\xa9"), juce::String::fromUTF8 ("\xe2\x82\xac"), juce::String::fromUTF8 ("\xf0\x9f\x8e\x9b"),
        juce::String::charToString (1), juce::String::charToString (0x1f), juce::String::charToString (0x7f),
        juce::String::charToString (0xfffe), juce::String::charToString (0xffff), juce::String::charToString (0x10ffff),
    };
    // Names with '-', '_' and '.', and names equal to the plugin's own tags.
    const juce::Identifier names[] = { "id", "value", "note", "x-y", "a_b", "c.d", "NOTE", "PARAM", "Q9" };

    // A fixed seed keeps the 2000 rounds repeatable.
    std::mt19937 random (20261213);
    // Gives a value from 0 to n - 1.
    const auto below = [&random] (int n) { return (int) (random() % (unsigned) n); };

    // Joins 0 to 5 random pieces, so empty values occur too.
    const auto randomText = [&]
    {
        juce::String text;
        for (int i = below (6); i > 0; --i)
            text += pieces[below ((int) std::size (pieces))];
        return text;
    };

    // Adds 0 to 3 children, each with 0 to 3 properties, one in six of them a block of 0 to 39
    // random bytes. Recursion stops once depth reaches 3, giving at most four levels under the
    // root.
    std::function<void (juce::ValueTree&, int)> addChildren = [&] (juce::ValueTree& parent, int depth)
    {
        for (int i = below (4); i > 0; --i)
        {
            juce::ValueTree child (names[below ((int) std::size (names))]);
            for (int k = below (4); k > 0; --k)
            {
                const auto& name = names[below ((int) std::size (names))];
                if (below (6) == 0)
                {
                    juce::MemoryBlock binary ((size_t) below (40));
                    for (size_t b = 0; b < binary.getSize(); ++b)
                        binary[b] = (char) random();
                    // A repeated name overwrites the earlier property, so a child may end with
                    // fewer properties than the loop ran.
                    child.setProperty (name, binary, nullptr);
                }
                else
                    child.setProperty (name, randomText(), nullptr);
            }
            if (depth < 3)
                addChildren (child, depth + 1);
            // The child is appended only once its own subtree is complete.
            parent.appendChild (child, nullptr);
        }
    };

    for (int round = 0; round < 2000; ++round)
    {
        juce::ValueTree tree ("PARAMETERS");
        addChildren (tree, 0);

        juce::MemoryBlock block;
        StateBlock::write (*tree.createXml(), block);
        // The tree's own type is passed as the root to expect.
        const auto restored = StateBlock::readTree (block.getData(), (int) block.getSize(), tree.getType());

        // Compared as the XML they write: JUCE's own comparison of two empty binary
        // properties passes null pointers to memcmp.
        ASSERT_EQ (restored.toXmlString(), tree.toXmlString()) << "round " << round;
    }
}

} // namespace morvelle
