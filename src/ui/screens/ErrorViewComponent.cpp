/*
 * Shows why an update failed, together with the instrument, MIDI port and release that were
 * chosen, and offers to quit or to start over. The constructor builds captions, value fields and
 * two buttons. Each time the screen is shown, prepareToShow copies the selections and the progress
 * message from the manager into those fields, and nothing changes them afterwards. Quit asks the
 * running application to quit; Start Over passes an empty name to the navigation, which resets the
 * wizard.
 */
#include "ui/screens/ErrorViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"
#include "ui/ScreenLabels.h"

ErrorViewComponent::ErrorViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    // Not registered for polling: the texts are set when the screen is shown, and stay.
    setName ("ErrorPanel");

    // Creates a label through ScreenLabels, stores it in the given member and adds it as a visible
    // child. The justification defaults to top left; only the three value fields pass top right,
    // so their text lines up against the right edge.
    const auto add = [this] (std::unique_ptr<juce::Label>& field, const char* name, const juce::String& text,
                             float size, juce::uint32 colour,
                             juce::Justification justification = juce::Justification::topLeft)
    {
        field = ScreenLabels::make (name, text, size, colour, justification);
        addAndMakeVisible (*field);
    };

    add (errorCode, "error code", "Error", 36.0f, ScreenLabels::accentColour);
    errorCode->setBounds (50, 50, 347, 36);
    add (title, "title", "There was a problem\ndownloading the update", 53.0f, ScreenLabels::titleColour);
    add (guide, "guide", "If this issue persists please consult the FAQ, and/or contact service.",
         18.0f, ScreenLabels::explanationColour);
    add (instrument, "instrument", "Instrument:", 26.0f, ScreenLabels::titleColour);
    add (midi, "midi", "MIDI Port\n", 26.0f, ScreenLabels::titleColour);
    add (version, "version", "Firmware version:", 26.0f, ScreenLabels::titleColour);

    quit = ScreenLabels::makeButton ("quit", "Quit", this);
    addAndMakeVisible (*quit);
    quit->setBounds (574, 414, 136, 46);

    startOver = ScreenLabels::makeButton ("start over", "Start Over", this);
    addAndMakeVisible (*startOver);

    // Empty until prepareToShow copies the manager's instrument, MIDI device and version into
    // them.
    add (instrumentField, "instrument field", {}, 26.0f, ScreenLabels::explanationColour, juce::Justification::topRight);
    add (midiField, "midi field", {}, 26.0f, ScreenLabels::explanationColour, juce::Justification::topRight);
    add (versionField, "version field", {}, 26.0f, ScreenLabels::explanationColour, juce::Justification::topRight);

    logo = ScreenFrame::createLogo();
    icon = ScreenFrame::createErrorIcon();
    setSize (971, 600);
}

ErrorViewComponent::~ErrorViewComponent()
{
    errorCode.reset();
    title.reset();
    guide.reset();
    instrument.reset();
    midi.reset();
    version.reset();
    quit.reset();
    startOver.reset();
    instrumentField.reset();
    midiField.reset();
    versionField.reset();
    logo.reset();
    icon.reset();
}

void ErrorViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), {});

    // The icon is drawn after the frame, so it lies over it. At the screen's width of 971 it spans
    // x 675 to 825 and y 96 to 246; a null icon draws nothing.
    if (icon != nullptr)
        icon->drawWithin (g, { (float) (getWidth() - iconRightOffset), (float) iconY, (float) iconSize, (float) iconSize },
                          juce::RectanglePlacement::stretchToFit, 1.0f);
}

void ErrorViewComponent::resized()
{
    title->setBounds (50, 106, 558, 129);
    guide->setBounds (50, 251, 555, 26);
    instrument->setBounds (50, 373, 190, 25);
    midi->setBounds (50, 404, 190, 25);
    version->setBounds (50, 435, 190, 25);
    startOver->setBounds (720, 414, 201, 46);
    instrumentField->setBounds (200, 376, 240, 25);
    midiField->setBounds (192, 404, 248, 27);
    versionField->setBounds (240, 433, 200, 25);
}

void ErrorViewComponent::prepareToShow()
{
    auto& p = *firmwareManager->pimpl;
    instrumentField->setText (p.selectedInstrument, juce::dontSendNotification);
    midiField->setText (p.selectedMidiDevice, juce::dontSendNotification);
    versionField->setText (p.selectedVersion, juce::dontSendNotification);

    // An empty message leaves the title as it last was: either the constructor's heading or the
    // message of an earlier failure.
    const auto message = firmwareManager->getProgress().message;

    if (message.isNotEmpty())
        title->setText (message, juce::dontSendNotification);
}

void ErrorViewComponent::buttonClicked (juce::Button* button)
{
    if (button == quit.get())
    {
        // getInstance returns null when no application object exists; then Quit does nothing.
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
    else if (button == startOver.get())
    {
        // Any name that no screen carries resets the wizard.
        viewController->showView ({});
    }
}

View::KeyRoles ErrorViewComponent::getKeyRoles()
{
    KeyRoles roles;
    // Only Start Over has a role: Return restarts the wizard, and no back control is named for
    // Escape.
    roles.forward = startOver.get();
    return roles;
}
