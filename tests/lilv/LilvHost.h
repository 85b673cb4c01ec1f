#pragma once

// A small LV2 host on lilv's C API, set up the way LV2 hosts set up a plug-in:
// URIDs mapped by the host, the options and bounded-block-length features, audio
// and control ports connected, parameters sent as patch:Set messages on the
// plug-in's control port and read back from its notifications, and state saved
// and restored through the state interface.

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morvelle
{

namespace LilvHost
{
    // The host's URID map: one number per URI for the life of the host.
    class UridMap
    {
    public:
        UridMap();
        UridMap (const UridMap&) = delete;
        UridMap& operator= (const UridMap&) = delete;

        LV2_URID map (const char* uri);
        const char* unmap (LV2_URID urid) const;

        LV2_URID_Map mapFeature;
        LV2_URID_Unmap unmapFeature;

    private:
        std::map<std::string, LV2_URID> ids;
        std::vector<const std::string*> uris; // uris[urid - 1]
    };

    // The plug-ins found on `lv2Path` (as LV2_PATH would be set).
    class World
    {
    public:
        explicit World (const std::string& lv2Path);
        ~World();
        World (const World&) = delete;
        World& operator= (const World&) = delete;

        LilvWorld* get() const noexcept { return world; }
        std::vector<std::string> pluginUris() const;
        const LilvPlugin* plugin (const std::string& uri) const; // nullptr when absent

    private:
        LilvWorld* world;
    };

    struct ScalePoint
    {
        std::string label;
        float value;
    };

    // A parameter as a host reads it from the plug-in's description.
    struct Parameter
    {
        std::string uri, label;
        float minimum = 0, maximum = 0, defaultValue = 0;
        bool enumeration = false;
        std::vector<ScalePoint> scalePoints; // in the order of their values
    };

    // The plug-in's patch:writable parameters, keyed by URI.
    std::map<std::string, Parameter> writableParameters (const World& world, const LilvPlugin* plugin);

    // A number as a host may type it: an option's value, a patch:Set's value.
    struct Number
    {
        enum class Type { Int, Long, Float, Double };
        Type type;
        double value;
    };

    class Instance
    {
    public:
        // Nullptr `get()` when the plug-in refuses to instantiate.
        Instance (World& world, const LilvPlugin* plugin, UridMap& urids, double sampleRate, int maxBlockSize);
        // The maximum (and nominal) block length announced as `maxBlockLength`, in its type.
        Instance (World& world, const LilvPlugin* plugin, UridMap& urids, double sampleRate, Number maxBlockLength);
        ~Instance();
        Instance (const Instance&) = delete;
        Instance& operator= (const Instance&) = delete;

        LilvInstance* get() const noexcept { return instance; }

        // Sent as patch:Set at the start of the next block, in the parameter's own units.
        void setParameter (const std::string& uri, float value);
        // The same with the value typed as given.
        void setParameter (const std::string& uri, Number value);

        // An event of type `typeUri` (a MIDI message, say) sent as is at the start of the next block.
        void sendEvent (const std::string& typeUri, std::vector<uint8_t> body);

        // Runs one block (a host may run more frames than it announced); left and right in,
        // left and right out.
        void run (const float* const* input, float* const* output, int numFrames);

        // A host's re-activation (after a transport jump or a changed setup, say): the
        // plug-in is deactivated, then activated again; nothing runs between.
        void deactivate();
        void activate();

        // The values the plug-in has announced through patch:Set since it was created.
        const std::map<std::string, float>& announcedValues() const noexcept { return announced; }

        struct Announcement
        {
            std::string uri;
            float value;
            int64_t frame;
        };
        // Those of the last block, in the order of its notify port.
        const std::vector<Announcement>& lastAnnouncements() const noexcept { return lastBlock; }

        // The notify port's capacity, as the host tells the plug-in in its atom's size
        // (normally its whole buffer), and whether the last block wrote past it.
        void setNotifyCapacity (uint32_t bytes);
        bool wroteBeyondNotifyCapacity() const noexcept { return overran; }

        // The value of the plug-in's enabled port (lv2:enabled), 1 until set.
        void setEnabled (float value) noexcept { enabled = value; }

        // Leaves a port unconnected from now on; `index` counts the ports of that kind.
        enum class Port { audioInput, audioOutput, atomInput, atomOutput };
        void disconnect (Port port, size_t index = 0);

        // The state through the plug-in's state interface, as a host saves it with a session.
        LilvState* saveState();
        void restoreState (const LilvState* state);
        // The state interface's save, storing through the host's own function.
        LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);

        float latency() const noexcept { return latencyValue; }

        // Called right before and after the plug-in's run, with nothing of the host's between.
        std::function<void()> beforeRun, afterRun;

    private:
        void writeInputSequence();
        void readOutputSequence();

        const LilvPlugin* plugin;
        UridMap& urids;
        LilvInstance* instance = nullptr;

        struct Uris
        {
            LV2_URID atomChunk, atomDouble, atomFloat, atomInt, atomLong, atomObject, atomSequence, atomUrid;
            LV2_URID patchSet, patchProperty, patchValue;
            LV2_URID maxBlockLength, minBlockLength, nominalBlockLength, sequenceSize, sampleRate;
        } uri;

        LV2_URID typeOf (Number::Type type) const noexcept;

        Number maxBlock;
        uint64_t maxBlockValue = 0; // maxBlock in its own type's bytes
        int32_t minBlock = 1, sequenceBytes = 65536;
        float rate;
        std::vector<LV2_Options_Option> options;
        std::vector<LV2_Feature> featureStore;
        std::vector<const LV2_Feature*> features;

        std::vector<uint64_t> inputAtoms, outputAtoms; // 64-bit aligned, as atoms must be
        uint32_t notifyCapacity;
        bool overran = false;
        std::vector<std::pair<std::string, Number>> pending;
        std::vector<std::pair<LV2_URID, std::vector<uint8_t>>> pendingEvents;
        std::map<std::string, float> announced;
        std::vector<Announcement> lastBlock;
        std::vector<uint32_t> unconnected;

        uint32_t inputAtomPort = 0, outputAtomPort = 0;
        std::vector<uint32_t> audioInputs, audioOutputs;
        float latencyValue = -1.0f, freeWheeling = 0.0f, enabled = 1.0f;
    };
}

} // namespace morvelle
