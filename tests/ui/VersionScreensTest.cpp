/*
 * Tests of the four version-picking screens. Solvane, Dunmere and Aurelin share
 * VersionViewComponent and run as one parameterised suite, while Kestrin8ViewComponent has its own
 * fixture. A last suite reaches all four through the main window's navigation. Each fixture holds
 * a test Catalogue, a FirmwareManager and a Navigation recorder. It shows the screen by
 * prepareToShow, setVisible, then update, and then selects rows and clicks buttons. The checks
 * cover the manager's pimpl selections, the release-notes text and its rendered level, whether the
 * next button is available, the recorded navigation calls and the child bounds.
 */
#include "ScreenTestSupport.h"

#include "engine/FirmwareManager.h"
#include "support/MessagePump.h"
#include "ui/screens/AurelinViewComponent.h"
#include "ui/screens/DunmereViewComponent.h"
#include "ui/screens/Kestrin8ViewComponent.h"
#include "ui/screens/SolvaneViewComponent.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ScreenTest;

namespace
{
    using Calls = std::vector<juce::String>;

    /** The brightest red level drawn in the text box: its text is grey on a
        darker grey, so this is the text colour as it reaches the screen
        (a half-transparent grey comes out much darker than an opaque one). */
    int brightestTextLevel (juce::TextEditor& editor)
    {
        // Takes the red channel of every pixel and keeps the maximum. Text and box are both grey,
        // so red alone gives the level.
        const auto image = snapshot (editor);
        int brightest = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                brightest = juce::jmax (brightest, (int) image.getPixelAt (x, y).getRed());

        return brightest;
    }

    // 0xc0 over the 0x45 of the box: opaque gives 0xc0, half-transparent about 0x82.
    constexpr int opaqueNotesLevel = 0xc0;
    // Half-opaque blend of 0xc0 over 0x45: 0x45 + 123 * 128 / 255 = 69 + 61 = 130, which is 0x82
    // after integer division.
    constexpr int placeholderLevel = 0x45 + (0xc0 - 0x45) * 0x80 / 0xff;

    // Overloads for the unique_ptr members so one bounds() list below can mix labels and buttons.
    juce::Rectangle<int> boundsOf (const std::unique_ptr<juce::Label>& c)      { return c->getBounds(); }
    juce::Rectangle<int> boundsOf (const std::unique_ptr<juce::TextButton>& c) { return c->getBounds(); }

    //==============================================================================
    struct ScreenCase
    {
        const char* name;
        // Builds one concrete screen on the given manager and returns it as the shared base type.
        std::function<std::unique_ptr<VersionViewComponent> (FirmwareManager*)> make;
    };

    // Lets gtest print a case by its model name in failure messages instead of as raw bytes.
    void PrintTo (const ScreenCase& c, std::ostream* os) { *os << c.name; }

    // Order matters: the children-order test below picks entries by index, with 1 being the
    // Dunmere.
    const ScreenCase versionScreens[] {
        { "Solvane", [] (FirmwareManager* m) -> std::unique_ptr<VersionViewComponent> { return std::make_unique<SolvaneViewComponent> (m); } },
        { "Dunmere", [] (FirmwareManager* m) -> std::unique_ptr<VersionViewComponent> { return std::make_unique<DunmereViewComponent> (m); } },
        { "Aurelin", [] (FirmwareManager* m) -> std::unique_ptr<VersionViewComponent> { return std::make_unique<AurelinViewComponent> (m); } },
    };

    /** One of the three screens over the test catalogue, shown as the main
        component shows it: prepared, then polled by the coordinator. */
    class VersionScreen : public ::testing::TestWithParam<ScreenCase>
    {
    protected:
        void SetUp() override
        {
            screen = GetParam().make (&manager);
            // The recorder stores each navigation request as a string such as "show ConfirmPanel"
            // or "back 1", which the tests compare as a list.
            screen->viewController = &navigation;
            show();
        }

        // Same three steps, in the order the main component uses. Tests call it again to show a
        // screen a second time.
        void show()
        {
            screen->prepareToShow();
            screen->setVisible (true);
            screen->update();
        }

        Catalogue catalogue;
        FirmwareManager manager;
        Navigation navigation;
        std::unique_ptr<VersionViewComponent> screen;

        // Direct access to the manager's current instrument and version, so tests can read or
        // overwrite them.
        FirmwareManager::Pimpl& selections() { return *manager.pimpl; }
    };

