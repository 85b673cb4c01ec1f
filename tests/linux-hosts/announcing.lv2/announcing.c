/* The smallest LV2 plug-in with one float parameter, announced the way the LV2 patch
   extension describes: a patch:Set of the property with an atom:Float value on the
   plug-in's output, in every run and in reply to a patch:Get. It scales its input by
   the parameter, so its sound tells the value it holds. The Ardour tests use it to see
   whether a host's control follows what a plug-in announces (tests/linux-hosts/). */
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <stdlib.h>
#include <string.h>

/* LEVEL_URI is PLUGIN_URI with "#level" appended by adjacent string-literal concatenation. It keys
   the parameter both in patch messages and in saved state. */
#define PLUGIN_URI "https://morvelle.audio/tests/announcing"
#define LEVEL_URI PLUGIN_URI "#level"

/* Holds the six port buffers set by connect, the URIDs mapped once in instantiate and compared or
   written in run, and value, the scale kept from one run to the next. */
typedef struct
{
    const float* in[2];
    float* out[2];
    const LV2_Atom_Sequence* control;
    LV2_Atom_Sequence* notify;
    LV2_Atom_Forge forge;
    LV2_URID level, patchSet, patchGet, patchProperty, patchValue, atomFloat, atomUrid;
    float value;
} Plugin;

/* The URID map is required, because without it the plug-in can neither recognise nor forge patch
   messages. Instantiation therefore fails with NULL when the map is absent. The features array is
   walked up to its NULL terminator. */
static LV2_Handle instantiate (const LV2_Descriptor* d, double rate, const char* path, const LV2_Feature* const* features)
{
    const LV2_URID_Map* map = NULL;
    for (int i = 0; features[i] != NULL; ++i)
        if (strcmp (features[i]->URI, LV2_URID__map) == 0)
            map = (const LV2_URID_Map*) features[i]->data;
    if (map == NULL)
        return NULL;

    /* calloc zero-fills the struct, so every port pointer stays NULL until connect sets it. */
    Plugin* p = (Plugin*) calloc (1, sizeof (Plugin));
    /* The forge takes its atom type URIDs from the map, so it must be initialised before run
       forges anything. */
    lv2_atom_forge_init (&p->forge, (LV2_URID_Map*) map);
    p->level = map->map (map->handle, LEVEL_URI);
    p->patchSet = map->map (map->handle, LV2_PATCH__Set);
    p->patchGet = map->map (map->handle, LV2_PATCH__Get);
    p->patchProperty = map->map (map->handle, LV2_PATCH__property);
    p->patchValue = map->map (map->handle, LV2_PATCH__value);
    p->atomFloat = map->map (map->handle, LV2_ATOM__Float);
    p->atomUrid = map->map (map->handle, LV2_ATOM__URID);
    p->value = 0.25f; /* not the default in its description: only announcements can tell it */
    (void) d, (void) rate, (void) path;
    return p;
}

/* Ports 0 and 1 are audio inputs, 2 and 3 audio outputs, 4 the incoming control sequence and 5 the
   notify sequence. Any other index is ignored. */
static void connect (LV2_Handle h, uint32_t port, void* data)
{
    Plugin* p = (Plugin*) h;
    switch (port)
    {
        case 0: p->in[0] = (const float*) data; break;
        case 1: p->in[1] = (const float*) data; break;
        case 2: p->out[0] = (float*) data; break;
        case 3: p->out[1] = (float*) data; break;
        case 4: p->control = (const LV2_Atom_Sequence*) data; break;
        case 5: p->notify = (LV2_Atom_Sequence*) data; break;
    }
}

/* All control events are read before any audio is processed. A patch:Set therefore applies to
   every frame of the block, not from the event's timestamp onward. */
