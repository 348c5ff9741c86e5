/*
 * Shows the progress of an update. prepareToShow resets the bar and the status line to the start
 * text, then calls loadFirmware. Each poll of update turns the coordinator's report into a
 * ProgressDisplay and applies it. The report may hide the status line, set a new fraction or text,
 * or hide Cancel. It may also switch to "ErrorPanel" or "QuitPanel". paint fills the bar from
 * progressValue, but only while the status line is visible. Cancel broadcasts a cancel and goes
 * one screen back.
 */
#include "ui/screens/ProgressViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"
#include "ui/ScreenLabels.h"
#include "ui/screens/ProgressDisplay.h"

ProgressViewComponent::ProgressViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName ("ProgressPanel");

    title = ScreenLabels::make ("title", "Performing update.\nDo not turn your instrument off.",
                                53.0f, ScreenLabels::titleColour);
    addAndMakeVisible (*title);
    title->setBounds (50, 50, 653, 108);

    firmware = ScreenLabels::make ("firmware", {}, 26.0f, ScreenLabels::explanationColour);
    addAndMakeVisible (*firmware);

    progress = ScreenLabels::make ("progress", startText, 26.0f, ScreenLabels::explanationColour);
    addAndMakeVisible (*progress);

    cancel = ScreenLabels::makeButton ("cancel", "Cancel", this);
    addAndMakeVisible (*cancel);

    // Between the release's name and the bar, where it is read with the status.
    quitNotice = ScreenLabels::make ("quit notice", "The updater will close once the update has finished.",
                                     26.0f, ScreenLabels::accentColour);
    // Added hidden; it shows only when showQuitNotice(true) is called.
    addChildComponent (*quitNotice);
    quitNotice->setBounds (50, 268, 872, 32);

    logo = ScreenFrame::createLogo();
    setSize (971, 600);
    // Hidden until prepareToShow, so paint draws no fill before an update starts.
    progress->setVisible (false);
}

ProgressViewComponent::~ProgressViewComponent()
{
    title.reset();
    firmware.reset();
    progress.reset();
    cancel.reset();
    quitNotice.reset();
    logo.reset();
}

void ProgressViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paintBackground (g, *this, logo.get());

    const juce::Rectangle<float> track ((float) barX, (float) barY, (float) barWidth, (float) barHeight);
    g.setColour (juce::Colour (trackColour));
    g.fillRoundedRectangle (track, barCorner);

    // With progressValue 0.5 the fill is 436 of the 872 px track; with the status line hidden it
    // is 0 at any fraction.
    const auto fill = ProgressDisplay::fillWidth (progressValue, progress->isVisible(), (float) barWidth);

    // A zero-width fill is skipped, so only the dark track shows.
    if (fill > 0.0f)
    {
        g.setColour (juce::Colour (fillColour));
        g.fillRoundedRectangle (track.withWidth (fill), barCorner);
    }

    ScreenFrame::paintTexts (g, *this);
}

void ProgressViewComponent::resized()
{
    firmware->setBounds (50, 230, 600, 30);
    progress->setBounds (50, 400, 638, 65);
    cancel->setBounds (getWidth() - 244, 400, 194, 46);
}

void ProgressViewComponent::prepareToShow()
{
    auto& p = *firmwareManager->pimpl;
    firmware->setText (p.selectedInstrument + " Firmware v" + p.selectedVersion, juce::dontSendNotification);

    // The screen opens on the state of the update being started, never on
    // the placeholder or on an earlier run's last state: the first poll
    // follows the update from there.
    progressValue = 0.0f;
    // The start state is set before loadFirmware, so the first poll updates from "Downloading: 0%"
    // and not from an earlier run's text.
    progress->setText (startText, juce::dontSendNotification);
    progress->setVisible (true);

    firmwareManager->loadFirmware();
}

void ProgressViewComponent::update()
{
    const auto display = ProgressDisplay::from (firmwareManager->getProgress());

    if (! display.statusShown)
    {
        // Hiding the line empties the bar's fill too, which lies outside the
        // line's own area.
        if (progress->isVisible())
        {
            progress->setVisible (false);
            repaint();
        }

        return;
    }

    // A report that is under way shows the line again after an earlier hidden state.
    progress->setVisible (true);

    // An absent fraction keeps the last one. A failed report sets 0 unless its stage gives a
    // fraction of its own.
    if (display.fraction.has_value())
        progressValue = *display.fraction;

    if (display.statusText.has_value())
        progress->setText (*display.statusText, juce::dontSendNotification);

    // Cancel is only ever hidden here, after a completed update.
    if (display.hideCancel)
        cancel->setVisible (false);

    switch (display.next)
    {
        case ProgressDisplay::Next::errorScreen:      viewController->showView ("ErrorPanel"); break;
        case ProgressDisplay::Next::completionScreen: viewController->showView ("QuitPanel"); break;
        case ProgressDisplay::Next::stay:             break;
    }

    // The whole screen is repainted because the bar lies outside the status label's area.
    repaint();
}

void ProgressViewComponent::buttonClicked (juce::Button* button)
{
    if (button != cancel.get())
        return;

    // The engine is told first; going back does not wait for it to stop.
    CancelListeners::broadcastCancel (true);
    viewController->goBack (1);
}

void ProgressViewComponent::showQuitNotice (bool shouldShow)
{
    quitNotice->setVisible (shouldShow);
}

View::KeyRoles ProgressViewComponent::getKeyRoles()
{
    KeyRoles roles;
    // Focus stays off every control, and there is neither a forward nor a back role.
    roles.noFirstFocus = true;
    return roles;
}
