#pragma once

#include "ui/KvListBoxModel.h"
#include "ui/KvListBoxModelDelegate.h"
#include "ui/UpdaterLookAndFeel.h"
#include "ui/View.h"
#include "ui/ViewController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class FirmwareManager;

/** The release choice of the Kestrin-8 (component name "Kestrin-8"): a black
    screen of its own without the common frame, its versions, the chosen
    release's notes, "BACK", and "LOAD" while a listed version is chosen. */
class Kestrin8ViewComponent : public View,
                              public KvListBoxModelDelegate,
                              public juce::Button::Listener
{
public:
    explicit Kestrin8ViewComponent (FirmwareManager* manager);
    ~Kestrin8ViewComponent() override;

    void selectedRowsChanged (int row) override;
    std::vector<juce::String> getRows() override;
    void update() override;

    /** Selects the Kestrin-8 and clears the list's selection; the notes, the
        chosen version and "LOAD" stay, unless the version was cleared
        elsewhere meanwhile (another screen, a reset): then "LOAD" goes too,
        as it would otherwise lead on with no version chosen. */
    void prepareToShow() override;

    /** The versions, "LOAD", and "BACK" for Escape. */
    KeyRoles getKeyRoles() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    static constexpr juce::uint32 backgroundColour = 0xff000000;

    FirmwareManager* firmwareManager = nullptr;
    ViewController* viewController = nullptr;

    // Declared before the children, so the list goes before its model.
    std::unique_ptr<KvListBoxModel> listModel;
    UpdaterLookAndFeel lookAndFeel;

    std::unique_ptr<juce::ImageComponent> image;
    std::unique_ptr<juce::Label> title;
    std::unique_ptr<juce::Label> versionCaption;
    std::unique_ptr<juce::ListBox> firmwareListBox;
    std::unique_ptr<juce::TextEditor> releaseNotes;
    std::unique_ptr<juce::Label> notesCaption;
    std::unique_ptr<juce::TextButton> backButton;
    std::unique_ptr<juce::TextButton> loadButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kestrin8ViewComponent)
};
