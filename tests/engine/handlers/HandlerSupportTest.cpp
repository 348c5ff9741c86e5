#include "engine/handlers/HandlerSupport.h"

#include "engine/handlers/HandlerTestSupport.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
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

TEST (HandlerSupport, FindsOnlyPlainFilesDirectlyInsideTheFolder)
{
    TempFolder temp;
    const auto folder = temp.get().getChildFile ("release");
    folder.createDirectory();
    folder.getChildFile ("fw.syx").replaceWithText ("x");
    folder.getChildFile ("sub").createDirectory();
    folder.getChildFile ("sub/inner.syx").replaceWithText ("x");
    temp.write ("secret.txt", "the user's own file");
    temp.get().getChildFile ("secret.txt").createSymbolicLink (folder.getChildFile ("link.syx"), true);
    temp.get().getChildFile ("gone").createSymbolicLink (folder.getChildFile ("dangling.syx"), true);

    struct Case
    {
        juce::String name;
        bool found;
        bool errorLine;
    };

    const Case cases[] = {
        { "fw.syx",                         true,  false },
        { "missing.syx",                    false, false },
        { "sub",                            false, false },   // a directory
        { "",                               false, false },
        { "sub/inner.syx",                  false, true },
        { "../secret.txt",                  false, true },
        { "..",                             false, true },
        { "..\\secret.txt",                 false, true },
        { temp.get().getChildFile ("secret.txt").getFullPathName(), false, true },
        { "~/secret.txt",                   false, true },
        { "link.syx",                       false, true },
        { "dangling.syx",                   false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::optional<juce::File> found;
        const auto lines = capturedLines ([&] { found = HandlerSupport::findFirmwareFile (folder, c.name); });

        EXPECT_EQ (found.has_value(), c.found);

        if (found.has_value())
        {
            EXPECT_EQ (*found, folder.getChildFile (c.name));
        }

        ASSERT_EQ (lines.size(), c.errorLine ? 1u : 0u);

        if (c.errorLine)
        {
            EXPECT_TRUE (lines[0].startsWith ("ERROR: ")) << lines[0];
        }
    }

    // A folder that is no folder at all must not put the name at the root.
    EXPECT_FALSE (HandlerSupport::findFirmwareFile (juce::File(), "etc").has_value());
}

TEST (HandlerSupport, ReadsTheWholeFileAndNothingButAPlainFile)
{
    TempFolder temp;

    juce::MemoryBlock all;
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
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (HandlerSupport::readFirmwareFile (fifo).getSize(), 0u);

    const auto link = temp.get().getChildFile ("link");
    ASSERT_TRUE (temp.get().getChildFile ("all.bin").createSymbolicLink (link, true));
    EXPECT_EQ (HandlerSupport::readFirmwareFile (link).getSize(), 0u);
}

TEST (HandlerSupport, SleepGoesThroughTheReplaceableFunction)
{
    {
        FakeSleep fake;
        HandlerSupport::sleep (1000);
        HandlerSupport::sleep (200);
        EXPECT_EQ (fake.sleeps, (std::vector<int> { 1000, 200 }));
    }

    // Back to the real sleep once the fake has gone.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    HandlerSupport::sleep (50);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 45.0);
}
