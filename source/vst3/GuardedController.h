#pragma once

#include "ForwardedInterfaces.h"
#include "Vst3Sdk.h"

#include <atomic>

// The edit controller a host gets from our factory: it holds the framework's controller and
// answers every interface that one answers, passing every call on, except that
// setParamNormalized refuses NaN. The framework's controller keeps its own copy of each
// value and stores whatever it is handed (its jlimit lets NaN through, and clamps the
// infinities to 0 and 1), then hands it to the parameter's listeners: the editor would show
// "nan", and the console group would spread it. Texts need no check here: the parameters
// read a text that is not a finite number as their current value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace morvelle::Vst3Guard
{

class GuardedController final : public Steinberg::Vst::IEditController,
                                public Steinberg::Vst::IEditController2,
                                public Steinberg::Vst::IMidiMapping,
                                public ForwardedUnitInfo,
                                public ForwardedConnectionPoint,
                                public Steinberg::Vst::ChannelContext::IInfoListener
{
public:
    // Wraps the framework's controller, taking over the reference held in `framework`;
    // `frameworkClassId` is the controller's class ID, which is also the framework's private
    // interface through which its component finds the controller. Returns the wrapper with
    // one reference, or nullptr (releasing `framework`) when it lacks an interface.
    static Steinberg::Vst::IEditController* wrap (Steinberg::FUnknown* framework, const Steinberg::TUID frameworkClassId);

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPluginBase
    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // IEditController
    Steinberg::tresult PLUGIN_API setComponentState (Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo (Steinberg::int32 paramIndex, Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized,
                                                         Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString (Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                         Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain (Steinberg::Vst::ParamID id,
                                                                  Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized (Steinberg::Vst::ParamID id,
                                                                  Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler (Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView (Steinberg::FIDString name) override;

    // IEditController2
    Steinberg::tresult PLUGIN_API setKnobMode (Steinberg::Vst::KnobMode mode) override;
    Steinberg::tresult PLUGIN_API openHelp (Steinberg::TBool onlyCheck) override;
    Steinberg::tresult PLUGIN_API openAboutBox (Steinberg::TBool onlyCheck) override;

    // IMidiMapping
    Steinberg::tresult PLUGIN_API getMidiControllerAssignment (Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                               Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                               Steinberg::Vst::ParamID& id) override;

    // ChannelContext::IInfoListener
    Steinberg::tresult PLUGIN_API setChannelContextInfos (Steinberg::Vst::IAttributeList* list) override;

private:
    GuardedController() = default;
    ~GuardedController();

    std::atomic<Steinberg::uint32> references { 1 };
    alignas (8) Steinberg::TUID frameworkIid {}; // compared eight bytes at a time

    // One reference to the framework's controller through each of its interfaces.
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IEditController2* controller2 = nullptr;
    Steinberg::Vst::IMidiMapping* midiMapping = nullptr;
    Steinberg::Vst::ChannelContext::IInfoListener* infoListener = nullptr;
};

} // namespace morvelle::Vst3Guard

#pragma GCC diagnostic pop
