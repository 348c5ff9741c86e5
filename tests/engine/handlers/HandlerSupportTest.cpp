/*
 * Tests the firmware-file helpers. A catalogue name must resolve to a plain file inside a release
 * folder and be refused when it could lead out. A read must return the whole file and nothing for
 * anything but a plain file. Sleep must go through the replaceable function. Each test builds its
 * own tree under a TempFolder, and FakeSleep swaps the sleep function only for the scope it lives
 * in, putting the previous one back on destruction.
 */
#include "engine/handlers/HandlerSupport.h"

#include "engine/handlers/HandlerTestSupport.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    // Each int is cast to one byte, so values above 255 would wrap; callers mask with 0xff first.
    juce::MemoryBlock bytes (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;

        for (auto v : values)
        {
            const auto b = (juce::uint8) v;
            block.append (&b, 1);
        }

        return block;
    }
}

TEST (HandlerSupport, FindsPlainFilesInsideTheFolderAndRefusesWhatCouldLeadOut)
{
    using State = HandlerSupport::FirmwareFile::State;

    TempFolder temp;
    const auto folder = temp.get().getChildFile ("release");
    folder.createDirectory();
    folder.getChildFile ("fw.syx").replaceWithText ("x");
    folder.getChildFile ("sub").createDirectory();
    folder.getChildFile ("sub/inner.syx").replaceWithText ("x");
    temp.write ("secret.txt", "the user's own file");
    // link.syx points outside the folder at secret.txt, dangling.syx points at a "gone" that was
    // never created, and linked points at sub, so linked/inner.syx reaches a real file only
    // through a link.
    temp.get().getChildFile ("secret.txt").createSymbolicLink (folder.getChildFile ("link.syx"), true);
    temp.get().getChildFile ("gone").createSymbolicLink (folder.getChildFile ("dangling.syx"), true);
    folder.getChildFile ("sub").createSymbolicLink (folder.getChildFile ("linked"), true);

    struct Case
    {
        juce::String name;
        State state;
        juce::String path;   // present: where it was found, inside the folder
    };

    // Absent means the name stays inside the folder but no plain file is there, a directory
    // included; refused means the name itself could lead out or passes through a link, whether or
    // not its target exists.
    const Case cases[] = {
        { "fw.syx",                         State::present, "fw.syx" },
        { "missing.syx",                    State::absent,  {} },
        { "sub",                            State::absent,  {} },   // a directory
        { "sub/inner.syx",                  State::present, "sub/inner.syx" },
        { "sub\\inner.syx",                 State::present, "sub/inner.syx" },   // where the unpacker put it
        { "sub/missing.syx",                State::absent,  {} },
        { "",                               State::refused, {} },
        { "../secret.txt",                  State::refused, {} },
        { "..",                             State::refused, {} },
        { "..\\secret.txt",                 State::refused, {} },
        { "sub/../fw.syx",                  State::refused, {} },
        { temp.get().getChildFile ("secret.txt").getFullPathName(), State::refused, {} },
        { "~/secret.txt",                   State::refused, {} },
        { "link.syx",                       State::refused, {} },
        { "dangling.syx",                   State::refused, {} },
        { "linked/inner.syx",               State::refused, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto found = HandlerSupport::findFirmwareFile (folder, c.name);

        EXPECT_EQ ((int) found.state, (int) c.state);
        // Any state but present must carry a default juce::File, so a caller never gets a
        // half-resolved path.
        EXPECT_EQ (found.file, c.state == State::present ? folder.getChildFile (c.path) : juce::File());
        EXPECT_EQ (found.refusal.isNotEmpty(), c.state == State::refused);
        // A refusal is text ready to print, carrying the same "ERROR: " prefix as the handlers'
        // other error lines.
        EXPECT_TRUE (found.refusal.isEmpty() || found.refusal.startsWith ("ERROR: ")) << found.refusal;
    }

    // A folder that is no folder at all must not put the name at the root.
    EXPECT_NE (HandlerSupport::findFirmwareFile (juce::File(), "etc").state, State::present);
}

TEST (HandlerSupport, ReadsTheWholeFileAndNothingButAPlainFile)
{
    TempFolder temp;

    juce::MemoryBlock all;
    // 768 bytes run through every byte value three times, so a read that stopped at a zero, at
    // 0xff or after 256 bytes would show.
    for (int i = 0; i < 3 * 256; ++i)
        all.append (bytes ({ i & 0xff }).getData(), 1);

    EXPECT_EQ (HandlerSupport::readFirmwareFile (temp.write ("all.bin", all)), all);
    const auto empty = temp.get().getChildFile ("empty.bin");
    ASSERT_TRUE (empty.create());
    EXPECT_EQ (HandlerSupport::readFirmwareFile (empty).getSize(), 0u);
    EXPECT_EQ (HandlerSupport::readFirmwareFile (temp.get().getChildFile ("absent")).getSize(), 0u);

    // A FIFO would block a plain read for ever; a link swapped in after the
    // check is not followed.
    const auto fifo = temp.get().getChildFile ("fifo");
    // ASSERT rather than EXPECT: without the pipe the next check would test an absent file
    // instead.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (HandlerSupport::readFirmwareFile (fifo).getSize(), 0u);

    const auto link = temp.get().getChildFile ("link");
    // The link's target holds all 768 bytes, so a read of zero shows the link was not followed.
    ASSERT_TRUE (temp.get().getChildFile ("all.bin").createSymbolicLink (link, true));
    EXPECT_EQ (HandlerSupport::readFirmwareFile (link).getSize(), 0u);
}

TEST (HandlerSupport, SleepGoesThroughTheReplaceableFunction)
{
    {
        // FakeSleep installs its own static function, which records each length and returns
        // without waiting.
        FakeSleep fake;
        HandlerSupport::sleep (1000);
        HandlerSupport::sleep (200);
        EXPECT_EQ (fake.sleeps, (std::vector<int> { 1000, 200 }));
    }

    // Back to the real sleep once the fake has gone.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    HandlerSupport::sleep (50);
    // 45 rather than 50 leaves room for the resolution of the millisecond counter.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 45.0);
}