static void run (LV2_Handle h, uint32_t frames)
{
    Plugin* p = (Plugin*) h;

    LV2_ATOM_SEQUENCE_FOREACH (p->control, event)
    {
        const LV2_Atom_Object* object = (const LV2_Atom_Object*) &event->body;
        /* Non-object atoms and objects other than patch:Set, patch:Get among them, are skipped
           here. */
        if (! lv2_atom_forge_is_object_type (&p->forge, event->body.type) || object->body.otype != p->patchSet)
            continue;
        const LV2_Atom *property = NULL, *value = NULL;
        /* Fills property and value for the two keys listed before the 0 terminator; a key the
           object lacks leaves its pointer NULL. */
        lv2_atom_object_get (object, p->patchProperty, &property, p->patchValue, &value, 0);
        /* Only a Set of the level property carrying an atom:Float changes the value. A Set of
           another property, or one with a value of another type, is ignored. */
        if (property != NULL && property->type == p->atomUrid && ((const LV2_Atom_URID*) property)->body == p->level
            && value != NULL && value->type == p->atomFloat)
            p->value = ((const LV2_Atom_Float*) value)->body;
    }

    /* With value 0.25, an input sample of 0.8 becomes 0.2 on the same channel. */
    for (int c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            p->out[c][i] = p->value * p->in[c][i];

    /* A patch:Get is answered by the announcement every run makes anyway. */
    const uint32_t capacity = p->notify->atom.size;
    /* Before each run the host sets the notify atom's size to the space it provides. The forge
       writes within that capacity. */
    lv2_atom_forge_set_buffer (&p->forge, (uint8_t*) p->notify, capacity);
    LV2_Atom_Forge_Frame sequence, object;
    /* A unit of 0 gives the sequence frame-based event times. */
    lv2_atom_forge_sequence_head (&p->forge, &sequence, 0);
    /* Time 0 places the announcement at the first frame of the block. */
    lv2_atom_forge_frame_time (&p->forge, 0);
    lv2_atom_forge_object (&p->forge, &object, 0, p->patchSet);
    lv2_atom_forge_key (&p->forge, p->patchProperty);
    lv2_atom_forge_urid (&p->forge, p->level);
    lv2_atom_forge_key (&p->forge, p->patchValue);
    lv2_atom_forge_float (&p->forge, p->value);
    /* Frames close innermost first, object before sequence, and each pop settles the size of its
       container. */
    lv2_atom_forge_pop (&p->forge, &object);
    lv2_atom_forge_pop (&p->forge, &sequence);
}

static LV2_State_Status save (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags,
                              const LV2_Feature* const* features)
{
    Plugin* p = (Plugin*) h;
    (void) flags, (void) features;
    /* Stores the raw four-byte float under the level key, typed atom:Float, as plain data that can
       move between machines. */
    return store (state, p->level, &p->value, sizeof (float), p->atomFloat, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

static LV2_State_Status restore (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                                 uint32_t flags, const LV2_Feature* const* features)
{
    Plugin* p = (Plugin*) h;
    size_t size = 0;
    uint32_t type = 0, valueFlags = 0;
    const void* value = retrieve (state, p->level, &size, &type, &valueFlags);
    (void) flags, (void) features;
    /* A missing value, or one of another type or size, is refused and the current value is kept. */
    if (value == NULL || type != p->atomFloat || size != sizeof (float))
        return LV2_STATE_ERR_NO_PROPERTY;
    p->value = *(const float*) value;
    return LV2_STATE_SUCCESS;
}

static const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state = { save, restore };
    /* The state interface is the only extension offered; any other URI yields NULL. */
    return strcmp (uri, LV2_STATE__interface) == 0 ? &state : NULL;
}

static void cleanup (LV2_Handle h) { free (h); }

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    /* Activate and deactivate are NULL, since there is nothing to reset between activations. */
    static const LV2_Descriptor descriptor = { PLUGIN_URI, instantiate, connect, NULL, run, NULL, cleanup, extensionData };
    return index == 0 ? &descriptor : NULL;
}
