#include "engine/CancelListener.h"

//==============================================================================
void CancelListeners::broadcastCancel (bool cancel)
{
    if (auto* list = CancelListenerSingleton::getInstance().getListeners())
        list->call ([cancel] (CancelListener& l) { l.setCancel (cancel); });
}

//==============================================================================
CancelListenerSingleton::CancelListenerSingleton()
    : listeners (std::make_unique<CancelListeners>())
{
}

CancelListenerSingleton::~CancelListenerSingleton()
{
    listeners.reset();
}

CancelListenerSingleton& CancelListenerSingleton::getInstance()
{
    static CancelListenerSingleton instance;
    return instance;
}

//==============================================================================
ManagedCancelListener::~ManagedCancelListener()
{
    // Registered<> leaves the list before any part of the object is torn
    // down; an object still listed here would be a bug in its creation.
    jassert (! joined);
}

void ManagedCancelListener::join()
{
    if (auto* list = CancelListenerSingleton::getInstance().getListeners())
    {
        list->add (this);
        joined = true;
    }
}

void ManagedCancelListener::leave()
{
    if (auto* list = CancelListenerSingleton::getInstance().getListeners())
        list->remove (this);

    joined = false;
}