    TEST_P (VersionScreen, ListsTheModelsVersionsWithThePlaceholder)
    {
        EXPECT_EQ (screen->getName(), GetParam().name);
        EXPECT_EQ (selections().selectedInstrument, GetParam().name);
        // The test catalogue gives each of these models three versions.
        EXPECT_EQ (screen->firmwareListBox->getModel()->getNumRows(), 3);
        EXPECT_EQ (screen->releaseNotes->getText(), VersionViewComponent::placeholderText);
        EXPECT_EQ (screen->releaseNotes->findColour (juce::TextEditor::textColourId),
                   juce::Colour (VersionViewComponent::placeholderColour));
        // Allows 4 levels either side of the computed 0x82, so the placeholder is rendered
        // half-transparent, not just set to a grey colour.
        EXPECT_NEAR (brightestTextLevel (*screen->releaseNotes), placeholderLevel, 4);
        EXPECT_FALSE (screen->continueButton->isEnabled());
    }

    TEST_P (VersionScreen, SelectingARowShowsItsNotesAndLeadsOn)
    {
        // Row 2 is version "2.0", whose notes are thirdNotes followed by a newline.
        screen->firmwareListBox->selectRow (2);

        EXPECT_EQ (selections().selectedVersion, "2.0");
        EXPECT_EQ (screen->releaseNotes->getText(), juce::String (thirdNotes) + "\n");
        EXPECT_EQ (screen->releaseNotes->findColour (juce::TextEditor::textColourId),
                   juce::Colour (VersionViewComponent::notesColour));
        EXPECT_NEAR (brightestTextLevel (*screen->releaseNotes), opaqueNotesLevel, 2);
        ASSERT_TRUE (screen->continueButton->isEnabled());

        // Continue is expected to ask for the confirmation panel and nothing else.
        click (*screen->continueButton);
        EXPECT_EQ (navigation.calls, Calls { "show ConfirmPanel" });

        // Another row replaces the notes; an empty description leaves just the newline.
        screen->firmwareListBox->selectRow (1);
        // Row 1 is version "1.1", which has an empty description.
        EXPECT_EQ (selections().selectedVersion, "1.1");
        EXPECT_EQ (screen->releaseNotes->getText(), "\n");
    }

    TEST_P (VersionScreen, ShowingAgainForgetsTheChoice)
    {
        screen->firmwareListBox->selectRow (0);
        // Overwritten so the next showing must set the instrument back to this screen's model.
        selections().selectedInstrument = "Another";

        show();

        EXPECT_EQ (selections().selectedInstrument, GetParam().name);
        EXPECT_EQ (selections().selectedVersion, "");
        EXPECT_EQ (screen->firmwareListBox->getNumSelectedRows(), 0);
        EXPECT_EQ (screen->releaseNotes->getText(), VersionViewComponent::placeholderText);
        EXPECT_NEAR (brightestTextLevel (*screen->releaseNotes), placeholderLevel, 4);

        // Otherwise it would lead on to the confirmation with no version chosen.
        EXPECT_FALSE (screen->continueButton->isEnabled());
        // A click on a disabled button must record no navigation at all.
        click (*screen->continueButton);
        EXPECT_TRUE (navigation.calls.empty());
    }

    TEST_P (VersionScreen, ASelectionBeyondTheListKeepsTheNotesButNotTheChoice)
    {
        screen->firmwareListBox->selectRow (0);

        // What the list reports when it counted more rows than the catalogue now has.
        screen->selectedRowsChanged (3);

        // A reported row past the end disables continue and clears the version, yet row 0's notes
        // stay, still at full opacity.
        EXPECT_FALSE (screen->continueButton->isEnabled());
        EXPECT_EQ (selections().selectedVersion, "");
        EXPECT_EQ (screen->releaseNotes->getText(), juce::String (firstNotes) + "\n");
        EXPECT_NEAR (brightestTextLevel (*screen->releaseNotes), opaqueNotesLevel, 2);
    }

    TEST_P (VersionScreen, GoBackGoesOneStepBack)
    {
        click (*screen->goBackButton);
        EXPECT_EQ (navigation.calls, Calls { "back 1" });
    }

