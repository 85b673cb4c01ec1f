#pragma once

#include "Vst3Sdk.h"

// Interfaces that our guards pass on to the framework's object untouched, written once for
// the component and the controller guard alike. The class that derives answers FUnknown
// and holds `framework` as the reference it took through that interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace morvelle::Vst3Guard
{

// The framework's private interface through which its controller reaches its processor
// once the two are connected (the framework declares it with these four numbers). Both
// guards pass it on to the framework's object.
alignas (8) inline const Steinberg::TUID frameworkProcessorIid =
    INLINE_UID (0x0101ABAB, 0xABCDEF01, JucePlugin_ManufacturerCode, JucePlugin_PluginCode);

// `object` through `Interface`, with a reference of its own; nullptr when it has none.
template <typename Interface>
Interface* query (Steinberg::FUnknown* object)
{
    void* result = nullptr;
    if (object->queryInterface (Interface::iid, &result) != Steinberg::kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

// Answers a host's query for one of `Faces` with `self` seen through it and a reference
// more; FUnknown and IPluginBase are answered with the first. False when none is named.
template <typename First, typename... Faces, typename Self>
bool answerQuery (Self* self, const Steinberg::TUID wanted, void** obj)
{
    const auto is = [wanted] (const Steinberg::TUID other) { return Steinberg::FUnknownPrivate::iidEqual (wanted, other); };
    const auto give = [self, obj] (auto* face)
    {
        self->addRef();
        *obj = face;
        return true;
    };

    if (is (Steinberg::FUnknown::iid) || is (Steinberg::IPluginBase::iid) || is (First::iid))
        return give (static_cast<First*> (self));
    return ((is (Faces::iid) && give (static_cast<Faces*> (self))) || ...);
}

template <typename Interface>
void releaseIfHeld (Interface*& held)
{
    if (held != nullptr)
        held->release();
    held = nullptr;
}

class ForwardedUnitInfo : public Steinberg::Vst::IUnitInfo
{
public:
    Steinberg::int32 PLUGIN_API getUnitCount() override { return unitInfo->getUnitCount(); }
    Steinberg::tresult PLUGIN_API getUnitInfo (Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override
    {
        return unitInfo->getUnitInfo (unitIndex, info);
    }
    Steinberg::int32 PLUGIN_API getProgramListCount() override { return unitInfo->getProgramListCount(); }
    Steinberg::tresult PLUGIN_API getProgramListInfo (Steinberg::int32 listIndex, Steinberg::Vst::ProgramListInfo& info) override
    {
        return unitInfo->getProgramListInfo (listIndex, info);
    }
    Steinberg::tresult PLUGIN_API getProgramName (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                  Steinberg::Vst::String128 name) override
    {
        return unitInfo->getProgramName (listId, programIndex, name);
    }
    Steinberg::tresult PLUGIN_API getProgramInfo (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                  Steinberg::Vst::CString attributeId,
                                                  Steinberg::Vst::String128 attributeValue) override
    {
        return unitInfo->getProgramInfo (listId, programIndex, attributeId, attributeValue);
    }
    Steinberg::tresult PLUGIN_API hasProgramPitchNames (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex) override
    {
        return unitInfo->hasProgramPitchNames (listId, programIndex);
    }
    Steinberg::tresult PLUGIN_API getProgramPitchName (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                       Steinberg::int16 midiPitch, Steinberg::Vst::String128 name) override
    {
        return unitInfo->getProgramPitchName (listId, programIndex, midiPitch, name);
    }
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override { return unitInfo->getSelectedUnit(); }
    Steinberg::tresult PLUGIN_API selectUnit (Steinberg::Vst::UnitID unitId) override { return unitInfo->selectUnit (unitId); }
    Steinberg::tresult PLUGIN_API getUnitByBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                                Steinberg::int32 busIndex, Steinberg::int32 channel,
                                                Steinberg::Vst::UnitID& unitId) override
    {
        return unitInfo->getUnitByBus (type, dir, busIndex, channel, unitId);
    }
    Steinberg::tresult PLUGIN_API setUnitProgramData (Steinberg::int32 listOrUnitId, Steinberg::int32 programIndex,
                                                      Steinberg::IBStream* data) override
    {
        return unitInfo->setUnitProgramData (listOrUnitId, programIndex, data);
    }

protected:
    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
};

class ForwardedConnectionPoint : public Steinberg::Vst::IConnectionPoint
{
public:
    Steinberg::tresult PLUGIN_API connect (Steinberg::Vst::IConnectionPoint* other) override
    {
        return connectionPoint->connect (other);
    }
    Steinberg::tresult PLUGIN_API disconnect (Steinberg::Vst::IConnectionPoint* other) override
    {
        return connectionPoint->disconnect (other);
    }
    Steinberg::tresult PLUGIN_API notify (Steinberg::Vst::IMessage* message) override
    {
        return connectionPoint->notify (message);
    }

protected:
    Steinberg::Vst::IConnectionPoint* connectionPoint = nullptr;
};

} // namespace morvelle::Vst3Guard

#pragma GCC diagnostic pop
