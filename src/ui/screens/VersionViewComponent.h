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

/** The release choice of one instrument model: its versions on the left, the
    chosen release's notes on the right, "Go Back" and "Continue".

    The Solvane, Dunmere and Aurelin screens are this one design; they differ
    only in the details their Layout gives (names, a few bounds, the order of
    the children and whether the title and guide may be squeezed). */
class VersionViewComponent : public View,
                             public KvListBoxModelDelegate,
                             public juce::Button::Listener
{
public:
    /** The children, for giving their order. */
    enum class Child
    {
        versionCaption,
        list,
        releaseNotes,
        notesCaption,
        goBack,
        next,
        title,
        guide
    };

    /** What one model's screen makes of the common design. */
    struct Layout
    {
        juce::String modelName;   //< also the screen's component name, the key of showView()
        juce::String titleText;

        juce::String titleName = "welcome label";
        juce::String notesCaptionName = "notes label";
        juce::String nextName = "new button";
        juce::String versionCaptionName = "version label";

        juce::Rectangle<int> titleBounds { 575, 50, 377, 54 };
        juce::Rectangle<int> notesCaptionBounds { 221, 54, 148, 18 };
        juce::Rectangle<int> versionCaptionBounds { 45, 53, 102, 18 };

        /** When false, the title and guide keep the library's label border
            and may be squeezed sideways to fit. */
        bool unsqueezeTitleAndGuide = true;

        std::vector<Child> order { Child::versionCaption, Child::list, Child::releaseNotes, Child::notesCaption,
                                   Child::goBack, Child::next, Child::title, Child::guide };
    };

    VersionViewComponent (FirmwareManager* manager, Layout layout);
    ~VersionViewComponent() override;

    void selectedRowsChanged (int row) override;
    std::vector<juce::String> getRows() override;
    void update() override;

    /** Selects this screen's model, forgets the chosen version and shows the
        placeholder. "Continue" is disabled too: the list's selection is
        cleared here, so without it a version chosen on an earlier showing
        would lead on to the confirmation with no version selected. */
    void prepareToShow() override;

    /** The versions, "Continue", and "Go Back" for Escape. */
    KeyRoles getKeyRoles() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    /** The read-only, word-wrapped text box of the release notes, shared with
        the Kestrin-8 screen. */
    static std::unique_ptr<juce::TextEditor> makeReleaseNotes (const juce::Font& font);

    static constexpr const char* placeholderText =
        "No firmware version is selected. Please select a version from the version list.";
    static constexpr juce::uint32 placeholderColour = 0x80c0c0c0;
    static constexpr juce::uint32 notesColour = 0xffc0c0c0;

    static constexpr int rowHeight = 35;

    FirmwareManager* firmwareManager = nullptr;
    ViewController* viewController = nullptr;

    // Declared before the children, so the list goes before its model.
    std::unique_ptr<KvListBoxModel> listModel;
    UpdaterLookAndFeel lookAndFeel;

    std::unique_ptr<juce::Label> versionCaption;
    std::unique_ptr<juce::ListBox> firmwareListBox;
    std::unique_ptr<juce::TextEditor> releaseNotes;
    std::unique_ptr<juce::Label> notesCaption;
    std::unique_ptr<juce::TextButton> goBackButton;
    std::unique_ptr<juce::TextButton> continueButton;
    std::unique_ptr<juce::Label> title;
    std::unique_ptr<juce::Label> guide;
    std::unique_ptr<juce::Drawable> logo;

private:
    void showNotes (const juce::String& text, juce::uint32 colour);

    const Layout layout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionViewComponent)
};