    TEST_P (VersionScreen, AnotherWidthMovesOnlyContinueAndTheGuide)
    {
        // Everything except continue and the guide, taken before and after the resize and compared
        // as one list.
        auto bounds = [this]
        {
            return std::vector<juce::Rectangle<int>> { boundsOf (screen->versionCaption), screen->firmwareListBox->getBounds(),
                                                       screen->releaseNotes->getBounds(), boundsOf (screen->notesCaption),
                                                       boundsOf (screen->goBackButton), boundsOf (screen->title) };
        };

        // At the starting size continue sits at x 753 and the guide is 394 wide. At 1100 wide
        // continue moves to 882 and the guide grows to 523, both by 129 pixels.
        EXPECT_EQ (screen->continueButton->getBounds(), juce::Rectangle<int> (753, 414, 169, 46));
        EXPECT_EQ (screen->guide->getBounds(), juce::Rectangle<int> (575, 166, 394, 65));
        const auto before = bounds();

        screen->setSize (1100, 600);

        EXPECT_EQ (screen->continueButton->getBounds(), juce::Rectangle<int> (882, 414, 169, 46));
        EXPECT_EQ (screen->guide->getBounds(), juce::Rectangle<int> (575, 166, 523, 65));
        EXPECT_EQ (bounds(), before);
    }

    // Names each instance after its model, so results read Models/VersionScreen.Test/Solvane.
    INSTANTIATE_TEST_SUITE_P (Models, VersionScreen, ::testing::ValuesIn (versionScreens),
                              [] (const auto& test) { return std::string (test.param.name); });

    //==============================================================================
    TEST (VersionScreens, AModelWithoutReleasesKeepsThePlaceholder)
    {
        // A catalogue whose releases cannot be read, so the screen gets no rows.
        Catalogue catalogue (Catalogue::Releases::unreadable);
        FirmwareManager manager;
        SolvaneViewComponent screen (&manager);
        screen.prepareToShow();
        screen.update();

        EXPECT_EQ (screen.firmwareListBox->getModel()->getNumRows(), 0);
        // Selecting row 0 of an empty list must select nothing and change nothing.
        screen.firmwareListBox->selectRow (0);

        EXPECT_EQ (screen.firmwareListBox->getNumSelectedRows(), 0);
        EXPECT_EQ (manager.pimpl->selectedVersion, "");
        EXPECT_EQ (screen.releaseNotes->getText(), VersionViewComponent::placeholderText);
        EXPECT_FALSE (screen.continueButton->isEnabled());
    }

    /** The Dunmere's screen differs from the other two in its children's
        order, names and some bounds, and lets its title and guide squeeze. */
    TEST (VersionScreens, EachScreenHasItsChildrenInItsOwnOrderAndNames)
    {
        struct Expected
        {
            // A reference into versionScreens, used both to build the screen and to name the
            // trace.
            const ScreenCase& screen;
            juce::StringArray names;
            juce::Rectangle<int> title, notesCaption, versionCaption;
            bool unsqueezed;
        };

        // Child names in child order for Solvane and Aurelin; "new button" appears twice, once for
        // each button.
        const juce::StringArray common { "version label", "firmwareListBox", "release notes", "notes label",
                                         "new button", "new button", "welcome label", "guide" };

        // The Dunmere entry differs in child order and names, in the three bounds, and in having
        // its labels squeezable.
        const Expected table[] {
            { versionScreens[0], common, { 575, 50, 377, 54 }, { 221, 54, 148, 18 }, { 45, 53, 102, 18 }, true },
            { versionScreens[2], common, { 575, 50, 377, 54 }, { 221, 54, 148, 18 }, { 45, 53, 102, 18 }, true },
            { versionScreens[1],
              { "release notes", "new label", "", "firmwareListBox", "new button", "Continue", "new label", "guide" },
              { 575, 50, 390, 54 }, { 221, 54, 160, 24 }, { 45, 53, 100, 24 }, false },
        };

        Catalogue catalogue;
        FirmwareManager manager;

        for (auto& expected : table)
        {
            SCOPED_TRACE (expected.screen.name);
            auto screen = expected.screen.make (&manager);

            juce::StringArray names;
            for (auto* child : screen->getChildren())
                names.add (child->getName());

            EXPECT_EQ (names, expected.names);
            EXPECT_EQ (screen->title->getBounds(), expected.title);
            EXPECT_EQ (screen->notesCaption->getBounds(), expected.notesCaption);
            EXPECT_EQ (screen->versionCaption->getBounds(), expected.versionCaption);
            // Each title is the model name followed by " updater".
            EXPECT_EQ (screen->title->getText(), expected.screen.name + juce::String (" updater"));

            for (auto* label : { screen->title.get(), screen->guide.get() })
            {
                // Unsqueezed means a minimum horizontal scale of exactly 1 and a zero border. The
                // Dunmere is expected to have neither.
                EXPECT_EQ (label->getMinimumHorizontalScale() == 1.0f, expected.unsqueezed);
                EXPECT_EQ (label->getBorderSize() == juce::BorderSize<int> (0), expected.unsqueezed);
            }
        }
    }

