/*
 * The completion screen "QuitPanel". Each time it is shown, it writes its message from the
 * coordinator's chosen instrument and version. Its one button, also its forward key, asks the
 * running application to quit.
 */
#include "ui/screens/QuitViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"
#include "ui/ScreenLabels.h"

QuitViewComponent::QuitViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName ("QuitPanel");

    title = ScreenLabels::make ("title", "Firmware update complete.", 53.0f, ScreenLabels::titleColour);
    addAndMakeVisible (*title);
    title->setBounds (50, 50, 663, 54);

    // Empty until prepareToShow fills in the instrument and version.
    text = ScreenLabels::make ("text", {}, 26.0f, ScreenLabels::explanationColour);
    addAndMakeVisible (*text);

    quit = ScreenLabels::makeButton ("quit", "Quit Updater", this);
    addAndMakeVisible (*quit);

    logo = ScreenFrame::createLogo();
    setSize (971, 600);
}

QuitViewComponent::~QuitViewComponent()
{
    title.reset();
    text.reset();
    quit.reset();
    logo.reset();
}

void QuitViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), {});
}

void QuitViewComponent::resized()
{
    text->setBounds (50, 163, 502, 160);
    quit->setBounds (50, 414, 360, 46);
}

void QuitViewComponent::prepareToShow()
{
    auto& p = *firmwareManager->pimpl;
    // The text is built at show time, so it names whatever instrument and version the coordinator
    // holds then. For a version "2.1" it ends its first sentence with the instrument's name, "
    // v2.1".
    text->setText ("Your " + p.selectedInstrument + " has been successfully updated to "
                       + p.selectedInstrument + " v" + p.selectedVersion + "\n\n"
                       + "If you want to update another instrument, please quit and restart the updater.",
                   juce::dontSendNotification);
}

void QuitViewComponent::buttonClicked (juce::Button* button)
{
    // Only the Quit button acts; any other button is ignored.
    if (button != quit.get())
        return;

    // The application decides how to quit (it waits for a transfer that is
    // still running). There is none when the screen runs outside the app.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

// Quit is the only key role, set as forward; no list or back control is given.
View::KeyRoles QuitViewComponent::getKeyRoles()
{
    KeyRoles roles;
    roles.forward = quit.get();
    return roles;
}
