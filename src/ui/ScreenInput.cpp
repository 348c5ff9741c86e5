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
    // Holds the focus when no control of it has a claim to it (see focusFirst).
    screen.setWantsKeyboardFocus (true);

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
    // that the keyboard is in use. Every one, not only those that take the
    // focus now: a button disabled when the screen is built ("Continue"
    // before a choice) takes it once enabled, and space would never press it.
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

void ScreenInput::shown (juce::Time changeBegan)
{
    focusFirst();

    // A screen shown by a click may take the next click of the same gesture
    // (the second half of a double-click) as one of its own. Showing it can
    // take a while (a reset loads the catalogue), and the next press waits
    // in the queue meanwhile: the hold counts from now.
    const auto lastPress = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();
    const auto doubleClick = juce::RelativeTime::milliseconds (juce::MouseEvent::getDoubleClickTimeout());

    if (changeBegan - lastPress < doubleClick)
    {
        holdingClicks = true;
        clicksBackAt = juce::Time::getCurrentTime() + doubleClick + juce::RelativeTime::milliseconds (clickHoldMarginMs);
        screen.setInterceptsMouseClicks (false, false);
    }

    if (holdingClicks || listFocusPending)
        startTimer (timerMs);
}

void ScreenInput::focusFirst()
{
    auto* list = screen.getKeyRoles().list;

    // The list box counts its rows only when told to (the coordinator's
    // next update may be 100 ms away): the arrows act on the rows shown.
    if (list != nullptr)
        list->updateContent();

    auto* target = firstFocusOf (screen);

    listFocusPending = list != nullptr && target != list && list->isShowing();

    // With no control to take it, the screen itself holds the focus, so that
    // the keys still reach it (Tab finds the first control from there).
    if (target != nullptr)
        target->grabKeyboardFocus();
    else
        screen.grabKeyboardFocus();

    // Also at start-up, when the window first gets the focus before the
    // first scan has listed anything.
    if (listFocusPending)
        startTimer (timerMs);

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

    // A key that comes while the screen itself holds the focus, before the
    // focus has gone on to its first control (that move waits for the
    // toolkit's focus callback), acts on that control.
    if (from == &screen && juce::Component::getCurrentlyFocusedComponent() == &screen
        && ! screen.getKeyRoles().noFirstFocus)
    {
        focusFirst();

        if (auto* first = juce::Component::getCurrentlyFocusedComponent(); first != &screen && screen.isParentOf (first))
            return keyPressed (key, first) || first->keyPressed (key);
    }

    FocusRing::setKeyboardInUse (true);
    listFocusPending = false;
    ring.follow();

    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        moveFocus (! key.getModifiers().isShiftDown());
        return true;
    }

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
    // this screen's controls holding it) the window or the screen itself
    // takes the focus: it goes on to the screen's first control.
    if (screen.isVisible() && focused != nullptr && screen.isShowing()
        && (focused->isParentOf (&screen) || (focused == &screen && ! screen.getKeyRoles().noFirstFocus)))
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
            list->updateContent();    // as in focusFirst: the arrows act on the rows at once
            list->grabKeyboardFocus();
            ring.follow();
        }
    }

    if (! holdingClicks && ! listFocusPending)
        stopTimer();
}

void ScreenInput::moveFocus (bool forwards)
{
    // The toolkit's own Tab stops at the last control of the screen and goes
    // on to whatever lies beyond it: here it goes round the screen.
    auto traverser = screen.createKeyboardFocusTraverser();
    auto controls = traverser != nullptr ? traverser->getAllComponents (&screen) : std::vector<juce::Component*>();

    if (controls.empty())
        return;

    const auto count = (int) controls.size();
    const auto it = std::find (controls.begin(), controls.end(), juce::Component::getCurrentlyFocusedComponent());
    const auto at = it != controls.end() ? (int) std::distance (controls.begin(), it) : -1;

    const auto next = at < 0 ? (forwards ? 0 : count - 1)
                             : (at + (forwards ? 1 : count - 1)) % count;

    controls[(size_t) next]->grabKeyboardFocus();
    ring.follow();
}

void ScreenInput::releaseClicks()
{
    holdingClicks = false;
    screen.setInterceptsMouseClicks (true, true);
}
