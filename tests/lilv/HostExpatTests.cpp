// A host that carries its own expat, as many do: its parser functions are visible to every
// library the process loads. The plug-in must restore its state with the expat linked into
// it, never with the host's. (This executable exports its symbols to loaded libraries.)
#include "LilvHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>

namespace
{
    std::atomic<int> hostExpatCalls { 0 };
}

// The host's "expat": any call from the plug-in is counted and fails.
extern "C"
{
    void* XML_ParserCreate (const char*) { ++hostExpatCalls; return nullptr; }
    void* XML_ParserCreate_MM (const char*, const void*, const char*) { ++hostExpatCalls; return nullptr; }
    void* XML_ParserCreateNS (const char*, char) { ++hostExpatCalls; return nullptr; }
    int XML_Parse (void*, const char*, int, int) { ++hostExpatCalls; return 0; }
    int XML_ParseBuffer (void*, int, int) { ++hostExpatCalls; return 0; }
    void XML_ParserFree (void*) { ++hostExpatCalls; }
    void XML_SetElementHandler (void*, void*, void*) { ++hostExpatCalls; }
}

namespace morvelle
{

TEST (HostExpat, NeverStandsInForThePluginsOwn)
{
    // The host's functions are what any library would find by name.
    ASSERT_EQ (dlsym (RTLD_DEFAULT, "XML_ParserCreate"), reinterpret_cast<void*> (&XML_ParserCreate));

    const std::string uri = MORVELLE_LV2_URI;
    LilvHost::World world (MORVELLE_LV2_BUNDLE_FOLDER);
    LilvHost::UridMap urids;
    const auto* plugin = world.plugin (uri);

    std::vector<float> silence (64), out (64);
    const float* inputs[] = { silence.data(), silence.data() };
    float* outputs[] = { out.data(), out.data() };

    LilvHost::Instance first (world, plugin, urids, 48000, 64);
    ASSERT_NE (first.get(), nullptr);
    first.setParameter (uri + ":drive", 7.5f);
    first.setParameter (uri + ":channel", 30);
    first.run (inputs, outputs, 64);
    auto* state = first.saveState();
    ASSERT_NE (state, nullptr);

    LilvHost::Instance second (world, plugin, urids, 48000, 64);
    ASSERT_NE (second.get(), nullptr);
    second.restoreState (state);
    second.run (inputs, outputs, 64);
    lilv_state_free (state);

    EXPECT_EQ (hostExpatCalls.load(), 0);
    EXPECT_EQ (second.announcedValues().at (uri + ":drive"), 7.5f);
    EXPECT_EQ (second.announcedValues().at (uri + ":channel"), 30.0f);
}

} // namespace morvelle