    //==============================================================================
    class Kestrin8Screen : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            screen.viewController = &navigation;
            // Sized explicitly to 971 by 600, which is the first layout case below.
            screen.setSize (971, 600);
            show();
        }

        void show()
        {
            screen.prepareToShow();
            screen.setVisible (true);
            screen.update();
        }

        /** Every pixel that no visible child covers. */
        void expectBlackAroundTheChildren()
        {
            // A pixel counts as covered when it lies inside any visible child's bounds. Every
            // other pixel must be opaque black, so hidden children such as a hidden load button
            // must leave black behind them.
            const auto image = snapshot (screen);
            int wrong = 0;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    bool covered = false;

                    for (auto* child : screen.getChildren())
                        covered = covered || (child->isVisible() && child->getBounds().contains (x, y));

                    if (! covered && image.getPixelAt (x, y) != juce::Colour (0xff000000))
                        ++wrong;
                }

            EXPECT_EQ (wrong, 0);
        }

        Catalogue catalogue;
        FirmwareManager manager;
        Navigation navigation;
        Kestrin8ViewComponent screen { &manager };

        FirmwareManager::Pimpl& selections() { return *manager.pimpl; }
    };

    TEST_F (Kestrin8Screen, FirstShowingListsItsVersionsWithoutNotesOrLoad)
    {
        EXPECT_EQ (screen.getName(), "Kestrin-8");
        EXPECT_EQ (selections().selectedInstrument, "Kestrin-8");
        EXPECT_EQ (screen.firmwareListBox->getModel()->getNumRows(), 3);
        // Unlike the other three, this screen starts with empty notes rather than the placeholder.
        EXPECT_EQ (screen.releaseNotes->getText(), "");
        // Load stays hidden until a version is chosen.
        EXPECT_FALSE (screen.loadButton->isVisible());
        expectBlackAroundTheChildren();
    }

    TEST_F (Kestrin8Screen, SelectingARowShowsLoadWhichLeadsOn)
    {
        screen.firmwareListBox->selectRow (2);

        EXPECT_EQ (selections().selectedVersion, "2.0");
        EXPECT_EQ (screen.releaseNotes->getText(), juce::String (thirdNotes) + "\n");
        EXPECT_NEAR (brightestTextLevel (*screen.releaseNotes), opaqueNotesLevel, 2);
        ASSERT_TRUE (screen.loadButton->isVisible());
        expectBlackAroundTheChildren();

        click (*screen.loadButton);
        EXPECT_EQ (navigation.calls, Calls { "show ConfirmPanel" });

        click (*screen.backButton);
        // Calls accumulate in order, so back is recorded after the earlier confirmation request.
        EXPECT_EQ (navigation.calls, (Calls { "show ConfirmPanel", "back 1" }));
    }

    TEST_F (Kestrin8Screen, ASelectionBeyondTheListHidesLoadButKeepsTheNotes)
    {
        screen.firmwareListBox->selectRow (0);
        // The same past-the-end report as in the shared suite: load hides and the version clears,
        // but the notes stay.
        screen.selectedRowsChanged (3);

        EXPECT_FALSE (screen.loadButton->isVisible());
        EXPECT_EQ (selections().selectedVersion, "");
        EXPECT_EQ (screen.releaseNotes->getText(), juce::String (firstNotes) + "\n");
    }

    TEST_F (Kestrin8Screen, ShowingAgainKeepsTheChoiceItsNotesAndLoad)
    {
        screen.firmwareListBox->selectRow (0);
        selections().selectedInstrument = "Another";

        show();

        // Showing again restores the instrument and clears the list's selection, but keeps the
        // version "1.0", its notes and the load button.
        EXPECT_EQ (selections().selectedInstrument, "Kestrin-8");
        EXPECT_EQ (screen.firmwareListBox->getNumSelectedRows(), 0);
        EXPECT_EQ (selections().selectedVersion, "1.0");
        EXPECT_EQ (screen.releaseNotes->getText(), juce::String (firstNotes) + "\n");
        EXPECT_TRUE (screen.loadButton->isVisible());
    }

    TEST_F (Kestrin8Screen, AChoiceClearedElsewhereTakesLoadAwayOnTheNextShowing)
    {
        screen.firmwareListBox->selectRow (0);

        // As the port screen or a reset do before this screen is shown again.
        selections().selectedVersion = {};
        // With the version cleared in the manager, the next showing must hide load even though the
        // screen had shown it.
        show();

        EXPECT_FALSE (screen.loadButton->isVisible());
    }

    TEST_F (Kestrin8Screen, LayoutFollowsTheScreensSize)
    {
        struct Case { int width, height; juce::Rectangle<int> list, notes, back, load; };

        // From 971 by 600 to 1100 by 700: list and notes grow 100 taller, the notes grow 129
        // wider, and back and load move 129 right and 100 down.
        const Case cases[] {
            { 971, 600, { 24, 155, 120, 420 }, { 174, 155, 621, 420 }, { 805, 551, 150, 24 }, { 805, 517, 150, 24 } },
            { 1100, 700, { 24, 155, 120, 520 }, { 174, 155, 750, 520 }, { 934, 651, 150, 24 }, { 934, 617, 150, 24 } },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.width);
            screen.setSize (c.width, c.height);
            EXPECT_EQ (screen.firmwareListBox->getBounds(), c.list);
            EXPECT_EQ (screen.releaseNotes->getBounds(), c.notes);
            EXPECT_EQ (screen.backButton->getBounds(), c.back);
            EXPECT_EQ (screen.loadButton->getBounds(), c.load);
        }
    }

    //==============================================================================
    /** Through the window's own navigation: the screens are found by their
        model names and lead on to the confirmation with the choice made. */
    class VersionScreensInTheWindow : public ::testing::TestWithParam<const char*>
    {
    protected:
        // Declared before main, so the rig exists when main is bound to its component.
        Rig rig;
        MainComponent& main = rig.main();
    };

    TEST_P (VersionScreensInTheWindow, AChoiceLeadsToTheConfirmationAndBack)
    {
        const juce::String model (GetParam());
        // Screens are reached by their model name through the main component.
        main.showView (model);
        ASSERT_EQ (rig.visibleScreenName(), model);

        juce::ListBox* list = nullptr;
        juce::Button* next = nullptr;
        std::function<bool()> nextAvailable;

        if (model == "Kestrin-8")
        {
            list = main.kestrin8View->firmwareListBox.get();
            next = main.kestrin8View->loadButton.get();
            // The Kestrin-8 screen offers its next step by showing load; the other three enable
            // continue instead.
            nextAvailable = [next] { return next->isVisible(); };
        }
        else
        {
            // The parameters name only these three or the Kestrin-8, so find_if always finds a
            // match before it is dereferenced.
            VersionViewComponent* screens[] { main.solvaneView.get(), main.dunmereView.get(), main.aurelinView.get() };
            auto* screen = *std::find_if (std::begin (screens), std::end (screens),
                                          [&] (auto* s) { return s->getName() == model; });
            list = screen->firmwareListBox.get();
            next = screen->continueButton.get();
            nextAvailable = [next] { return next->isEnabled(); };
        }

        // A row can be selected once the coordinator's polling has filled the list.
        ASSERT_TRUE (MessagePump::runUntil ([list] { list->selectRow (1); return list->isRowSelected (1); }, 10000));
        ASSERT_TRUE (nextAvailable());

        // This click overload waits up to 10 seconds for the confirmation panel to become the
        // visible screen.
        ASSERT_TRUE (click (*next, [this] { return rig.visibleScreenName() == "ConfirmPanel"; }, 10000));
        EXPECT_EQ (main.firmwareManager->pimpl->selectedInstrument, model);
        // Row 1 is version "1.1" in the catalogue used here.
        EXPECT_EQ (main.firmwareManager->pimpl->selectedVersion, "1.1");

        // Back from the confirmation: the three screens ask for the choice
        // again; the Kestrin-8's keeps it, and so its "LOAD".
        main.goBack (1);
        ASSERT_EQ (rig.visibleScreenName(), model);
        // After going back only the Kestrin-8 still offers its next step; the other three have
        // forgotten the choice.
        EXPECT_EQ (nextAvailable(), model == "Kestrin-8");
    }

    // Drops the hyphen from "Kestrin-8", since gtest test names may hold only letters, digits and
    // underscores.
    INSTANTIATE_TEST_SUITE_P (Models, VersionScreensInTheWindow,
                              ::testing::Values ("Solvane", "Dunmere", "Aurelin", "Kestrin-8"),
                              [] (const auto& test) { return juce::String (test.param).removeCharacters ("-").toStdString(); });
}
