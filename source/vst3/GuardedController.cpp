/*
 * Wraps the framework's edit controller in one object that the host sees instead. wrap queries the
 * framework object for each interface the wrapper serves, keeps one reference per interface, and
 * drops the reference it was handed. Nearly every call goes unchanged to the held interface that
 * declares it; only setParamNormalized checks its value first. Queries for the framework's private
 * interfaces go to the framework object itself, so its component and processor still reach the
 * unwrapped controller. The wrapper's own count starts at one and deletes it at zero, which
 * releases every held reference.
 */
#include "GuardedController.h"

#include <cmath>
#include <cstring>

namespace morvelle::Vst3Guard
{

using namespace Steinberg;

Vst::IEditController* GuardedController::wrap (FUnknown* framework, const TUID frameworkClassId)
{
    auto* guarded = new GuardedController();
    std::memcpy (guarded->frameworkIid, frameworkClassId, sizeof (TUID));
    guarded->controller = query<Vst::IEditController> (framework);
    guarded->controller2 = query<Vst::IEditController2> (framework);
    guarded->midiMapping = query<Vst::IMidiMapping> (framework);
    guarded->unitInfo = query<Vst::IUnitInfo> (framework);
    guarded->connectionPoint = query<Vst::IConnectionPoint> (framework);
    guarded->infoListener = query<Vst::ChannelContext::IInfoListener> (framework);
    // Each held interface carries its own reference, so the one the caller handed in is dropped
    // here, on success and failure alike.
    framework->release();

    if (guarded->controller == nullptr || guarded->controller2 == nullptr || guarded->midiMapping == nullptr
        || guarded->unitInfo == nullptr || guarded->connectionPoint == nullptr || guarded->infoListener == nullptr)
    {
        // Dropping the only reference deletes the wrapper, and its destructor releases whichever
        // interfaces the queries did return.
        guarded->release();
        return nullptr;
    }
    return guarded;
}

GuardedController::~GuardedController()
{
    // Any of these may be null when wrap found the framework object lacking that interface; they
    // go in the reverse of the order wrap queried them.
    releaseIfHeld (infoListener);
    releaseIfHeld (connectionPoint);
    releaseIfHeld (unitInfo);
    releaseIfHeld (midiMapping);
    releaseIfHeld (controller2);
    releaseIfHeld (controller);
}

tresult PLUGIN_API GuardedController::queryInterface (const TUID wanted, void** obj)
{
    // Clearing *obj first leaves it null on every refusal below.
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;

    if (answerQuery<Vst::IEditController, Vst::IEditController2, Vst::IMidiMapping, Vst::IUnitInfo, Vst::IConnectionPoint,
                    Vst::ChannelContext::IInfoListener> (this, wanted, obj))
        return kResultOk;

    // The framework's own: how its component finds this controller and this controller its
    // processor, and its object and dependency interfaces, which only it uses.
    const auto is = [wanted] (const TUID other) { return FUnknownPrivate::iidEqual (wanted, other); };
    // The framework's controller answers these, so the caller receives that object rather than
    // this wrapper; frameworkIid is the class ID copied in wrap.
    if (is (frameworkIid) || is (frameworkProcessorIid) || is (FObject::iid) || is (IDependent::iid))
        return controller->queryInterface (wanted, obj);

    return kNoInterface;
}

uint32 PLUGIN_API GuardedController::addRef() { return ++references; }

uint32 PLUGIN_API GuardedController::release()
{
    // The decremented value is kept in a local because the member is gone once delete this has
    // run.
    const auto left = --references;
    if (left == 0)
        delete this;
    return left;
}

// initialize and terminate pass the host's context straight on, since the wrapper has no state of
// its own to set up.
tresult PLUGIN_API GuardedController::initialize (FUnknown* context) { return controller->initialize (context); }
tresult PLUGIN_API GuardedController::terminate() { return controller->terminate(); }

tresult PLUGIN_API GuardedController::setComponentState (IBStream* state) { return controller->setComponentState (state); }
tresult PLUGIN_API GuardedController::setState (IBStream* state) { return controller->setState (state); }
tresult PLUGIN_API GuardedController::getState (IBStream* state) { return controller->getState (state); }
int32 PLUGIN_API GuardedController::getParameterCount() { return controller->getParameterCount(); }

tresult PLUGIN_API GuardedController::getParameterInfo (int32 paramIndex, Vst::ParameterInfo& info)
{
    return controller->getParameterInfo (paramIndex, info);
}

tresult PLUGIN_API GuardedController::getParamStringByValue (Vst::ParamID id, Vst::ParamValue valueNormalized,
                                                             Vst::String128 string)
{
    return controller->getParamStringByValue (id, valueNormalized, string);
}

tresult PLUGIN_API GuardedController::getParamValueByString (Vst::ParamID id, Vst::TChar* string,
                                                             Vst::ParamValue& valueNormalized)
{
    return controller->getParamValueByString (id, string, valueNormalized);
}

Vst::ParamValue PLUGIN_API GuardedController::normalizedParamToPlain (Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    return controller->normalizedParamToPlain (id, valueNormalized);
}

Vst::ParamValue PLUGIN_API GuardedController::plainParamToNormalized (Vst::ParamID id, Vst::ParamValue plainValue)
{
    return controller->plainParamToNormalized (id, plainValue);
}

Vst::ParamValue PLUGIN_API GuardedController::getParamNormalized (Vst::ParamID id) { return controller->getParamNormalized (id); }

tresult PLUGIN_API GuardedController::setParamNormalized (Vst::ParamID id, Vst::ParamValue value)
{
    // NaN is refused without reaching the framework, so its stored value stays as it was; 0.25 or
    // an infinity goes through untouched.
    if (std::isnan (value))
        return kInvalidArgument;
    return controller->setParamNormalized (id, value);
}

tresult PLUGIN_API GuardedController::setComponentHandler (Vst::IComponentHandler* handler)
{
    return controller->setComponentHandler (handler);
}

IPlugView* PLUGIN_API GuardedController::createView (FIDString name) { return controller->createView (name); }

// The IEditController2 calls go through the pointer queried for that interface, not through
// controller.
tresult PLUGIN_API GuardedController::setKnobMode (Vst::KnobMode mode) { return controller2->setKnobMode (mode); }
tresult PLUGIN_API GuardedController::openHelp (TBool onlyCheck) { return controller2->openHelp (onlyCheck); }
tresult PLUGIN_API GuardedController::openAboutBox (TBool onlyCheck) { return controller2->openAboutBox (onlyCheck); }

tresult PLUGIN_API GuardedController::getMidiControllerAssignment (int32 busIndex, int16 channel,
                                                                   Vst::CtrlNumber midiControllerNumber, Vst::ParamID& id)
{
    return midiMapping->getMidiControllerAssignment (busIndex, channel, midiControllerNumber, id);
}

tresult PLUGIN_API GuardedController::setChannelContextInfos (Vst::IAttributeList* list)
{
    return infoListener->setChannelContextInfos (list);
}

} // namespace morvelle::Vst3Guard
