#pragma once

#include "ui/ViewController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class FirmwareManager;
class KvTestRunner;
class AurelinViewComponent;
class DunmereViewComponent;
class SolvaneViewComponent;
class Kestrin8ViewComponent;
class ConfirmViewComponent;
class ConnectedDeviceViewComponent;
class ErrorViewComponent;
class OtherDevicesViewComponent;
class MidiDeviceViewComponent;
class ProgressViewComponent;
class QuitViewComponent;
class ScreenInput;

/** The window's content: owns the coordinator and the eleven screens and
    moves between them by component name, keeping a history for going back. */
class MainComponent : public juce::Component,
                      public ViewController
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows the screen of exactly that name; any other name (the empty one
        included) resets the wizard: a fresh catalogue and connector, the
        start screen, an empty history. */
    void showView (juce::String name) override;

    /** Drops count entries of the history and shows the last one left; an
        exhausted history resets. */
    void goBack (int count) override;

    /** Says on the progress screen, or stops saying, that the window will
        close once the update has finished. */
    void showQuitPending (bool pending);

    std::vector<juce::String> history;
    std::unique_ptr<FirmwareManager> firmwareManager;
    std::unique_ptr<KvTestRunner> testRunner;
    std::unique_ptr<AurelinViewComponent> aurelinView;
    std::unique_ptr<DunmereViewComponent> dunmereView;
    std::unique_ptr<SolvaneViewComponent> solvaneView;
    std::unique_ptr<Kestrin8ViewComponent> kestrin8View;
    std::unique_ptr<ConfirmViewComponent> confirmView;
    std::unique_ptr<ConnectedDeviceViewComponent> connectedDeviceView;
    std::unique_ptr<ErrorViewComponent> errorView;
    std::unique_ptr<OtherDevicesViewComponent> otherDevicesView;
    std::unique_ptr<MidiDeviceViewComponent> midiDeviceView;
    std::unique_ptr<ProgressViewComponent> progressView;
    std::unique_ptr<QuitViewComponent> quitView;

    /** The keyboard and mouse rules of each screen, in child order. */
    std::vector<std::unique_ptr<ScreenInput>> screenInputs;

    static constexpr int contentWidth = 971;
    static constexpr int contentHeight = 600;

    void parentHierarchyChanged() override;

private:
    /** The focus and the click hold of a screen just made visible. */
    void shown (juce::Component& screen);

    /** When the screen change under way began. */
    juce::Time changeBegan;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
