/*
 * Provides a small LV2 host on lilv for the tests. World loads the bundles on one path and finds
 * plug-ins in them, and writableParameters reads each patch:writable parameter's label, range,
 * default, enumeration and value-sorted scale points. UridMap hands out URIDs counting from 1 and
 * serves as both the map and the unmap feature. An Instance gives the plug-in block length,
 * sequence size and sample rate options, then connects its control and atom ports and activates
 * it. Each run forges the queued patch:Set messages and events into the input sequence, connects
 * the audio buffers, runs the plug-in and reads patch:Set float values back from the output. Both
 * UridMap and Instance hand the plug-in pointers to their own members.
 */
#include "LilvHost.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace morvelle
{

namespace LilvHost
{
    namespace
    {
        // lilv hands out nodes that the caller frees; this frees them at the end of a scope.
        struct NodeDeleter
        {
            void operator() (LilvNode* node) const { lilv_node_free (node); }
        };
        using Node = std::unique_ptr<LilvNode, NodeDeleter>;

        struct NodesDeleter
        {
            void operator() (LilvNodes* nodes) const { lilv_nodes_free (nodes); }
        };
        using Nodes = std::unique_ptr<LilvNodes, NodesDeleter>;

        // Returns a new URI node owned by the returned Node, which frees it when the caller's
        // scope ends.
        Node uriNode (const World& world, const char* uri) { return Node (lilv_new_uri (world.get(), uri)); }

        // A missing node, meaning the statement is absent from the Turtle, reads as "" or 0.0f. A
        // parameter without a maximum therefore gets 0 rather than an error.
        std::string stringOf (const LilvNode* node) { return node != nullptr ? lilv_node_as_string (node) : ""; }
        float numberOf (const LilvNode* node) { return node != nullptr ? lilv_node_as_float (node) : 0.0f; }
    }

    //==============================================================================
    UridMap::UridMap()
    {
        // The handle is `this`, so that the captureless lambdas, which convert to the C function
        // pointers the features need, can reach this map. The UridMap must therefore stay at its
        // address while a plug-in holds these features.
        mapFeature.handle = this;
        mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); };
        unmapFeature.handle = this;
        unmapFeature.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<UridMap*> (handle)->unmap (urid); };
    }

    LV2_URID UridMap::map (const char* uri)
    {
        // A new URI gets the count before insertion plus one, so ids start at 1 and 0 is never
        // handed out. For example, "a" maps to 1 and "b" to 2, and mapping "a" again returns 1
        // with nothing added.
        const auto [entry, added] = ids.try_emplace (uri, (LV2_URID) ids.size() + 1);
        // The entry at position id - 1 in `uris` points at the key stored in `ids`, so unmap
        // returns the stored string without copying it.
        if (added)
            uris.push_back (&entry->first);
        return entry->second;
    }

    const char* UridMap::unmap (LV2_URID urid) const
    {
        // Ids outside 1 to the count give nullptr. With two URIs mapped, 2 gives the second and 3
        // gives nullptr.
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
    }

    //==============================================================================
    World::World (const std::string& lv2Path) : world (lilv_world_new())
    {
        // The path is given as a string node, which is the form LILV_OPTION_LV2_PATH takes. It
        // must be set before lilv_world_load_all, which then discovers the bundles on that path.
        const auto path = Node (lilv_new_string (world, lv2Path.c_str()));
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path.get());
        lilv_world_load_all (world);
    }

    // Freeing the world also ends the plug-in pointers that plugin() returned, so every Instance
    // must be gone before this runs.
    World::~World() { lilv_world_free (world); }

    std::vector<std::string> World::pluginUris() const
    {
        std::vector<std::string> result;
        const auto* plugins = lilv_world_get_all_plugins (world);
        LILV_FOREACH (plugins, i, plugins)
            result.push_back (stringOf (lilv_plugin_get_uri (lilv_plugins_get (plugins, i))));
        return result;
    }

    // Returns null when no loaded plug-in has this URI. The temporary node is freed here, but the
    // plug-in it found belongs to the world.
    const LilvPlugin* World::plugin (const std::string& uri) const
    {
        const auto node = uriNode (*this, uri.c_str());
        return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node.get());
    }

    std::map<std::string, Parameter> writableParameters (const World& world, const LilvPlugin* plugin)
    {
        const auto writable = uriNode (world, LV2_PATCH__writable);
        const auto label = uriNode (world, LILV_NS_RDFS "label");
        const auto value = uriNode (world, LILV_NS_RDF "value");
        const auto minimum = uriNode (world, LV2_CORE__minimum);
        const auto maximum = uriNode (world, LV2_CORE__maximum);
        const auto defaultValue = uriNode (world, LV2_CORE__default);
        const auto portProperty = uriNode (world, LV2_CORE__portProperty);
        const auto enumeration = uriNode (world, LV2_CORE__enumeration);
        const auto scalePoint = uriNode (world, LV2_CORE__scalePoint);

        // Looks up the first object of the subject and predicate, or a null Node when there is
        // none.
        const auto get = [&] (const LilvNode* subject, const Node& predicate)
        { return Node (lilv_world_get (world.get(), subject, predicate.get(), nullptr)); };

        std::map<std::string, Parameter> result;
        const auto parameters = Nodes (lilv_plugin_get_value (plugin, writable.get()));

        LILV_FOREACH (nodes, i, parameters.get())
        {
            const auto* node = lilv_nodes_get (parameters.get(), i);
            Parameter parameter;
            parameter.uri = stringOf (node);
            parameter.label = stringOf (get (node, label).get());
            parameter.minimum = numberOf (get (node, minimum).get());
            parameter.maximum = numberOf (get (node, maximum).get());
            parameter.defaultValue = numberOf (get (node, defaultValue).get());
            // An exact triple check: the parameter counts as enumerated only if it carries
            // lv2:portProperty lv2:enumeration itself.
            parameter.enumeration = lilv_world_ask (world.get(), node, portProperty.get(), enumeration.get());

            const auto points = Nodes (lilv_world_find_nodes (world.get(), node, scalePoint.get(), nullptr));
            LILV_FOREACH (nodes, p, points.get())
            {
                const auto* point = lilv_nodes_get (points.get(), p);
                // A point without a label or value reads as "" or 0, as numberOf and stringOf
                // define.
                parameter.scalePoints.push_back ({ stringOf (get (point, label).get()), numberOf (get (point, value).get()) });
            }
            // Points are sorted by value, so their order no longer depends on how lilv returns
            // them. For example, values 3, 0, 1 come out as 0, 1, 3.
            std::sort (parameter.scalePoints.begin(), parameter.scalePoints.end(),
                       [] (const auto& a, const auto& b) { return a.value < b.value; });

            // The result is keyed by URI, so it iterates in URI order rather than the order of the
            // Turtle.
            result.emplace (parameter.uri, std::move (parameter));
        }
        return result;
    }

    //==============================================================================
    Instance::Instance (World& world, const LilvPlugin* pluginIn, UridMap& uridsIn, double sampleRate, int maxBlockSize)
        : Instance (world, pluginIn, uridsIn, sampleRate, Number { Number::Type::Int, (double) maxBlockSize })
    {
    }

    // The type of maxBlockLength decides the atom type, and so the byte size, of both the maximum
    // and the nominal block length options. This lets a test hand the plug-in the length as Int,
    // Long, Float or Double.
    Instance::Instance (World& world, const LilvPlugin* pluginIn, UridMap& uridsIn, double sampleRate,
                        Number maxBlockLength)
        : plugin (pluginIn),
          urids (uridsIn),
          maxBlock (maxBlockLength),
          rate ((float) sampleRate)
    {
        // The values are assigned by position, so this list must follow the order of the fields of
        // `uri`.
        uri = { urids.map (LV2_ATOM__Chunk),
                urids.map (LV2_ATOM__Double),
                urids.map (LV2_ATOM__Float),
                urids.map (LV2_ATOM__Int),
                urids.map (LV2_ATOM__Long),
                urids.map (LV2_ATOM__Object),
                urids.map (LV2_ATOM__Sequence),
                urids.map (LV2_ATOM__URID),
                urids.map (LV2_PATCH__Set),
                urids.map (LV2_PATCH__property),
                urids.map (LV2_PATCH__value),
                urids.map (LV2_BUF_SIZE__maxBlockLength),
                urids.map (LV2_BUF_SIZE__minBlockLength),
                urids.map (LV2_BUF_SIZE__nominalBlockLength),
                urids.map (LV2_BUF_SIZE__sequenceSize),
                urids.map (LV2_PARAMETERS__sampleRate) };

        uint32_t maxBlockSize = 0;
        // Copies the value's bytes into maxBlockValue and records their count. An Int gives 4
        // bytes, while a Long or Double gives 8.
        const auto store = [this, &maxBlockSize] (auto value)
        {
            std::memcpy (&maxBlockValue, &value, sizeof (value));
            maxBlockSize = sizeof (value);
        };
        switch (maxBlock.type)
        {
            case Number::Type::Int: store ((int32_t) maxBlock.value); break;
            case Number::Type::Long: store ((int64_t) maxBlock.value); break;
            case Number::Type::Float: store ((float) maxBlock.value); break;
            case Number::Type::Double: store (maxBlock.value); break;
        }

        const auto option = [] (LV2_URID key, uint32_t size, LV2_URID type, const void* value)
        { return LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, key, size, type, value }; };
        // The maximum and nominal options both point at maxBlockValue, so the nominal length
        // equals the maximum. The options point at members of this Instance. The all-zero option
        // ends the list, as the options feature requires.
        options = { option (uri.maxBlockLength, maxBlockSize, typeOf (maxBlock.type), &maxBlockValue),
                    option (uri.minBlockLength, sizeof (int32_t), uri.atomInt, &minBlock),
                    option (uri.nominalBlockLength, maxBlockSize, typeOf (maxBlock.type), &maxBlockValue),
                    option (uri.sequenceSize, sizeof (int32_t), uri.atomInt, &sequenceBytes),
                    option (uri.sampleRate, sizeof (float), uri.atomFloat, &rate),
                    option (0, 0, 0, nullptr) };

        // boundedBlockLength carries no data. It tells the plug-in that the minimum and maximum
        // block length options are given.
        featureStore = { { LV2_URID__map, &urids.mapFeature },
                         { LV2_URID__unmap, &urids.unmapFeature },
                         { LV2_OPTIONS__options, options.data() },
                         { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        // `features` holds pointers into featureStore, and lilv receives them as a null-terminated
        // array. featureStore is not changed after this point.
        for (const auto& feature : featureStore)
            features.push_back (&feature);
        features.push_back (nullptr);

        // Buffers of uint64_t keep the atoms 8-byte aligned. Their length in words is
        // sequenceBytes / 8, so 8192 bytes would give 1024 words.
        inputAtoms.assign ((size_t) sequenceBytes / sizeof (uint64_t), 0);
        outputAtoms.assign ((size_t) sequenceBytes / sizeof (uint64_t), 0);
        // The plug-in may use the whole output buffer until setNotifyCapacity lowers this.
        notifyCapacity = (uint32_t) sequenceBytes;

        // The ports first, so that a port this host cannot serve stops it before the plug-in runs.
        const auto audio = uriNode (world, LV2_CORE__AudioPort);
        const auto atom = uriNode (world, LV2_ATOM__AtomPort);
        const auto input = uriNode (world, LV2_CORE__InputPort);
        // Pairs of control port index and member, collected here and connected only after
        // instantiation succeeds.
        std::vector<std::pair<uint32_t, float*>> controls;

        for (uint32_t index = 0; index < lilv_plugin_get_num_ports (plugin); ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const auto isInput = lilv_port_is_a (plugin, port, input.get());
            const std::string symbol = stringOf (lilv_port_get_symbol (plugin, port));

            // Audio ports keep their index order, so channel n of run() goes to the nth audio port
            // of each direction. An atom port is remembered per direction, and a later one
            // replaces an earlier one.
            if (lilv_port_is_a (plugin, port, audio.get()))
                (isInput ? audioInputs : audioOutputs).push_back (index);
            else if (lilv_port_is_a (plugin, port, atom.get()))
                (isInput ? inputAtomPort : outputAtomPort) = index;
            else if (symbol == "latency")
                controls.emplace_back (index, &latencyValue);
            else if (symbol == "freeWheeling")
                controls.emplace_back (index, &freeWheeling);
            else if (symbol == "enabled")
                controls.emplace_back (index, &enabled);
            else
                throw std::runtime_error ("a port this host does not know: " + symbol);
        }

        // On failure `instance` stays null and no port is connected. Tests check this through
        // get(), and the destructor skips the teardown.
        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;

        // Control ports are connected once to members: the plug-in reads `enabled` and
        // `freeWheeling` there and writes `latencyValue`. Audio ports are connected anew on every
        // run, because their buffers come with each call.
        for (const auto& [index, value] : controls)
            lilv_instance_connect_port (instance, index, value);
        lilv_instance_connect_port (instance, inputAtomPort, inputAtoms.data());
        lilv_instance_connect_port (instance, outputAtomPort, outputAtoms.data());
        lilv_instance_activate (instance);
    }

    // Teardown happens only for a plug-in that was instantiated, and it deactivates before
    // freeing.
    Instance::~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    void Instance::deactivate() { lilv_instance_deactivate (instance); }
    void Instance::activate() { lilv_instance_activate (instance); }

    LV2_URID Instance::typeOf (Number::Type type) const noexcept
    {
        switch (type)
        {
            case Number::Type::Int: return uri.atomInt;
            case Number::Type::Long: return uri.atomLong;
            case Number::Type::Float: return uri.atomFloat;
            case Number::Type::Double: return uri.atomDouble;
        }
        return 0;
    }

    void Instance::setParameter (const std::string& parameterUri, float value)
    {
        setParameter (parameterUri, Number { Number::Type::Float, value });
    }

    // Nothing is sent yet. The value waits in `pending` until the next run, and several values go
    // out in the order they were set.
    void Instance::setParameter (const std::string& parameterUri, Number value)
    {
        pending.emplace_back (parameterUri, value);
    }

    // The type URI is mapped now. The body's raw bytes become the event's atom body on the next
    // run.
    void Instance::sendEvent (const std::string& typeUri, std::vector<uint8_t> body)
    {
        pendingEvents.emplace_back (urids.map (typeUri.c_str()), std::move (body));
    }

    void Instance::setNotifyCapacity (uint32_t bytes)
    {
        // The capacity is limited to the output buffer's size, so a buffer of 8192 bytes stays at
        // 8192 even when 100000 is asked for. A smaller value gives the plug-in less room, and
        // run() then checks whether it wrote past that room.
        notifyCapacity = std::min (bytes, (uint32_t) (outputAtoms.size() * sizeof (uint64_t)));
    }

    void Instance::disconnect (Port port, size_t index)
    {
        // The audio lists use .at, so an index beyond the number of ports throws. The index is
        // ignored for atom ports.
        const auto portIndex = port == Port::audioInput    ? audioInputs.at (index)
                               : port == Port::audioOutput ? audioOutputs.at (index)
                               : port == Port::atomInput   ? inputAtomPort
                                                           : outputAtomPort;
        // Recording the port keeps run() from connecting it again, so it stays connected to null.
        unconnected.push_back (portIndex);
        lilv_instance_connect_port (instance, portIndex, nullptr);
    }

    void Instance::writeInputSequence()
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.mapFeature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputAtoms.data()), inputAtoms.size() * sizeof (uint64_t));

        LV2_Atom_Forge_Frame sequence;
        // Unit 0 gives frame timestamps, and every event sits at frame 0. Parameter messages come
        // first, then the raw events, each group in the order queued.
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        for (const auto& [parameterUri, value] : pending)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, uri.patchSet);
            lv2_atom_forge_key (&forge, uri.patchProperty);
            lv2_atom_forge_urid (&forge, urids.map (parameterUri.c_str()));
            lv2_atom_forge_key (&forge, uri.patchValue);
            // Int and Long truncate the stored double, so 7.9 goes out as 7.
            switch (value.type)
            {
                case Number::Type::Int: lv2_atom_forge_int (&forge, (int32_t) value.value); break;
                case Number::Type::Long: lv2_atom_forge_long (&forge, (int64_t) value.value); break;
                case Number::Type::Float: lv2_atom_forge_float (&forge, (float) value.value); break;
                case Number::Type::Double: lv2_atom_forge_double (&forge, value.value); break;
            }
            lv2_atom_forge_pop (&forge, &object);
        }

        for (const auto& [type, body] : pendingEvents)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_atom (&forge, (uint32_t) body.size(), type);
            lv2_atom_forge_write (&forge, body.data(), (uint32_t) body.size());
        }

        lv2_atom_forge_pop (&forge, &sequence);
        // Both queues are emptied, so each message is sent with exactly one run.
        pending.clear();
        pendingEvents.clear();
    }

    void Instance::readOutputSequence()
    {
        // `lastBlock` holds only this run's announcements, while `announced` keeps the latest
        // value of each property across runs.
        lastBlock.clear();
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (outputAtoms.data());
        // Nothing is read when the plug-in left the Chunk type that run() set, or claims more
        // bytes than the capacity it was given.
        if (sequence->atom.type != uri.atomSequence || sequence->atom.size > notifyCapacity - sizeof (LV2_Atom))
            return;

        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            if (event->body.type != uri.atomObject)
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != uri.patchSet)
                continue;

            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, uri.patchProperty, &property, uri.patchValue, &value, 0);

            // Only patch:Set objects with a URID property and a Float value are taken. Any other
            // value type, or a property URID this map never issued, is skipped.
            if (property != nullptr && property->type == uri.atomUrid && value != nullptr && value->type == uri.atomFloat)
                if (const auto* name = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body))
                {
                    announced[name] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
                    lastBlock.push_back ({ name, announced[name], event->time.frames });
                }
        }
    }

    void Instance::run (const float* const* input, float* const* output, int numFrames)
    {
        writeInputSequence();

        // The output port's capacity, as the atom extension asks the host to give it; the
        // bytes past it are marked, to see whether the plug-in wrote there.
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (outputAtoms.data());
        sequence->atom.type = uri.atomChunk;
        sequence->atom.size = (uint32_t) (notifyCapacity - sizeof (LV2_Atom));
        auto* const outputBytes = reinterpret_cast<uint8_t*> (outputAtoms.data());
        const auto outputEnd = outputBytes + outputAtoms.size() * sizeof (uint64_t);
        std::fill (outputBytes + notifyCapacity, outputEnd, 0xa5);

        const auto connect = [this] (uint32_t index, void* data)
        {
            // Ports passed to disconnect() are skipped, so they stay connected to null for every
            // run.
            if (std::find (unconnected.begin(), unconnected.end(), index) == unconnected.end())
                lilv_instance_connect_port (instance, index, data);
        };
        // The caller must supply one buffer for each audio input and output port, indexed by
        // channel.
        for (size_t channel = 0; channel < audioInputs.size(); ++channel)
            connect (audioInputs[channel], const_cast<float*> (input[channel]));
        for (size_t channel = 0; channel < audioOutputs.size(); ++channel)
            connect (audioOutputs[channel], output[channel]);

        // Optional hooks let a test act just before and just after the plug-in's run, in the same
        // call.
        if (beforeRun)
            beforeRun();
        lilv_instance_run (instance, (uint32_t) numFrames);
        if (afterRun)
            afterRun();

        // Any byte past the capacity that is no longer 0xa5 means the plug-in wrote beyond the
        // room it was given.
        overran = std::any_of (outputBytes + notifyCapacity, outputEnd, [] (uint8_t byte) { return byte != 0xa5; });
        readOutputSequence();
    }

    LilvState* Instance::saveState()
    {
        // Saves with no directories for files, using the same features the instance was created
        // with. The caller owns the returned state and frees it with lilv_state_free.
        return lilv_state_new_from_instance (plugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    }

    void Instance::restoreState (const LilvState* state)
    {
        // The restored values reach the host as patch:Set notifications only from the next run, as
        // the expat test shows.
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
    }

    LV2_State_Status Instance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
    {
        // Calls the plug-in's own state interface directly with the caller's store function,
        // bypassing lilv, so a test sees each property exactly as the plug-in stores it.
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        return state->save (lilv_instance_get_handle (instance), store, handle, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                            features.data());
    }
}

} // namespace morvelle
