#include "ui/ScreenInput.h"

#include "ui/KvListBoxModel.h"

namespace
{
    constexpr int timerMs = 50;

    int rowsOf (juce::ListBox& list)
    {
        auto* model = list.getModel();
        return model != nullptr ? model->getNumRows() : 0;
    }
}

ScreenInput::ScreenInput (View& s)
    : screen (s)
{
    // Tab goes round this screen's controls; the other screens are hidden
    // and have none to offer.
    screen.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    screen.addChildComponent (ring);
    listenToKeysOf (screen);

    if (auto* list = screen.getKeyRoles().list)
        if (auto* model = dynamic_cast<KvListBoxModel*> (list->getModel()))
            model->onRowChosen = [this] (int row) { chooseRow (row); };

    juce::Desktop::getInstance().addFocusChangeListener (this);
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

ScreenInput::~ScreenInput()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    if (auto* list = screen.getKeyRoles().list)
        if (auto* model = dynamic_cast<KvListBoxModel*> (list->getModel()))
            model->onRowChosen = nullptr;

    std::function<void (juce::Component&)> forget = [&] (juce::Component& c)
    {
        c.removeKeyListener (this);

        for (auto* child : c.getChildren())
            forget (*child);
    };

    forget (screen);
    screen.removeChildComponent (&ring);
}

void ScreenInput::listenToKeysOf (juce::Component& c)
{
    // A control that uses a key itself (a list its arrows) does so before
    // its parents hear of it: so every control is listened to, to know
    // that the keyboard is in use.
    if (&c == &screen || c.getWantsKeyboardFocus())
        c.addKeyListener (this);

    for (auto* child : c.getChildren())
        listenToKeysOf (*child);
}

juce::Component* ScreenInput::firstFocusOf (View& view)
{
    const auto roles = view.getKeyRoles();
    const auto takes = [] (juce::Component* c) { return c != nullptr && c->isShowing() && c->isEnabled(); };

    if (roles.noFirstFocus)
        return nullptr;

    if (takes (roles.first))
        return roles.first;

    if (roles.list != nullptr && takes (roles.list) && rowsOf (*roles.list) > 0)
        return roles.list;

    if (takes (roles.forward))
        return roles.forward;

    // Nothing to move forward with yet: the first control in reading order
    // other than the empty list (the way back, where there is one).
    if (auto traverser = view.createKeyboardFocusTraverser())
        for (auto* c : traverser->getAllComponents (&view))
            if (c != roles.list)
                return c;

    return nullptr;
}

void ScreenInput::shown()
{
    focusFirst();

    // A screen shown by a click may take the next click of the same gesture
    // (the second half of a double-click) as one of its own.
    const auto lastPress = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();
    const auto doubleClick = juce::RelativeTime::milliseconds (juce::MouseEvent::getDoubleClickTimeout());

    if (juce::Time::getCurrentTime() - lastPress < doubleClick)
    {
        holdingClicks = true;
        clicksBackAt = lastPress + doubleClick + juce::RelativeTime::milliseconds (clickHoldMarginMs);
        screen.setInterceptsMouseClicks (false, false);
    }

    if (holdingClicks || listFocusPending)
        startTimer (timerMs);
}

void ScreenInput::focusFirst()
{
    auto* target = firstFocusOf (screen);
    auto* list = screen.getKeyRoles().list;

    listFocusPending = list != nullptr && target != list && list->isShowing();

    if (target != nullptr)
        target->grabKeyboardFocus();
    else if (screen.hasKeyboardFocus (true))
        juce::Component::unfocusAllComponents();

    ring.follow();
}

void ScreenInput::chooseRow (int row)
{
    auto* list = screen.getKeyRoles().list;

    if (list == nullptr || ! list->isRowSelected (row))
        return;

    // The forward button is asked for after the selection: on the start
    // screen it is "Continue" only once a row is selected.
    if (auto* forward = screen.getKeyRoles().forward; canPress (forward))
        forward->triggerClick();
}

bool ScreenInput::canPress (juce::Button* button)
{
    return button != nullptr && button->isShowing() && button->isEnabled();
}

bool ScreenInput::keyPressed (const juce::KeyPress& key, juce::Component* from)
{
    if (! screen.isVisible())
        return false;

    FocusRing::setKeyboardInUse (true);
    listFocusPending = false;
    ring.follow();

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        if (auto* back = screen.getKeyRoles().back; canPress (back))
        {
            back->triggerClick();
            return true;
        }

        return false;
    }

    if (key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::spaceKey))
    {
        if (auto* button = dynamic_cast<juce::Button*> (from))
        {
            if (canPress (button))
                button->triggerClick();

            return true;
        }
    }

    return false;
}

void ScreenInput::globalFocusChanged (juce::Component* focused)
{
    // At start-up (and whenever the window gets the focus back with none of
    // this screen's controls holding it) the window itself takes the focus:
    // it goes on to the screen's first control.
    if (screen.isVisible() && focused != nullptr && screen.isShowing()
        && (focused == screen.getTopLevelComponent() || focused->isParentOf (&screen) || focused == &screen))
    {
        focusFirst();
        return;
    }

    ring.follow();
}

void ScreenInput::mouseDown (const juce::MouseEvent& e)
{
    FocusRing::setKeyboardInUse (false);
    listFocusPending = false;
    ring.follow();

    if (holdingClicks && e.getNumberOfClicks() <= 1)
        releaseClicks();
}

void ScreenInput::timerCallback()
{
    if (holdingClicks && juce::Time::getCurrentTime() >= clicksBackAt)
        releaseClicks();

    if (listFocusPending)
    {
        auto* list = screen.getKeyRoles().list;

        if (! screen.isVisible() || list == nullptr)
            listFocusPending = false;
        else if (rowsOf (*list) > 0 && list->isShowing())
        {
            listFocusPending = false;
            list->grabKeyboardFocus();
            ring.follow();
        }
    }

    if (! holdingClicks && ! listFocusPending)
        stopTimer();
}

void ScreenInput::releaseClicks()
{
    holdingClicks = false;
    screen.setInterceptsMouseClicks (true, true);
}
